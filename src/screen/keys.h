// Key codes of the program: the codes that the xBase run time gives keys,
// so that a handler testing LASTKEY() == 27 or -36 reads the same values.
#pragma once

namespace screen::key {

inline constexpr int kNone = 0;  // no key (also a stuffed CHR(0))
inline constexpr int kHome = 1;
inline constexpr int kCtrlRight = 2;
inline constexpr int kPgDn = 3;
inline constexpr int kRight = 4;
inline constexpr int kUp = 5;
inline constexpr int kEnd = 6;
inline constexpr int kDel = 7;
inline constexpr int kBackspace = 8;
inline constexpr int kTab = 9;
inline constexpr int kCtrlEnter = 10;
inline constexpr int kEnter = 13;
inline constexpr int kCtrlP = 16;
inline constexpr int kPgUp = 18;
inline constexpr int kLeft = 19;
inline constexpr int kIns = 22;
inline constexpr int kCtrlW = 23;
inline constexpr int kDown = 24;
inline constexpr int kCtrlLeft = 26;
inline constexpr int kEsc = 27;
inline constexpr int kF1 = 28;
inline constexpr int kCtrlPgDn = 30;
inline constexpr int kCtrlPgUp = 31;
// F2..F10 are -1..-9.
inline constexpr int kF2 = -1;
inline constexpr int kF3 = -2;
inline constexpr int kF4 = -3;
inline constexpr int kF5 = -4;
inline constexpr int kF6 = -5;
inline constexpr int kF7 = -6;
inline constexpr int kF8 = -7;
inline constexpr int kF9 = -8;
inline constexpr int kF10 = -9;
inline constexpr int kCtrlF1 = -20;
inline constexpr int kAltF1 = -30;
inline constexpr int kAltF4 = -33;
inline constexpr int kAltF7 = -36;
inline constexpr int kShiftTab = 271;
// A request from the terminal to close the program's window (the terminal
// was hung up or closed); treated like a close key by K_CLOSE.
inline constexpr int kWindowClose = 1001;

// F(n) for n = 1..10, Alt+F(n) for n = 1..10.
constexpr int f(int n) { return n == 1 ? kF1 : 1 - n; }
constexpr int alt_f(int n) { return -29 - n; }

}  // namespace screen::key
