// Sizing, scale and drawing: the area's size as the view's frame (a burst of changes
// is a live resize), its scale, the cursor blink setting, and the presented drawable
// shown in the area.
#include <epoxy/gl.h>

#include <memory>
#include <utility>

#include "core/log.hpp"
#include "platform/gl/blit.hpp"
#include "platform/gtk/window_impl.hpp"

namespace kestrum::platform::gtk {

namespace {

using Impl = GtkWindowImpl::Impl;

// A burst of size changes is one live resize; it ends this long after the last.
constexpr guint kLiveResizeSettleMs = 150;

gboolean on_render(GtkGLArea*, GdkGLContext*, gpointer data) {
    static_cast<Impl*>(data)->render();
    return TRUE;
}

void on_resize(GtkGLArea*, int, int, gpointer data) {
    static_cast<Impl*>(data)->size_changed();
}

void on_scale_changed(GObject*, GParamSpec*, gpointer data) {
    if (auto* view = static_cast<Impl*>(data)->view()) view->backing_changed();
}

void on_blink_changed(GObject*, GParamSpec*, gpointer data) {
    if (auto* view = static_cast<Impl*>(data)->view()) view->cursor_blink_changed();
}

gboolean on_resize_settled(gpointer data) {
    auto* self = static_cast<Impl*>(data);
    self->settle_source = 0;
    self->live_resize = false;
    if (auto* view = self->view()) view->view_did_end_live_resize();
    return G_SOURCE_REMOVE;
}

}  // namespace

void GtkWindowImpl::Impl::connect_drawing() {
    g_signal_connect(area, "render", G_CALLBACK(on_render), this);
    g_signal_connect(area, "resize", G_CALLBACK(on_resize), this);
    g_signal_connect(area, "notify::scale-factor", G_CALLBACK(on_scale_changed), this);
    settings = gtk_widget_get_settings(area);
    g_signal_connect(settings, "notify::gtk-cursor-blink", G_CALLBACK(on_blink_changed), this);
    g_signal_connect(settings, "notify::gtk-cursor-blink-timeout", G_CALLBACK(on_blink_changed),
                     this);
}

void GtkWindowImpl::Impl::size_changed() {
    if (!view()) return;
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
    settle_source = g_timeout_add(kLiveResizeSettleMs, on_resize_settled, this);
}

// Shows the newest presented drawable (stretched over the area while a resize has
// not produced a drawable of the new size yet).
void GtkWindowImpl::Impl::render() {
    // The view may have drawn from inside the area's resize signal, which leaves the
    // device's context current: the copy must land in the area's buffers.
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

}  // namespace kestrum::platform::gtk
