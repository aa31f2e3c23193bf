#include "xtarnvik/main_screen.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "core/ascii.h"
#include "core/paths.h"
#include "core/text.h"
#include "screen/keys.h"
#include "xmerlo/paths.h"
#include "xmerlo/system.h"
#include "xtarnvik/dialogs.h"
#include "xtarnvik/menu.h"
#include "xtarnvik/reasons.h"
#include "xtarnvik/registry.h"
#include "xtarnvik/windows.h"

namespace xtarnvik {

using xmerlo::_P;
namespace key = screen::key;

namespace {

// The colour set of the main screen (title, menu bar, background).
constexpr int kMainSet = 32;
constexpr int kTitleRow = 0;
constexpr int kBarRow = 1;
constexpr int kFirstPadCol = 2;
constexpr int kPadGap = 2;

struct MainScreenState {
  std::vector<std::string> description_dirs;
  bool dirs_set = false;
  std::string program;       // whose description RysOknoZPliku draws
  std::string start_caption;
  bool polish_on = true;
  core::CodePage standard = core::CodePage::kCp852;
  int station = 0;
};

MainScreenState& state(BaseContext& ctx) { return ctx.part<MainScreenState>(); }

bool is_routine_name(std::string_view s) {
  if (s.empty() || s.size() > 64) return false;
  if (std::isdigit(static_cast<unsigned char>(s[0]))) return false;
  return std::all_of(s.begin(), s.end(), [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_';
  });
}

std::optional<int> parse_whole(std::string_view s) {
  if (s.empty() || s.size() > 9) return std::nullopt;
  bool negative = false;
  if (s[0] == '-') {
    negative = true;
    s.remove_prefix(1);
    if (s.empty()) return std::nullopt;
  }
  int v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
    v = v * 10 + (c - '0');
  }
  return negative ? -v : v;
}

core::Status line_error(int line, std::string_view what) {
  return core::Status::invalid("menu description, line " + std::to_string(line) + ": " +
                               std::string(what));
}

// The program's window: title row, background, empty bar row.
void draw_window(BaseContext& ctx, std::string_view title) {
  const ColourSet& set = ctx.colour_set(kMainSet);
  screen::CellBuffer& cells = ctx.screen().cells();
  cells.clear(set[ColourSet::kNormal]);
  for (int r = kBarRow + 1; r < screen::kRows - 1; ++r) {
    for (int c = 0; c < screen::kCols; ++c) cells.put_glyph(r, c, screen::Glyph::kShadeLight, set[ColourSet::kNormal]);
  }
  cells.fill(kTitleRow, 0, kTitleRow, screen::kCols - 1, ' ', set[ColourSet::kTitle]);
  std::string t = _P(ctx, title);
  if (int(t.size()) > screen::kCols) t.resize(screen::kCols);
  cells.write(kTitleRow, (screen::kCols - int(t.size())) / 2, t, set[ColourSet::kTitle]);
  cells.fill(kBarRow, 0, kBarRow, screen::kCols - 1, ' ', set[ColourSet::kStatus]);
  cells.fill(screen::kRows - 1, 0, screen::kRows - 1, screen::kCols - 1, ' ', set[ColourSet::kStatus]);
}

// Columns of the pads on the bar.
std::vector<int> pad_columns(BaseContext& ctx, const MenuDescription& d) {
  std::vector<int> cols;
  int col = kFirstPadCol;
  for (const MenuPad& p : d.pads) {
    cols.push_back(col);
    col += int(_P(ctx, p.text).size()) + 2 + kPadGap;
  }
  return cols;
}

void draw_bar(BaseContext& ctx, const MenuDescription& d, int current) {
  const ColourSet& set = ctx.colour_set(kMainSet);
  screen::CellBuffer& cells = ctx.screen().cells();
  cells.fill(kBarRow, 0, kBarRow, screen::kCols - 1, ' ', set[ColourSet::kStatus]);
  const std::vector<int> cols = pad_columns(ctx, d);
  for (size_t i = 0; i < d.pads.size(); ++i) {
    cells.write(kBarRow, cols[i], " " + _P(ctx, d.pads[i].text) + " ",
                int(i) == current ? set[ColourSet::kActive] : set[ColourSet::kStatus]);
  }
}

void draw_status_row(BaseContext& ctx, std::string_view text) {
  const ColourSet& set = ctx.colour_set(kMainSet);
  screen::CellBuffer& cells = ctx.screen().cells();
  cells.fill(screen::kRows - 1, 0, screen::kRows - 1, screen::kCols - 1, ' ', set[ColourSet::kStatus]);
  cells.write(screen::kRows - 1, 1, _P(ctx, text), set[ColourSet::kStatus]);
}

constexpr std::string_view kBarStatus =
    "Enter-Wybo`r  Strzal`ki-Menu  Esc-Koniec pracy";

}  // namespace

// --- TFONTEKRAN ----------------------------------------------------------------

std::unique_ptr<TFONTEKRAN> TFONTEKRAN::New(std::unique_ptr<screen::Backend> backend, core::CodePage cp) {
  auto ctx = std::make_unique<BaseContext>(std::move(backend), cp);
  MainScreenState& st = ctx->part<MainScreenState>();
  st.standard = cp;
  st.program = core::ascii_lower(std::filesystem::path(core::program_path()).filename().string());
  return std::unique_ptr<TFONTEKRAN>(new TFONTEKRAN(std::move(ctx)));
}

void TFONTEKRAN::OknoStart(std::string_view caption) {
  BaseContext& ctx = *ctx_;
  state(ctx).start_caption = std::string(caption);
  const ColourSet& set = ctx.colour_set(kMainSet);
  screen::CellBuffer& cells = ctx.screen().cells();
  cells.clear(set[ColourSet::kNormal]);
  const std::string t = _P(ctx, caption);
  const int width = std::min(int(t.size()) + 8, screen::kCols);
  const int left = (screen::kCols - width) / 2;
  const int top = 10;
  cells.fill(top, left, top + 4, left + width - 1, ' ', set[ColourSet::kNormal]);
  cells.frame(top, left, top + 4, left + width - 1, screen::FrameStyle::kDouble, set[ColourSet::kFrame]);
  cells.write(top + 2, left + (width - int(t.size())) / 2, t, set[ColourSet::kTitle]);
  ctx.screen().show_cursor(false);
  ctx.screen().refresh();
}

void TFONTEKRAN::RysOknoZPliku() {
  BaseContext& ctx = *ctx_;
  std::string title = state(ctx).start_caption;
  if (auto d = load_menu_description(ctx, state(ctx).program); d && !d->title.empty()) title = d->title;
  draw_window(ctx, title);
  ctx.screen().refresh();
}

// --- Menu description ------------------------------------------------------------

core::Result<MenuDescription> parse_menu_description(std::string_view text) {
  MenuDescription d;
  size_t pos = 0;
  int line_no = 0;
  while (pos < text.size()) {
    size_t end = text.find('\n', pos);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(pos, end - pos);
    pos = end + 1;
    ++line_no;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    line = core::alltrim(line);
    if (line.empty() || line[0] == '#' || line[0] == ';') continue;
    if (line.front() == '[') {
      if (line.back() != ']' || line.size() < 3) return line_error(line_no, "a pad is written [text]");
      d.pads.push_back({std::string(core::alltrim(line.substr(1, line.size() - 2))), {}});
      continue;
    }
    const size_t eq = line.rfind('=');
    if (eq == std::string_view::npos) return line_error(line_no, "expected <text> = <routine>");
    const std::string_view left = core::alltrim(line.substr(0, eq));
    std::string_view right = core::alltrim(line.substr(eq + 1));
    if (d.pads.empty() && core::lower(left, core::CodePage::kNone) == "title") {
      d.title = std::string(right);
      continue;
    }
    if (d.pads.empty()) return line_error(line_no, "an entry before the first [pad]");
    if (left.empty()) return line_error(line_no, "an entry without text");
    MenuEntry e;
    e.text = std::string(left);
    const size_t open = right.find('(');
    if (open != std::string_view::npos) {
      if (right.back() != ')') return line_error(line_no, "the argument is written ROUTINE(number)");
      e.argument = parse_whole(core::alltrim(right.substr(open + 1, right.size() - open - 2)));
      if (!e.argument) return line_error(line_no, "the argument must be a whole number");
      right = core::alltrim(right.substr(0, open));
    }
    if (!is_routine_name(right)) return line_error(line_no, "not a routine name: " + std::string(right));
    e.routine = std::string(right);
    d.pads.back().entries.push_back(std::move(e));
  }
  for (const MenuPad& p : d.pads) {
    if (p.entries.empty()) return core::Status::invalid("menu description: the pad [" + p.text + "] has no entries");
  }
  if (d.pads.empty()) return core::Status::invalid("menu description: no [pad]");
  return d;
}

void set_program_name(BaseContext& ctx, std::string_view program) {
  state(ctx).program = core::ascii_lower(program);
}

void set_description_dirs(BaseContext& ctx, std::vector<std::string> host_dirs) {
  state(ctx).description_dirs = std::move(host_dirs);
  state(ctx).dirs_set = true;
}

core::Result<std::string> find_menu_description(BaseContext& ctx, std::string_view program) {
  MainScreenState& st = state(ctx);
  std::vector<std::string> dirs = st.description_dirs;
  if (!st.dirs_set) {
    if (std::string own = core::program_directory(); !own.empty()) dirs.push_back(own);
  }
  const std::string name = core::ascii_lower(program) + ".mnu";
  for (const std::string& dir : dirs) {
    if (dir.empty()) continue;
    const std::string path = xmerlo::find_existing(dir + "/" + name);
    std::error_code ec;
    if (std::filesystem::is_regular_file(path, ec)) return path;
  }
  return core::Status::not_found("no menu description " + name);
}

core::Result<MenuDescription> load_menu_description(BaseContext& ctx, std::string_view program) {
  auto path = find_menu_description(ctx, program);
  if (!path) return path.status();
  std::ifstream in(*path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  if (!in && !in.eof()) return core::Status::io("cannot read " + *path);
  auto d = parse_menu_description(text.str());
  if (!d) return core::Status::invalid(*path + ": " + d.status().message());
  return d;
}

// --- Start-up services -------------------------------------------------------------

void K_ZMIEN_PALETE(BaseContext& ctx) {
  const char* palette = std::getenv("ZAZIDOV_PALETTE");
  const bool mono = std::getenv("NO_COLOR") != nullptr ||
                    (palette != nullptr && std::string_view(palette) == "mono");
  for (int number : {kMainSet, 35, 38}) {
    ColourSet s = default_colour_set(number);
    if (mono) {
      // Black and white: normal grey on black, everything marked in reverse.
      s.colour = {0x07, 0x07, 0x0F, 0x07, 0x0F, 0x0F, 0x70, 0x70, 0x70};
    }
    ctx.define_set(number, s);
  }
  ctx.select_set(ctx.current_set());
}

bool E_POLZNAK(BaseContext& ctx, bool on) {
  MainScreenState& st = state(ctx);
  const bool before = st.polish_on;
  st.polish_on = on;
  ctx.set_code_page(on ? st.standard : core::CodePage::kNone);
  return before;
}

void set_polish_standard(BaseContext& ctx, core::CodePage cp) {
  MainScreenState& st = state(ctx);
  st.standard = cp;
  if (st.polish_on) ctx.set_code_page(cp);
}

int STATION_NR(BaseContext& ctx) {
  MainScreenState& st = state(ctx);
  if (st.station != 0) return st.station;
  st.station = 1;
  if (const char* env = std::getenv("ZAZIDOV_STATION")) {
    if (auto n = parse_whole(core::alltrim(env)); n && *n >= 1 && *n <= 999) st.station = *n;
  }
  return st.station;
}

// --- The main screen ---------------------------------------------------------------

void FORMATKA(BaseContext& ctx, const std::vector<std::string>& lines) {
  if (lines.empty()) return;
  std::vector<std::string> shown;
  int width = 0;
  for (const std::string& l : lines) {
    shown.push_back(_P(ctx, l));
    width = std::max(width, int(shown.back().size()));
  }
  width = std::min(width + 4, screen::kCols - 4);
  const int height = std::min(int(shown.size()) + 2, screen::kRows - 6);
  const int top = kBarRow + 1 + (screen::kRows - 2 - kBarRow - height) / 2;
  const int left = (screen::kCols - width) / 2;
  const ColourSet& set = ctx.colour_set(kMainSet);
  screen::CellBuffer& cells = ctx.screen().cells();
  cells.fill(top, left, top + height - 1, left + width - 1, ' ', set[ColourSet::kNormal]);
  cells.frame(top, left, top + height - 1, left + width - 1, screen::FrameStyle::kSingle, set[ColourSet::kFrame]);
  for (int i = 0; i + 2 < height; ++i) {
    cells.write(top + 1 + i, left + 2, core::left(shown[size_t(i)], width - 4), set[ColourSet::kEmphasis]);
  }
}

bool FEKRAN(BaseContext& ctx, std::string_view program, const std::function<void()>& action) {
  set_program_name(ctx, program);
  auto loaded = load_menu_description(ctx, program);
  if (!loaded) {
    KOM3(ctx, std::vector<std::string>{"Nie mox`na otworzyc` menu programu:", reason(loaded.status())}, 0,
         0, 7);
    return false;
  }
  const MenuDescription& d = *loaded;
  const std::string title = d.title.empty() ? state(ctx).start_caption : d.title;
  const int previous_set = ctx.select_set(kMainSet);
  screen::Screen& scr = ctx.screen();
  std::vector<int> chosen(d.pads.size(), 1);  // last entry chosen in each pull-down
  int pad = 0;
  bool redraw = true;
  bool open_pad = false;
  for (;;) {
    if (redraw) {
      draw_window(ctx, title);
      if (action) action();
      draw_status_row(ctx, kBarStatus);
      redraw = false;
    }
    draw_bar(ctx, d, pad);
    scr.show_cursor(false);
    const int n = int(d.pads.size());
    if (!open_pad) {
      const int k = scr.inkey(true);
      if (k == key::kLeft) pad = (pad + n - 1) % n;
      else if (k == key::kRight || k == key::kTab) pad = (pad + 1) % n;
      else if (k == key::kHome) pad = 0;
      else if (k == key::kEnd) pad = n - 1;
      else if (k == key::kEnter || k == key::kDown) open_pad = true;
      else if (k == key::kWindowClose) break;  // the terminal is gone: nobody to ask
      else if (k == key::kEsc) {
        if (DECYZJA(ctx, false, "Czy zakon`czyc` prace` z programem ?")) break;
      } else if (k > 32 && k <= 255) {
        const int letter = core::to_upper(static_cast<unsigned char>(k), ctx.code_page());
        for (int i = 0; i < n; ++i) {
          const std::string t = _P(ctx, d.pads[size_t(i)].text);
          if (!t.empty() && core::to_upper(static_cast<unsigned char>(t[0]), ctx.code_page()) == letter) {
            pad = i;
            open_pad = true;
            break;
          }
        }
      }
      continue;
    }
    const MenuPad& p = d.pads[size_t(pad)];
    std::vector<std::string> items;
    for (const MenuEntry& e : p.entries) items.push_back(" " + e.text + " ");
    const int col = pad_columns(ctx, d)[size_t(pad)];
    const int e = MENU(ctx, items, kBarRow + 1, col, chosen[size_t(pad)]);
    open_pad = false;
    if (e == 0) continue;
    chosen[size_t(pad)] = e;
    const MenuEntry& entry = p.entries[size_t(e - 1)];
    {
      screen::ReadScope scope(scr, entry.routine, "");
      RoutineArgs args;
      if (entry.argument) args.emplace_back(core::Decimal::from_int(*entry.argument));
      call_by_name(ctx, entry.routine, args);  // an unknown name is reported there
    }
    redraw = true;
  }
  ctx.select_set(previous_set);
  return true;
}

void MFKONIEC(BaseContext& ctx, std::string_view status) {
  (void)status;
  screen::Screen& scr = ctx.screen();
  scr.cells().clear();
  scr.set_cursor(0, 0);
  scr.show_cursor(true);
  scr.refresh();
}

}  // namespace xtarnvik
