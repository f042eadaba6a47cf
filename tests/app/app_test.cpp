/*
 * Tests the app layer against the fake platform application: the main menu's items in order, the
 * alert style, fatal startup failures, main-thread detection and the pty settings taken from the
 * configuration. Fatal failures run in death tests, so their exit with status 1 ends only the
 * child process. AlertEcho turns each alert into a line on standard error, so a single regex can
 * check the logged error and then the alert that follows it. The pty test checks the defaults of
 * an untouched configuration and that an empty shell string is passed through.
 */
#include "app/app.hpp"

#include <gtest/gtest.h>

#include <thread>

#include "app/app_delegate.hpp"
#include "app/menu.hpp"
#include "app/terminal_view.hpp"
#include "platform/fake/fake.hpp"
#include "support/log_capture.hpp"

namespace kestrum_app {
namespace {

using kestrum::platform::Action;

// The rows list every item of every menu in order, and the single counter i runs across menus; for
// separator rows only the separator flag is checked.
TEST(MainMenu, ItemsKeysAndOrder) {
    struct Row {
        const char* menu;
        const char* title;  // null for a separator
        Action action;
        const char* key;
        std::uint64_t modifiers;
    };
    const Row rows[] = {
        {"", "Quit Kestrum", Action::terminate, "q", 0x100000},
        {"Edit", "Select All", Action::select_all_text, "a", 0x100000},
        {"Edit", nullptr, {}, "", 0},
        {"Edit", "Find\u2026", Action::find_in_terminal, "f", 0x100000},
        {"Edit", "Find Next", Action::find_next, "g", 0x100000},
        {"Edit", "Find Previous", Action::find_previous, "g", 0x120000},
        {"Shell", "New Tab", Action::new_tab, "t", 0x100000},
        {"Shell", "Close Tab", Action::close_tab, "w", 0x100000},
        {"Shell", nullptr, {}, "", 0},
        {"Shell", "Open Folder\u2026", Action::open_folder_for_tab, "o", 0x100000},
        {"Shell", nullptr, {}, "", 0},
        {"Shell", "Select Next Tab", Action::select_next_tab, "]", 0x120000},
        {"Shell", "Select Previous Tab", Action::select_previous_tab, "[", 0x120000},
    };
    auto menus = build_main_menu();
    ASSERT_EQ(menus.size(), 3u);
    size_t i = 0;
    for (const auto& menu : menus) {
        for (const auto& item : menu.items) {
            // Stops the test before reading past the table when the menus hold more items than
            // expected.
            ASSERT_LT(i, std::size(rows));
            const Row& row = rows[i++];
            EXPECT_EQ(menu.title, row.menu);
            if (!row.title) {
                EXPECT_TRUE(item.separator);
                continue;
            }
            EXPECT_EQ(item.title, row.title);
            EXPECT_EQ(item.action, row.action);
            EXPECT_EQ(item.key, row.key);
            EXPECT_EQ(item.modifiers, row.modifiers);
        }
    }
    // Catches menus that hold fewer items than the table.
    EXPECT_EQ(i, std::size(rows));
}

TEST(Alerts, StyleFollowsTheCriticalFlag) {
    kestrum::platform::fake::FakeApplication app;
    // The critical flag alone picks the style: true gives critical and false gives warning, even
    // with an empty informative text.
    show_error_alert(app, "m", "i", true);
    show_error_alert(app, "m2", "", false);
    ASSERT_EQ(app.alerts.size(), 2u);
    EXPECT_EQ(app.alerts[0].style, kestrum::platform::AlertStyle::critical);
    EXPECT_EQ(app.alerts[0].informative, "i");
    EXPECT_EQ(app.alerts[1].style, kestrum::platform::AlertStyle::warning);
}

// Shows alerts on standard error so the death test can see them.
class AlertEcho final : public kestrum::platform::fake::FakeApplication {
  public:
    // Prints the style as its integer value, so the death-test regex can match it.
    void run_alert(const kestrum::platform::Alert& alert) override {
        std::fprintf(stderr, "ALERT(%d) %s | %s\n", static_cast<int>(alert.style),
                     alert.message.c_str(), alert.informative.c_str());
    }
};

TEST(FatalStartupFailureDeathTest, LogsAlertsAndExitsWithOne) {
    // The causes are joined to the message with ": " in both the log line and the alert's
    // informative text; ".*" allows other standard-error output between the two, and '$', '(' and
    // ')' are escaped for the regex.
    EXPECT_EXIT(
        {
            kestrum::testing::ensure_logging();
            AlertEcho app;
            kestrum::core::Error error =
                kestrum::core::Error("failed to spawn shell $SHELL: No such file or directory")
                    .with_cause("os error 2")
                    .with_cause("second");
            fatal_startup_failure(app, error);
        },
        ::testing::ExitedWithCode(1),
        "ERROR kestrum_app::app_delegate: failed to start terminal session: failed to spawn shell "
        "\\$SHELL: No such file or directory: os error 2: second\n"
        ".*ALERT\\(2\\) Kestrum could not start a terminal session \\| failed to spawn shell "
        "\\$SHELL: No such file or directory: os error 2: second");
}

// Without a device to draw with the launch ends with the reason logged and alerted,
// never with the view built on nothing.
TEST(FatalStartupFailureDeathTest, ALaunchWithoutADeviceSaysSo) {
    // The device factory fails, so app.run has to exit with status 1 before any view is built. The
    // log carries the factory's reason, while the alert shows its own fixed informative sentence.
    EXPECT_EXIT(
        {
            kestrum::testing::ensure_logging();
            AlertEcho app;
            AppDelegate delegate(
                app, []() -> kestrum::core::Result<std::shared_ptr<kestrum::platform::Device>> {
                    return kestrum::core::fail("no EGL display");
                });
            app.run(delegate);
        },
        ::testing::ExitedWithCode(1),
        "ERROR kestrum_app::app_delegate: no GPU device: no EGL display\n"
        ".*ALERT\\(2\\) Kestrum could not start a terminal session \\| no Metal-capable GPU "
        "found on this system");
}

TEST(MainThread, OnlyTheInitialThread) {
    // The test body runs on the initial thread.
    EXPECT_TRUE(on_main_thread());
    bool other = true;
    // join() completes before `other` is read, so the lambda's write is visible here.
    std::thread([&] { other = on_main_thread(); }).join();
    EXPECT_FALSE(other);
}

}  // namespace
}  // namespace kestrum_app

namespace kestrum_app {
namespace {

// An untouched configuration gives no shell, arguments, environment or working directory, the term
// name shown here, and a window size of 24 rows by 80 columns with zero pixel sizes.
TEST(PtyConfig, FromTheConfiguration) {
    kestrum_config::Config config;
    auto login = pty_config(config);
    EXPECT_FALSE(login.shell.has_value());
    EXPECT_TRUE(login.args.empty());
    EXPECT_TRUE(login.env.empty());
    EXPECT_EQ(login.term, "xterm-256color");
    EXPECT_FALSE(login.cwd.has_value());
    EXPECT_EQ(login.size, (kestrum_pty::WindowSize{24, 80, 0, 0}));
    config.shell = "";
    // An empty shell is kept as a present empty value rather than treated as absent.
    EXPECT_EQ(pty_config(config).shell, "");  // passed on as is
}

}  // namespace
}  // namespace kestrum_app
