// The table layer and its tests are compiled with their asserts in every
// build that runs the tests, an optimised one included: the compile
// commands CMake wrote for this build say, for each of their sources,
// whether NDEBUG is left defined.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct Compiled {
  std::string file;
  std::string command;
};

// The "file" and "command" of each entry of compile_commands.json (CMake
// writes one key a line).
std::vector<Compiled> compile_commands(const std::filesystem::path& path) {
  std::ifstream in(path);
  std::vector<Compiled> out;
  auto value = [](const std::string& line) {
    const size_t colon = line.find(": \"");
    if (colon == std::string::npos) return std::string();
    const size_t end = line.rfind('"');
    return end > colon + 3 ? line.substr(colon + 3, end - colon - 3) : std::string();
  };
  Compiled entry;
  for (std::string line; std::getline(in, line);) {
    if (line.find("\"command\":") != std::string::npos) entry.command = value(line);
    if (line.find("\"file\":") != std::string::npos) entry.file = value(line);
    if (line.find('}') != std::string::npos && !entry.file.empty()) {
      out.push_back(entry);
      entry = {};
    }
  }
  return out;
}

// Whether a command leaves NDEBUG defined: its last -DNDEBUG or -UNDEBUG
// decides.
bool without_asserts(const std::string& command) {
  std::istringstream words(command);
  bool ndebug = false;
  for (std::string w; words >> w;) {
    if (w == "-DNDEBUG") ndebug = true;
    if (w == "-UNDEBUG") ndebug = false;
  }
  return ndebug;
}

TEST(TableLayerBuild, KeepsItsAssertsAndThoseOfItsTests) {
  const std::filesystem::path commands =
      std::filesystem::path(ZZ_BIN_DIR).parent_path() / "compile_commands.json";
  ASSERT_TRUE(std::filesystem::exists(commands)) << commands;
  const std::string source = std::filesystem::path(ZZ_SOURCE_DIR).lexically_normal().string();
  int seen = 0;
  for (const Compiled& c : compile_commands(commands)) {
    const std::string file = std::filesystem::path(c.file).lexically_normal().string();
    const bool ours = file.rfind(source + "/src/xbase/", 0) == 0 ||
                      file.rfind(source + "/tests/xbase/", 0) == 0;
    if (!ours) continue;
    ++seen;
    EXPECT_FALSE(without_asserts(c.command)) << file << " is compiled with NDEBUG";
  }
  EXPECT_GT(seen, 0) << "no source of the table layer in " << commands;
}

}  // namespace
