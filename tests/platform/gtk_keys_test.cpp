/*
 * Tests two table-driven mappings from GDK input to app events. The first is translate_keyval,
 * which turns a keyval, its unshifted form and a modifier state into the characters, the
 * characters ignoring modifiers, the modifier flags and a named key. The second is button_number
 * and button_bit, which turn GDK mouse buttons into zero-based numbers and held-button bits.
 */
#include "platform/gtk/keys.hpp"

#include <gtest/gtest.h>

namespace kestrum::platform::gtk {
namespace {

TEST(GtkKeys, TranslatesToDesktopClassicEvents) {
    struct Case {
        const char* name;
        // The keyval GDK reports with the shift level applied; for shift tab this is ISO_Left_Tab
        // while unshifted stays Tab.
        guint keyval;
        guint unshifted;
        int state;
        // Text with control's effect applied, so control c gives "\x03" while the next field keeps
        // "c".
        std::string characters;
        // Shift still counts here: ctrl+shift+x expects "X", not "x".
        std::string ignoring;
        // Ctrl+shift+c and ctrl+shift+v expect the command mask alone, while ctrl+shift+x keeps
        // control and shift, so only some chords are remapped.
        std::uint64_t flags;
        // Key::none for keys that only produce text; keys with no text, such as arrows and
        // function keys, carry a named key and empty strings.
        Key key;
    };
    // Short names keep each table row on one or two lines.
    const auto S = GDK_SHIFT_MASK, C = GDK_CONTROL_MASK, A = GDK_ALT_MASK, W = GDK_SUPER_MASK;
    const Case cases[] = {
        {"letter", GDK_KEY_a, GDK_KEY_a, 0, "a", "a", 0, Key::none},
        {"shifted letter", GDK_KEY_A, GDK_KEY_a, S, "A", "A", kShiftKeyMask, Key::none},
        {"control letter", GDK_KEY_c, GDK_KEY_c, C, "\x03", "c", kControlKeyMask, Key::none},
        {"control bracket", GDK_KEY_bracketleft, GDK_KEY_bracketleft, C, "\x1b", "[",
         kControlKeyMask, Key::none},
        {"control space stays", GDK_KEY_space, GDK_KEY_space, C, " ", " ", kControlKeyMask,
         Key::none},
        {"alt keeps the text", GDK_KEY_b, GDK_KEY_b, A, "b", "b", kOptionKeyMask, Key::none},
        {"super letter", GDK_KEY_t, GDK_KEY_t, W, "t", "t", kCommandKeyMask, Key::none},
        {"ctrl+shift+c is copy", GDK_KEY_C, GDK_KEY_c, C | S, "c", "c", kCommandKeyMask, Key::none},
        {"ctrl+shift+v is paste", GDK_KEY_V, GDK_KEY_v, C | S, "v", "v", kCommandKeyMask,
         Key::none},
        {"ctrl+shift+x is not", GDK_KEY_X, GDK_KEY_x, C | S, "\x18", "X",
         kControlKeyMask | kShiftKeyMask, Key::none},
        {"up", GDK_KEY_Up, GDK_KEY_Up, 0, "", "", 0, Key::up},
        {"shift f5", GDK_KEY_F5, GDK_KEY_F5, S, "", "", kShiftKeyMask, function_key(5)},
        {"forward delete", GDK_KEY_Delete, GDK_KEY_Delete, 0, "", "", 0, Key::forward_delete},
        {"backspace", GDK_KEY_BackSpace, GDK_KEY_BackSpace, 0, "\x7f", "\x7f", 0, Key::backspace},
        {"return", GDK_KEY_Return, GDK_KEY_Return, 0, "\r", "\r", 0, Key::return_key},
        {"keypad enter", GDK_KEY_KP_Enter, GDK_KEY_KP_Enter, 0, "\r", "\r", 0, Key::keypad_enter},
        {"tab", GDK_KEY_Tab, GDK_KEY_Tab, 0, "\t", "\t", 0, Key::tab},
        {"shift tab", GDK_KEY_ISO_Left_Tab, GDK_KEY_Tab, S, "\t", "\t", kShiftKeyMask, Key::tab},
        {"escape", GDK_KEY_Escape, GDK_KEY_Escape, 0, "\x1b", "\x1b", 0, Key::escape},
        {"f13 is named, with no text", GDK_KEY_F13, GDK_KEY_F13, 0, "", "", 0, function_key(13)},
        {"keypad home", GDK_KEY_KP_Home, GDK_KEY_KP_Home, 0, "", "", 0, Key::home},
        {"dead key", GDK_KEY_dead_acute, GDK_KEY_dead_acute, 0, "", "", 0, Key::none},
        {"ctrl+page down is the next tab", GDK_KEY_Page_Down, GDK_KEY_Page_Down, C, "]", "]",
         kCommandKeyMask | kShiftKeyMask, Key::none},
        {"ctrl+page up is the previous tab", GDK_KEY_Page_Up, GDK_KEY_Page_Up, C, "[", "[",
         kCommandKeyMask | kShiftKeyMask, Key::none},
        {"ctrl+tab is the next tab", GDK_KEY_Tab, GDK_KEY_Tab, C, "]", "]",
         kCommandKeyMask | kShiftKeyMask, Key::none},
        {"ctrl+shift+tab is the previous tab", GDK_KEY_ISO_Left_Tab, GDK_KEY_Tab, C | S, "[", "[",
         kCommandKeyMask | kShiftKeyMask, Key::none},
        {"ctrl+shift+page up stays a key", GDK_KEY_Page_Up, GDK_KEY_Page_Up, C | S, "", "",
         kControlKeyMask | kShiftKeyMask, Key::page_up},
        {"ctrl+alt+page down stays a key", GDK_KEY_Page_Down, GDK_KEY_Page_Down, C | A, "", "",
         kControlKeyMask | kOptionKeyMask, Key::page_down},
        {"non-ascii", GDK_KEY_eacute, GDK_KEY_eacute, 0, "\xC3\xA9", "\xC3\xA9", 0, Key::none},
    };
    for (const auto& c : cases) {
        // Failures inside the loop carry the case's name, since the rows otherwise look alike.
        SCOPED_TRACE(c.name);
        auto e = translate_keyval(c.keyval, c.unshifted, GdkModifierType(c.state));
        // An assertion rather than an expectation, because the following lines dereference e.
        ASSERT_TRUE(e.has_value());
        EXPECT_EQ(e->characters, c.characters);
        EXPECT_EQ(e->characters_ignoring_modifiers, c.ignoring);
        EXPECT_EQ(e->modifier_flags, c.flags);
        EXPECT_EQ(e->key, c.key);
    }
    // A bare modifier press translates to no event at all.
    EXPECT_FALSE(translate_keyval(GDK_KEY_Shift_L, GDK_KEY_Shift_L, GdkModifierType(0)));
}

TEST(GtkKeys, ButtonNumbers) {
    // GDK numbers buttons from 1, so each expectation is one less: button 8 gives 7.
    EXPECT_EQ(button_number(GDK_BUTTON_PRIMARY), 0);
    EXPECT_EQ(button_number(GDK_BUTTON_SECONDARY), 1);
    EXPECT_EQ(button_number(GDK_BUTTON_MIDDLE), 2);
    EXPECT_EQ(button_number(8), 7);
    // Held-button bits: a button far past any mouse's gets none instead of a shift
    // past the width of the set.
    EXPECT_EQ(button_bit(button_number(GDK_BUTTON_MIDDLE)), 4);
    // Button 40 gives number 39, past the set's width, so no bit.
    EXPECT_EQ(button_bit(button_number(40)), 0);
    EXPECT_EQ(button_bit(button_number(0xffffffffu)), 0);
    // A negative number also yields no bit rather than a shift by a negative count.
    EXPECT_EQ(button_bit(-1), 0);
}

}  // namespace
}  // namespace kestrum::platform::gtk
