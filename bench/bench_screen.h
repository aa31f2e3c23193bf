// The screen a benchmark runs on: a virtual terminal into which keys are
// scripted, or, with --terminal, the terminal the benchmark runs in
// (ncursesw, as zazidov shows it: run it in tmux or a terminal of 80x25 or
// more), so that what showing the screen costs is in the figures. Keys go
// to the stuffed queue then.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <memory>

#include "screen/backend.h"
#include "screen/ncurses_terminal.h"
#include "screen/screen.h"
#include "screen/virtual_terminal.h"

struct BenchScreen {
  std::unique_ptr<screen::Backend> backend;
  screen::VirtualTerminal* vt = nullptr;  // null on the real terminal

  explicit BenchScreen(bool terminal) {
    if (!terminal) {
      vt = new screen::VirtualTerminal();
      backend.reset(vt);
      return;
    }
    auto t = screen::NcursesTerminal::open();
    if (!t.is_ok()) {
      std::fprintf(stderr, "--terminal: %s\n", t.status().to_string().c_str());
      std::exit(1);
    }
    backend = std::move(t.value());
  }
  // A key the program under test will read.
  void press(screen::Screen& s, int key) {
    if (vt != nullptr) vt->add_key(key);
    else s.stuff(key);
  }
};
