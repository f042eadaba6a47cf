/*
 * Turns GDK key and pointer input into the platform's events. translate_key finds the physical
 * key's unshifted keyval and passes it to translate_keyval, which drops bare modifier presses,
 * returns dead keys without text, rewrites tab-switching keys and some Ctrl+Shift shortcuts into
 * the Command-key forms the menus match, maps non-text keys to named keys, and otherwise emits the
 * character with Control folded into C0 bytes. Modifier masks map to the platform's flags, GDK
 * buttons to zero-based numbers, and ClickCounter counts repeated presses.
 */
#include "platform/gtk/keys.hpp"

#include <cmath>
#include <string>

namespace kestrum::platform::gtk {

namespace {

std::string utf8(char32_t c) {
    char buf[8];
    // g_unichar_to_utf8 writes at most 6 bytes and returns the count, so 8 bytes leaves room.
    int n = g_unichar_to_utf8(static_cast<gunichar>(c), buf);
    return std::string(buf, static_cast<size_t>(n));
}

// Keys that are not text, with the control byte the typing ones type.
struct Named {
    Key key;
    const char* text;
};

// Arrow, editing and paging keys, keypad variants included, type nothing; Return, keypad Enter,
// Tab, Backspace and Escape carry their control byte, and ISO_Left_Tab, which GDK reports for
// Shift+Tab, counts as Tab.
std::optional<Named> named_key(guint keyval) {
    switch (keyval) {
        case GDK_KEY_Up:
        case GDK_KEY_KP_Up:
            return Named{Key::up, ""};
        case GDK_KEY_Down:
        case GDK_KEY_KP_Down:
            return Named{Key::down, ""};
        case GDK_KEY_Left:
        case GDK_KEY_KP_Left:
            return Named{Key::left, ""};
        case GDK_KEY_Right:
        case GDK_KEY_KP_Right:
            return Named{Key::right, ""};
        case GDK_KEY_Insert:
        case GDK_KEY_KP_Insert:
            return Named{Key::insert, ""};
        case GDK_KEY_Delete:
        case GDK_KEY_KP_Delete:
            return Named{Key::forward_delete, ""};
        case GDK_KEY_Home:
        case GDK_KEY_KP_Home:
            return Named{Key::home, ""};
        case GDK_KEY_End:
        case GDK_KEY_KP_End:
            return Named{Key::end, ""};
        case GDK_KEY_Page_Up:
        case GDK_KEY_KP_Page_Up:
            return Named{Key::page_up, ""};
        case GDK_KEY_Page_Down:
        case GDK_KEY_KP_Page_Down:
            return Named{Key::page_down, ""};
        case GDK_KEY_Return:
            return Named{Key::return_key, "\r"};
        case GDK_KEY_KP_Enter:
            return Named{Key::keypad_enter, "\r"};
        case GDK_KEY_Tab:
        case GDK_KEY_ISO_Left_Tab:
            return Named{Key::tab, "\t"};
        case GDK_KEY_BackSpace:
            return Named{Key::backspace, "\x7f"};
        case GDK_KEY_Escape:
            return Named{Key::escape, "\x1b"};
        default:
            break;
    }
    // F1 gives 1 and F24 gives 24.
    if (keyval >= GDK_KEY_F1 && keyval <= GDK_KEY_F24)
        return Named{function_key(static_cast<int>(keyval - GDK_KEY_F1) + 1), ""};
    // F25 and above: keys of no use to a terminal, typing nothing.
    if (keyval > GDK_KEY_F24 && keyval <= GDK_KEY_F35) return Named{Key::none, ""};
    return std::nullopt;
}

bool is_modifier_key(guint keyval) {
    switch (keyval) {
        case GDK_KEY_Shift_L:
        case GDK_KEY_Shift_R:
        case GDK_KEY_Control_L:
        case GDK_KEY_Control_R:
        case GDK_KEY_Alt_L:
        case GDK_KEY_Alt_R:
        case GDK_KEY_Meta_L:
        case GDK_KEY_Meta_R:
        case GDK_KEY_Super_L:
        case GDK_KEY_Super_R:
        case GDK_KEY_Hyper_L:
        case GDK_KEY_Hyper_R:
        case GDK_KEY_Caps_Lock:
        case GDK_KEY_Num_Lock:
        case GDK_KEY_ISO_Level3_Shift:
        case GDK_KEY_ISO_Level5_Shift:
            return true;
        default:
            return false;
    }
}

bool is_dead_key(guint keyval) {
    // Relies on the dead keysyms forming one contiguous range from dead_grave to dead_greek.
    return keyval >= GDK_KEY_dead_grave && keyval <= GDK_KEY_dead_greek;
}

// Control applied as a terminal keyboard does: letters and [ \ ] ^ _ become C0.
std::string with_control(char32_t c) {
    if (c >= 'a' && c <= 'z') return std::string(1, static_cast<char>(c - 'a' + 1));
    if (c >= 'A' && c <= 'Z') return std::string(1, static_cast<char>(c - 'A' + 1));
    // '[' gives 0x1b, '\' 0x1c, ']' 0x1d, '^' 0x1e and '_' 0x1f, as 'c' gives 0x03 above; other
    // characters stay plain UTF-8.
    if (c >= '[' && c <= '_') return std::string(1, static_cast<char>(c - '[' + 0x1b));
    return utf8(c);
}

}  // namespace

std::uint64_t modifier_flags(GdkModifierType state) {
    std::uint64_t flags = 0;
    if (state & GDK_SHIFT_MASK) flags |= kShiftKeyMask;
    if (state & GDK_CONTROL_MASK) flags |= kControlKeyMask;
    if (state & GDK_ALT_MASK) flags |= kOptionKeyMask;
    if (state & GDK_SUPER_MASK) flags |= kCommandKeyMask;
    return flags;
}

// Adds Command whenever the caller reports Super down, whatever the state mask shows.
std::uint64_t pointer_modifier_flags(GdkModifierType state, bool super_down) {
    return modifier_flags(state) | (super_down ? kCommandKeyMask : 0);
}

bool is_super_key(guint keyval) {
    return keyval == GDK_KEY_Super_L || keyval == GDK_KEY_Super_R;
}

int button_bit(int button) {
    // Bits 0 to 30 only, so the -1 from button_number and buttons past 30 give no bit and the
    // shift stays within int.
    return button >= 0 && button < 31 ? 1 << button : 0;
}

// Maps primary, secondary and middle to 0, 1 and 2, no button to -1, and any other GDK button n to
// n - 1, e.g. 8 to 7.
int button_number(guint gdk_button) {
    switch (gdk_button) {
        case GDK_BUTTON_PRIMARY:
            return 0;
        case GDK_BUTTON_SECONDARY:
            return 1;
        case GDK_BUTTON_MIDDLE:
            return 2;
        case 0:
            return -1;
        default:
            return static_cast<int>(gdk_button) - 1;
    }
}

int ClickCounter::press(int button, std::uint32_t time, double x, double y, std::uint32_t interval,
                        double distance) {
    // Unsigned: the times wrap, and a later time never reads as earlier.
    bool follows = last_ && last_->button == button && time - last_->time <= interval &&
                   std::abs(x - last_->x) < distance && std::abs(y - last_->y) < distance;
    // A press that does not follow restarts at 1; each following press adds one, so three quick
    // clicks return 1, 2 and 3.
    last_ = Press{button, time, x, y, follows ? last_->count + 1 : 1};
    return last_->count;
}

std::optional<KeyEvent> translate_keyval(guint keyval, guint unshifted_keyval,
                                         GdkModifierType state) {
    if (is_modifier_key(keyval)) return std::nullopt;
    KeyEvent e;
    e.modifier_flags = modifier_flags(state);
    if (is_dead_key(keyval)) return e;  // no text until composed

    // Ctrl+PgUp / PgDn and Ctrl+(Shift+)Tab switch tabs here, as Super+Shift+[ / ] do.
    const bool only_control = (e.modifier_flags & ~kShiftKeyMask) == kControlKeyMask;
    const bool shifted = e.modifier_flags & kShiftKeyMask;
    std::optional<char> tab_key;
    if (only_control && !shifted && (keyval == GDK_KEY_Page_Up || keyval == GDK_KEY_KP_Page_Up))
        tab_key = '[';
    if (only_control && !shifted && (keyval == GDK_KEY_Page_Down || keyval == GDK_KEY_KP_Page_Down))
        tab_key = ']';
    if (only_control && (keyval == GDK_KEY_Tab || keyval == GDK_KEY_ISO_Left_Tab))
        tab_key = shifted ? '[' : ']';
    if (tab_key) {
        // The result poses as Super+Shift with a bracket so menu_action_for finds the same menu
        // item as that shortcut.
        e.modifier_flags = kCommandKeyMask | kShiftKeyMask;
        e.characters = std::string(1, *tab_key);
        e.characters_ignoring_modifiers = e.characters;
        return e;
    }

    if (auto named = named_key(keyval)) {
        e.key = named->key;
        e.characters = named->text;
        e.characters_ignoring_modifiers = e.characters;
        return e;
    }
    gunichar c = gdk_keyval_to_unicode(keyval);
    if (c == 0) return e;  // a key with no text (media keys and the like)
    bool control = e.modifier_flags & kControlKeyMask;
    bool shift = e.modifier_flags & kShiftKeyMask;

    // Ctrl+Shift+letter for the few commands this desktop's terminals bind there.
    gunichar base = gdk_keyval_to_unicode(unshifted_keyval);
    if (control && shift && !(e.modifier_flags & (kCommandKeyMask | kOptionKeyMask))) {
        gunichar lower = g_unichar_tolower(base ? base : c);
        // Only c, v, t, w and f are rewritten, into Command plus the lowercase letter; other keys,
        // or the same ones with Alt or Super also held, fall through.
        if (lower == 'c' || lower == 'v' || lower == 't' || lower == 'w' || lower == 'f') {
            e.modifier_flags = kCommandKeyMask;
            e.characters = utf8(lower);
            e.characters_ignoring_modifiers = e.characters;
            return e;
        }
    }
    e.characters_ignoring_modifiers = utf8(c);
    // E.g. Ctrl+a: characters is byte 0x01 while characters_ignoring_modifiers stays "a", the form
    // menu matching reads.
    e.characters = control ? with_control(c) : utf8(c);
    return e;
}

std::optional<KeyEvent> translate_key(GdkEvent* event, guint keyval, guint keycode,
                                      GdkModifierType state) {
    // Falls back to the event's own keyval when there is no event or the keycode cannot be
    // translated.
    guint unshifted = keyval;
    if (event) {
        GdkDisplay* display = gdk_event_get_display(event);
        guint layout = gdk_key_event_get_layout(event);
        guint out = 0;
        // Translating the hardware keycode with no modifiers in the event's layout gives the key's
        // base keyval, e.g. 'c' for Shift+C.
        if (display &&
            gdk_display_translate_key(display, keycode, GdkModifierType(0),
                                      static_cast<int>(layout), &out, nullptr, nullptr, nullptr))
            unshifted = out;
    }
    return translate_keyval(keyval, unshifted, state);
}

}  // namespace kestrum::platform::gtk
