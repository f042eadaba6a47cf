// Whether a compositor runs to show the window's translucency, and the request for
// a blurred background behind it.
#include "platform/gtk/window_impl.hpp"

#ifdef KESTRUM_GDK_X11
#include <X11/Xatom.h>
#include <X11/extensions/Xfixes.h>
#include <gdk/x11/gdkx.h>
#endif

#include <string>

#include "core/log.hpp"

namespace kestrum::platform::gtk {

namespace {

using Impl = GtkWindowImpl::Impl;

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

void on_composited_changed(GObject*, GParamSpec*, gpointer data) {
    auto* self = static_cast<Impl*>(data);
    self->set_composited(gdk_display_is_composited(self->display));
}

void on_realize(GtkWidget*, gpointer data) {
    static_cast<Impl*>(data)->update_blur();
}

#ifdef KESTRUM_GDK_X11
gboolean on_xevent(GdkX11Display*, const XEvent* event, gpointer data) {
    auto* self = static_cast<Impl*>(data);
    if (event->type != self->selection_notify) return FALSE;
    const auto* e = reinterpret_cast<const XFixesSelectionNotifyEvent*>(event);
    if (e->selection != self->cm_selection) return FALSE;
    // Translucency also needs a visual with alpha, which GDK has looked for.
    self->set_composited(e->owner != None && gdk_display_is_rgba(self->display));
    return FALSE;
}

// GDK on X11 decides once whether a compositing manager runs; the manager's
// selection on the root window tells when one starts or stops later.
void watch_cm_selection(Impl& impl) {
    if (!GDK_IS_X11_DISPLAY(impl.display)) return;
    Display* x = gdk_x11_display_get_xdisplay(impl.display);
    int event_base = 0;
    int error_base = 0;
    if (!XFixesQueryExtension(x, &event_base, &error_base)) return;
    const int screen = gdk_x11_screen_get_screen_number(gdk_x11_display_get_screen(impl.display));
    const std::string name = "_NET_WM_CM_S" + std::to_string(screen);
    impl.cm_selection = gdk_x11_get_xatom_by_name_for_display(impl.display, name.c_str());
    impl.selection_notify = event_base + XFixesSelectionNotify;
    XFixesSelectSelectionInput(x, DefaultRootWindow(x), impl.cm_selection,
                               XFixesSetSelectionOwnerNotifyMask |
                                   XFixesSelectionWindowDestroyNotifyMask |
                                   XFixesSelectionClientCloseNotifyMask);
    impl.xevent_handler = g_signal_connect(impl.display, "xevent", G_CALLBACK(on_xevent), &impl);
}
#endif

}  // namespace

// A compositing manager that starts or stops changes what translucency can show.
void GtkWindowImpl::Impl::watch_compositor() {
    display = gtk_widget_get_display(GTK_WIDGET(window()));
    composited = gdk_display_is_composited(display);
    composited_handler =
        g_signal_connect(display, "notify::composited", G_CALLBACK(on_composited_changed), this);
#ifdef KESTRUM_GDK_X11
    watch_cm_selection(*this);
#endif
    g_signal_connect(window(), "realize", G_CALLBACK(on_realize), this);
}

void GtkWindowImpl::Impl::unwatch_compositor() {
    g_signal_handler_disconnect(display, composited_handler);
    if (xevent_handler) g_signal_handler_disconnect(display, xevent_handler);
}

// Blur is asked for only while a compositor runs to draw it.
void GtkWindowImpl::Impl::update_blur() {
    if (!blur_wanted || destroyed || !gtk_widget_get_realized(GTK_WIDGET(window()))) return;
    request_blur(GTK_WIDGET(window()), composited);
}

void GtkWindowImpl::Impl::set_composited(bool value) {
    if (value == composited || destroyed) return;
    composited = value;
    update_blur();
    if (handler) handler->compositing_changed();
}

}  // namespace kestrum::platform::gtk
