// A window to drag a file from, as a file manager offers one: usage drag_source FILE
// DIR. The whole window is the drag source of FILE (as a file list). It writes
// DIR/mapped once its window is mapped, DIR/pointed once the pointer has moved over
// it, DIR/begun once a drag has begun and
// DIR/accepted once a drop target under the pointer takes the drag as a copy, so a
// test knows when letting go drops it there. It runs until it is killed.
#include <gtk/gtk.h>

#include <fstream>
#include <string>

namespace {

std::string g_file;
std::string g_dir;

void mark(const char* name) {
    std::ofstream(g_dir + "/" + name) << name << "\n";
}

GdkContentProvider* prepare(GtkDragSource*, double, double, gpointer) {
    GFile* file = g_file_new_for_path(g_file.c_str());
    GSList* list = g_slist_prepend(nullptr, file);
    GdkContentProvider* files = gdk_content_provider_new_typed(GDK_TYPE_FILE_LIST, list);
    g_slist_free(list);
    g_object_unref(file);
    return files;
}

void activate(GtkApplication* app, gpointer) {
    GtkWidget* window = gtk_application_window_new(app);
    gtk_window_set_title(GTK_WINDOW(window), "drag source");
    gtk_window_set_default_size(GTK_WINDOW(window), 300, 200);
    GtkWidget* label = gtk_label_new("drag me");
    gtk_widget_set_hexpand(label, TRUE);
    gtk_widget_set_vexpand(label, TRUE);
    gtk_window_set_child(GTK_WINDOW(window), label);
    GtkDragSource* source = gtk_drag_source_new();
    gtk_drag_source_set_actions(source, GDK_ACTION_COPY);
    g_signal_connect(source, "prepare", G_CALLBACK(prepare), nullptr);
    g_signal_connect(source, "drag-begin", G_CALLBACK(+[](GtkDragSource*, GdkDrag* drag, gpointer) {
                         mark("begun");
                         // GDK tells no one when the target's choice arrives: it is looked at.
                         g_timeout_add_full(
                             G_PRIORITY_DEFAULT, 10,
                             [](gpointer d) -> gboolean {
                                 if (gdk_drag_get_selected_action(GDK_DRAG(d)) != GDK_ACTION_COPY)
                                     return G_SOURCE_CONTINUE;
                                 mark("accepted");
                                 return G_SOURCE_REMOVE;
                             },
                             g_object_ref(drag), g_object_unref);
                     }),
                     nullptr);
    gtk_widget_add_controller(label, GTK_EVENT_CONTROLLER(source));
    GtkEventController* motion = gtk_event_controller_motion_new();
    g_signal_connect(
        motion, "motion",
        G_CALLBACK(+[](GtkEventControllerMotion*, double, double, gpointer) { mark("pointed"); }),
        nullptr);
    gtk_widget_add_controller(label, motion);
    g_signal_connect(window, "map", G_CALLBACK(+[](GtkWidget*, gpointer) { mark("mapped"); }),
                     nullptr);
    gtk_window_present(GTK_WINDOW(window));
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        g_printerr("usage: drag_source FILE DIR\n");
        return 2;
    }
    g_file = argv[1];
    g_dir = argv[2];
    GtkApplication* app = gtk_application_new(nullptr, G_APPLICATION_NON_UNIQUE);
    g_signal_connect(app, "activate", G_CALLBACK(activate), nullptr);
    char* args[] = {argv[0], nullptr};
    int status = g_application_run(G_APPLICATION(app), 1, args);
    g_object_unref(app);
    return status;
}
