// Sizing, scale and drawing: the area's size as the view's frame (a burst of changes
// is a live resize), its scale, the cursor blink setting, and the presented drawable
// shown in the area.
#include <memory>
#include <utility>

#include "core/log.hpp"
#include "platform/gtk/window_impl.hpp"

namespace kestrum::platform::gtk {

namespace {

using Impl = GtkWindowImpl::Impl;

// A burst of size changes is one live resize; it ends this long after the last.
constexpr guint kLiveResizeSettleMs = 150;

// The area: a plain widget whose picture is the newest presented drawable, handed to
// GTK as a texture of the device's shared context. GTK draws it into the window
// itself, so no copy of the whole window is made per frame.
struct KestrumArea {
    GtkWidget parent_instance;
    Impl* impl;  // null once the window's state is gone
};

struct KestrumAreaClass {
    GtkWidgetClass parent_class;
};

G_DEFINE_TYPE(KestrumArea, kestrum_area, GTK_TYPE_WIDGET)

Impl* impl_of(GtkWidget* widget) {
    return reinterpret_cast<KestrumArea*>(widget)->impl;
}

void area_snapshot(GtkWidget* widget, GtkSnapshot* snapshot) {
    if (Impl* impl = impl_of(widget)) impl->snapshot(snapshot);
}

void area_size_allocate(GtkWidget* widget, int width, int height, int baseline) {
    GTK_WIDGET_CLASS(kestrum_area_parent_class)->size_allocate(widget, width, height, baseline);
    if (Impl* impl = impl_of(widget)) impl->size_changed();
}

void kestrum_area_class_init(KestrumAreaClass* klass) {
    GtkWidgetClass* widget = GTK_WIDGET_CLASS(klass);
    widget->snapshot = area_snapshot;
    widget->size_allocate = area_size_allocate;
}

void kestrum_area_init(KestrumArea* self) {
    self->impl = nullptr;
}

// What a shown texture keeps alive until GTK lets go of it: the drawable's texture
// (so the layer does not draw into it meanwhile) and the context it belongs to.
struct HeldTexture {
    std::shared_ptr<Texture> texture;
    GdkGLContext* context;
};

void release_held(gpointer data) {
    auto* held = static_cast<HeldTexture*>(data);
    // The last holder deletes the GL texture: in its own context, whatever GTK has
    // current while it lets go.
    if (held->texture.use_count() == 1) {
        GdkGLContext* current = gdk_gl_context_get_current();
        if (current) g_object_ref(current);
        gdk_gl_context_make_current(held->context);
        held->texture.reset();
        if (current) {
            gdk_gl_context_make_current(current);
            g_object_unref(current);
        } else {
            gdk_gl_context_clear_current();
        }
    }
    g_object_unref(held->context);
    delete held;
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

// Held by the window state as well as by the window, so that the window's calls stay
// safe after GTK destroyed the window.
GtkWidget* GtkWindowImpl::Impl::new_area() {
    auto* widget = static_cast<KestrumArea*>(g_object_new(kestrum_area_get_type(), nullptr));
    g_object_ref_sink(widget);
    widget->impl = this;
    return GTK_WIDGET(widget);
}

void GtkWindowImpl::Impl::forget_area() {
    if (area) reinterpret_cast<KestrumArea*>(area)->impl = nullptr;
    g_clear_object(&shown);
    shown_texture = nullptr;
}

void GtkWindowImpl::Impl::connect_drawing() {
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

// Shows the newest presented drawable, stretched over the area while a resize has not
// produced a drawable of the new size yet.
void GtkWindowImpl::Impl::snapshot(GtkSnapshot* snapshot) {
    std::shared_ptr<Texture> texture = layer && !destroyed ? layer->presented_texture() : nullptr;
    GdkGLContext* context = display_gl_context();
    if (!texture || !context) return;
    if (texture.get() != shown_texture) {
        g_clear_object(&shown);
        shown_texture = texture.get();
        const auto w = static_cast<int>(texture->width());
        const auto h = static_cast<int>(texture->height());
        const unsigned name = texture->native_handle();
        // Rows run top-down in the drawable as GTK expects them: shown as it is.
        shown = gdk_gl_texture_new(
            context, name, w, h, release_held,
            new HeldTexture{std::move(texture), GDK_GL_CONTEXT(g_object_ref(context))});
    }
    const auto width = static_cast<float>(gtk_widget_get_width(area));
    const auto height = static_cast<float>(gtk_widget_get_height(area));
    const graphene_rect_t bounds = GRAPHENE_RECT_INIT(0, 0, width, height);
    gtk_snapshot_append_texture(snapshot, shown, &bounds);
    const std::pair<unsigned, unsigned> size{static_cast<unsigned>(gdk_texture_get_width(shown)),
                                             static_cast<unsigned>(gdk_texture_get_height(shown))};
    if (size != shown_size) {
        shown_size = size;
        const int scale = gtk_widget_get_scale_factor(area);
        KLOG_DEBUG(kTarget, "showing a {}x{} frame in a {}x{} area", size.first, size.second,
                   static_cast<int>(width) * scale, static_cast<int>(height) * scale);
    }
}

}  // namespace kestrum::platform::gtk
