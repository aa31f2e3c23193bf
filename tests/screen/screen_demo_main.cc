// A small program on the real terminal for the end-to-end test: a window
// with Polish letters, a form, a menu and a question; what was chosen is
// shown on the screen and written to the file named by the first argument.
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>

#include "screen/ncurses_terminal.h"
#include "core/text.h"
#include "xmerlo/get.h"
#include "xtarnvik/dialogs.h"
#include "xtarnvik/keyboard.h"
#include "xtarnvik/menu.h"
#include "xtarnvik/windows.h"

int main(int argc, char** argv) {
  auto term = screen::NcursesTerminal::open();
  if (!term) {
    std::fprintf(stderr, "%s\n", term.status().message().c_str());
    return 2;
  }
  xtarnvik::BaseContext ctx(std::move(term.value()), core::CodePage::kCp852);
  using namespace xtarnvik;
  ctx.screen().cells().clear();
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
