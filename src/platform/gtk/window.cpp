#include "platform/gtk/window.hpp"

#include <epoxy/gl.h>
#ifdef KESTRUM_GDK_X11
#include <X11/Xatom.h>
#include <X11/extensions/Xfixes.h>
#include <gdk/x11/gdkx.h>
#endif

#include <algorithm>
#include <chrono>
#include <cmath>
#include <optional>
#include <string>
#include <utility>

#include "core/log.hpp"
#include "platform/gl/blit.hpp"
#include "platform/gtk/keys.hpp"

namespace kestrum::platform::gtk {

namespace {

constexpr std::string_view kTarget = "kestrum::platform";

// A burst of size changes is one live resize; it ends this long after the last.
constexpr guint kLiveResizeSettleMs = 150;

GdkGLContext* g_display_context = nullptr;  // main thread only

// Compositors on X11 that blur announce this property in _NET_SUPPORTED and blur
// behind windows that carry it (no region given: the whole window).
constexpr const char* kBlurProperty = "_KDE_NET_WM_BLUR_BEHIND_REGION";

// Asks for blur behind a realized window, or withdraws the request.
void request_blur(GtkWidget* window, bool on) {
#ifdef KESTRUM_GDK_X11
    GdkDisplay* display = gtk_widget_get_display(window);
    GdkSurface* surface = gtk_native_get_surface(GTK_NATIVE(window));
    if (GDK_IS_X11_DISPLAY(display) && surface && GDK_IS_X11_SURFACE(surface)) {
        Display* xdisplay = gdk_x11_display_get_xdisplay(display);
        Atom atom = gdk_x11_get_xatom_by_name_for_display(display, kBlurProperty);
        if (!on) {
            XDeleteProperty(xdisplay, gdk_x11_surface_get_xid(surface), atom);
            KLOG_DEBUG(kTarget, "the display does not composite windows; no blur is requested");
            return;
        }
        XChangeProperty(xdisplay, gdk_x11_surface_get_xid(surface), atom, XA_CARDINAL, 32,
                        PropModeReplace, nullptr, 0);
        bool offered =
            gdk_x11_screen_supports_net_wm_hint(gdk_x11_display_get_screen(display), kBlurProperty);
        KLOG_DEBUG(kTarget, "background blur requested; the compositor {} it",
                   offered ? "offers" : "does not announce");
        return;
    }
#endif
    (void)window;
    if (on)
        KLOG_DEBUG(kTarget, "background blur is not offered on this display; none is requested");
}

}  // namespace

core::Result<std::shared_ptr<Device>> create_display_device() {
    GdkDisplay* display = gdk_display_get_default();
    if (!display) return core::fail("no display");
    GError* error = nullptr;
    GdkGLContext* context = gdk_display_create_gl_context(display, &error);
    if (!context) {
        std::string message = error ? error->message : "unknown error";
        g_clear_error(&error);
        return core::fail("could not create a GL context: " + message);
    }
    gdk_gl_context_set_required_version(context, 3, 3);
    gdk_gl_context_set_forward_compatible(context, TRUE);
    if (!gdk_gl_context_realize(context, &error)) {
        std::string message = error ? error->message : "unknown error";
        g_clear_error(&error);
        g_object_unref(context);
        return core::fail("could not realize a GL context: " + message);
    }
    g_display_context = context;
    std::shared_ptr<void> owner(context, [](void* c) {
        if (g_display_context == c) g_display_context = nullptr;
        g_object_unref(static_cast<GdkGLContext*>(c));
    });
    return Device::from_current_context(owner, [context] { gdk_gl_context_make_current(context); });
}

// ---- display link: the drawing area's frame clock ----

// The frame clock runs while a tick callback is installed: it is installed only
// while the link is neither paused nor stopped, so a still screen costs nothing.
struct DisplayLinkState {
    GtkWidget* widget = nullptr;  // null once the window is gone
    ViewHandler** handler = nullptr;
    guint tick_id = 0;
    guint timer_id = 0;   // the timed wake of a stop
    bool linked = false;  // a GtkDisplayLink drives this state
    bool paused = false;
    bool stopped = false;
    float preferred = 0;  // 0: every frame
    gint64 last_frame_us = 0;

    void update() {
        const bool run = widget && linked && !paused && !stopped;
        if (run && tick_id == 0) {
            tick_id =
                gtk_widget_add_tick_callback(widget, &DisplayLinkState::on_tick, this, nullptr);
        } else if (!run && tick_id != 0) {
            if (widget) gtk_widget_remove_tick_callback(widget, tick_id);
            tick_id = 0;
        }
    }
    void cancel_timer() {
        if (timer_id) g_source_remove(timer_id);
        timer_id = 0;
    }
    void wake() {
        cancel_timer();
        stopped = false;
        update();
    }
    // The window is going: no tick or timer may reach it.
    void forget_widget() {
        cancel_timer();
        if (widget && tick_id) gtk_widget_remove_tick_callback(widget, tick_id);
        tick_id = 0;
        widget = nullptr;
    }

    static gboolean on_tick(GtkWidget*, GdkFrameClock* clock, gpointer data) {
        auto* s = static_cast<DisplayLinkState*>(data);
        gint64 now = gdk_frame_clock_get_frame_time(clock);
        // A lower preferred rate skips refreshes; 1 ms of slack keeps a 60 Hz request
        // on a 60 Hz clock from dropping frames.
        if (s->preferred > 0) {
            gint64 interval = static_cast<gint64>(1e6 / s->preferred) - 1000;
            if (now - s->last_frame_us < interval) return G_SOURCE_CONTINUE;
        }
        s->last_frame_us = now;
        if (s->handler && *s->handler) (*s->handler)->on_display_link();
        return G_SOURCE_CONTINUE;
    }
};

class GtkDisplayLink final : public DisplayLink {
  public:
    explicit GtkDisplayLink(std::shared_ptr<DisplayLinkState> state) : state_(std::move(state)) {
        state_->linked = true;
        state_->paused = false;
        state_->stopped = false;
        state_->update();
    }
    ~GtkDisplayLink() override {
        state_->cancel_timer();
        state_->linked = false;
        state_->update();
    }
    bool is_paused() const override { return state_->paused; }
    void set_paused(bool paused) override {
        state_->paused = paused;
        state_->update();
    }
    void set_preferred_frame_rate_range(FrameRateRange range) override {
        state_->preferred = range.preferred;
    }
    void stop(std::optional<std::chrono::milliseconds> wake_after) override {
        state_->cancel_timer();
        state_->stopped = true;
        state_->update();
        if (!wake_after || !state_->widget) return;
        const auto ms =
            std::clamp<std::chrono::milliseconds::rep>(wake_after->count(), 0, G_MAXUINT);
        state_->timer_id = g_timeout_add(
            static_cast<guint>(ms),
            [](gpointer data) -> gboolean {
                auto* s = static_cast<DisplayLinkState*>(data);
                s->timer_id = 0;
                s->stopped = false;
                s->update();
                return G_SOURCE_REMOVE;
            },
            state_.get());
    }
    void wake() override { state_->wake(); }
    bool is_stopped() const override { return state_->stopped; }
    std::function<void()> waker() override {
        // The main context runs the wake; a link or window gone by then is skipped.
        return [weak = std::weak_ptr<DisplayLinkState>(state_)] {
            g_main_context_invoke_full(
                nullptr, G_PRIORITY_DEFAULT,
                [](gpointer data) -> gboolean {
                    if (auto s = static_cast<std::weak_ptr<DisplayLinkState>*>(data)->lock())
                        s->wake();
                    return G_SOURCE_REMOVE;
                },
                new std::weak_ptr<DisplayLinkState>(weak),
                [](gpointer data) { delete static_cast<std::weak_ptr<DisplayLinkState>*>(data); });
        };
    }

  private:
    std::shared_ptr<DisplayLinkState> state_;
};

// ---- the window ----

struct GtkWindowImpl::Impl {
    GtkWindowImpl* owner = nullptr;
    GtkWidget* area = nullptr;
    ViewHandler* handler = nullptr;
    Layer* layer = nullptr;
    int pressed_buttons = 0;  // bit per button number
    // Super held, as the key events tell: X11 pointer events leave it out.
    bool super_down = false;
    // Key presses pass through the input method first (dead keys, compose, IMEs).
    GtkIMContext* im = nullptr;
    ClickCounter clicks;
    // Where the pointer was last seen over the area (widget coordinates).
    std::optional<std::pair<double, double>> pointer;
    // Where a drag hovering over the area was last seen (widget coordinates).
    std::optional<std::pair<double, double>> drag_at;
    // Wheel movement short of a whole notch (high-resolution wheels report parts).
    double wheel_x = 0;
    double wheel_y = 0;
    guint settle_source = 0;
    bool live_resize = false;
    Extent last_size;
    int last_scale = 0;
    std::pair<unsigned, unsigned> shown_size;  // of the drawable last shown
    bool blur_wanted = false;
    GdkDisplay* display = nullptr;
    bool composited = false;
    gulong composited_handler = 0;
    gulong xevent_handler = 0;
    bool destroyed = false;
    GtkSettings* settings = nullptr;  // the display's; watched for the cursor blink
    std::shared_ptr<DisplayLinkState> link = std::make_shared<DisplayLinkState>();

    // Candidate windows open at the view's cursor cell.
    void place_input_method() {
        auto rect = handler ? handler->text_input_rect() : std::nullopt;
        if (!rect) return;
        GdkRectangle at{static_cast<int>(rect->origin.x), static_cast<int>(rect->origin.y),
                        static_cast<int>(std::ceil(rect->size.width)),
                        static_cast<int>(std::ceil(rect->size.height))};
        gtk_im_context_set_cursor_location(im, &at);
    }

    // Blur is asked for only while a compositor runs to draw it.
    void update_blur() {
        if (!blur_wanted || destroyed || !gtk_widget_get_realized(GTK_WIDGET(owner->window_)))
            return;
        request_blur(GTK_WIDGET(owner->window_), composited);
    }

    void set_composited(bool value) {
        if (value == composited || destroyed) return;
        composited = value;
        update_blur();
        if (handler) handler->compositing_changed();
    }

    // GDK on X11 decides once whether a compositing manager runs; the manager's
    // selection on the root window tells when one starts or stops later.
    void watch_compositor() {
        composited = gdk_display_is_composited(display);
        composited_handler = g_signal_connect(
            display, "notify::composited", G_CALLBACK(+[](GObject*, GParamSpec*, gpointer data) {
                auto* self = static_cast<Impl*>(data);
                self->set_composited(gdk_display_is_composited(self->display));
            }),
            this);
#ifdef KESTRUM_GDK_X11
        if (!GDK_IS_X11_DISPLAY(display)) return;
        Display* x = gdk_x11_display_get_xdisplay(display);
        int event_base = 0;
        int error_base = 0;
        if (!XFixesQueryExtension(x, &event_base, &error_base)) return;
        const int screen = gdk_x11_screen_get_screen_number(gdk_x11_display_get_screen(display));
        const std::string name = "_NET_WM_CM_S" + std::to_string(screen);
        cm_selection = gdk_x11_get_xatom_by_name_for_display(display, name.c_str());
        selection_notify = event_base + XFixesSelectionNotify;
        XFixesSelectSelectionInput(x, DefaultRootWindow(x), cm_selection,
                                   XFixesSetSelectionOwnerNotifyMask |
                                       XFixesSelectionWindowDestroyNotifyMask |
                                       XFixesSelectionClientCloseNotifyMask);
        xevent_handler = g_signal_connect(
            display, "xevent", G_CALLBACK(+[](GdkX11Display*, const XEvent* event, gpointer data) {
                auto* self = static_cast<Impl*>(data);
                if (event->type != self->selection_notify) return FALSE;
                const auto* e = reinterpret_cast<const XFixesSelectionNotifyEvent*>(event);
                if (e->selection != self->cm_selection) return FALSE;
                // Translucency also needs a visual with alpha, which GDK has looked for.
                self->set_composited(e->owner != None && gdk_display_is_rgba(self->display));
                return FALSE;
            }),
            this);
#endif
    }
#ifdef KESTRUM_GDK_X11
    Atom cm_selection = None;
    int selection_notify = -1;
#endif

    MouseEvent mouse_event(double x, double y, GdkModifierType state, int button,
                           int clicks) const {
        return MouseEvent{Point{x, y}, pointer_modifier_flags(state, super_down), clicks, button};
    }

    void size_changed() {
        if (!handler || destroyed) return;
        Extent size{static_cast<double>(gtk_widget_get_width(area)),
                    static_cast<double>(gtk_widget_get_height(area))};
        if (size == last_size) return;
        const bool first = last_size == Extent{};
        last_size = size;
        // The window's first size is no drag of its edge: a live resize would end
        // 150 ms later by clearing a selection the user may have made meanwhile.
        if (first && !live_resize) {
            handler->set_frame_size(size);
            return;
        }
        if (!live_resize) {
            live_resize = true;
            handler->view_will_start_live_resize();
        }
        handler->set_frame_size(size);
        if (settle_source) g_source_remove(settle_source);
        settle_source = g_timeout_add(
            kLiveResizeSettleMs,
            [](gpointer data) -> gboolean {
                auto* self = static_cast<Impl*>(data);
                self->settle_source = 0;
                self->live_resize = false;
                if (self->handler && !self->destroyed) self->handler->view_did_end_live_resize();
                return G_SOURCE_REMOVE;
            },
            this);
    }

    GdkDragAction drag_action(GtkDropTarget* target, double x, double y, bool entered);

    // Shows the newest presented drawable (stretched over the area while a resize
    // has not produced a drawable of the new size yet).
    void render() {
        // The view may have drawn from inside the area's resize signal, which leaves
        // the device's context current: the copy must land in the area's buffers.
        gtk_gl_area_make_current(GTK_GL_AREA(area));
        gtk_gl_area_attach_buffers(GTK_GL_AREA(area));
        std::shared_ptr<Texture> texture = layer ? layer->presented_texture() : nullptr;
        int scale = gtk_widget_get_scale_factor(area);
        const int width = gtk_widget_get_width(area) * scale;
        const int height = gtk_widget_get_height(area) * scale;
        // A drawable of the area's size covers every pixel: nothing to clear.
        if (!texture || static_cast<int>(texture->width()) != width ||
            static_cast<int>(texture->height()) != height) {
            glClearColor(0, 0, 0, 0);
            glClear(GL_COLOR_BUFFER_BIT);
        }
        if (!texture) return;
        GLint draw_framebuffer = 0;
        glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &draw_framebuffer);
        gl::blit_to_framebuffer(*texture, static_cast<unsigned>(draw_framebuffer), width, height);
        const std::pair<unsigned, unsigned> shown{texture->width(), texture->height()};
        if (shown != shown_size) {
            shown_size = shown;
            KLOG_DEBUG(kTarget, "showing a {}x{} frame in a {}x{} area", shown.first, shown.second,
                       width, height);
        }
    }
};

namespace {

// What the drag carries: preloaded while it moves, the dropped value at the end.
DragInfo drag_info(GtkDropTarget* target, const GValue* value, double x, double y) {
    DragInfo info;
    info.location.x = x;
    info.location.y = y;
    if (!value) value = gtk_drop_target_get_value(target);
    if (value && G_VALUE_HOLDS(value, GDK_TYPE_FILE_LIST)) {
        auto* files = static_cast<GSList*>(g_value_get_boxed(value));
        for (GSList* f = files; f; f = f->next) {
            if (char* p = g_file_get_path(G_FILE(f->data))) {
                info.file_paths.emplace_back(p);
                g_free(p);
            }
        }
    } else if (value && G_VALUE_HOLDS(value, G_TYPE_STRING)) {
        if (const char* s = g_value_get_string(value)) info.string = s;
    }
    return info;
}

}  // namespace

// What the view makes of a drag over the area; one whose data has not arrived yet is
// taken on trust.
GdkDragAction GtkWindowImpl::Impl::drag_action(GtkDropTarget* target, double x, double y,
                                               bool entered) {
    if (!handler || destroyed) return GdkDragAction(0);
    drag_at = std::make_pair(x, y);
    if (!gtk_drop_target_get_value(target)) return GDK_ACTION_COPY;
    const DragInfo info = drag_info(target, nullptr, x, y);
    const DragOperation op =
        entered ? handler->dragging_entered(info) : handler->dragging_updated(info);
    return op == DragOperation::copy ? GDK_ACTION_COPY : GdkDragAction(0);
}

GtkWindowImpl::GtkWindowImpl(GtkApp& app, Extent content_size)
    : app_(app), impl_(std::make_unique<Impl>()) {
    impl_->owner = this;
    window_ = GTK_WINDOW(gtk_application_window_new(app.gtk_application()));
    gtk_application_window_set_show_menubar(GTK_APPLICATION_WINDOW(window_), FALSE);
    g_object_ref(window_);
    gtk_window_set_default_size(window_, static_cast<int>(content_size.width),
                                static_cast<int>(content_size.height));

    GtkWidget* area = gtk_gl_area_new();
    impl_->area = area;
    impl_->link->widget = area;
    impl_->link->handler = &impl_->handler;
    gtk_gl_area_set_required_version(GTK_GL_AREA(area), 3, 3);
    gtk_gl_area_set_auto_render(GTK_GL_AREA(area), FALSE);
    gtk_widget_set_focusable(area, TRUE);
    gtk_widget_set_hexpand(area, TRUE);
    gtk_widget_set_vexpand(area, TRUE);
    gtk_window_set_child(window_, area);
    Impl* impl = impl_.get();

    g_signal_connect(area, "render", G_CALLBACK(+[](GtkGLArea*, GdkGLContext*, gpointer data) {
                         static_cast<Impl*>(data)->render();
                         return TRUE;
                     }),
                     impl);
    g_signal_connect(area, "resize", G_CALLBACK(+[](GtkGLArea*, int, int, gpointer data) {
                         static_cast<Impl*>(data)->size_changed();
                     }),
                     impl);
    g_signal_connect(area, "notify::scale-factor",
                     G_CALLBACK(+[](GObject*, GParamSpec*, gpointer data) {
                         auto* self = static_cast<Impl*>(data);
                         if (self->handler && !self->destroyed) self->handler->backing_changed();
                     }),
                     impl);

    impl_->settings = gtk_widget_get_settings(area);
    auto blink_changed = +[](GObject*, GParamSpec*, gpointer data) {
        auto* self = static_cast<Impl*>(data);
        if (self->handler && !self->destroyed) self->handler->cursor_blink_changed();
    };
    g_signal_connect(impl_->settings, "notify::gtk-cursor-blink", G_CALLBACK(blink_changed), impl);
    g_signal_connect(impl_->settings, "notify::gtk-cursor-blink-timeout", G_CALLBACK(blink_changed),
                     impl);

    // Keys: captured before the focus machinery sees Tab or arrows.
    GtkEventController* keys = gtk_event_controller_key_new();
    gtk_event_controller_set_propagation_phase(keys, GTK_PHASE_CAPTURE);
    g_signal_connect(keys, "key-pressed",
                     G_CALLBACK(+[](GtkEventControllerKey* controller, guint keyval, guint keycode,
                                    GdkModifierType state, gpointer data) -> gboolean {
                         auto* self = static_cast<Impl*>(data);
                         if (!self->handler || self->destroyed) return FALSE;
                         if (is_super_key(keyval)) {
                             self->super_down = true;
                             self->handler->flags_changed(pointer_modifier_flags(state, true));
                         }
                         GdkEvent* event = gtk_event_controller_get_current_event(
                             GTK_EVENT_CONTROLLER(controller));
                         std::optional<KeyEvent> key = translate_key(event, keyval, keycode, state);
                         if (key) {
                             if (auto action = self->owner->app_.menu_action_for(*key)) {
                                 self->owner->app_.dispatch(*action);
                                 return TRUE;
                             }
                         }
                         // Text the input method takes arrives as its commit instead. GTK's
                         // own method would type the letter of a Super shortcut.
                         const bool command = key && (key->modifier_flags & kCommandKeyMask);
                         self->place_input_method();
                         if (event && !command && gtk_im_context_filter_keypress(self->im, event))
                             return TRUE;
                         if (!key || !self->handler || self->destroyed) return FALSE;
                         self->handler->key_down(*key);
                         return TRUE;
                     }),
                     impl);
    g_signal_connect(
        keys, "key-released",
        G_CALLBACK(+[](GtkEventControllerKey* controller, guint keyval, guint,
                       GdkModifierType state, gpointer data) {
            auto* self = static_cast<Impl*>(data);
            if (is_super_key(keyval)) {
                self->super_down = false;
                // The state is the one before the release: Super leaves it here.
                if (self->handler && !self->destroyed)
                    self->handler->flags_changed(modifier_flags(state) &
                                                 ~static_cast<std::uint64_t>(kCommandKeyMask));
            }
            GdkEvent* event =
                gtk_event_controller_get_current_event(GTK_EVENT_CONTROLLER(controller));
            if (event && !self->destroyed) gtk_im_context_filter_keypress(self->im, event);
        }),
        impl);
    gtk_widget_add_controller(GTK_WIDGET(window_), keys);

    // The input method: GTK's own (dead keys, compose) or the desktop's.
    impl_->im = gtk_im_multicontext_new();
    gtk_im_context_set_client_widget(impl_->im, area);
    gtk_im_context_set_use_preedit(impl_->im, TRUE);
    g_signal_connect(impl_->im, "commit",
                     G_CALLBACK(+[](GtkIMContext*, const char* text, gpointer data) {
                         auto* self = static_cast<Impl*>(data);
                         if (self->handler && !self->destroyed && text)
                             self->handler->insert_text(text);
                     }),
                     impl);
    g_signal_connect(impl_->im, "preedit-changed", G_CALLBACK(+[](GtkIMContext* im, gpointer data) {
                         auto* self = static_cast<Impl*>(data);
                         if (!self->handler || self->destroyed) return;
                         char* text = nullptr;
                         gtk_im_context_get_preedit_string(im, &text, nullptr, nullptr);
                         self->handler->set_marked_text(text ? text : "");
                         g_free(text);
                     }),
                     impl);
    g_signal_connect(impl_->im, "preedit-end", G_CALLBACK(+[](GtkIMContext*, gpointer data) {
                         auto* self = static_cast<Impl*>(data);
                         if (self->handler && !self->destroyed) self->handler->set_marked_text("");
                     }),
                     impl);

    // Buttons.
    GtkGesture* click = gtk_gesture_click_new();
    gtk_gesture_single_set_button(GTK_GESTURE_SINGLE(click), 0);
    g_signal_connect(
        click, "pressed",
        G_CALLBACK(+[](GtkGestureClick* gesture, int, double x, double y, gpointer data) {
            auto* self = static_cast<Impl*>(data);
            if (!self->handler || self->destroyed) return;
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
                button, gtk_event_controller_get_current_event_time(GTK_EVENT_CONTROLLER(gesture)),
                x, y, static_cast<std::uint32_t>(interval), distance);
            MouseEvent e = self->mouse_event(x, y, state, button, clicks);
            if (button == 0) {
                self->handler->mouse_down(e);
            } else if (button == 1) {
                self->handler->right_mouse_down(e);
            } else {
                self->handler->other_mouse_down(e);
            }
        }),
        impl);
    g_signal_connect(
        click, "released",
        G_CALLBACK(+[](GtkGestureClick* gesture, int, double x, double y, gpointer data) {
            auto* self = static_cast<Impl*>(data);
            if (!self->handler || self->destroyed) return;
            guint gdk_button = gtk_gesture_single_get_current_button(GTK_GESTURE_SINGLE(gesture));
            int button = button_number(gdk_button);
            if (button < 0) return;
            self->pressed_buttons &= ~button_bit(button);
            GdkModifierType state =
                gtk_event_controller_get_current_event_state(GTK_EVENT_CONTROLLER(gesture));
            MouseEvent e = self->mouse_event(x, y, state, button, self->clicks.last());
            if (button == 0) {
                self->handler->mouse_up(e);
            } else if (button == 1) {
                self->handler->right_mouse_up(e);
            } else {
                self->handler->other_mouse_up(e);
            }
        }),
        impl);
    gtk_widget_add_controller(area, GTK_EVENT_CONTROLLER(click));

    // Motion: a drag while a button is held, else a move.
    GtkEventController* motion = gtk_event_controller_motion_new();
    g_signal_connect(
        motion, "motion",
        G_CALLBACK(+[](GtkEventControllerMotion* controller, double x, double y, gpointer data) {
            auto* self = static_cast<Impl*>(data);
            if (!self->handler || self->destroyed) return;
            self->pointer = std::make_pair(x, y);
            GdkModifierType state =
                gtk_event_controller_get_current_event_state(GTK_EVENT_CONTROLLER(controller));
            int held = self->pressed_buttons;
            if (held & 1) {
                self->handler->mouse_dragged(self->mouse_event(x, y, state, 0, 1));
            } else if (held & 2) {
                self->handler->right_mouse_dragged(self->mouse_event(x, y, state, 1, 1));
            } else if (held & 4) {
                self->handler->other_mouse_dragged(self->mouse_event(x, y, state, 2, 1));
            } else {
                self->handler->mouse_moved(self->mouse_event(x, y, state, 0, 0));
            }
        }),
        impl);
    g_signal_connect(motion, "enter",
                     G_CALLBACK(+[](GtkEventControllerMotion*, double x, double y, gpointer data) {
                         static_cast<Impl*>(data)->pointer = std::make_pair(x, y);
                     }),
                     impl);
    g_signal_connect(
        motion, "leave", G_CALLBACK(+[](GtkEventControllerMotion* controller, gpointer data) {
            auto* self = static_cast<Impl*>(data);
            if (!self->handler || self->destroyed) return;
            GdkModifierType state =
                gtk_event_controller_get_current_event_state(GTK_EVENT_CONTROLLER(controller));
            self->handler->mouse_exited(self->mouse_event(-1, -1, state, 0, 0));
        }),
        impl);
    gtk_widget_add_controller(area, motion);

    // Wheel and touchpad.
    GtkEventController* scroll =
        gtk_event_controller_scroll_new(GTK_EVENT_CONTROLLER_SCROLL_BOTH_AXES);
    g_signal_connect(
        scroll, "scroll",
        G_CALLBACK(+[](GtkEventControllerScroll* controller, double dx, double dy,
                       gpointer data) -> gboolean {
            auto* self = static_cast<Impl*>(data);
            if (!self->handler || self->destroyed) return FALSE;
            GdkEvent* event =
                gtk_event_controller_get_current_event(GTK_EVENT_CONTROLLER(controller));
            // Wheel events on X11 carry no position (it reads as NaN): the pointer's
            // last place over the area stands in. Event coordinates are the
            // surface's; the area fills the window.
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
            if (e.has_precise_scrolling_deltas) {
                // Positive towards older output: the opposite of GTK's sign.
                e.scrolling_delta_x = -dx;
                e.scrolling_delta_y = -dy;
                self->handler->scroll_wheel(e);
                return TRUE;
            }
            // A wheel speaks in notches, each one event: parts of a notch from a
            // high-resolution wheel wait until they make a whole one.
            self->wheel_x += dx;
            self->wheel_y += dy;
            const double notches_x = std::trunc(self->wheel_x);
            const double notches_y = std::trunc(self->wheel_y);
            self->wheel_x -= notches_x;
            self->wheel_y -= notches_y;
            const int count = static_cast<int>(
                std::min(std::max(std::abs(notches_x), std::abs(notches_y)), 64.0));
            for (int i = 0; i < count && self->handler && !self->destroyed; ++i) {
                e.scrolling_delta_x = i < std::abs(notches_x) ? -std::copysign(1.0, notches_x) : 0;
                e.scrolling_delta_y = i < std::abs(notches_y) ? -std::copysign(1.0, notches_y) : 0;
                self->handler->scroll_wheel(e);
            }
            return TRUE;
        }),
        impl);
    gtk_widget_add_controller(area, scroll);

    // Drops of files and text. The dragged data is read while the drag hovers; until it
    // has arrived the drag is taken on trust (its formats are ours), so a release
    // before then still drops, and the view decides once the data is there.
    GType types[] = {GDK_TYPE_FILE_LIST, G_TYPE_STRING};
    GtkDropTarget* drop = gtk_drop_target_new(G_TYPE_INVALID, GDK_ACTION_COPY);
    gtk_drop_target_set_gtypes(drop, types, G_N_ELEMENTS(types));
    gtk_drop_target_set_preload(drop, TRUE);
    g_signal_connect(drop, "enter",
                     G_CALLBACK(+[](GtkDropTarget* target, double x, double y, gpointer data) {
                         return static_cast<Impl*>(data)->drag_action(target, x, y, true);
                     }),
                     impl);
    g_signal_connect(drop, "motion",
                     G_CALLBACK(+[](GtkDropTarget* target, double x, double y, gpointer data) {
                         return static_cast<Impl*>(data)->drag_action(target, x, y, false);
                     }),
                     impl);
    g_signal_connect(
        drop, "notify::value", G_CALLBACK(+[](GtkDropTarget* target, GParamSpec*, gpointer data) {
            auto* self = static_cast<Impl*>(data);
            if (!self->handler || self->destroyed || !gtk_drop_target_get_value(target)) return;
            const double x = self->drag_at ? self->drag_at->first : 0;
            const double y = self->drag_at ? self->drag_at->second : 0;
            if (self->handler->dragging_updated(drag_info(target, nullptr, x, y)) !=
                DragOperation::copy)
                gtk_drop_target_reject(target);
        }),
        impl);
    g_signal_connect(
        drop, "drop",
        G_CALLBACK(+[](GtkDropTarget* target, const GValue* value, double x, double y,
                       gpointer data) -> gboolean {
            auto* self = static_cast<Impl*>(data);
            if (!self->handler || self->destroyed) return FALSE;
            return self->handler->perform_drag_operation(drag_info(target, value, x, y));
        }),
        impl);
    gtk_widget_add_controller(area, GTK_EVENT_CONTROLLER(drop));

    // A compositing manager that starts or stops changes what translucency can show.
    impl_->display = gtk_widget_get_display(GTK_WIDGET(window_));
    impl_->watch_compositor();
    g_signal_connect(window_, "realize", G_CALLBACK(+[](GtkWidget*, gpointer data) {
                         static_cast<Impl*>(data)->update_blur();
                     }),
                     impl);

    // Key window and visibility.
    g_signal_connect(window_, "notify::is-active",
                     G_CALLBACK(+[](GObject*, GParamSpec*, gpointer data) {
                         auto* self = static_cast<Impl*>(data);
                         if (!self->destroyed) {
                             if (gtk_window_is_active(self->owner->window_)) {
                                 gtk_im_context_focus_in(self->im);
                             } else {
                                 // A release while another window has the keys never arrives.
                                 self->super_down = false;
                                 if (self->handler) self->handler->flags_changed(0);
                                 gtk_im_context_focus_out(self->im);
                             }
                         }
                         if (!self->destroyed) self->owner->app_.active_changed();
                     }),
                     impl);
    auto visibility = +[](GtkWidget*, gpointer data) {
        auto* self = static_cast<Impl*>(data);
        if (!self->destroyed) self->owner->app_.occlusion_changed();
    };
    g_signal_connect(window_, "map", G_CALLBACK(visibility), impl);
    g_signal_connect(window_, "unmap", G_CALLBACK(visibility), impl);
    g_signal_connect(window_, "realize", G_CALLBACK(+[](GtkWidget* w, gpointer data) {
                         GdkSurface* surface = gtk_native_get_surface(GTK_NATIVE(w));
                         g_signal_connect(surface, "notify::state",
                                          G_CALLBACK(+[](GObject*, GParamSpec*, gpointer d) {
                                              auto* self = static_cast<Impl*>(d);
                                              if (!self->destroyed)
                                                  self->owner->app_.occlusion_changed();
                                          }),
                                          data);
                     }),
                     impl);
    g_signal_connect(window_, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer data) {
                         auto* self = static_cast<Impl*>(data);
                         self->destroyed = true;
                         self->link->forget_widget();
                         gtk_im_context_set_client_widget(self->im, nullptr);
                         if (self->settings)
                             g_signal_handlers_disconnect_by_data(self->settings, self);
                         if (self->settle_source) g_source_remove(self->settle_source);
                         self->settle_source = 0;
                     }),
                     impl);

    app_.window_added(this);
}

GtkWindowImpl::~GtkWindowImpl() {
    app_.window_removed(this);
    impl_->handler = nullptr;
    g_signal_handler_disconnect(impl_->display, impl_->composited_handler);
    if (impl_->xevent_handler) g_signal_handler_disconnect(impl_->display, impl_->xevent_handler);
    // The layer is the view's and may be gone already: its callback only reaches the
    // area through the shared link state, which forgets the area when it is destroyed.
    if (!impl_->destroyed) gtk_window_destroy(window_);
    g_object_unref(window_);
    g_object_unref(impl_->im);
}

void GtkWindowImpl::set_title(const std::string& title) {
    gtk_window_set_title(window_, title.c_str());
}

void GtkWindowImpl::set_translucent(bool blur) {
    // The drawn background shows through where the view draws translucent pixels.
    GtkCssProvider* css = gtk_css_provider_new();
    gtk_css_provider_load_from_data(css, "window.kestrum-translucent { background: transparent; }",
                                    -1);
    gtk_style_context_add_provider_for_display(gdk_display_get_default(), GTK_STYLE_PROVIDER(css),
                                               GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    g_object_unref(css);
    gtk_widget_add_css_class(GTK_WIDGET(window_), "kestrum-translucent");
    impl_->blur_wanted = blur;
    impl_->update_blur();
}

bool GtkWindowImpl::is_composited() const {
    return impl_->composited;
}

void GtkWindowImpl::set_content_view(ViewHandler* handler, Layer* layer) {
    impl_->handler = handler;
    impl_->layer = layer;
    if (layer) {
        layer->set_present_callback([link = impl_->link] {
            if (link->widget) gtk_gl_area_queue_render(GTK_GL_AREA(link->widget));
        });
    }
    if (gtk_widget_get_realized(impl_->area)) {
        impl_->last_size = {};
        impl_->size_changed();
    }
}

Extent GtkWindowImpl::content_size() const {
    int w = gtk_widget_get_width(impl_->area);
    int h = gtk_widget_get_height(impl_->area);
    if (w <= 0 || h <= 0) {
        gtk_window_get_default_size(window_, &w, &h);
    }
    return Extent{static_cast<double>(w), static_cast<double>(h)};
}

double GtkWindowImpl::backing_scale_factor() const {
    return static_cast<double>(gtk_widget_get_scale_factor(impl_->area));
}

bool GtkWindowImpl::is_key_window() const {
    return !impl_->destroyed && gtk_window_is_active(window_);
}

bool GtkWindowImpl::occlusion_visible() const {
    if (impl_->destroyed || !gtk_widget_get_mapped(GTK_WIDGET(window_))) return false;
    GdkSurface* surface = gdk_surface();
    if (surface && GDK_IS_TOPLEVEL(surface))
        return (gdk_toplevel_get_state(GDK_TOPLEVEL(surface)) & GDK_TOPLEVEL_STATE_MINIMIZED) == 0;
    return true;
}

void GtkWindowImpl::center() {
    // Placement belongs to the window manager on this desktop.
}

void GtkWindowImpl::make_key_and_order_front() {
    if (impl_->destroyed) return;
    gtk_window_present(window_);
    gtk_widget_grab_focus(impl_->area);
}

void GtkWindowImpl::close() {
    if (!impl_->destroyed) gtk_window_destroy(window_);
}

std::unique_ptr<DisplayLink> GtkWindowImpl::create_display_link() {
    return std::make_unique<GtkDisplayLink>(impl_->link);
}

CursorBlink GtkWindowImpl::cursor_blink() const {
    gboolean enabled = TRUE;
    gint timeout = 10;  // seconds
    if (impl_->settings)
        g_object_get(impl_->settings, "gtk-cursor-blink", &enabled, "gtk-cursor-blink-timeout",
                     &timeout, nullptr);
    return CursorBlink{enabled != FALSE,
                       std::chrono::milliseconds(std::int64_t{std::max(timeout, 0)} * 1000)};
}

void GtkWindowImpl::pop_up_context_menu(const Menu& menu, Point location) {
    if (impl_->destroyed) return;
    GMenu* model = g_menu_new();
    GMenu* section = g_menu_new();
    GSimpleActionGroup* group = g_simple_action_group_new();
    for (const auto& item : menu.items) {
        if (item.separator) {
            g_menu_append_section(model, nullptr, G_MENU_MODEL(section));
            g_object_unref(section);
            section = g_menu_new();
            continue;
        }
        if (!item.action) continue;
        const char* name = action_name(*item.action);
        GSimpleAction* action = g_simple_action_new(name, nullptr);
        g_simple_action_set_enabled(action, item.enabled);
        g_object_set_data(G_OBJECT(action), "kestrum-action",
                          GINT_TO_POINTER(static_cast<int>(*item.action) + 1));
        g_signal_connect(
            action, "activate", G_CALLBACK(+[](GSimpleAction* self, GVariant*, gpointer data) {
                int id = GPOINTER_TO_INT(g_object_get_data(G_OBJECT(self), "kestrum-action"));
                static_cast<GtkWindowImpl*>(data)->perform_action(static_cast<Action>(id - 1));
            }),
            this);
        g_action_map_add_action(G_ACTION_MAP(group), G_ACTION(action));
        g_object_unref(action);
        std::string detailed = std::string("ctx.") + name;
        g_menu_append(section, item.title.c_str(), detailed.c_str());
    }
    g_menu_append_section(model, nullptr, G_MENU_MODEL(section));
    g_object_unref(section);
    gtk_widget_insert_action_group(impl_->area, "ctx", G_ACTION_GROUP(group));
    g_object_unref(group);

    GtkWidget* popover = gtk_popover_menu_new_from_model(G_MENU_MODEL(model));
    g_object_unref(model);
    gtk_widget_set_parent(popover, impl_->area);
    gtk_popover_set_has_arrow(GTK_POPOVER(popover), FALSE);
    GdkRectangle at{static_cast<int>(location.x), static_cast<int>(location.y), 1, 1};
    gtk_popover_set_pointing_to(GTK_POPOVER(popover), &at);
    g_signal_connect(popover, "closed", G_CALLBACK(+[](GtkPopover* p, gpointer) {
                         // Unparent after the activation has been delivered.
                         g_idle_add_once([](gpointer w) { gtk_widget_unparent(GTK_WIDGET(w)); }, p);
                     }),
                     nullptr);
    // The menu adds its section separators from an idle callback; shown at once, it
    // is measured without them and cuts off its last item behind a scroll bar.
    g_idle_add_full(
        G_PRIORITY_LOW,
        [](gpointer p) -> gboolean {
            if (gtk_widget_get_parent(GTK_WIDGET(p))) gtk_popover_popup(GTK_POPOVER(p));
            return G_SOURCE_REMOVE;
        },
        g_object_ref(popover), g_object_unref);
}

void GtkWindowImpl::perform_action(Action action) {
    if (impl_->handler && !impl_->destroyed) impl_->handler->perform_action(action);
}

GdkSurface* GtkWindowImpl::gdk_surface() const {
    if (impl_->destroyed || !gtk_widget_get_realized(GTK_WIDGET(window_))) return nullptr;
    return gtk_native_get_surface(GTK_NATIVE(window_));
}

}  // namespace kestrum::platform::gtk
