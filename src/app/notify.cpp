/*
 * Turns bells rung on session reader threads into desktop notifications when the user is away.
 * Each callback goes through a shared BellRoute, whose mutex guards its notification center and
 * makes close() wait for a post already under way. The platform is asked whether notifications are
 * available only once per process.
 */
#include "app/notify.hpp"

#include <fmt/format.h>

#include <mutex>

#include "core/log.hpp"

namespace kestrum_app {

namespace {
// Shared by every callback, fetch_add gives each bell its own number, so each request identifier
// is distinct.
std::atomic<std::uint64_t> g_counter{0};
}  // namespace

bool notifications_available(kestrum::platform::Notifications& notifications) {
    static std::once_flag once;
    static bool available = false;
    // Later calls, even with another notifications object, reuse this first answer.
    std::call_once(once, [&] { available = notifications.available(); });
    return available;
}

std::string bell_request_identifier(std::uint64_t n) {
    return fmt::format("{}.bell.{}", kBundleIdentifier, n);
}

void BellRoute::close() {
    std::lock_guard lock(mutex_);
    center_ = nullptr;
}

kestrum_tabs::BellCallback make_bell_callback(std::shared_ptr<BellRoute> route,
                                              std::shared_ptr<std::atomic<bool>> user_present) {
    return std::make_shared<std::function<bool(const std::string&)>>(
        [route, user_present](const std::string& title) {
            if (user_present->load()) return false;
            std::lock_guard lock(route->mutex_);
            auto* center = route->center_;
            if (!center) return false;
            // Unavailable notifications still count as the user being away, so the caller sees
            // true even though nothing is posted.
            if (!notifications_available(*center)) return true;
            std::uint64_t n = g_counter.fetch_add(1);
            center->add({bell_request_identifier(n), title, std::string(kBellBody)}, nullptr);
            return true;
        });
}

void request_notification_permission(kestrum::platform::Notifications& notifications) {
    if (!notifications_available(notifications)) return;
    notifications.request_authorization([](bool granted, std::optional<std::string>) {
        if (!granted)
            KLOG_INFO("kestrum_app::notify",
                      "notification permission not granted; background bell notifications "
                      "disabled");
    });
}

}  // namespace kestrum_app
