// Harbour's DBFCDX as a peer of the tests: the kit in ../shared/tools/harbour
// (compiler, hbmk2, static libraries) compiles an xBase program at test
// time, and the test runs it beside this system's writers on the same
// files. A missing kit is a failure under CI (ZZ_REQUIRE_TOOL), as every
// other outside tool is.
//
//   ZZ_REQUIRE_TOOL(testing_support::have_harbour(), "Harbour (hbmk2)");
//   const std::string peer = testing_support::harbour_program("stress_peer");
//   ASSERT_FALSE(peer.empty());
//
// An internal error of DBFCDX ("Unrecoverable error 9201: ...") ends the
// program with a message on its standard error: harbour_aborted() finds
// one in what a run printed.
#pragma once

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>

namespace testing_support {

inline std::string harbour_kit() { return std::string(ZZ_SHARED_DIR) + "/tools/harbour"; }

inline bool have_harbour() {
  return ::access((harbour_kit() + "/bin/hbmk2").c_str(), X_OK) == 0 &&
         std::system("command -v gcc >/dev/null 2>&1") == 0;
}

// The program `name` (programs/NAME.prg of the kit, or a path ending in
// .prg), compiled once per test process into a directory of its own; ""
// when it does not compile (hbmk2's output goes to standard error).
inline std::string harbour_program(const std::string& name) {
  static std::map<std::string, std::string> built;
  auto it = built.find(name);
  if (it != built.end()) return it->second;
  const std::string prg = name.size() > 4 && name.compare(name.size() - 4, 4, ".prg") == 0
                              ? name
                              : harbour_kit() + "/programs/" + name + ".prg";
  const std::string stem = std::filesystem::path(prg).stem().string();
  const char* tmp = std::getenv("TMPDIR");
  std::string tmpl = std::string(tmp != nullptr && *tmp ? tmp : "/tmp") + "/zz-harbour-XXXXXX";
  const char* made = ::mkdtemp(tmpl.data());
  std::string out;
  if (made != nullptr) {
    const std::string dir = made;
    out = dir + "/" + stem;
    // hbmk2 leaves its work files in the current directory: the program's own.
    const std::string cmd = "cd '" + dir + "' && '" + harbour_kit() + "/bin/hbmk2' -gtcgi -q '" + prg + "' '-o" +
                            out + "' >&2";
    if (std::system(cmd.c_str()) != 0 || ::access(out.c_str(), X_OK) != 0) out.clear();
  }
  built[name] = out;
  return out;
}

// Whether a Harbour program's output holds an internal error of its
// driver (or any unrecoverable error).
inline bool harbour_aborted(const std::string& output) {
  return output.find("Unrecoverable error") != std::string::npos;
}

}  // namespace testing_support
