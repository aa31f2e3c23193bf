#include "vt_support.h"

#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>

#include "xtarnvik/paths.h"

namespace xtarnvik {

VtSession::VtSession()
    : vt(new screen::VirtualTerminal()), ctx(std::unique_ptr<screen::Backend>(vt), core::CodePage::kCp852) {}

std::string all_text(const screen::CellBuffer& b) {
  std::string s;
  for (int r = 0; r < screen::kRows; ++r) s += b.row_text(r) + "\n";
  return s;
}

// Under the temporary directory the run is given (TMPDIR), not a fixed one.
TempDir::TempDir() {
  std::string tmpl = (std::filesystem::temp_directory_path() / "zz_xtarnvik_XXXXXX").string();
  const char* made = ::mkdtemp(tmpl.data());
  path_ = made ? made : "";
}

TempDir::~TempDir() {
  if (!path_.empty()) std::system(("chmod -R u+rwx '" + path_ + "'; rm -rf '" + path_ + "'").c_str());
}

TempConfigDir::TempConfigDir() {
  set_config_dir(path());
  // An office has its settings file: the defaults, no lock.
  std::ofstream(path() + "/ZAZIDOV.CFG") << "[office]\n[locks]\n";
}
TempConfigDir::~TempConfigDir() { set_config_dir(""); }

}  // namespace xtarnvik
