// The display link of a window: the drawing area's frame clock, running only while
// the view wants frames.
#pragma once

#include <gtk/gtk.h>

#include <memory>

#include "platform/ui.hpp"

namespace kestrum::platform::gtk {

// The frame clock runs while a tick callback is installed: it is installed only
// while the link is neither paused nor stopped, so a still screen costs nothing.
// Shared by the window and its link, either of which may go first.
struct DisplayLinkState {
    GtkWidget* widget = nullptr;  // null once the window is gone
    ViewHandler** handler = nullptr;
    guint tick_id = 0;
    guint timer_id = 0;   // the timed wake of a stop
    bool linked = false;  // a display link drives this state
    bool paused = false;
    bool stopped = false;
    float preferred = 0;  // 0: every frame
    gint64 last_frame_us = 0;

    void update();
    void cancel_timer();
    void wake();
    // The window is going: no tick or timer may reach it.
    void forget_widget();
};

std::unique_ptr<DisplayLink> make_display_link(std::shared_ptr<DisplayLinkState> state);

}  // namespace kestrum::platform::gtk
