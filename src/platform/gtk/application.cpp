/*
 * Drives the GTK application: the constructor registers one GIO action per menu command plus an
 * `open-folder` action, and run connects the startup, activate, open and shutdown signals before
 * entering g_application_run. Menu activations and matched key presses reach dispatch, which sends
 * the command to a key window or else the newest one. Windows register in windows_ through
 * window_added and window_removed, and that list also picks the parent of alerts and folder
 * choosers and the monitor main_screen reports. Alerts and the folder chooser spin the main
 * context until answered, while notifications, URI opening and file-manager reveals go through GIO
 * and D-Bus.
 */
#include "platform/gtk/application.hpp"

#include <gtk/gtk.h>

#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/log.hpp"
#include "platform/gtk/gtk_app.hpp"
#include "platform/gtk/pasteboard.hpp"
#include "platform/gtk/window.hpp"

namespace kestrum::platform::gtk {

namespace {

// Pairs a menu command with the GIO action name it is registered under; action_name and the
// constructor both walk the table below.
struct ActionName {
    Action action;
    const char* name;
};

// GIO action names of the menu commands.
constexpr ActionName kActionNames[] = {
    {Action::terminate, "quit"},
    {Action::select_all_text, "select-all-text"},
    {Action::find_in_terminal, "find-in-terminal"},
    {Action::find_next, "find-next"},
    {Action::find_previous, "find-previous"},
    {Action::new_tab, "new-tab"},
    {Action::close_tab, "close-tab"},
    {Action::open_folder_for_tab, "open-folder-for-tab"},
    {Action::select_next_tab, "select-next-tab"},
    {Action::select_previous_tab, "select-previous-tab"},
    {Action::ctx_new_tab, "ctx-new-tab"},
    {Action::ctx_rename_tab, "ctx-rename-tab"},
    {Action::ctx_close_tab, "ctx-close-tab"},
    {Action::ctx_close_other_tabs, "ctx-close-other-tabs"},
    {Action::ctx_copy, "ctx-copy"},
    {Action::ctx_cut, "ctx-cut"},
    {Action::ctx_paste, "ctx-paste"},
    {Action::ctx_copy_link, "ctx-copy-link"},
};

class GtkNotifications final : public Notifications {
  public:
    explicit GtkNotifications(GtkApplication* app) : app_(app) {}
    // Needs both registration and a D-Bus connection, so before g_application_run registers the
    // application this reads false.
    bool available() const override {
        return g_application_get_is_registered(G_APPLICATION(app_)) &&
               g_application_get_dbus_connection(G_APPLICATION(app_)) != nullptr;
    }
    // Answers at once on the calling thread: granted with no reason when available, otherwise
    // refused with a fixed reason.
    void request_authorization(
        std::function<void(bool, std::optional<std::string>)> done) override {
        // Desktop notifications need no permission request: granted when available.
        done(available(),
             available() ? std::nullopt : std::optional<std::string>("no session bus"));
    }
    void add(const NotificationRequest& request,
             std::function<void(std::optional<std::string>)> done) override {
        // Post owns a copy of the request and the callback so both outlive this call; the
        // main-context callback deletes it once the notification is sent.
        struct Post {
            GtkApplication* app;
            NotificationRequest request;
            std::function<void(std::optional<std::string>)> done;
        };
        // GApplication is used from the main thread only: hop there.
        auto* post = new Post{app_, request, std::move(done)};
        g_main_context_invoke(
            nullptr,
            [](gpointer data) -> gboolean {
                auto* p = static_cast<Post*>(data);
                GNotification* n = g_notification_new(p->request.title.c_str());
                g_notification_set_body(n, p->request.body.c_str());
                g_application_send_notification(G_APPLICATION(p->app),
                                                p->request.identifier.c_str(), n);
                g_object_unref(n);
                // Completion is reported with no error as soon as the notification is handed to
                // the application.
                if (p->done) p->done(std::nullopt);
                delete p;
                return G_SOURCE_REMOVE;
            },
            post);
    }

  private:
    GtkApplication* app_;
};

// Builds a GTK accelerator string: modifier tags in a fixed order, then the GDK key name of the
// key's first character, e.g. Command+Shift with key "[" gives "<Super><Shift>bracketleft"; with
// no GDK name the raw key text is used.
std::string accelerator(const MenuItem& item) {
    std::string accel;
    if (item.modifiers & kCommandKeyMask) accel += "<Super>";
    if (item.modifiers & kControlKeyMask) accel += "<Control>";
    if (item.modifiers & kOptionKeyMask) accel += "<Alt>";
    if (item.modifiers & kShiftKeyMask) accel += "<Shift>";
    gunichar c = g_utf8_get_char(item.key.c_str());
    const char* name = gdk_keyval_name(gdk_unicode_to_keyval(c));
    accel += name ? name : item.key;
    return accel;
}

// This process's arguments, argument zero first.
std::vector<std::string> command_line() {
    std::vector<std::string> args;
    // /proc/self/cmdline holds the arguments separated by NUL bytes, so getline on '\0' splits
    // them; an unreadable file leaves args empty.
    std::ifstream in("/proc/self/cmdline", std::ios::binary);
    std::string arg;
    while (std::getline(in, arg, '\0'))
        args.push_back(arg);
    // An empty list still gets a program name, so run always passes argument zero.
    if (args.empty()) args.push_back("kestrum");
    return args;
}

}  // namespace

// Linear search of kActionNames; a command absent from the table yields "unknown", a name the
// constructor never registers.
const char* action_name(Action action) {
    for (const auto& a : kActionNames)
        if (a.action == action) return a.name;
    return "unknown";
}

// The command rides on the action as object data, offset by one: no data reads as 0.
constexpr const char* kCommandKey = "kestrum-action";

GSimpleAction* new_command_action(Action action) {
    GSimpleAction* out = g_simple_action_new(action_name(action), nullptr);
    // Command value 0 is stored as pointer 1, so it differs from the null an action without this
    // data returns.
    g_object_set_data(G_OBJECT(out), kCommandKey, GINT_TO_POINTER(static_cast<int>(action) + 1));
    return out;
}

Action command_of(GSimpleAction* action) {
    // Undoes the offset: a stored 1 reads back as command 0.
    return static_cast<Action>(GPOINTER_TO_INT(g_object_get_data(G_OBJECT(action), kCommandKey)) -
                               1);
}

GtkApp::GtkApp() {
    // Handling `open` lets file arguments arrive as the open signal, locally or from a second
    // launch.
    app_ = gtk_application_new(kApplicationId, G_APPLICATION_HANDLES_OPEN);
    // Two pasteboards: false for the clipboard, true for the primary selection, returned by
    // pasteboard and primary_selection.
    pasteboard_ = make_pasteboard(false);
    primary_ = make_pasteboard(true);
    notifications_ = std::make_unique<GtkNotifications>(app_);

    // Each table command becomes an action on the application; its activate handler reads the
    // command back from the action's data and passes it to dispatch with this as user data, so the
    // GtkApp must outlive its actions.
    for (const auto& a : kActionNames) {
        GSimpleAction* action = new_command_action(a.action);
        g_signal_connect(action, "activate",
                         G_CALLBACK(+[](GSimpleAction* self, GVariant*, gpointer data) {
                             static_cast<GtkApp*>(data)->dispatch(command_of(self));
                         }),
                         this);
        g_action_map_add_action(G_ACTION_MAP(app_), G_ACTION(action));
        // The action map keeps its own reference after add, so the local one is dropped.
        g_object_unref(action);
    }

    // Folders from other programs over D-Bus: `open-folder` with a path.
    GSimpleAction* open_folder = g_simple_action_new("open-folder", G_VARIANT_TYPE_STRING);
    g_signal_connect(open_folder, "activate",
                     G_CALLBACK(+[](GSimpleAction*, GVariant* parameter, gpointer data) {
                         auto* app = static_cast<GtkApp*>(data);
                         // Ignored while no delegate is set, that is before run and after it
                         // returns, and when no path parameter arrives.
                         if (!app->delegate_ || !parameter) return;
                         std::filesystem::path path = g_variant_get_string(parameter, nullptr);
                         app->delegate_->open_folder_service({path});
                     }),
                     this);
    g_action_map_add_action(G_ACTION_MAP(app_), G_ACTION(open_folder));
    g_object_unref(open_folder);
}

GtkApp::~GtkApp() {
    g_object_unref(app_);
}

void GtkApp::dispatch(Action action) {
    if (action == Action::terminate) {
        terminate();
        return;
    }
    // The first responder: the view of the key window, else of the newest window.
    GtkWindowImpl* target = nullptr;
    for (auto* w : windows_) {
        // With several key windows the last one in windows_ wins; without any, the newest
        // registered window takes the command, and with no windows it is dropped.
        if (w->is_key_window()) target = w;
    }
    if (!target && !windows_.empty()) target = windows_.back();
    if (target) target->perform_action(action);
}

// Only stores the menus: startup turns them into the menubar through install_menus, while
// menu_action_for reads menus_ directly on each key press.
void GtkApp::set_main_menu(std::vector<Menu> menus) {
    menus_ = std::move(menus);
}

// Only one-byte keys take part: letters are lowered and braces folded to brackets, then compared
// with single-character item keys whose modifiers equal the pressed ones exactly. E.g.
// Super+Shift+{ yields '[' with Command|Shift, the same event translate_keyval makes of Ctrl+Page
// Up.
std::optional<Action> GtkApp::menu_action_for(const KeyEvent& key) const {
    constexpr std::uint64_t kMask =
        kShiftKeyMask | kControlKeyMask | kOptionKeyMask | kCommandKeyMask;
    std::string pressed = key.characters_ignoring_modifiers;
    if (pressed.size() != 1) return std::nullopt;
    char c = pressed[0];
    // Because the pressed key is lowered first, an item key in uppercase never matches.
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    // Shift turns the bracket keys into braces on common layouts.
    if (c == '{') c = '[';
    if (c == '}') c = ']';
    for (const auto& menu : menus_) {
        for (const auto& item : menu.items) {
            // Items without an action or with a multi-character key are never matched here.
            if (!item.action || item.key.size() != 1) continue;
            if (item.key[0] == c && item.modifiers == (key.modifier_flags & kMask))
                return item.action;
        }
    }
    return std::nullopt;
}

// Builds the menubar: one submenu per menu, its items grouped into sections split at separators;
// empty sections are dropped and items without an action are left out.
void GtkApp::install_menus() {
    GMenu* bar = g_menu_new();
    for (const auto& menu : menus_) {
        GMenu* sub = g_menu_new();
        GMenu* section = g_menu_new();
        // Appends the current section only if it holds items, then starts a fresh one; the submenu
        // keeps its own reference, so the local one is dropped either way.
        auto flush_section = [&] {
            if (g_menu_model_get_n_items(G_MENU_MODEL(section)) > 0)
                g_menu_append_section(sub, nullptr, G_MENU_MODEL(section));
            g_object_unref(section);
            section = g_menu_new();
        };
        for (const auto& item : menu.items) {
            if (item.separator) {
                flush_section();
                continue;
            }
            if (!item.action) continue;
            // Menu items refer to actions by their detailed name in the app namespace, e.g.
            // "app.new-tab".
            std::string detailed = std::string("app.") + action_name(*item.action);
            g_menu_append(section, item.title.c_str(), detailed.c_str());
            // Labels only: key presses are matched by menu_action_for, first.
            if (!item.key.empty()) {
                std::string accel = accelerator(item);
                const char* list[] = {accel.c_str(), nullptr};
                // Setting accels replaces the previous ones for that action, so when two items
                // share an action the last item's key is the one shown.
                gtk_application_set_accels_for_action(app_, detailed.c_str(), list);
            }
        }
        flush_section();
        // flush_section leaves a fresh empty section behind, released here.
        g_object_unref(section);
        // The application menu has no title of its own: it shows the program's name.
        g_menu_append_submenu(bar, menu.title.empty() ? "Kestrum" : menu.title.c_str(),
                              G_MENU_MODEL(sub));
        g_object_unref(sub);
    }
    gtk_application_set_menubar(app_, G_MENU_MODEL(bar));
    g_object_unref(bar);
}

// Runs did_finish_launching at most once and only with a delegate set; both the activate and the
// open handlers lead here.
void GtkApp::launch() {
    if (launched_ || !delegate_) return;
    launched_ = true;
    delegate_->did_finish_launching();
}

int GtkApp::run(ApplicationDelegate& delegate) {
    delegate_ = &delegate;
    // Handlers are connected before g_application_run, which emits startup once and then activate
    // or open; each gets this as user data.
    g_signal_connect(app_, "startup", G_CALLBACK(+[](GApplication*, gpointer data) {
                         static_cast<GtkApp*>(data)->install_menus();
                         watch_clipboard();
                     }),
                     this);
    g_signal_connect(app_, "activate", G_CALLBACK(+[](GApplication*, gpointer data) {
                         auto* app = static_cast<GtkApp*>(data);
                         // A later activate raises the windows instead of launching again.
                         if (app->launched_) {
                             app->activate();
                         } else {
                             app->launch();
                         }
                     }),
                     this);
    g_signal_connect(
        app_, "open", G_CALLBACK(+[](GApplication*, GFile** files, gint n, gchar*, gpointer data) {
            auto* app = static_cast<GtkApp*>(data);
            std::vector<std::filesystem::path> paths;
            for (gint i = 0; i < n; ++i) {
                // Files with no local path are skipped, so paths may be shorter than n or empty.
                if (char* p = g_file_get_path(files[i])) {
                    paths.emplace_back(p);
                    g_free(p);
                }
            }
            if (paths.empty() && n > 0)
                KLOG_WARN("kestrum_app::app_delegate",
                          "Open-With delivered {} URL(s) but none resolved to a folder", n);
            // Before launch the delegate only queues them.
            if (!paths.empty()) app->delegate_->open_paths(paths);
            // open completes launching too, so a start that brings file arguments does not depend
            // on activate.
            app->launch();
        }),
        this);
    g_signal_connect(app_, "shutdown", G_CALLBACK(+[](GApplication*, gpointer data) {
                         auto* app = static_cast<GtkApp*>(data);
                         if (app->delegate_) app->delegate_->will_terminate();
                     }),
                     this);
    // The desktop hands folders over as file arguments (Open With, the launcher):
    // GApplication turns them into `open`, locally or in the running instance.
    std::vector<std::string> args = command_line();
    // argv points into the strings of args, which live until run returns; the list ends with a
    // null entry as a C argument vector does.
    std::vector<char*> argv;
    for (auto& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    int status = g_application_run(G_APPLICATION(app_), static_cast<int>(args.size()), argv.data());
    // Cleared so handlers that check delegate_ do nothing once run has returned.
    delegate_ = nullptr;
    return status;
}

void GtkApp::terminate() {
    // Windows close first so their views tear down in order; then the loop ends.
    auto windows = windows_;
    for (auto* w : windows)
        w->close();
    g_application_quit(G_APPLICATION(app_));
}

bool GtkApp::is_active() const {
    for (auto* w : windows_)
        if (w->is_key_window()) return true;
    return false;
}

// Raises each registered window in registration order.
void GtkApp::activate() {
    for (auto* w : windows_)
        w->make_key_and_order_front();
}

std::unique_ptr<Window> GtkApp::create_window(Extent content_size) {
    return std::make_unique<GtkWindowImpl>(*this, content_size);
}

void GtkApp::window_added(GtkWindowImpl* window) {
    windows_.push_back(window);
}

void GtkApp::window_removed(GtkWindowImpl* window) {
    std::erase(windows_, window);
}

void GtkApp::active_changed() {
    bool active = is_active();
    // Reports changes only: was_active_ holds the last reported state, so repeated calls with no
    // change are silent, and before a delegate is set nothing is recorded or reported.
    if (active == was_active_ || !delegate_) return;
    was_active_ = active;
    if (active) {
        delegate_->did_become_active();
    } else {
        delegate_->did_resign_active();
    }
}

void GtkApp::occlusion_changed() {
    if (delegate_) delegate_->window_did_change_occlusion_state();
}

void GtkApp::run_alert(const Alert& alert) {
    // The dialog attaches to the newest window, or stands alone when none is registered.
    GtkWindow* parent = windows_.empty() ? nullptr : windows_.back()->gtk_window();
    GtkMessageType type = alert.style == AlertStyle::critical  ? GTK_MESSAGE_ERROR
                          : alert.style == AlertStyle::warning ? GTK_MESSAGE_WARNING
                                                               : GTK_MESSAGE_INFO;
    // The message goes through "%s" so any percent sign in it is shown rather than read as a
    // format.
    GtkWidget* dialog = gtk_message_dialog_new(parent, GTK_DIALOG_MODAL, type, GTK_BUTTONS_OK, "%s",
                                               alert.message.c_str());
    if (!alert.informative.empty())
        gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(dialog), "%s",
                                                 alert.informative.c_str());
    gtk_window_set_title(GTK_WINDOW(dialog), "Kestrum");
    bool answered = false;
    // The handler only sets the local flag; this frame stays alive in the loop below until the
    // response, and the dialog is destroyed before returning.
    g_signal_connect(dialog, "response", G_CALLBACK(+[](GtkDialog*, int, gpointer data) {
                         *static_cast<bool*>(data) = true;
                     }),
                     &answered);
    // The alert keeps the application alive while no other window exists.
    g_application_hold(G_APPLICATION(app_));
    gtk_window_present(GTK_WINDOW(dialog));
    // A nested main loop: other sources keep being dispatched while this call blocks.
    while (!answered)
        g_main_context_iteration(nullptr, TRUE);
    gtk_window_destroy(GTK_WINDOW(dialog));
    g_application_release(G_APPLICATION(app_));
}

std::optional<std::filesystem::path> GtkApp::choose_folder() {
    GtkWindow* parent = windows_.empty() ? nullptr : windows_.back()->gtk_window();
    GtkFileChooserNative* chooser = gtk_file_chooser_native_new(
        "Open Folder", parent, GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER, "Open", "Cancel");
    gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(chooser), TRUE);
    gtk_file_chooser_set_select_multiple(GTK_FILE_CHOOSER(chooser), FALSE);
    struct State {
        bool done = false;
        // Cancel by default, so any response other than accept yields no path.
        int response = GTK_RESPONSE_CANCEL;
    } state;
    g_signal_connect(chooser, "response",
                     G_CALLBACK(+[](GtkNativeDialog*, int response, gpointer data) {
                         auto* s = static_cast<State*>(data);
                         s->response = response;
                         s->done = true;
                     }),
                     &state);
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(chooser));
    while (!state.done)
        g_main_context_iteration(nullptr, TRUE);
    std::optional<std::filesystem::path> out;
    // Only an accepted folder with a local path gives a result.
    if (state.response == GTK_RESPONSE_ACCEPT) {
        if (GFile* file = gtk_file_chooser_get_file(GTK_FILE_CHOOSER(chooser))) {
            if (char* p = g_file_get_path(file)) {
                out = p;
                g_free(p);
            }
            g_object_unref(file);
        }
    }
    // The chooser is released whether or not a path was found.
    g_object_unref(chooser);
    return out;
}

Pasteboard& GtkApp::pasteboard() {
    return *pasteboard_;
}

Pasteboard& GtkApp::primary_selection() {
    return *primary_;
}

Notifications& GtkApp::notifications() {
    return *notifications_;
}

std::optional<Screen> GtkApp::main_screen() const {
    GdkDisplay* display = gdk_display_get_default();
    if (!display) return std::nullopt;
    GdkMonitor* monitor = nullptr;
    // Prefers the monitor showing the newest window; falls back to the first monitor of the
    // display.
    if (!windows_.empty()) {
        if (GdkSurface* surface = windows_.back()->gdk_surface())
            monitor = gdk_display_get_monitor_at_surface(display, surface);
    }
    GListModel* monitors = gdk_display_get_monitors(display);
    bool owned = false;
    if (!monitor && g_list_model_get_n_items(monitors) > 0) {
        // g_list_model_get_item returns a new reference, unlike the monitor found for the surface,
        // hence owned.
        monitor = GDK_MONITOR(g_list_model_get_item(monitors, 0));
        owned = true;
    }
    if (!monitor) return std::nullopt;
    // GDK gives the refresh rate in millihertz: 60000 becomes 60.0 Hz.
    Screen screen{static_cast<double>(gdk_monitor_get_scale_factor(monitor)),
                  gdk_monitor_get_refresh_rate(monitor) / 1000.0};
    if (owned) g_object_unref(monitor);
    return screen;
}

void GtkApp::open_uri(const std::string& uri) {
    // The handler may take its time to start: the window does not wait for it.
    auto* owned = new std::string(uri);
    g_app_info_launch_default_for_uri_async(
        uri.c_str(), nullptr, nullptr,
        +[](GObject*, GAsyncResult* result, gpointer data) {
            std::unique_ptr<std::string> uri(static_cast<std::string*>(data));
            GError* error = nullptr;
            if (!g_app_info_launch_default_for_uri_finish(result, &error)) {
                KLOG_WARN(kTarget, "could not open {}: {}", *uri,
                          error ? error->message : "unknown error");
                g_clear_error(&error);
            }
        },
        owned);
}

// Asks the FileManager1 D-Bus service to show the item, blocking for up to 2000 ms; with no bus
// connection or a failed call, the parent folder is opened with the default handler instead.
void GtkApp::reveal_in_file_manager(const std::filesystem::path& path) {
    GFile* file = g_file_new_for_path(path.c_str());
    char* uri = g_file_get_uri(file);
    g_object_unref(file);
    GError* error = nullptr;
    GDBusConnection* bus = g_application_get_dbus_connection(G_APPLICATION(app_));
    bool shown = false;
    if (bus) {
        const char* uris[] = {uri, nullptr};
        GVariant* reply = g_dbus_connection_call_sync(
            bus, "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
            "org.freedesktop.FileManager1", "ShowItems", g_variant_new("(^ass)", uris, ""), nullptr,
            G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, &error);
        if (reply) {
            shown = true;
            g_variant_unref(reply);
        }
        // Cleared so the fallback below starts with no error set.
        g_clear_error(&error);
    }
    if (!shown) {
        // No file manager service: open the containing folder instead.
        GFile* parent = g_file_new_for_path(path.parent_path().c_str());
        char* parent_uri = g_file_get_uri(parent);
        if (!g_app_info_launch_default_for_uri(parent_uri, nullptr, &error)) {
            KLOG_WARN(kTarget, "could not reveal {}: {}", path.string(),
                      error ? error->message : "unknown error");
            g_clear_error(&error);
        }
        g_free(parent_uri);
        g_object_unref(parent);
    }
    g_free(uri);
}

void GtkApp::beep() {
    if (GdkDisplay* display = gdk_display_get_default()) gdk_display_beep(display);
}

std::unique_ptr<Application> make_application() {
    return std::make_unique<GtkApp>();
}

}  // namespace kestrum::platform::gtk
