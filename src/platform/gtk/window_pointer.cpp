// Pointer and wheel: button presses with their click counts, drags and moves, and
// wheel notches or touchpad deltas, as the view's mouse and scroll events.
#include <algorithm>
#include <cmath>
#include <cstdint>

#include "platform/gtk/window_impl.hpp"

namespace kestrum::platform::gtk {

namespace {

using Impl = GtkWindowImpl::Impl;

void on_pressed(GtkGestureClick* gesture, int, double x, double y, gpointer data) {
    auto* self = static_cast<Impl*>(data);
    ViewHandler* view = self->view();
    if (!view) return;
    gtk_widget_grab_focus(self->area);
    // A click ends a composition in progress, as it would in a text field.
    gtk_im_context_reset(self->im);
    guint gdk_button = gtk_gesture_single_get_current_button(GTK_GESTURE_SINGLE(gesture));
    int button = button_number(gdk_button);
    if (button < 0) return;
    self->pressed_buttons |= button_bit(button);
    GdkModifierType state =
        gtk_event_controller_get_current_event_state(GTK_EVENT_CONTROLLER(gesture));
    // The gesture's own count depends on when the main loop gets to each press,
    // and a press elsewhere right after a double click resets it twice.
    int interval = 400;
    int distance = 5;
    g_object_get(gtk_widget_get_settings(self->area), "gtk-double-click-time", &interval,
                 "gtk-double-click-distance", &distance, nullptr);
    int clicks = self->clicks.press(
        button, gtk_event_controller_get_current_event_time(GTK_EVENT_CONTROLLER(gesture)), x, y,
        static_cast<std::uint32_t>(interval), distance);
    MouseEvent e = self->mouse_event(x, y, state, button, clicks);
    if (button == 0) {
        view->mouse_down(e);
    } else if (button == 1) {
        view->right_mouse_down(e);
    } else {
        view->other_mouse_down(e);
    }
}

void on_released(GtkGestureClick* gesture, int, double x, double y, gpointer data) {
    auto* self = static_cast<Impl*>(data);
    ViewHandler* view = self->view();
    if (!view) return;
    guint gdk_button = gtk_gesture_single_get_current_button(GTK_GESTURE_SINGLE(gesture));
    int button = button_number(gdk_button);
    if (button < 0) return;
    self->pressed_buttons &= ~button_bit(button);
    GdkModifierType state =
        gtk_event_controller_get_current_event_state(GTK_EVENT_CONTROLLER(gesture));
    MouseEvent e = self->mouse_event(x, y, state, button, self->clicks.last());
    if (button == 0) {
        view->mouse_up(e);
    } else if (button == 1) {
        view->right_mouse_up(e);
    } else {
        view->other_mouse_up(e);
    }
}

// A drag while a button is held, else a move.
void on_motion(GtkEventControllerMotion* controller, double x, double y, gpointer data) {
    auto* self = static_cast<Impl*>(data);
    ViewHandler* view = self->view();
    if (!view) return;
    self->pointer = std::make_pair(x, y);
    GdkModifierType state =
        gtk_event_controller_get_current_event_state(GTK_EVENT_CONTROLLER(controller));
    const int held = self->pressed_buttons;
    if (held & button_bit(0)) {
        view->mouse_dragged(self->mouse_event(x, y, state, 0, 1));
    } else if (held & button_bit(1)) {
        view->right_mouse_dragged(self->mouse_event(x, y, state, 1, 1));
    } else if (held & button_bit(2)) {
        view->other_mouse_dragged(self->mouse_event(x, y, state, 2, 1));
    } else {
        view->mouse_moved(self->mouse_event(x, y, state, 0, 0));
    }
}

void on_enter(GtkEventControllerMotion*, double x, double y, gpointer data) {
    static_cast<Impl*>(data)->pointer = std::make_pair(x, y);
}

void on_leave(GtkEventControllerMotion* controller, gpointer data) {
    auto* self = static_cast<Impl*>(data);
    ViewHandler* view = self->view();
    if (!view) return;
    GdkModifierType state =
        gtk_event_controller_get_current_event_state(GTK_EVENT_CONTROLLER(controller));
    view->mouse_exited(self->mouse_event(-1, -1, state, 0, 0));
}

// A wheel speaks in notches, each one event: parts of a notch from a high-resolution
// wheel wait until they make a whole one. At most 64 notches go out per event.
void scroll_notches(Impl& self, ScrollEvent e, double dx, double dy) {
    self.wheel_x += dx;
    self.wheel_y += dy;
    const double notches_x = std::trunc(self.wheel_x);
    const double notches_y = std::trunc(self.wheel_y);
    self.wheel_x -= notches_x;
    self.wheel_y -= notches_y;
    const int count =
        static_cast<int>(std::min(std::max(std::abs(notches_x), std::abs(notches_y)), 64.0));
    for (int i = 0; i < count && self.view(); ++i) {
        e.scrolling_delta_x = i < std::abs(notches_x) ? -std::copysign(1.0, notches_x) : 0;
        e.scrolling_delta_y = i < std::abs(notches_y) ? -std::copysign(1.0, notches_y) : 0;
        self.handler->scroll_wheel(e);
    }
}

gboolean on_scroll(GtkEventControllerScroll* controller, double dx, double dy, gpointer data) {
    auto* self = static_cast<Impl*>(data);
    ViewHandler* view = self->view();
    if (!view) return FALSE;
    GdkEvent* event = gtk_event_controller_get_current_event(GTK_EVENT_CONTROLLER(controller));
    // Wheel events on X11 carry no position (it reads as NaN): the pointer's last
    // place over the area stands in. Event coordinates are the surface's; the area
    // fills the window.
    double x = NAN;
    double y = NAN;
    if (event) gdk_event_get_position(event, &x, &y);
    if (!std::isfinite(x) || !std::isfinite(y)) {
        x = self->pointer ? self->pointer->first : 0;
        y = self->pointer ? self->pointer->second : 0;
    }
    ScrollEvent e;
    e.location.x = x;
    e.location.y = y;
    e.modifier_flags = modifier_flags(
        gtk_event_controller_get_current_event_state(GTK_EVENT_CONTROLLER(controller)));
    e.has_precise_scrolling_deltas =
        gtk_event_controller_scroll_get_unit(controller) == GDK_SCROLL_UNIT_SURFACE;
    if (!e.has_precise_scrolling_deltas) {
        scroll_notches(*self, e, dx, dy);
        return TRUE;
    }
    // Positive towards older output: the opposite of GTK's sign.
    e.scrolling_delta_x = -dx;
    e.scrolling_delta_y = -dy;
    view->scroll_wheel(e);
    return TRUE;
}

}  // namespace

void GtkWindowImpl::Impl::connect_pointer() {
    GtkGesture* click = gtk_gesture_click_new();
    gtk_gesture_single_set_button(GTK_GESTURE_SINGLE(click), 0);  // every button
    g_signal_connect(click, "pressed", G_CALLBACK(on_pressed), this);
    g_signal_connect(click, "released", G_CALLBACK(on_released), this);
    gtk_widget_add_controller(area, GTK_EVENT_CONTROLLER(click));

    GtkEventController* motion = gtk_event_controller_motion_new();
    g_signal_connect(motion, "motion", G_CALLBACK(on_motion), this);
    g_signal_connect(motion, "enter", G_CALLBACK(on_enter), this);
    g_signal_connect(motion, "leave", G_CALLBACK(on_leave), this);
    gtk_widget_add_controller(area, motion);

    // Wheel and touchpad.
    GtkEventController* scroll =
        gtk_event_controller_scroll_new(GTK_EVENT_CONTROLLER_SCROLL_BOTH_AXES);
    g_signal_connect(scroll, "scroll", G_CALLBACK(on_scroll), this);
    gtk_widget_add_controller(area, scroll);
}

MouseEvent GtkWindowImpl::Impl::mouse_event(double x, double y, GdkModifierType state, int button,
                                            int clicks) const {
    return MouseEvent{Point{x, y}, pointer_modifier_flags(state, super_down), clicks, button};
}

}  // namespace kestrum::platform::gtk
