/*
 * Starts the application's single window with a terminal view, turns paths the desktop hands over
 * into folder tabs, and mirrors window visibility and application activity into the view. Folders
 * that arrive before launch finishes are queued in pending_dirs_; did_finish_launching consumes
 * the queue, so the first usable folder becomes the starting session and the rest open as tabs
 * once the window is shown. Once the view exists, open_dirs opens folders directly instead of
 * queueing. Teardown drops the view before the window, and will_terminate drops the view early so
 * sessions end before the process exits.
 */
#include "app/app_delegate.hpp"

#include <algorithm>

#include "app/app.hpp"
#include "app/notify.hpp"
#include "app/paste.hpp"
#include "core/log.hpp"

namespace kestrum_app {

namespace {

constexpr std::string_view kTarget = "kestrum_app::app_delegate";
constexpr kestrum::platform::Extent kWindowSize{900, 600};

bool readable_directory(const std::filesystem::path& p) {
    // The error_code overload reports a missing or unreadable path as false instead of throwing.
    std::error_code ec;
    return std::filesystem::is_directory(p, ec);
}

}  // namespace

// A path that is not a directory falls back to its parent, so /home/u/notes.txt yields /home/u; a
// bare relative name has no parent and is dropped, and a root whose parent is itself is never
// added twice.
std::vector<std::filesystem::path> folders_for(const std::vector<std::filesystem::path>& paths) {
    std::vector<std::filesystem::path> out;
    for (const auto& p : paths) {
        if (readable_directory(p)) {
            out.push_back(p);
        } else if (p.has_parent_path() && p.parent_path() != p) {
            out.push_back(p.parent_path());
        }
    }
    return out;
}

AppDelegate::AppDelegate(
    kestrum::platform::Application& app,
    std::function<kestrum::core::Result<std::shared_ptr<kestrum::platform::Device>>()> make_device)
    : app_(app), make_device_(std::move(make_device)) {}

AppDelegate::~AppDelegate() {
    // The view's display link belongs to the window: drop the view first.
    view_.reset();
    window_.reset();
}

void AppDelegate::did_finish_launching() {
    window_ = app_.create_window(kWindowSize);
    window_->set_title("Kestrum");

    // Exchanging empties the queue; each folder is checked again because it may have vanished
    // between hand-over and launch.
    std::vector<std::filesystem::path> dirs = std::exchange(pending_dirs_, {});
    std::vector<std::filesystem::path> usable;
    for (const auto& d : dirs) {
        if (readable_directory(d)) {
            usable.push_back(d);
        } else {
            KLOG_WARN(kTarget,
                      "ignoring Open-With folder that is no longer a readable directory: {}",
                      d.string());
        }
    }
    std::optional<std::filesystem::path> first;
    if (!usable.empty()) {
        first = usable.front();
        usable.erase(usable.begin());
    }

    auto device = make_device_();
    // A missing device is logged but not fatal: the view is still created, with a null device.
    std::shared_ptr<kestrum::platform::Device> gpu = device ? *device : nullptr;
    if (!device) KLOG_ERROR(kTarget, "no GPU device: {}", device.error().chained());
    auto view = TerminalView::create(app_, gpu, kWindowSize, first);
    // Without a requested folder there is nothing to fall back to; with one, a failed start is
    // retried once in the default directory.
    if (!view && !first) fatal_startup_failure(app_, view.error());
    if (!view) {
        KLOG_ERROR(kTarget,
                   "failed to start terminal session in the requested folder {} ({}); retrying in "
                   "the default directory",
                   first->string(), view.error().chained());
        view = TerminalView::create(app_, gpu, kWindowSize, std::nullopt);
        if (!view) fatal_startup_failure(app_, view.error());
    }
    view_ = std::move(*view);

    // The clamped opacity is only compared against 1: a configured 0.05 becomes 0.2 and still
    // makes the window translucent, while 1.5 becomes 1.0 and leaves it opaque.
    float opacity = std::clamp(view_->config().window.opacity, 0.2f, 1.0f);
    if (opacity < 1.0f) window_->set_translucent(view_->config().window.blur);
    window_->set_content_view(view_.get(), &view_->layer());
    view_->attach(window_.get());
    window_->center();
    window_->make_key_and_order_front();

    // The display link is installed before visibility is synced, so the first pause decision
    // reaches a view that can draw; presence is synced after activate because it depends on
    // is_active.
    view_->install_display_link(window_->create_display_link());
    sync_render_pause();
    app_.activate();
    sync_user_present();
    for (const auto& d : usable)
        view_->open_dir(d);
    request_notification_permission(app_.notifications());
}

void AppDelegate::open_paths(const std::vector<std::filesystem::path>& paths) {
    auto dirs = folders_for(paths);
    if (!dirs.empty()) {
        open_dirs(dirs);
    } else if (!paths.empty()) {
        KLOG_WARN(kTarget, "Open-With delivered {} URL(s) but none resolved to a folder",
                  paths.size());
    }
}

void AppDelegate::open_folder_service(const std::vector<std::filesystem::path>& paths) {
    open_dirs(folders_for(paths));
}

void AppDelegate::open_dirs(const std::vector<std::filesystem::path>& dirs) {
    if (dirs.empty()) return;
    if (!view_) {
        // Folders are appended as given, duplicates included, and opened by did_finish_launching.
        pending_dirs_.insert(pending_dirs_.end(), dirs.begin(), dirs.end());
        return;
    }
    for (const auto& d : dirs)
        view_->open_dir(d);
    // Each folder becomes a tab, then the application and window are brought forward so the new
    // tabs are seen.
    if (window_) {
        app_.activate();
        window_->make_key_and_order_front();
    }
}

void AppDelegate::sync_render_pause() {
    // With no window the view is treated as hidden and stops drawing.
    bool visible = window_ && window_->occlusion_visible();
    if (view_) view_->set_visible(visible);
}

void AppDelegate::sync_user_present() {
    bool present = app_.is_active() && window_ && window_->occlusion_visible();
    if (view_) view_->set_user_present(present);
}

void AppDelegate::will_terminate() {
    remove_paste_dir();
    // Sessions tear down (hang-up to their children) before the process goes.
    view_.reset();
}

// The tick notices the key window; a stopped clock needs the nudge.
void AppDelegate::did_become_active() {
    sync_user_present();
    if (view_) view_->mark_active_dirty();
}
// Losing activity recomputes presence exactly as gaining it does, since presence reads is_active.
void AppDelegate::did_resign_active() {
    sync_user_present();
    if (view_) view_->mark_active_dirty();
}

void AppDelegate::window_did_change_occlusion_state() {
    // Occlusion feeds both drawing and presence, so both are recomputed.
    sync_render_pause();
    sync_user_present();
}

}  // namespace kestrum_app
