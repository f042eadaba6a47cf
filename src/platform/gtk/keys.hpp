// GDK key and button events as the view takes them: named keys, text, modifier bits.
#pragma once

#include <gtk/gtk.h>

#include <cstdint>
#include <optional>

#include "platform/ui.hpp"

namespace kestrum::platform::gtk {

std::uint64_t modifier_flags(GdkModifierType state);

// Modifiers of a pointer event. GDK on X11 leaves Super out of pointer events' state:
// `super_down` comes from the key events, which have it on every display server.
std::uint64_t pointer_modifier_flags(GdkModifierType state, bool super_down);

bool is_super_key(guint keyval);

// Left 0, right 1, middle 2, others 3 and up; -1 for none.
int button_number(guint gdk_button);
// The bit of a button number in a set of held buttons; 0 for numbers that do not
// fit (the window system numbers buttons up to 2^32).
int button_bit(int button);

// Click counts from the window system's event times: a press continues the count
// when it is of the same button, within `interval` milliseconds of the last press
// and less than `distance` from it on both axes; otherwise it is a first click.
// Event times are stamped when the input happens, so a busy main loop does not
// split a double click, and every press is measured from the one before it.
class ClickCounter {
  public:
    int press(int button, std::uint32_t time, double x, double y, std::uint32_t interval,
              double distance);
    // The count of the latest press (1 before any).
    int last() const { return last_ ? last_->count : 1; }

  private:
    struct Press {
        int button;
        std::uint32_t time;
        double x, y;
        int count;
    };
    std::optional<Press> last_;
};

// Nothing for presses of modifier keys alone. Ctrl+Shift+C / V / T / W / F become
// Super+c / v / t / w / f, the habit of terminals on this desktop.
std::optional<KeyEvent> translate_key(GdkEvent* event, guint keyval, guint keycode,
                                      GdkModifierType state);

// The pure part of translate_key, for tests: the keyval as pressed (Shift applied),
// the keyval of the same key without Shift, and the modifier state.
std::optional<KeyEvent> translate_keyval(guint keyval, guint unshifted_keyval,
                                         GdkModifierType state);

}  // namespace kestrum::platform::gtk
