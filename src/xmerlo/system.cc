#include "xmerlo/system.h"

#include "screen/keys.h"

namespace xmerlo {

std::string _P(const SystemContext& ctx, std::string_view text) {
  return core::polish(text, ctx.code_page());
}

bool K_CLOSE(int key) {
  namespace k = screen::key;
  return key == k::kEsc || key == k::kCtrlW || key == k::kAltF4 || key == k::kCtrlF1 ||
         key == k::kWindowClose;
}

void SystemContext::show_notice(std::string_view text) {
  clear_notice();
  const int width = static_cast<int>(text.size());
  const int col = screen::kCols - width;
  notice_ = screen_->cells().save(0, col, 0, screen::kCols - 1);
  screen_->cells().write(0, col, text, 0x4F);
}

void SystemContext::clear_notice() {
  if (!notice_) return;
  screen_->cells().restore(*notice_);
  notice_.reset();
}

}  // namespace xmerlo
