// A small program on the real terminal for the end-to-end test: a window
// with Polish letters, a form, a menu and a question; what was chosen is
// shown on the screen and written to the file named by the first argument.
//
// With --work FILE it works as a long routine does instead: it looks for a
// key without waiting, over and over, under a progress window, and shows
// the keys it sees until Esc; then it writes them to FILE.
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>

#include "screen/ncurses_terminal.h"
#include "core/text.h"
#include "screen/keys.h"
#include "xmerlo/get.h"
#include "xtarnvik/dialogs.h"
#include "xtarnvik/keyboard.h"
#include "xtarnvik/menu.h"
#include "xtarnvik/progress.h"
#include "xtarnvik/windows.h"

namespace {

int long_work(xtarnvik::BaseContext& ctx, const char* file) {
  using namespace xtarnvik;
  WindowHandle w = _ROZWIN(ctx, kStyleDialog, 2, 5, 12, 74, "Praca", 38);
  WindowHandle progress = INITPROGRES(ctx);
  STATLINE(ctx, "Esc-Przerwanie");
  std::string seen;
  SAY(ctx, 4, 8, "Klawisze: " + seen);
  for (int64_t looks = 1;; ++looks) {
    GOPROGRES(ctx, looks % 1000, 1000);
    const int k = ctx.screen().inkey(false);
    if (k == screen::key::kNone) continue;
    if (ctx.screen().leaves_like_esc(k)) break;
    seen += static_cast<char>(k);
    SAY(ctx, 4, 8, "Klawisze: " + seen);
  }
  ZWIN(ctx, progress);
  ZWIN(ctx, w);
  ctx.screen().refresh();
  std::ofstream(file) << "Klawisze: " << seen << "\n";
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  auto term = screen::NcursesTerminal::open();
  if (!term) {
    std::fprintf(stderr, "%s\n", term.status().message().c_str());
    return 2;
  }
  xtarnvik::BaseContext ctx(std::move(term.value()), core::CodePage::kCp852);
  using namespace xtarnvik;
  ctx.screen().cells().clear();
  if (argc > 2 && std::string(argv[1]) == "--work") return long_work(ctx, argv[2]);
  K_SET_ZESTAW(ctx, 38);
  K_NORM(ctx);
  WindowHandle w = _ROZWIN(ctx, kStyleDialog, 2, 5, 12, 74, "Demo ekranu zazido`v", 38);
  SAY(ctx, 4, 8, "Zax`o`l`c` ge`s`la` jaz`n`");
  SAY(ctx, 6, 8, "Nazwisko:");
  SAY(ctx, 7, 8, "Kwota:");
  STATLINE(ctx, "Enter/Ctrl_W-Potwierdzenie,Esc-Rezygnacja");
  std::string name(20, ' ');
  core::Decimal amount;
  xmerlo::GetList gets{xmerlo::make_get(6, 20, name, "@!"), xmerlo::make_get(7, 20, amount, "9 999 999.99 ")};
  bool saved = xmerlo::READMODAL(ctx, gets);
  int item = MENU(ctx, {" Pierwszy ", " Drugi    ", " Trzeci   "}, kNil, kNil, 1, kNil, kNil, kNil, kNil, -2, kNil,
                  "Wybierz");
  bool yes = DECYZJA(ctx, false, "Czy zapisac` ?");
  std::string result = "Wynik: " + std::string(core::rtrim(name)) + " " + amount.to_string(2) + " " +
                       std::to_string(item) + " " + (yes ? "TAK" : "NIE") + (saved ? "" : " (Esc)");
  SAY(ctx, 10, 8, result);
  SAY(ctx, 11, 8, "Dowolny klawisz - koniec");
  INKEY(ctx);
  ZWIN(ctx, w);
  ctx.screen().refresh();
  if (argc > 1) std::ofstream(argv[1]) << result << "\n";
  return 0;
}
