// The clipboard, the primary selection and drops: copying a tab's selection,
// pasting (the data arrives later, into the tab it was asked for or nowhere),
// offering a mouse selection as the primary selection until it goes, and typing
// what is dropped on the view.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/ui.hpp"
#include "tabs/session.hpp"

namespace kestrum_app {

// Finds the open tab whose model is `terminal`; null when it was closed.
using FindTab =
    std::function<kestrum_tabs::Session*(const std::shared_ptr<kestrum_tabs::SharedTerminal>&)>;

// What a drop types: the dropped paths shell-quoted (never bracketed), else the
// dropped text (bracketed as the program asked).
struct DropText {
    std::string text;
    std::optional<bool> bracketed;
};

// Nothing when the drop holds nothing typable: no text, and every path either not
// UTF-8 or holding a control character (skipped with a warning).
std::optional<DropText> drop_text(const kestrum::platform::DragInfo& info);

// A drop is taken as a copy when it holds paths or text.
kestrum::platform::DragOperation drag_operation(const kestrum::platform::DragInfo& info);

// Types `text` into `s` as a paste: the view returns to the bottom, and the text is
// bracketed as `bracketed` says, else as the program asked.
void paste_text(kestrum_tabs::Session& s, std::string_view text, std::optional<bool> bracketed);

class Clipboard {
  public:
    Clipboard(kestrum::platform::Application& app, FindTab find);
    ~Clipboard();
    Clipboard(const Clipboard&) = delete;
    Clipboard& operator=(const Clipboard&) = delete;

    // The tab's selected text to the clipboard; nothing without a selection.
    void copy(kestrum_tabs::Session& s);
    // Pastes what `board` offers (an image as the quoted path of a PNG written to
    // the paste folder, with `images`) into `s` once it has been read.
    void paste(kestrum::platform::Pasteboard& board, bool images, kestrum_tabs::Session& s);

    // A selection finished by the mouse in `s` becomes the primary selection; empty
    // text takes back this program's offer.
    void offer_primary(kestrum_tabs::Session& s, const std::string& text);
    void withdraw_primary();
    // The offer ends with the selection it came from, whatever cleared it (output,
    // a reset, closing its tab); checked as the shown tab is drawn.
    void follow_primary(const kestrum_tabs::Session& shown, bool has_selection);

  private:
    void finish_paste(kestrum_tabs::Session& s, kestrum::platform::Pasteboard& board,
                      kestrum::platform::PasteboardContent content);

    kestrum::platform::Application& app_;
    FindTab find_;
    // Expires with the clipboard: late reads check it first.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    // The tab whose selection is offered as the primary selection.
    std::weak_ptr<kestrum_tabs::SharedTerminal> primary_tab_;
    bool primary_offered_ = false;
};

}  // namespace kestrum_app
