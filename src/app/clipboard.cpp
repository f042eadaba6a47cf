// Copy, paste, the primary selection's offer and drops.
#include "app/clipboard.hpp"

#include <atomic>
#include <fstream>

#include "app/input.hpp"
#include "app/paste.hpp"
#include "core/log.hpp"
#include "core/utf8.hpp"

namespace kestrum_app {

namespace {

namespace platform = kestrum::platform;

constexpr std::string_view kTarget = "kestrum_app::terminal_view";
// fetch_add makes every written image take a distinct number even if writes overlap.
std::atomic<std::uint64_t> g_png_seq{0};  // paste-N.png numbers, never reset

// Writes an image to the paste folder; its path, or nothing when it could not be.
std::optional<std::filesystem::path> write_png(const std::vector<std::uint8_t>& png) {
    auto dir = ensure_paste_dir();
    if (!dir) {
        KLOG_WARN(kTarget, "could not create paste temp dir {}: {}", paste_dir().string(),
                  dir.error().message());
        return std::nullopt;
    }
    // fetch_add returns the previous value, so the first image is paste-0.png, the second
    // paste-1.png.
    const std::uint64_t n = g_png_seq.fetch_add(1);
    std::filesystem::path path = *dir / fmt::format("paste-{}.png", n);
    // A path that cannot be typed is not written at all.
    if (!kestrum::core::is_valid_utf8(path.string())) return std::nullopt;
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(png.data()), static_cast<std::streamsize>(png.size()));
    out.close();
    // The stream state is tested after close, so a failed write or a failed close both yield no
    // path.
    if (!out) return std::nullopt;
    return path;
}

}  // namespace

void paste_text(kestrum_tabs::Session& s, std::string_view text, std::optional<bool> bracketed) {
    // The terminal is scrolled down and the bracketing chosen under its lock: an explicit
    // `bracketed` wins, otherwise the terminal's bracketed-paste mode decides.
    const bool bracket = s.with_terminal([&](kestrum_term::Terminal& t) {
        t.scroll_to_bottom();
        return bracketed.value_or(t.mode(kestrum::vt::Mode::bracketed_paste));
    });
    // Reset with the terminal's scroll so the view shows the bottom where the pasted text lands.
    s.scroll_fraction = 0;
    s.write(input::paste_bytes(text, bracket));
}

platform::DragOperation drag_operation(const platform::DragInfo& info) {
    return !info.file_paths.empty() || info.string ? platform::DragOperation::copy
                                                   : platform::DragOperation::none;
}

// Files take precedence over a dropped string; each path that is valid UTF-8 and free of control
// bytes is shell-quoted and followed by a space, and file lists are never bracketed. If every path
// is skipped the text is empty and nothing is returned.
std::optional<DropText> drop_text(const platform::DragInfo& info) {
    DropText out;
    if (!info.file_paths.empty()) {
        for (const auto& p : info.file_paths) {
            std::string path = p.string();
            if (!kestrum::core::is_valid_utf8(path)) continue;
            if (has_control_byte(path)) {
                KLOG_WARN(kTarget, "skipping a dropped path with a control character: {:?}", path);
                continue;
            }
            out.text += shell_quote_path(path) + " ";
        }
        out.bracketed = false;
    } else if (info.string) {
        out.text = *info.string;
    }
    if (out.text.empty()) return std::nullopt;
    return out;
}

Clipboard::Clipboard(platform::Application& app, FindTab find)
    : app_(app), find_(std::move(find)) {}

Clipboard::~Clipboard() = default;

void Clipboard::copy(kestrum_tabs::Session& s) {
    const std::optional<std::string> text =
        s.with_terminal([](const kestrum_term::Terminal& t) { return t.selection_text(); });
    // With no selection, or an empty one, the pasteboard is left as it was.
    if (!text || text->empty()) return;
    app_.pasteboard().set_string(*text);
}

void Clipboard::paste(platform::Pasteboard& board, bool images, kestrum_tabs::Session& s) {
    // The data arrives later: the tab is found again by its terminal then, and a
    // clipboard or tab gone meanwhile gets nothing.
    std::weak_ptr<kestrum_tabs::SharedTerminal> tab = s.shared_terminal();
    std::weak_ptr<bool> alive = alive_;
    // The pasteboard is captured by reference, so it must outlive the pending read; the alive
    // check catches a clipboard destroyed while the read was pending.
    board.read(images, [this, alive, tab, &board](platform::PasteboardContent content) {
        if (alive.expired()) return;
        // find_ maps the terminal, or null once the tab released it, back to a live session.
        kestrum_tabs::Session* target = find_(tab.lock());
        if (!target) {
            KLOG_DEBUG(kTarget, "a paste arrived after its tab was closed; dropped");
            return;
        }
        finish_paste(*target, board, std::move(content));
    });
}

void Clipboard::finish_paste(kestrum_tabs::Session& s, platform::Pasteboard& board,
                             platform::PasteboardContent content) {
    if (content.string) {
        paste_text(s, *content.string, std::nullopt);
        return;
    }
    // Text wins over images; a TIFF-only clipboard is converted to PNG before it is written.
    auto png = std::move(content.png);
    if (!png && content.tiff) png = board.image_as_png(*content.tiff);
    if (png) {
        if (auto path = write_png(*png)) {
            // The saved image's path is pasted shell-quoted, as if the file had been dropped.
            paste_text(s, shell_quote_path(path->string()), std::nullopt);
            return;
        }
    }
    // The beep happens only when an image was offered; a clipboard with nothing usable stays
    // silent.
    if (content.image_offered) {
        KLOG_WARN(kTarget,
                  "image paste failed: the clipboard holds an image, but it could not be "
                  "materialized as a temp PNG");
        app_.beep();
    }
}

void Clipboard::offer_primary(kestrum_tabs::Session& s, const std::string& text) {
    // Offering empty text withdraws any earlier offer instead of claiming an empty selection.
    if (text.empty()) return withdraw_primary();
    app_.primary_selection().set_string(text);
    primary_tab_ = s.shared_terminal();
    primary_offered_ = true;
    KLOG_DEBUG(kTarget, "offering {} bytes as the primary selection", text.size());
}

void Clipboard::withdraw_primary() {
    if (primary_offered_) KLOG_DEBUG(kTarget, "the primary selection is withdrawn");
    // Ownership is cleared even when nothing was recorded as offered; the log line is the only
    // thing the flag gates.
    app_.primary_selection().clear_own();
    primary_tab_.reset();
    primary_offered_ = false;
}

void Clipboard::follow_primary(const kestrum_tabs::Session& shown, bool has_selection) {
    if (!primary_offered_) return;
    auto tab = primary_tab_.lock();
    const bool open = tab && find_(tab);
    // The offer ends when its tab has closed, or when that tab is the one shown and no longer
    // holds a selection; switching to another tab keeps it.
    if (!open || (shown.owns(tab) && !has_selection)) withdraw_primary();
}

}  // namespace kestrum_app
