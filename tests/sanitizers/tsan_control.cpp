// A data race of our own, on purpose. One side runs on a plain thread, the other
// in a callback dispatched by the GLib main loop, where every event handler of the
// program runs. ThreadSanitizer must report it with the project's suppressions in
// force: if it does not, the suppressions hide races in Kestrum's own code.
#include <atomic>
#include <cstdio>
#include <thread>

#include <glib.h>

namespace {

int unguarded = 0;
// Relaxed: it orders nothing, so the two writes below stay unordered for the
// race detector, yet the second always follows the first in time.
std::atomic<bool> written{false};

gboolean write_from_main_loop(gpointer loop) {
    while (!written.load(std::memory_order_relaxed))
        std::this_thread::yield();
    unguarded = 2;
    g_main_loop_quit(static_cast<GMainLoop*>(loop));
    return G_SOURCE_REMOVE;
}

}  // namespace

int main() {
    GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
    std::thread writer([] {
        unguarded = 1;
        written.store(true, std::memory_order_relaxed);
    });
    g_idle_add(write_from_main_loop, loop);
    g_main_loop_run(loop);
    writer.join();
    g_main_loop_unref(loop);
    std::printf("final value %d\n", unguarded);
    return 0;
}
