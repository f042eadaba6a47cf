// Bell notifications from a real child ringing the bell through the session's
// reader, with the user present or away, on the fake notification centre.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>

#include "app/notify.hpp"
#include "view_fixture.hpp"

namespace kestrum_app {
namespace {

using namespace std::chrono_literals;

// The number after "io.kestrum.Kestrum.bell.", or -1.
long long sequence(const std::string& identifier) {
    const std::string head = "io.kestrum.Kestrum.bell.";
    if (!identifier.starts_with(head)) return -1;
    const std::string digits = identifier.substr(head.size());
    if (digits.empty() || digits.find_first_not_of("0123456789") != std::string::npos) return -1;
    return std::stoll(digits);
}

class BellTest : public ViewTest {
  protected:
    void SetUp() override {
        ViewTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        // Rings once per line it reads; prints nothing else.
        write_shell("stty -echo\n: >\"" + (dir_ / "ready").string() +
                    "\"\nwhile read -r _; do printf '\\a'; done\n");
    }

    void launch() {
        ViewTest::launch();
        if (HasFatalFailure()) return;
        ASSERT_TRUE(eventually([&] { return std::filesystem::exists(dir_ / "ready"); }));
    }

    // Rings the bell and waits until the reader has handled it: the reader marks the
    // session dirty only after the bell callback returned.
    void ring() {
        active().dirty->store(false);
        active().write("\n");
        ASSERT_TRUE(eventually([&] { return active().dirty->load(); })) << "no bell arrived";
    }

    void away() {
        app_.active = false;
        delegate_->did_resign_active();
        ASSERT_FALSE(view_->user_present());
    }
};

TEST_F(BellTest, OnlyABellWhileTheUserIsAwayPostsANotification) {
    launch();
    EXPECT_EQ(app_.notes.authorization_requests, 1);
    view_->tab_manager().rename(0, "build");
    ring();
    EXPECT_TRUE(app_.notes.posted.empty()) << "posted while the user was looking";

    // Right after an unnoticed bell the next one still notifies: only a delivery
    // starts the quiet interval.
    const auto first_away = std::chrono::steady_clock::now();
    away();
    ring();
    ASSERT_EQ(app_.notes.posted.size(), 1u);
    const auto& note = app_.notes.posted[0];
    EXPECT_EQ(note.title, "build");
    EXPECT_EQ(note.body, "Bell rang while Kestrum was in the background.");
    EXPECT_GE(sequence(note.identifier), 0) << note.identifier;

    ring();
    if (std::chrono::steady_clock::now() - first_away < 1500ms) {
        EXPECT_EQ(app_.notes.posted.size(), 1u) << "a bell within the interval notified";
    }
}

TEST(BellCallback, RequestIdentifiersCountUp) {
    EXPECT_EQ(bell_request_identifier(0), "io.kestrum.Kestrum.bell.0");
    EXPECT_EQ(bell_request_identifier(41), "io.kestrum.Kestrum.bell.41");
    // Every posted request takes the next number, whichever tab rang.
    auto present = std::make_shared<std::atomic<bool>>(false);
    kestrum::platform::fake::FakeNotifications centre;
    auto route = std::make_shared<BellRoute>(centre);
    auto bell = make_bell_callback(route, present);
    EXPECT_TRUE((*bell)("one"));
    EXPECT_TRUE((*bell)("two"));
    ASSERT_EQ(centre.posted.size(), 2u);
    EXPECT_EQ(sequence(centre.posted[1].identifier), sequence(centre.posted[0].identifier) + 1);
    EXPECT_EQ(centre.posted[1].title, "two");
    present->store(true);
    EXPECT_FALSE((*bell)("three"));
    EXPECT_EQ(centre.posted.size(), 2u);
    // Once the view has closed the route, a reader that outlived it reaches nothing.
    present->store(false);
    route->close();
    EXPECT_FALSE((*bell)("four"));
    EXPECT_EQ(centre.posted.size(), 2u);
}

TEST_F(BellTest, RefusedPermissionIsLogged) {
    app_.notes.grant = false;
    kestrum::testing::LogCapture log;
    launch();
    EXPECT_TRUE(logged(log.text(), "INFO", "kestrum_app::notify",
                       "notification permission not granted; background bell notifications "
                       "disabled"))
        << log.text();
}

// Whether notifications are available is settled once per process, so this runs
// in a fresh one.
TEST_F(BellTest, WithoutNotificationsNothingIsAskedOrPosted) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            app_.notes.is_available = false;
            launch();
            away();
            ring();
            ring();
            const bool quiet = app_.notes.authorization_requests == 0 &&
                               app_.notes.posted.empty() && !HasFailure();
            TearDown();
            std::_Exit(quiet ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace kestrum_app
