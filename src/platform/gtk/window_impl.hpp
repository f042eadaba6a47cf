// The state behind a GTK window and the signal handlers that turn the widget's events
// into the view's, grouped by concern: keys and the input method (window_keys.cpp),
// pointer and wheel (window_pointer.cpp), drops (window_drops.cpp), sizing and
// drawing (window_drawing.cpp), compositing and blur (window_compositing.cpp), and
// the window's state (window.cpp).
#pragma once

#include <gtk/gtk.h>

#include <memory>
#include <optional>
#include <utility>

#include "platform/gtk/display_link.hpp"
#include "platform/gtk/keys.hpp"
#include "platform/gtk/window.hpp"

namespace kestrum::platform::gtk {

// The device's context (create_display_device), whose textures every area shows; null
// before the device is made and once it is gone.
GdkGLContext* display_gl_context();

struct GtkWindowImpl::Impl {
    GtkWindowImpl* owner = nullptr;
    GtkWidget* area = nullptr;
    ViewHandler* handler = nullptr;
    Layer* layer = nullptr;
    bool destroyed = false;
    std::shared_ptr<DisplayLinkState> link = std::make_shared<DisplayLinkState>();
    GtkSettings* settings = nullptr;  // the display's; watched for the cursor blink

    // Keys and the input method.
    // Super held, as the key events tell: X11 pointer events leave it out.
    bool super_down = false;
    // Key presses pass through the input method first (dead keys, compose, IMEs).
    GtkIMContext* im = nullptr;

    // Pointer and wheel.
    int pressed_buttons = 0;  // a bit per button number, from button_bit
    ClickCounter clicks;
    // Where the pointer was last seen over the area (widget coordinates).
    std::optional<std::pair<double, double>> pointer;
    // Wheel movement short of a whole notch (high-resolution wheels report parts).
    double wheel_x = 0;
    double wheel_y = 0;

    // Drops: where a drag hovering over the area was last seen (widget coordinates).
    std::optional<std::pair<double, double>> drag_at;

    // Sizing and drawing.
    guint settle_source = 0;
    bool live_resize = false;
    Extent last_size;
    std::pair<unsigned, unsigned> shown_size;  // of the drawable last shown
    // The presented drawable as GTK's texture, made once per drawable shown.
    GdkTexture* shown = nullptr;
    const Texture* shown_texture = nullptr;

    // Compositing and blur.
    bool blur_wanted = false;
    GdkDisplay* display = nullptr;
    bool composited = false;
    gulong composited_handler = 0;
    gulong xevent_handler = 0;
    // On X11: the compositing manager's selection (an Atom) and the XFixes event
    // that tells of its owner changing.
    unsigned long cm_selection = 0;
    int selection_notify = -1;

    GtkApp& app() const { return owner->app_; }
    GtkWindow* window() const { return owner->window_; }
    // The view while the window lives; null before it is set and once it is gone.
    ViewHandler* view() const { return destroyed ? nullptr : handler; }

    // window_keys.cpp: key presses (menu keys first, then the input method) on
    // `window`, and the input method's commits and compositions.
    void connect_keys(GtkWidget* window);
    // Candidate windows open at the view's cursor cell.
    void place_input_method();

    // window_pointer.cpp: buttons, motion and the wheel over the area.
    void connect_pointer();
    MouseEvent mouse_event(double x, double y, GdkModifierType state, int button, int clicks) const;

    // window_drops.cpp: files and text dropped on the area.
    void connect_drops();
    GdkDragAction drag_action(GtkDropTarget* target, double x, double y, bool entered);

    // window_drawing.cpp: the area's size, scale, drawing and the cursor blink setting.
    // The area widget (a reference the caller owns), drawing for this state until
    // `forget_area`.
    GtkWidget* new_area();
    void forget_area();
    void connect_drawing();
    void size_changed();
    void snapshot(GtkSnapshot* snapshot);

    // window_compositing.cpp: whether a compositor runs, and blur behind the window.
    void watch_compositor();
    void unwatch_compositor();
    void update_blur();
    void set_composited(bool value);

    // window.cpp: focus, visibility and destruction of the window.
    void connect_window_state();
};

}  // namespace kestrum::platform::gtk
