// Stands in for the desktop's file manager on a private session bus: it owns
// org.freedesktop.FileManager1 and appends the URIs of every ShowItems call to
// DIR/shown, one a line. Once the name is owned it writes DIR/ready with its
// process id and the bus address, so a test knows where to start the program.
#include <gio/gio.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

namespace {

constexpr const char* kInterface =
    "<node><interface name='org.freedesktop.FileManager1'>"
    "<method name='ShowItems'><arg type='as' direction='in'/><arg type='s' direction='in'/>"
    "</method>"
    "<method name='ShowFolders'><arg type='as' direction='in'/><arg type='s' direction='in'/>"
    "</method>"
    "</interface></node>";

std::string g_dir;

void call(GDBusConnection*, const char*, const char*, const char*, const char* method,
          GVariant* parameters, GDBusMethodInvocation* invocation, gpointer) {
    if (std::string(method) == "ShowItems") {
        GVariantIter* uris = nullptr;
        const char* startup = nullptr;
        g_variant_get(parameters, "(as&s)", &uris, &startup);
        std::ofstream out(g_dir + "/shown", std::ios::app);
        const char* uri = nullptr;
        while (g_variant_iter_next(uris, "&s", &uri))
            out << uri << "\n";
        g_variant_iter_free(uris);
    }
    g_dbus_method_invocation_return_value(invocation, nullptr);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: file_manager DIR\n");
        return 2;
    }
    g_dir = argv[1];
    GDBusNodeInfo* info = g_dbus_node_info_new_for_xml(kInterface, nullptr);
    static const GDBusInterfaceVTable vtable = {call, nullptr, nullptr, {}};
    g_bus_own_name(
        G_BUS_TYPE_SESSION, "org.freedesktop.FileManager1", G_BUS_NAME_OWNER_FLAGS_NONE,
        [](GDBusConnection* bus, const char*, gpointer data) {
            auto* node = static_cast<GDBusNodeInfo*>(data);
            g_dbus_connection_register_object(bus, "/org/freedesktop/FileManager1",
                                              node->interfaces[0], &vtable, nullptr, nullptr,
                                              nullptr);
        },
        [](GDBusConnection*, const char*, gpointer) {
            const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
            std::ofstream(g_dir + "/ready.tmp")
                << "pid=" << ::getpid() << "\naddress=" << (address ? address : "") << "\n";
            std::rename((g_dir + "/ready.tmp").c_str(), (g_dir + "/ready").c_str());
        },
        [](GDBusConnection*, const char*, gpointer) { std::exit(1); }, info, nullptr);
    GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
    g_main_loop_run(loop);
    return 0;
}
