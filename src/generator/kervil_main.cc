// kervil: writes the Kervil XML file from the exchange tables of a JPK work
// directory. Usage: kervil DIRECTORY STANDARD [SHORT-NAME [OUTPUT-ROOT]]
#include <unistd.h>

#include <climits>
#include <string>
#include <vector>

#include "generator/program.h"
#include "generator/stop_signal.h"
#include "generator/tables_dbf.h"

namespace {

// The directory of the executable, ending with "/".
std::string program_directory(const char* argv0) {
  char buf[PATH_MAX];
  const ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
  std::string path = n > 0 ? std::string(buf, size_t(n)) : std::string(argv0 ? argv0 : "");
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

}  // namespace

int main(int argc, char** argv) {
  generator::InstallStopHandlers();
  std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  generator::ProgramEnv env;
  env.program_dir = program_directory(argc > 0 ? argv[0] : nullptr);
  env.make_tables = [] { return generator::MakeDbfExchangeTables(); };
  return generator::RunKervil(args, env);
}
