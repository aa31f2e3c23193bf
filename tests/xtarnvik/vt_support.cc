#include "vt_support.h"

#include <memory>

namespace xtarnvik {

VtSession::VtSession()
    : vt(new screen::VirtualTerminal()), ctx(std::unique_ptr<screen::Backend>(vt), core::CodePage::kCp852) {}

}  // namespace xtarnvik
