// Drops of files and text on the area. The dragged data is read while the drag
// hovers; until it has arrived the drag is taken on trust (its formats are ours), so
// a release before then still drops, and the view decides once the data is there.
#include "platform/gtk/window_impl.hpp"

namespace kestrum::platform::gtk {

namespace {

using Impl = GtkWindowImpl::Impl;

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

GdkDragAction on_enter(GtkDropTarget* target, double x, double y, gpointer data) {
    return static_cast<Impl*>(data)->drag_action(target, x, y, true);
}

GdkDragAction on_motion(GtkDropTarget* target, double x, double y, gpointer data) {
    return static_cast<Impl*>(data)->drag_action(target, x, y, false);
}

// The data has arrived: the view may turn the drag down now.
void on_value(GtkDropTarget* target, GParamSpec*, gpointer data) {
    auto* self = static_cast<Impl*>(data);
    ViewHandler* view = self->view();
    if (!view || !gtk_drop_target_get_value(target)) return;
    const double x = self->drag_at ? self->drag_at->first : 0;
    const double y = self->drag_at ? self->drag_at->second : 0;
    if (view->dragging_updated(drag_info(target, nullptr, x, y)) != DragOperation::copy)
        gtk_drop_target_reject(target);
}

gboolean on_drop(GtkDropTarget* target, const GValue* value, double x, double y, gpointer data) {
    ViewHandler* view = static_cast<Impl*>(data)->view();
    if (!view) return FALSE;
    return view->perform_drag_operation(drag_info(target, value, x, y));
}

}  // namespace

void GtkWindowImpl::Impl::connect_drops() {
    GType types[] = {GDK_TYPE_FILE_LIST, G_TYPE_STRING};
    GtkDropTarget* drop = gtk_drop_target_new(G_TYPE_INVALID, GDK_ACTION_COPY);
    gtk_drop_target_set_gtypes(drop, types, G_N_ELEMENTS(types));
    gtk_drop_target_set_preload(drop, TRUE);
    g_signal_connect(drop, "enter", G_CALLBACK(on_enter), this);
    g_signal_connect(drop, "motion", G_CALLBACK(on_motion), this);
    g_signal_connect(drop, "notify::value", G_CALLBACK(on_value), this);
    g_signal_connect(drop, "drop", G_CALLBACK(on_drop), this);
    gtk_widget_add_controller(area, GTK_EVENT_CONTROLLER(drop));
}

// What the view makes of a drag over the area; one whose data has not arrived yet is
// taken on trust.
GdkDragAction GtkWindowImpl::Impl::drag_action(GtkDropTarget* target, double x, double y,
                                               bool entered) {
    if (!view()) return GdkDragAction(0);
    drag_at = std::make_pair(x, y);
    if (!gtk_drop_target_get_value(target)) return GDK_ACTION_COPY;
    const DragInfo info = drag_info(target, nullptr, x, y);
    const DragOperation op =
        entered ? handler->dragging_entered(info) : handler->dragging_updated(info);
    return op == DragOperation::copy ? GDK_ACTION_COPY : GdkDragAction(0);
}

}  // namespace kestrum::platform::gtk
