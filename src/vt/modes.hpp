// Terminal modes and the one table of them: how each is reported (DECRQM), its
// initial state, and whether a soft reset restores it.
#pragma once

#include <cstdint>
#include <optional>

namespace kestrum::vt {

// Modes kept as plain flags. The alternate screen and cursor blinking are
// derived from other state; the table below says how each mode is reported.
enum class Mode : std::uint8_t {
    insert,               // ANSI 4, IRM
    linefeed_newline,     // ANSI 20, LNM: LF, VT and FF also return the carriage
    app_cursor,           // 1, DECCKM
    origin,               // 6, DECOM
    autowrap,             // 7, DECAWM
    show_cursor,          // 25, DECTCEM
    mouse_click,          // 1000
    mouse_drag,           // 1002
    mouse_motion,         // 1003
    focus_events,         // 1004
    utf8_mouse,           // 1005
    sgr_mouse,            // 1006
    alternate_scroll,     // 1007
    urgency_hints,        // 1042
    bracketed_paste,      // 2004
    app_keypad,           // DECKPAM / DECKPNM
    allow_column_switch,  // 40: DECCOLM clears the screen
    count
};

enum class ModeReport : std::uint8_t {
    flag,          // the Mode's own state
    alt_screen,    // set while the alternate screen is shown
    cursor_blink,  // set when the current cursor style blinks
    always_reset,  // recognised, reported as reset
    always_set,    // recognised, reported as set
};

struct ModeEntry {
    std::uint16_t number;  // 0: no number, set only by its own sequences
    bool dec;              // private (CSI ?) mode
    ModeReport report;
    Mode mode = Mode::count;  // for ModeReport::flag
    bool initial = false;     // the flag on a new terminal and after a full reset
    bool soft_reset = false;  // a soft reset (DECSTR) returns the flag to `initial`
};

// Every mode the engine acts on, with the flags' initial states.
inline constexpr ModeEntry mode_table[] = {
    {4, false, ModeReport::flag, Mode::insert, false, true},
    {20, false, ModeReport::flag, Mode::linefeed_newline},
    {1, true, ModeReport::flag, Mode::app_cursor, false, true},
    {3, true, ModeReport::always_reset},  // DECCOLM: the width stays the window's
    {6, true, ModeReport::flag, Mode::origin, false, true},
    {7, true, ModeReport::flag, Mode::autowrap, true, true},
    {40, true, ModeReport::flag, Mode::allow_column_switch},
    {12, true, ModeReport::cursor_blink},
    {25, true, ModeReport::flag, Mode::show_cursor, true, true},
    {47, true, ModeReport::alt_screen},
    {1000, true, ModeReport::flag, Mode::mouse_click},
    {1002, true, ModeReport::flag, Mode::mouse_drag},
    {1003, true, ModeReport::flag, Mode::mouse_motion},
    {1004, true, ModeReport::flag, Mode::focus_events},
    {1005, true, ModeReport::flag, Mode::utf8_mouse},
    {1006, true, ModeReport::flag, Mode::sgr_mouse},
    {1007, true, ModeReport::flag, Mode::alternate_scroll, true},
    {1042, true, ModeReport::flag, Mode::urgency_hints, true},
    {1047, true, ModeReport::alt_screen},
    {1048, true, ModeReport::always_set},  // saving the cursor is always possible
    {1049, true, ModeReport::alt_screen},
    {2004, true, ModeReport::flag, Mode::bracketed_paste},
    {2026, true, ModeReport::always_reset},
    {0, false, ModeReport::flag, Mode::app_keypad, false, true},  // DECKPAM / DECKPNM
};

// Each flag stands in the table once, so its initial state is defined once.
constexpr bool each_flag_once() {
    for (int m = 0; m < static_cast<int>(Mode::count); ++m) {
        int n = 0;
        for (const ModeEntry& e : mode_table)
            n += e.report == ModeReport::flag && static_cast<int>(e.mode) == m;
        if (n != 1) return false;
    }
    return true;
}
static_assert(each_flag_once());

constexpr std::optional<ModeEntry> find_mode(std::uint16_t number, bool dec) {
    for (const ModeEntry& e : mode_table) {
        if (e.number != 0 && e.number == number && e.dec == dec) return e;
    }
    return std::nullopt;
}

}  // namespace kestrum::vt
