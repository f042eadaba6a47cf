// Keys and the input method's committed text, routed to the rename field, the search
// bar, the Command and Control shortcuts, the scrollback or the shell.
#include <algorithm>
#include <limits>

#include "app/input.hpp"
#include "app/terminal_view.hpp"

namespace kestrum_app {

namespace {

using kestrum::core::Clock;
namespace platform = kestrum::platform;
namespace vt = kestrum::vt;

}  // namespace

// Keys are routed in a fixed order. A rename takes everything. Then Command shortcuts take the
// key, and Control without Option takes zoom and prompt jumps. An open search bar swallows what is
// left, then the scrollback keys are tried, and finally the shell gets the key.
void TerminalView::key_down(const platform::KeyEvent& event) {
    if (!tabs_ || tabs_->sessions.empty()) return;
    const std::uint64_t flags = event.modifier_flags;
    const bool shift = flags & platform::kShiftKeyMask;
    // The rename field takes every key, without restarting the blink.
    if (strip_.renaming()) {
        field_typing(event.characters, true, shift);
        return;
    }
    restart_blink();
    note_activity();
    // Command keys never reach the shell; keys command_shortcut does not know are dropped.
    if (flags & platform::kCommandKeyMask)
        return command_shortcut(event.characters_ignoring_modifiers, shift);
    if ((flags & platform::kControlKeyMask) && !(flags & platform::kOptionKeyMask) &&
        control_shortcut(event.characters_ignoring_modifiers, shift))
        return;
    if (search_.is_open()) {
        if (!event.characters.empty()) field_typing(event.characters, true, shift);
        return;
    }
    if (scrollback_key(event)) return;
    key_to_shell(event);
}

bool TerminalView::field_typing(std::string_view text, bool keys, bool shift) {
    using End = FieldEdit::End;
    if (const auto renaming = strip_.renaming()) {
        const TabStrip::Typed typed = strip_.type(text, keys);
        // An empty name is not applied. tabs_changed is set on every key so the strip draws the
        // field as typed.
        if (!typed.name.empty()) tabs_->rename(*renaming, typed.name);
        tabs_->tabs_changed->store(true);
        // A commit or a cancel closes the search bar too.
        if (typed.edit.end != End::none) end_search();
        return true;
    }
    if (!search_.is_open()) return false;
    const FieldEdit edit = search_.type(text, keys, Clock::now());
    if (edit.end == End::commit) {
        // Return searches forward and Shift+Return searches backward.
        search_step(!shift);
    } else if (edit.end == End::cancel) {
        end_search();
    } else if (edit.changed) {
        mark_active_dirty();
    }
    return true;
}

void TerminalView::command_shortcut(const std::string& text, bool shift) {
    if (text.empty()) return;
    // Both the bracket and its shifted form are accepted, whichever the key reports.
    if (shift && (text == "[" || text == "{")) return select_prev_tab();
    if (shift && (text == "]" || text == "}")) return select_next_tab();
    // Command+1 to 8 select that tab, Command+9 the last.
    if (text[0] >= '1' && text[0] <= '9')
        return select_tab(text[0] == '9' ? tabs_->sessions.size() - 1
                                         : static_cast<std::size_t>(text[0] - '1'));
    if (text.size() != 1) return;
    char c = text[0];
    // Upper case is folded so that Shift does not change the letter shortcuts.
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    switch (c) {
        case 'a':
            return select_all();
        case 'c':
            return copy_selection();
        case 'k':
            return clear_scrollback();
        case 't':
            return new_tab();
        case 'v':
            return paste_from_clipboard();
        case 'w':
            return close_tab(tabs_->active);
        // Command+Backspace (0x7F) wipes the input at the prompt.
        case 0x7F:
            return wipe_input();
        case '=':
        case '+':
            return zoom(1);
        case '-':
            return zoom(-1);
        case '0':
            return reset_zoom();
        default:
            return;
    }
}

bool TerminalView::control_shortcut(const std::string& key, bool shift) {
    if (key == "=" || key == "+") {
        zoom(1);
    } else if (key == "-") {
        zoom(-1);
    } else if (key == "0") {
        reset_zoom();
    } else if (shift && (key == "Z" || key == "z")) {
        jump_to_prompt(false);
    } else if (shift && (key == "X" || key == "x")) {
        jump_to_prompt(true);
    } else {
        // Returning false lets other Control keys go on to the shell.
        return false;
    }
    return true;
}

void TerminalView::key_to_shell(const platform::KeyEvent& event) {
    const std::uint64_t flags = event.modifier_flags;
    const bool shift = flags & platform::kShiftKeyMask;
    const bool control = flags & platform::kControlKeyMask;
    const bool option = flags & platform::kOptionKeyMask;
    auto* s = active();
    // Option acts as Meta only without Control. When meta_bytes gives nothing, the key is encoded
    // as usual below.
    if (config_.keyboard.option_as_meta && option && !control) {
        if (auto bytes = input::meta_bytes(event.key, event.characters_ignoring_modifiers)) {
            return_to_bottom(*s);
            s->write(*bytes);
            return;
        }
    }
    const std::string& text = event.characters;
    // Shift+Return gets its configured bytes only on the primary screen; on the alternate screen
    // it is encoded as a plain key.
    if (text == "\r" && shift && !control) {
        if (!s->with_terminal([](const kestrum_term::Terminal& t) { return t.alt_screen(); })) {
            return_to_bottom(*s);
            s->write(
                input::shift_enter_bytes(static_cast<std::uint8_t>(config_.keyboard.shift_enter)));
            return;
        }
    }
    // Backspace over a deletable selection erases the selection instead of one character.
    if (text == "\x7f" && erase_selection()) return;
    return_to_bottom(*s);
    const bool app_cursor = s->with_terminal(
        [](const kestrum_term::Terminal& t) { return t.mode(vt::Mode::app_cursor); });
    std::string bytes = input::key_bytes(event.key, text, flags, app_cursor);
    if (bytes.empty()) return;
    // The session's bytes-read count and the time are recorded just before writing, for the
    // pacer's latency tracking.
    pacer_.latency().pressed(s->bytes_read->load(), Clock::now());
    s->write(bytes);
}

void TerminalView::insert_text(const std::string& text) {
    if (!tabs_ || tabs_->sessions.empty()) return;
    // Committed text ends any composition first.
    set_marked_text("");
    if (text.empty()) return;
    if (strip_.renaming()) {
        field_typing(text, false, false);
        return;
    }
    restart_blink();
    note_activity();
    // field_typing also covers an open search bar; only when neither field is open does the text
    // go to the shell.
    if (field_typing(text, false, false)) return;
    auto* s = active();
    return_to_bottom(*s);
    pacer_.latency().pressed(s->bytes_read->load(), Clock::now());
    s->write(text);
}

void TerminalView::return_to_bottom(kestrum_tabs::Session& s) {
    const bool moved = s.with_terminal([](kestrum_term::Terminal& t) {
        const bool scrolled = t.display_offset() != 0;
        t.scroll_to_bottom();
        return scrolled;
    });
    // A redraw is marked only when the offset or the fraction actually changed; the fraction is
    // cleared either way.
    if (moved || s.scroll_fraction != 0) s.dirty->store(true);
    s.scroll_fraction = 0;
}

bool TerminalView::scrollback_key(const platform::KeyEvent& event) {
    // Only these four modifiers are compared, and they must match exactly. So Shift+Control+PgUp
    // is not a page move.
    constexpr std::uint64_t kMods = platform::kShiftKeyMask | platform::kControlKeyMask |
                                    platform::kOptionKeyMask | platform::kCommandKeyMask;
    const std::uint64_t mods = event.modifier_flags & kMods;
    using platform::Key;
    enum class Move { page_up, page_down, top, bottom, line_up, line_down } move;
    const Key key = event.key;
    if (mods == platform::kShiftKeyMask && key == Key::page_up) {
        move = Move::page_up;
    } else if (mods == platform::kShiftKeyMask && key == Key::page_down) {
        move = Move::page_down;
    } else if (mods == platform::kShiftKeyMask && key == Key::home) {
        move = Move::top;
    } else if (mods == platform::kShiftKeyMask && key == Key::end) {
        move = Move::bottom;
    } else if (mods == (platform::kShiftKeyMask | platform::kControlKeyMask) && key == Key::up) {
        move = Move::line_up;
    } else if (mods == (platform::kShiftKeyMask | platform::kControlKeyMask) && key == Key::down) {
        move = Move::line_down;
    } else {
        return false;
    }
    auto* s = active();
    if (!s) return false;
    std::size_t before = 0, after = 0;
    const bool primary = s->with_terminal([&](kestrum_term::Terminal& t) {
        // A full-screen program has no scrollback of ours: the keys are its own.
        if (t.alt_screen()) return false;
        before = t.display_offset();
        // A page keeps one line of the last one in view.
        const auto page = static_cast<std::int32_t>(std::max<int>(t.rows() - 1, 1));
        // The history size is capped so that it fits scroll_lines' 32-bit argument.
        const auto history = static_cast<std::int32_t>(
            std::min<std::size_t>(t.history_size(), std::numeric_limits<std::int32_t>::max()));
        switch (move) {
            case Move::page_up:
                t.scroll_lines(page);
                break;
            case Move::page_down:
                t.scroll_lines(-page);
                break;
            case Move::top:
                t.scroll_lines(history);
                break;
            case Move::bottom:
                t.scroll_to_bottom();
                break;
            case Move::line_up:
                t.scroll_lines(1);
                break;
            case Move::line_down:
                t.scroll_lines(-1);
                break;
        }
        after = t.display_offset();
        return true;
    });
    // On the alternate screen the key is not consumed, so it reaches the program.
    if (!primary) return false;
    const bool had_fraction = s->scroll_fraction != 0;
    s->scroll_fraction = 0;
    // Clearing a leftover fraction also changes what is drawn, so it counts as a scroll.
    if (after != before || had_fraction) scrolled();
    return true;
}

}  // namespace kestrum_app
