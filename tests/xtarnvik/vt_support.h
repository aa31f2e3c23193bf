// The session the screen tests of the base library run in: a base context in
// code page 852 over a virtual terminal, into which a test types its keys and
// from which it reads every screen shown.
#pragma once

#include <initializer_list>

#include "screen/virtual_terminal.h"
#include "xtarnvik/base_context.h"

namespace xtarnvik {

struct VtSession {
  VtSession();
  screen::VirtualTerminal* vt;  // owned by ctx
  BaseContext ctx;
  // Keys waiting to be read, in order.
  void keys(std::initializer_list<int> k) { vt->add_keys(k); }
};

}  // namespace xtarnvik
