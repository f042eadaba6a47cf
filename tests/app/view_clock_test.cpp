// The display link stops when a tick has nothing to draw and nothing animating, and
// whatever marks something dirty wakes it: output read on a session's thread, input
// on the main thread, a focus change. The blink follows the desktop's setting and
// stops after its timeout without input.
#include <gtest/gtest.h>

#include <chrono>

#include "view_fixture.hpp"

namespace kestrum_app {
namespace {

namespace platform = kestrum::platform;
using namespace std::chrono_literals;
using kestrum::core::Clock;

class ClockTest : public ViewTest {
  protected:
    // A 60 Hz screen: the governor has no idle rate to step down to.
    void launch() {
        app_.screen = platform::Screen{2.0, 60.0};
        ViewTest::launch();
    }

    platform::fake::FakeDisplayLink& link() { return *window_->link; }

    // A steady cursor: the desktop says so.
    void steady_cursor() {
        window_->blink.enabled = false;
        view_->cursor_blink_changed();
    }

    // Restarts the blink now, as the window becoming key again does; when it started.
    Instant restart_blink() {
        window_->key = false;
        tick();
        window_->key = true;
        tick();
        return view_->pacer().blink_started();
    }

    // Ticks until a tick stops the link (animations started by the first frame, such
    // as the cursor's glide to its place, run out in well under a second).
    bool settle() {
        return eventually([&] {
            link().wake();
            tick();
            return link().is_stopped();
        });
    }
};

TEST_F(ClockTest, NothingToDrawStopsTheLinkAndOutputFromTheReaderWakesIt) {
    launch();
    steady_cursor();  // nothing animates
    ASSERT_TRUE(settle()) << "the link kept ticking with nothing to draw";
    EXPECT_FALSE(link().wake_after) << "a timed wake with nothing due";

    // The child's terminal echoes what is typed: the echo arrives on the reader thread.
    const int wakes = link().state->wakes.load();
    active().write("echo\n");
    ASSERT_TRUE(eventually([&] { return link().state->wakes.load() > wakes; }))
        << "output did not wake the link";
    EXPECT_FALSE(link().is_stopped());
    // The woken tick draws the output, and the one after stops again.
    ASSERT_TRUE(eventually([&] { return active().dirty->load(); }));
    tick();
    EXPECT_FALSE(active().dirty->load());
    EXPECT_TRUE(settle());
}

TEST_F(ClockTest, WhateverMarksDirtyOnTheMainThreadWakesTheLink) {
    launch();
    steady_cursor();
    struct Case {
        const char* what;
        std::function<void()> act;
    };
    const Case cases[] = {
        {"a new tab", [&] { view_->new_tab(); }},
        {"a hover", [&] { view_->mouse_moved(on_new_tab_button()); }},
        {"the window losing focus", [&] { delegate_->did_resign_active(); }},
        {"the window gaining focus", [&] { delegate_->did_become_active(); }},
        {"the desktop's blink setting", [&] { view_->cursor_blink_changed(); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(settle());
        c.act();
        EXPECT_FALSE(link().is_stopped());
    }
}

// A key costs no frame of its own while nothing shows it: a frame spent on nothing
// would make the window system hold the frame with the key's echo for a refresh.
// The echo wakes the link as any output does.
TEST_F(ClockTest, AKeyWakesTheLinkOnlyWhenItShowsSomething) {
    launch();
    steady_cursor();
    ASSERT_TRUE(settle());
    view_->key_down({"", "", {}, 0, false});  // a key that sends nothing
    EXPECT_TRUE(link().is_stopped()) << "a key woke the link with nothing to show";

    // A blinking cursor in its hidden phase is shown within a few milliseconds, with
    // the echo when that comes first.
    window_->blink.enabled = true;
    view_->cursor_blink_changed();
    ASSERT_TRUE(settle());
    const Instant epoch = restart_blink();
    link().wake();
    view_->tick(epoch + 600ms);
    ASSERT_EQ(view_->pacer().blink_alpha(), 0.0f);
    ASSERT_TRUE(link().is_stopped());
    view_->key_down({"", "", {}, 0, false});
    ASSERT_TRUE(link().wake_after) << "the hidden cursor was not shown";
    EXPECT_LE(*link().wake_after, 4ms);
}

TEST_F(ClockTest, ABlinkingCursorTicksThroughItsFadesAndSleepsThroughTheRest) {
    launch();
    ASSERT_TRUE(settle());  // draws the first frame: the cursor blinks
    const Instant epoch = restart_blink();
    ASSERT_TRUE(view_->pacer().cursor_blinks());
    struct Case {
        std::chrono::milliseconds since_input;
        bool ticking;
        std::chrono::milliseconds wake_after;  // when stopped
    };
    const Case cases[] = {
        {100ms, false, 260ms},   // shown: the fade-out starts at 0.36 s
        {430ms, true, 0ms},      // fading out
        {600ms, false, 260ms},   // hidden until 0.86 s
        {930ms, true, 0ms},      // fading in
        {9600ms, false, 260ms},  // hidden; the fade-in comes before the timeout
        {9700ms, false, 160ms},  // hidden, the last fade-in of the blink
        {10100ms, false, 0ms},   // past the timeout: shown for good, no timed wake
        {12000ms, false, 0ms},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.since_input.count());
        link().wake();
        view_->tick(epoch + c.since_input);
        EXPECT_EQ(link().is_stopped(), !c.ticking);
        if (c.ticking || !link().is_stopped()) continue;
        if (c.wake_after == 0ms) {
            EXPECT_FALSE(link().wake_after);
            EXPECT_EQ(view_->pacer().blink_alpha(), 1.0f);
        } else {
            ASSERT_TRUE(link().wake_after);
            // Within a rounding of the phase to whole milliseconds.
            EXPECT_LE(*link().wake_after, c.wake_after + 1ms);
            EXPECT_GE(*link().wake_after, c.wake_after - 1ms);
        }
    }
}

TEST_F(ClockTest, BlinkStopsAfterTheDesktopsTimeoutUntilTheNextInput) {
    launch();
    ASSERT_TRUE(settle());
    const Instant epoch = restart_blink();
    struct Case {
        const char* what;
        platform::CursorBlink desktop;
        std::chrono::milliseconds since_input;
        float opacity;
    };
    const Case cases[] = {
        {"blinking, half-way faded", {true, 10s}, 430ms, 0.5f},
        {"hidden phase, within the default timeout", {true, 10s}, 9700ms, 0.0f},
        {"the same phase past the default timeout", {true, 10s}, 10700ms, 1.0f},
        {"a shorter desktop timeout", {true, 3s}, 3700ms, 1.0f},
        {"blinking turned off by the desktop", {false, 10s}, 700ms, 1.0f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        window_->blink = c.desktop;
        view_->cursor_blink_changed();
        view_->tick(epoch + c.since_input);
        EXPECT_NEAR(view_->pacer().blink_alpha(), c.opacity, 0.01);
    }

    // Input starts the blink again: a click in the terminal, a key.
    window_->blink = {true, 10s};
    view_->cursor_blink_changed();
    for (auto input : {std::function<void()>([&] { view_->mouse_down(at_cell(3, 3)); }),
                       std::function<void()>([&] {
                           view_->key_down({"a", "a", {}, 0, false});
                       })}) {
        view_->tick(view_->pacer().blink_started() + 11s);
        ASSERT_EQ(view_->pacer().blink_alpha(), 1.0f);
        const auto before = Clock::now();
        input();
        EXPECT_GE(view_->pacer().blink_started(), before) << "input did not restart the blink";
        view_->mouse_up(at_cell(3, 3));
    }
}

TEST_F(ClockTest, AnEndedFloodWakesTheGovernorToRestoreTheRate) {
    app_.screen = platform::Screen{2.0, 120.0};
    ViewTest::launch();
    const Instant t0 = Clock::now() + 250ms;
    view_->tick(t0);  // a sample: the next one counts from here
    active().bytes_read->fetch_add(3'000'000);
    view_->tick(t0 + 250ms);
    ASSERT_EQ(view_->pacer().current_fps(), 30);
    // The flood is over: the next sample, 200 ms after the last, goes back to the
    // full rate, and a stopped link wakes for it.
    link().wake();
    view_->tick(t0 + 300ms);
    if (link().is_stopped()) {
        ASSERT_TRUE(link().wake_after);
        EXPECT_LE(*link().wake_after, 150ms);
    }
    view_->tick(t0 + 450ms);
    EXPECT_EQ(view_->pacer().current_fps(), 120);
}

}  // namespace
}  // namespace kestrum_app
