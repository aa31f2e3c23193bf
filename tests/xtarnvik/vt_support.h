// The session the screen tests of the base library run in: a base context in
// code page 852 over a virtual terminal, into which a test types its keys and
// from which it reads every screen shown; and the temporary directories the
// tests write their files in.
#pragma once

#include <initializer_list>
#include <string>

#include "screen/virtual_terminal.h"
#include "xtarnvik/base_context.h"

namespace xtarnvik {

struct VtSession {
  VtSession();
  screen::VirtualTerminal* vt;  // owned by ctx
  BaseContext ctx;
  // Keys waiting to be read, in order.
  void keys(std::initializer_list<int> k) { vt->add_keys(k); }
  // A row of the cell buffer as it stands now (shown or not yet).
  std::string row(int r) const { return ctx.screen().cells().row_text(r); }
};

// Every row of a screen, each ended by "\n", to look for texts anywhere on it.
std::string all_text(const screen::CellBuffer& b);

// A fresh directory under /tmp, removed with all it holds (folders a test
// made unreadable included) when the object goes.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// A temporary directory that is the office's configuration directory while
// it lives, with the office's settings file at its defaults.
class TempConfigDir : public TempDir {
 public:
  TempConfigDir();
  ~TempConfigDir();
};

}  // namespace xtarnvik
