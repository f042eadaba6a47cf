// Hyperlinks under the pointer (Command held underlines, Command-click opens)
// and jumps between prompt lines.
#include <unistd.h>

#include <climits>

#include "app/hyperlinks.hpp"
#include "app/terminal_view.hpp"
#include "core/log.hpp"

namespace kestrum_app {

namespace {

namespace platform = kestrum::platform;
constexpr std::string_view kTarget = "kestrum_app::terminal_view";

// Returns an empty string when gethostname fails. The buffer is zeroed and one byte is held back
// from the call, so the result is always terminated, even when a long name is cut short.
std::string host_name() {
    char name[HOST_NAME_MAX + 1] = {};
    if (gethostname(name, sizeof name - 1) != 0) return {};
    return name;
}

}  // namespace

void TerminalView::open_link(const std::string& uri) {
    // Only the `open` verdict hands the URI to the application. The other two verdicts log the URI
    // and drop it. The verdict is judged against this machine's host name.
    switch (judge_link(uri, host_name())) {
        case LinkVerdict::open:
            KLOG_INFO(kTarget, "opening {}", uri);
            app_.open_uri(uri);
            break;
        case LinkVerdict::foreign_host:
            KLOG_WARN(kTarget, "not opening {}: the file is on another machine", uri);
            break;
        case LinkVerdict::unsupported_scheme:
            KLOG_INFO(kTarget, "not opening {}: links of this kind are ignored", uri);
            break;
    }
}

// Returns false when the point lies outside the grid, when no session is active, or when the cell
// under the point carries no link. Returns true only after the link has been handed to open_link.
bool TerminalView::open_link_at(const platform::MouseEvent& event) {
    const auto cell = grid_geometry().cell_at(event.location);
    auto* s = active();
    if (!cell || !s) return false;
    const std::optional<std::string> uri = s->with_terminal(
        [&](const kestrum_term::Terminal& t) { return t.link_at(cell->col, cell->row); });
    if (!uri) return false;
    open_link(*uri);
    return true;
}

void TerminalView::track_pointer(std::optional<platform::Point> location, bool command) {
    // Redraws only when the input state reports that the hover or the Command state actually
    // changed.
    if (input_.track_pointer(location, command)) mark_active_dirty();
}

void TerminalView::flags_changed(std::uint64_t modifier_flags) {
    // Only the Command bit of the modifier flags matters here. Redraw follows only a change in it.
    if (input_.command_changed((modifier_flags & platform::kCommandKeyMask) != 0))
        mark_active_dirty();
}

std::optional<ViewportCell> TerminalView::hovered_link_cell() const {
    return input_.hovered_cell(grid_geometry());
}

void TerminalView::jump_to_prompt(bool forward) {
    auto* s = active();
    if (!s) return;
    std::size_t offset = 0;
    // The jump and the display offset are read under the same terminal access, so the logged
    // offset is the one the jump produced.
    const bool moved = s->with_terminal([&](kestrum_term::Terminal& t) {
        const bool jumped = t.scroll_to_prompt(forward);
        offset = t.display_offset();
        return jumped;
    });
    if (!moved) {
        KLOG_DEBUG(kTarget, "no {} prompt to jump to", forward ? "next" : "previous");
        return;
    }
    KLOG_DEBUG(kTarget, "jumped to a prompt {} lines back", offset);
    // Drops any partial-line scroll, so the prompt lands on a whole row.
    s->scroll_fraction = 0;
    scrolled();
}

}  // namespace kestrum_app
