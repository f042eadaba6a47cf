// The application window on GTK 4: creation, the window's state (focus, visibility,
// destruction), the window operations and the context menu. The widget's events are
// handled in the window_*.cpp files beside this one (see window_impl.hpp).
#include "platform/gtk/window.hpp"

#include <algorithm>
#include <chrono>
#include <string>

#include "platform/gtk/window_impl.hpp"

namespace kestrum::platform::gtk {

namespace {

using Impl = GtkWindowImpl::Impl;

// Set by create_display_device and cleared by the device owner's deleter; a borrowed pointer, and
// null before a device exists or after it is released.
GdkGLContext* g_display_context = nullptr;  // main thread only

// Keeps the input method's focus in step with the window's activity; data is the window's Impl.
void on_active_changed(GObject*, GParamSpec*, gpointer data) {
    auto* self = static_cast<Impl*>(data);
    if (self->destroyed) return;
    if (gtk_window_is_active(self->window())) {
        gtk_im_context_focus_in(self->im);
    } else {
        // A release while another window has the keys never arrives.
        self->super_down = false;
        // Tells the view that no modifier is held any more, since the matching key releases will
        // not come.
        if (self->handler) self->handler->flags_changed(0);
        gtk_im_context_focus_out(self->im);
    }
    // The view may have closed the window meanwhile.
    if (!self->destroyed) self->app().active_changed();
}

// Map, unmap and changes of the surface state all end here; after destruction the app is not told.
void visibility_changed(Impl& self) {
    if (!self.destroyed) self.app().occlusion_changed();
}

void on_map_or_unmap(GtkWidget*, gpointer data) {
    visibility_changed(*static_cast<Impl*>(data));
}

void on_surface_state(GObject*, GParamSpec*, gpointer data) {
    visibility_changed(*static_cast<Impl*>(data));
}

// Minimizing changes the surface's state, which exists once the window is realized.
void on_realize(GtkWidget* window, gpointer data) {
    GdkSurface* surface = gtk_native_get_surface(GTK_NATIVE(window));
    // The surface exists only after realization, so the state watch is connected here with the
    // same Impl as data.
    g_signal_connect(surface, "notify::state", G_CALLBACK(on_surface_state), data);
}

// Sets destroyed first, so that signals and calls arriving later return early; then it detaches
// the area, the shared link, the input method client, the settings handlers and the pending settle
// timer.
void on_destroy(GtkWidget*, gpointer data) {
    auto* self = static_cast<Impl*>(data);
    self->destroyed = true;
    self->forget_area();
    self->link->forget_widget();
    gtk_im_context_set_client_widget(self->im, nullptr);
    if (self->settings) g_signal_handlers_disconnect_by_data(self->settings, self);
    if (self->settle_source) g_source_remove(self->settle_source);
    // Zeroed so that the timer is never removed twice.
    self->settle_source = 0;
}

}  // namespace

GdkGLContext* display_gl_context() {
    return g_display_context;
}

// Asks for a forward-compatible GL 3.3 context; any GError becomes the message of the failed
// Result, and a context that fails to realize is released before returning.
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
    // The deleter clears the global only while it still holds this context, so releasing an older
    // device never clears the context of a newer one.
    g_display_context = context;
    std::shared_ptr<void> owner(context, [](void* c) {
        if (g_display_context == c) g_display_context = nullptr;
        g_object_unref(static_cast<GdkGLContext*>(c));
    });
    // The make-current callback captures the raw context; the owner passed beside it keeps that
    // context alive.
    return Device::from_current_context(owner, [context] { gdk_gl_context_make_current(context); });
}

// Every handler gets this Impl as data, so it must live as long as the window can emit these
// signals.
void GtkWindowImpl::Impl::connect_window_state() {
    g_signal_connect(window(), "notify::is-active", G_CALLBACK(on_active_changed), this);
    g_signal_connect(window(), "map", G_CALLBACK(on_map_or_unmap), this);
    g_signal_connect(window(), "unmap", G_CALLBACK(on_map_or_unmap), this);
    g_signal_connect(window(), "realize", G_CALLBACK(on_realize), this);
    g_signal_connect(window(), "destroy", G_CALLBACK(on_destroy), this);
}

GtkWindowImpl::GtkWindowImpl(GtkApp& app, Extent content_size)
    : app_(app), impl_(std::make_unique<Impl>()) {
    impl_->owner = this;
    window_ = GTK_WINDOW(gtk_application_window_new(app.gtk_application()));
    gtk_application_window_set_show_menubar(GTK_APPLICATION_WINDOW(window_), FALSE);
    // The extra reference keeps the window object alive after gtk_window_destroy; the destructor
    // releases it.
    g_object_ref(window_);
    gtk_window_set_default_size(window_, static_cast<int>(content_size.width),
                                static_cast<int>(content_size.height));

    GtkWidget* area = impl_->new_area();
    impl_->area = area;
    // The link is shared with the layer's present callback and the display link, so it keeps its
    // own pointer to the widget, which on_destroy clears.
    impl_->link->widget = area;
    // Points at the Impl's handler field, so later changes made by set_content_view are seen
    // through the link.
    impl_->link->handler = &impl_->handler;
    gtk_widget_set_focusable(area, TRUE);
    gtk_widget_set_hexpand(area, TRUE);
    gtk_widget_set_vexpand(area, TRUE);
    gtk_window_set_child(window_, area);

    impl_->connect_drawing();
    impl_->connect_keys(GTK_WIDGET(window_));
    impl_->connect_pointer();
    impl_->connect_drops();
    impl_->watch_compositor();
    impl_->connect_window_state();
    app_.window_added(this);
}

// Order matters: the app forgets the window, the view is detached, the compositor watches are
// dropped, and the widgets are destroyed only if GTK has not destroyed them already, before the
// references are released.
GtkWindowImpl::~GtkWindowImpl() {
    app_.window_removed(this);
    impl_->handler = nullptr;
    impl_->unwatch_compositor();
    // The layer is the view's and may be gone already: its callback only reaches the
    // area through the shared link state, which forgets the area when it is destroyed.
    if (!impl_->destroyed) gtk_window_destroy(window_);
    impl_->forget_area();
    g_object_unref(impl_->area);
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
    // Stored so that realization and later changes in compositing can ask for the blur again.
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
        // The callback captures the shared link and not this, so it stays harmless after the
        // window is gone.
        layer->set_present_callback([link = impl_->link] {
            if (link->widget) gtk_widget_queue_draw(link->widget);
        });
    }
    if (gtk_widget_get_realized(impl_->area)) {
        // Clearing the last size makes the current size count as new, so the new view is told it
        // even if nothing has changed.
        impl_->last_size = {};
        impl_->size_changed();
    }
}

Extent GtkWindowImpl::content_size() const {
    int w = gtk_widget_get_width(impl_->area);
    int h = gtk_widget_get_height(impl_->area);
    // Before allocation the area measures 0, so the requested size is used instead: a window made
    // at 800×600 reports 800×600 until it is shown.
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
    // A window that is mapped counts as visible unless its toplevel surface is minimized; without
    // a toplevel surface it counts as visible.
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
    // Focus goes to the drawing area so that key events reach the view.
    gtk_widget_grab_focus(impl_->area);
}

void GtkWindowImpl::close() {
    // Destruction runs on_destroy; later calls do nothing.
    if (!impl_->destroyed) gtk_window_destroy(window_);
}

std::unique_ptr<DisplayLink> GtkWindowImpl::create_display_link() {
    return make_display_link(impl_->link);
}

CursorBlink GtkWindowImpl::cursor_blink() const {
    // Defaults when there are no settings: blinking, with a timeout of 10 s.
    gboolean enabled = TRUE;
    gint timeout = 10;  // seconds
    if (impl_->settings)
        g_object_get(impl_->settings, "gtk-cursor-blink", &enabled, "gtk-cursor-blink-timeout",
                     &timeout, nullptr);
    // Negative timeouts are clamped to 0, and seconds become milliseconds: 10 gives 10000 ms.
    return CursorBlink{enabled != FALSE,
                       std::chrono::milliseconds(std::int64_t{std::max(timeout, 0)} * 1000)};
}

// Separators close the current section and start a new one; items without an action are skipped;
// each remaining item becomes an action of the group installed on the area under the prefix ctx,
// whose activation comes back through perform_action.
void GtkWindowImpl::pop_up_context_menu(const Menu& menu, Point location) {
    if (impl_->destroyed) return;
    GMenu* model = g_menu_new();
    GMenu* section = g_menu_new();
    GSimpleActionGroup* group = g_simple_action_group_new();
    for (const auto& item : menu.items) {
        if (item.separator) {
            g_menu_append_section(model, nullptr, G_MENU_MODEL(section));
            // The model now holds the section, so the local reference is dropped before a new
            // section is made.
            g_object_unref(section);
            section = g_menu_new();
            continue;
        }
        if (!item.action) continue;
        GSimpleAction* action = new_command_action(*item.action);
        g_simple_action_set_enabled(action, item.enabled);
        g_signal_connect(action, "activate",
                         G_CALLBACK(+[](GSimpleAction* self, GVariant*, gpointer data) {
                             static_cast<GtkWindowImpl*>(data)->perform_action(command_of(self));
                         }),
                         this);
        g_action_map_add_action(G_ACTION_MAP(group), G_ACTION(action));
        g_object_unref(action);
        std::string detailed = std::string("ctx.") + action_name(*item.action);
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
    // A 1×1 rectangle at the click point, for the popover to point at.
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
            // The idle holds a reference to the popover; a popover that has already lost its
            // parent is not shown.
            if (gtk_widget_get_parent(GTK_WIDGET(p))) gtk_popover_popup(GTK_POPOVER(p));
            return G_SOURCE_REMOVE;
        },
        g_object_ref(popover), g_object_unref);
}

void GtkWindowImpl::perform_action(Action action) {
    // Actions are dropped before a view is set and after the window is destroyed.
    if (impl_->handler && !impl_->destroyed) impl_->handler->perform_action(action);
}

GdkSurface* GtkWindowImpl::gdk_surface() const {
    // Null before realization and after destruction, when the window has no surface to give.
    if (impl_->destroyed || !gtk_widget_get_realized(GTK_WIDGET(window_))) return nullptr;
    return gtk_native_get_surface(GTK_NATIVE(window_));
}

}  // namespace kestrum::platform::gtk
