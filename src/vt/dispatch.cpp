// Turns parsed CSI and ESC sequences into the terminal's named operations, and
// answers the queries (device status, attributes, mode and size reports).
#include <fmt/format.h>

#include <algorithm>

#include "core/log.hpp"
#include "vt/engine.hpp"

namespace kestrum::vt {

namespace {
// Every debug message in this file uses this target, and log_unhandled checks it before building
// any text.
constexpr const char* log_target = "kestrum_vt::dispatch";

// Rebuilds the sequence as text for the debug log: the marker, then the parameters, with ':'
// before a parameter that is_sub marks and ';' before the others, then the intermediates, then the
// final byte. When debug logging for the target is off it returns at once, so no string is built.
void log_unhandled(const Csi& csi) {
    if (!core::log_enabled(core::Level::debug, log_target)) return;
    std::string params;
    for (int i = 0; i < csi.params.count; ++i) {
        if (i) params += csi.params.is_sub(i) ? ':' : ';';
        params += std::to_string(csi.params.values[i]);
    }
    // The intermediates are a byte array with a count and no terminator, hence the explicit
    // length.
    std::string inter(reinterpret_cast<const char*>(csi.intermediates), csi.n_intermediates);
    KLOG_DEBUG(log_target, "unhandled CSI {}{}{}{}",
               csi.marker ? std::string(1, static_cast<char>(csi.marker)) : std::string(), params,
               inter, static_cast<char>(csi.final));
}
}  // namespace

// Routing order matters. Overflowing parameters are only logged, and the kept ones are still used.
// More than one intermediate is rejected. The '?' and '>' markers are handled next and any other
// marker is rejected. After that, the intermediate forms are matched, and only then the plain
// final bytes.
void Engine::csi_dispatch(const Csi& csi) {
    const Params& p = csi.params;
    if (p.overflow) {
        KLOG_DEBUG(log_target, "CSI with more than {} parameters; the rest were dropped",
                   Params::max);
    }
    const std::uint8_t inter = csi.intermediate();
    if (csi.n_intermediates > 1) return log_unhandled(csi);

    if (csi.marker == '?') {
        // The key packs an intermediate above the final byte, so '$' 'p' becomes one case value
        // (0x24 << 8 | 0x70). Because such a key is at least 256, the plain cases only match when
        // there is no intermediate.
        switch (inter ? inter << 8 | csi.final : csi.final) {
            case 'h':
            case 'l':
                // Each parameter is applied on its own, so CSI ? 1;25 h sets both modes.
                for (int i = 0; i < p.count; ++i)
                    set_mode(p.values[i], true, csi.final == 'h');
                return;
            case 'J':  // DECSED
                // Passing protection_ makes DECSED and DECSEL spare protected cells only once a
                // DECSCA has been received.
                return erase_display(p.at(0), protection_);
            case 'K':  // DECSEL
                return erase_line(p.at(0), protection_);
            case '$' << 8 | 'p':
                return report_mode(p.at(0), true);
            case 'u':  // progressive keyboard query: no reply while the protocol is off
                return;
            default:
                return log_unhandled(csi);
        }
    }
    if (csi.marker == '>') {
        // DA2 is answered only with no intermediate and a first parameter that reads as 0.
        if (csi.final == 'c' && !inter && p.at(0) == 0) return reply("\x1b[>0;2600;1c");  // DA2
        return log_unhandled(csi);
    }
    if (csi.marker != 0) return log_unhandled(csi);

    // These four forms are matched before the plain switch, so '$' 'p' without the '?' marker
    // reports the ANSI modes.
    if (inter == ' ' && csi.final == 'q') return set_cursor_style(p.at(0));  // DECSCUSR
    if (inter == '!' && csi.final == 'p') return soft_reset();               // DECSTR
    if (inter == '"' && csi.final == 'q') {                                  // DECSCA
        // 1 protects what is printed next; 0 and 2 do not.
        cur_.protect = p.at(0) == 1;
        // This stays set after any DECSCA, even 0 or 2, so later selective erases keep checking
        // protection. soft_reset and full_reset clear it.
        protection_ = true;
        return;
    }
    if (inter == '$' && csi.final == 'p') return report_mode(p.at(0), false);
    // Any other intermediate combined with a plain final is rejected here rather than being read
    // as the bare final below.
    if (inter) return log_unhandled(csi);

    // count_at is used where the parameter is a count or a 1-based position. at is used where 0 is
    // a selector of its own, as for erase modes, DA and DSR.
    switch (csi.final) {
        case '@':  // ICH
            return insert_chars(p.count_at(0));
        case 'A':  // CUU
            return cursor_up(p.count_at(0));
        case 'B':  // CUD
            return cursor_down(p.count_at(0));
        case 'e':  // VPR: unlike CUD, held by the bottom margin only in origin mode (as xterm)
            // The limit is max(cur_.y, bottom_ - 1), so a cursor already below the bottom margin
            // is never pulled back up. With bottom_ = 20 and y = 10, a count of 30 gives min(40,
            // 19) = 19. With y = 22, a count of 3 gives min(25, 22) = 22, so the cursor stays.
            if (mode(Mode::origin))
                return move_cursor_to(
                    cur_.x, std::min(cur_.y + p.count_at(0), std::max(cur_.y, bottom_ - 1)));
            return move_cursor_to(cur_.x, cur_.y + p.count_at(0));
        case 'C':  // CUF
        case 'a':  // HPR
            // Horizontal moves ignore the margins; move_cursor_to only clamps them to the screen
            // columns.
            return move_cursor_to(cur_.x + p.count_at(0), cur_.y);
        case 'D':  // CUB
            return move_cursor_to(cur_.x - p.count_at(0), cur_.y);
        case 'E':  // CNL
            // CNL and CPL first move vertically within the margin limits, then go to column 0.
            cursor_down(p.count_at(0));
            return carriage_return();
        case 'F':  // CPL
            cursor_up(p.count_at(0));
            return carriage_return();
        case 'G':  // CHA
        case '`':  // HPA
            // Converts the 1-based column to 0-based; move_cursor_to clamps it.
            return move_cursor_to(p.count_at(0) - 1, cur_.y);
        case 'H':  // CUP
        case 'f':  // HVP
            // CUP takes row;column, while goto_origin_relative takes x then y, hence the swap. CSI
            // 5;10 H gives x = 9 and y = 4, and in origin mode top_ is added to y.
            return goto_origin_relative(p.count_at(1) - 1, p.count_at(0) - 1);
        case 'I':  // CHT
            return tab_forward(p.count_at(0));
        case 'J':  // ED
            return erase_display(p.at(0), false);
        case 'K':  // EL
            return erase_line(p.at(0), false);
        case 'L':  // IL
            return insert_lines(p.count_at(0));
        case 'M':  // DL
            return delete_lines(p.count_at(0));
        case 'P':  // DCH
            return delete_chars(p.count_at(0));
        case 'S':  // SU
            return scroll_up(p.count_at(0));
        case 'T':  // SD; with more parameters it is a mouse-tracking request
            // SD accepts at most one parameter. An explicit 0 returns here, while an absent
            // parameter goes to count_at.
            if (p.count > 1) return log_unhandled(csi);
            if (p.count == 1 && p.values[0] == 0) return;  // as xterm: an explicit 0 scrolls none
            return scroll_down(p.count_at(0));
        case 'X':  // ECH
            return erase_chars(p.count_at(0));
        case 'Z':  // CBT
            return tab_backward(p.count_at(0));
        case 'b':  // REP
            return repeat_last(p.count_at(0));
        case 'c':  // DA1
            // DA1 is answered only when the first parameter is 0; any other value gets no reply.
            if (p.at(0) == 0) reply("\x1b[?6c");
            return;
        case 'd':  // VPA
            // In origin mode the row is relative to the top margin and clamped to the region.
            // Otherwise it is absolute. cur_.x passes through unchanged.
            if (mode(Mode::origin)) return goto_origin_relative(cur_.x, p.count_at(0) - 1);
            return move_cursor_to(cur_.x, p.count_at(0) - 1);
        case 'g':  // TBC
            return clear_tab_stops(p.at(0));
        case 'h':  // SM
        case 'l':  // RM
            // The same loop as the '?' form, but with dec = false, so the numbers are looked up as
            // ANSI modes.
            for (int i = 0; i < p.count; ++i)
                set_mode(p.values[i], false, csi.final == 'h');
            return;
        case 'm':  // SGR
            return set_attributes(p);
        case 'n':  // DSR
            return device_status(p.at(0));
        case 'r':  // DECSTBM
            // The raw values are passed on, because set_scroll_region treats 0 as "use the default
            // edge".
            return set_scroll_region(p.at(0), p.at(1));
        case 's':  // SCOSC
            return save_cursor();
        case 't':
            // Gets all the parameters, because some window operations read a second selector.
            return window_op(p);
        case 'u':  // SCORC
            return restore_cursor();
        default:
            return log_unhandled(csi);
    }
}

// n counts the intermediates. With none, only the single finals listed are handled. With one, only
// '#' '8', the four charset designators and '%' are handled. Every other combination, including an
// unknown final that breaks out of the first switch, reaches the debug log at the end.
void Engine::esc_dispatch(const std::uint8_t* inter, std::size_t n, std::uint8_t final) {
    if (n == 0) {
        switch (final) {
            case '7':
                return save_cursor();  // DECSC
            case '8':
                return restore_cursor();  // DECRC
            case 'D':
                return index();  // IND
            case 'E':
                return next_line();  // NEL
            case 'H':
                return set_tab_stop();  // HTS
            case 'M':
                return reverse_index();  // RI
            case 'Z':
                return reply("\x1b[?6c");  // DECID
            case 'c':
                return full_reset();  // RIS
            case '=':
                // The keypad mode bit is changed directly; none of the side effects in set_mode
                // run.
                modes_.set(static_cast<std::size_t>(Mode::app_keypad));  // DECKPAM
                return;
            case '>':
                modes_.reset(static_cast<std::size_t>(Mode::app_keypad));  // DECKPNM
                return;
            case '\\':  // ST without a string
                return;
            default:
                break;
        }
    } else if (n == 1) {
        const std::uint8_t i = inter[0];
        if (i == '#' && final == '8') return screen_alignment();  // DECALN
        // '(' through '+' map to slots 0..3 by subtracting '('. Final '0' selects line drawing and
        // any other final selects ASCII: ESC ) 0 makes G1 line drawing, which SO (0x0e) then
        // activates.
        if (i >= '(' && i <= '+') {
            // Designate G0..G3: line drawing or, for every other set, ASCII.
            cur_.charsets[i - '('] = final == '0' ? Charset::dec_graphics : Charset::ascii;
            return;
        }
        // Every ESC % sequence is accepted and ignored.
        if (i == '%') return;  // UTF-8 is always on
    }
    KLOG_DEBUG(log_target, "unhandled ESC {}{}",
               std::string(reinterpret_cast<const char*>(inter), n), static_cast<char>(final));
}

// ANSI modes come only from the table and are stored directly. DEC numbers that have side effects
// are handled in the switch first. The remaining DEC numbers are taken from the table, but only
// when their entry's report kind is flag; anything else is logged as unknown.
void Engine::set_mode(std::uint16_t number, bool dec, bool on) {
    auto set = [&](Mode m, bool v) { modes_.set(static_cast<std::size_t>(m), v); };
    if (!dec) {
        if (auto e = find_mode(number, false)) return set(e->mode, on);
        KLOG_DEBUG(log_target, "unknown mode {}", number);
        return;
    }
    switch (number) {
        case 6:  // DECOM homes the cursor either way
            set(Mode::origin, on);
            // The cursor is homed after the mode bit changes, so turning origin mode on homes the
            // cursor to the top margin.
            return goto_origin_relative(0, 0);
        // Edits a copy of the effective style, which may be the default, and stores it as an
        // explicit override. The listener is then notified.
        case 12: {  // cursor blinking, kept in the cursor style
            CursorStyle style = cursor_style();
            style.blinking = on;
            cursor_style_ = style;
            return send(event::CursorBlinkingChange{});
        }
        // Mode 47 neither saves nor clears. Mode 1047 clears the alternate screen when leaving it.
        // Mode 1048 only saves or restores the cursor. Mode 1049 saves and clears on entry and
        // restores on leaving.
        case 47:
            return on ? enter_alt_screen(false, false) : leave_alt_screen(false, false);
        case 1047:
            return on ? enter_alt_screen(false, false) : leave_alt_screen(false, true);
        case 1048:
            return on ? save_cursor() : restore_cursor();
        case 1049:
            return on ? enter_alt_screen(true, true) : leave_alt_screen(true, false);
        case 1000:
        case 1002:
        case 1003:
            // One mouse tracking mode at a time: the last one set wins.
            if (on) {
                set(Mode::mouse_click, false);
                set(Mode::mouse_drag, false);
                set(Mode::mouse_motion, false);
            }
            return set(number == 1000   ? Mode::mouse_click
                       : number == 1002 ? Mode::mouse_drag
                                        : Mode::mouse_motion,
                       on);
        case 1005:
        case 1006:
            // The two mouse encodings follow the same rule: the last one set wins, and turning one
            // off touches only its own bit.
            if (on) {
                set(Mode::utf8_mouse, false);
                set(Mode::sgr_mouse, false);
            }
            return set(number == 1005 ? Mode::utf8_mouse : Mode::sgr_mouse, on);
        case 2026:
            // Beginning an update makes the processor hold what follows; its end
            // is found by the processor in the held bytes.
            if (on) sync_begin_ = true;
            return;
        case 3:
            // DECCOLM, once allowed by mode 40: the screen is cleared as on a real
            // column switch, but the window size is not the application's to change.
            if (mode(Mode::allow_column_switch)) column_switch();
            return;
        default:
            break;
    }
    auto e = find_mode(number, true);
    // Table entries reported as alt_screen, cursor_blink or always_* are never set through this
    // path.
    if (e && e->report == ModeReport::flag) return set(e->mode, on);
    KLOG_DEBUG(log_target, "unknown private mode {}", number);
}

// Gives the DECRPM status: 0 for an unknown mode, 1 for set, 2 for reset. always_set and
// always_reset entries report 1 and 2 whatever the stored bits are.
int Engine::mode_report(std::uint16_t number, bool dec) const {
    auto e = find_mode(number, dec);
    if (!e) return 0;
    bool state = false;
    switch (e->report) {
        case ModeReport::flag:
            state = mode(e->mode);
            break;
        case ModeReport::alt_screen:
            state = alt_screen();
            break;
        case ModeReport::cursor_blink:
            state = cursor_style().blinking;
            break;
        case ModeReport::always_reset:
            state = false;
            break;
        case ModeReport::always_set:
            state = true;
            break;
    }
    return state ? 1 : 2;
}

void Engine::report_mode(std::uint16_t number, bool dec) {
    // A set private mode N is answered ESC [ ? N ; 1 $ y; an unknown one gets ; 0.
    reply(fmt::format("\x1b[{}{};{}$y", dec ? "?" : "", number, mode_report(number, dec)));
}

// Odd values select a blinking shape and even values a steady one. Value 0 leaves the optional
// empty, so the default style applies again. Unknown values return before anything changes, and no
// event is sent.
void Engine::set_cursor_style(int ps) {
    std::optional<CursorStyle> style;
    switch (ps) {
        case 0:
            break;  // back to the default style
        case 1:
        case 2:
            style = CursorStyle{CursorShape::block, ps == 1};
            break;
        case 3:
        case 4:
            style = CursorStyle{CursorShape::underline, ps == 3};
            break;
        case 5:
        case 6:
            style = CursorStyle{CursorShape::beam, ps == 5};
            break;
        default:
            KLOG_DEBUG(log_target, "unknown cursor style {}", ps);
            return;
    }
    // The blinking-change event is sent for every accepted value, including 0.
    cursor_style_ = style;
    send(event::CursorBlinkingChange{});
}

void Engine::device_status(int n) {
    if (n == 5) {
        reply("\x1b[0n");
    } else if (n == 6) {
        // Reports 1-based screen coordinates; the row is not made relative to the top margin in
        // origin mode. A cursor at x = 0, y = 0 replies ESC [ 1 ; 1 R.
        reply(fmt::format("\x1b[{};{}R", cur_.y + 1, cur_.x + 1));
    } else {
        KLOG_DEBUG(log_target, "unknown device status request {}", n);
    }
}

void Engine::window_op(const Params& p) {
    switch (p.at(0)) {
        case 14:
            // Pixel sizes are not known to the engine, so the request goes to the listener as an
            // event and no reply is written here.
            return send(event::TextAreaSizeRequest{});
        case 18:
            return reply(fmt::format("\x1b[8;{};{}t", rows(), cols()));
        case 22:  // push the title (0 or 2; 1 is the icon name alone)
            // A second parameter of 1 names only the icon, so the title stack is left alone in
            // that case.
            if (p.at(1) != 1) push_title();
            return;
        case 23:
            if (p.at(1) != 1) pop_title();
            return;
        default:
            KLOG_DEBUG(log_target, "unhandled window operation {}", p.at(0));
    }
}

// Reports the text area in pixels as lines × cell_height and columns × cell_width, each capped at
// 0xffff. For example, 50 lines of 20 pixels and 80 columns of 9 pixels give ESC [ 4 ; 1000 ; 720
// t.
std::string SizeFormatter::operator()(WindowSize size) const {
    auto product = [](unsigned a, unsigned b) { return std::min(a * b, 0xffffu); };
    return fmt::format("\x1b[4;{};{}t", product(size.lines, size.cell_height),
                       product(size.columns, size.cell_width));
}

}  // namespace kestrum::vt
