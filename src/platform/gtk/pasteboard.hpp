// The clipboard and the primary selection on GTK: text and images, read
// asynchronously and answered from the main loop.
#pragma once

#include <memory>

#include "platform/ui.hpp"

namespace kestrum::platform::gtk {

// The default display's clipboard, or its primary selection. Needs an open display
// when used, not when made.
std::unique_ptr<Pasteboard> make_pasteboard(bool primary);

// Pastes read only what the clipboard is known to offer, and another owner's offer
// is learnt a moment after it takes the clipboard: the debug log shows each change.
void watch_clipboard();

}  // namespace kestrum::platform::gtk
