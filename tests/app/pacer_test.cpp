// The view's clock on its own, driven with explicit times: the blink and when it
// next needs a tick, the cursor's glide, the scrollbar's fade, the governor's
// samples, the latency probe, and stopping and waking the display link.
#include "app/pacer.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>

#include "platform/fake/fake.hpp"
#include "support/log_capture.hpp"

namespace kestrum_app {
namespace {

using namespace std::chrono_literals;
using kestrum::platform::FrameRateRange;
using kestrum::platform::fake::FakeDisplayLink;

const Instant t0 = Clock::now();

// A pacer on a fake link, with a visible blinking cursor drawn once at `t0`.
struct Paced {
    explicit Paced(float max_fps = 120) : pacer(t0, max_fps, true) {
        auto owned = std::make_unique<FakeDisplayLink>();
        link = owned.get();
        pacer.install(std::move(owned));
        draw(0, 0, t0);
    }
    kestrum_term::Cursor draw(std::uint16_t col, std::uint16_t row, Instant at) {
        kestrum_term::Cursor c;
        c.visible = true;
        c.blinking = true;
        c.col = col;
        c.row = row;
        pacer.place_cursor(c, at);
        return c;
    }
    Pacer pacer;
    FakeDisplayLink* link = nullptr;
};

TEST(BlinkCurve, Values) {
    struct Case {
        double seconds;
        float opacity;
    };
    const Case
        cases[] =
            {
                {0.0, 1.0f}, {0.2, 1.0f},  {0.3599, 1.0f}, {0.43, 0.5f},
                {0.5, 0.0f}, {0.7, 0.0f},  {0.93, 0.5f},   {0.9999, 1.0f},
                {1.2, 1.0f}, {2.43, 0.5f}, {-3.0, 1.0f},  // a clock reading before the epoch is
                                                          // phase 0
            };
    for (const auto& c : cases)
        EXPECT_NEAR(blink_curve(c.seconds), c.opacity, 1e-3) << c.seconds << " s";
}

// The blink's opacity and when the link must tick again: through the fades every
// refresh, across the flat halves by a timed wake, never once the desktop's timeout
// passed.
TEST(Pacer, BlinkFollowsTheCurveUntilTheTimeout) {
    struct Case {
        std::chrono::milliseconds since_input;
        float opacity;
        Due next;
    };
    const Case cases[] = {
        {100ms, 1.0f, 260ms},           // shown: the fade-out starts at 0.36 s
        {430ms, 0.5f, 0ms},             // fading out
        {600ms, 0.0f, 260ms},           // hidden until 0.86 s
        {930ms, 0.5f, 0ms},             // fading in
        {9700ms, 0.0f, 160ms},          // hidden, the last fade-in of the blink
        {9930ms, 0.5f, 0ms},            // the last fade-in
        {10100ms, 1.0f, std::nullopt},  // past the timeout: shown for good
    };
    Paced p(60);
    p.pacer.tick_glide(t0 + 1s);  // the first frame's jump is settled
    for (const auto& c : cases) {
        SCOPED_TRACE(c.since_input.count());
        const Instant at = t0 + c.since_input;
        p.pacer.tick_blink(at);
        EXPECT_NEAR(p.pacer.blink_alpha(), c.opacity, 0.01);
        const Due next = p.pacer.next_work(at);
        ASSERT_EQ(next.has_value(), c.next.has_value());
        using Ms = std::chrono::duration<double, std::milli>;
        if (next) {
            EXPECT_NEAR(Ms(*next).count(), Ms(*c.next).count(), 0.01);
        }
    }
}

TEST(Pacer, BlinkStopsOutOfFocusOrWhenTheDesktopSaysSo) {
    struct Case {
        const char* what;
        bool key;
        kestrum::platform::CursorBlink desktop;
        bool blinking;  // the program's cursor style
    };
    const Case cases[] = {
        {"not the key window", false, {true, 10s}, true},
        {"blinking turned off by the desktop", true, {false, 10s}, true},
        {"a shorter desktop timeout", true, {true, 300ms}, true},
        {"a steady cursor", true, {true, 10s}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Pacer pacer(t0, 60, false);
        pacer.set_key(c.key, t0);
        pacer.set_desktop_blink(c.desktop);
        kestrum_term::Cursor cursor;
        cursor.visible = true;
        cursor.blinking = c.blinking;
        pacer.place_cursor(cursor, t0);
        pacer.tick_blink(t0 + 600ms);
        EXPECT_EQ(pacer.blink_alpha(), 1.0f);
        EXPECT_FALSE(pacer.next_work(t0 + 600ms));
        if (!c.key) {
            EXPECT_EQ(cursor.shape, kestrum::core::CursorShape::hollow_block);
        }
    }
}

TEST(Pacer, InputFocusAndShowingTheWindowRestartTheBlink) {
    Paced p;
    p.pacer.tick_blink(t0 + 600ms);
    ASSERT_EQ(p.pacer.blink_alpha(), 0.0f);
    EXPECT_TRUE(p.pacer.restart_blink(t0 + 650ms)) << "a running link draws the shown cursor";
    EXPECT_EQ(p.pacer.blink_alpha(), 1.0f);
    EXPECT_EQ(p.pacer.blink_started(), t0 + 650ms);
    EXPECT_FALSE(p.pacer.restart_blink(t0 + 700ms)) << "shown already: nothing to draw";

    // On a stopped link the frame that shows the cursor again waits a moment for the
    // input's echo, and the next tick draws it.
    p.pacer.tick_blink(t0 + 1250ms);
    ASSERT_EQ(p.pacer.blink_alpha(), 0.0f);
    p.link->stop(std::nullopt);
    EXPECT_FALSE(p.pacer.restart_blink(t0 + 1300ms));
    EXPECT_TRUE(p.link->is_stopped());
    EXPECT_EQ(p.link->wake_after, 4ms);
    EXPECT_TRUE(p.pacer.tick_blink(t0 + 1302ms)) << "the owed frame was not drawn";
    EXPECT_FALSE(p.pacer.tick_blink(t0 + 1303ms));
    // Shown already, a stopped link sleeps by the new phase instead of the old one.
    p.link->stop(std::nullopt);
    EXPECT_FALSE(p.pacer.restart_blink(t0 + 1310ms));
    EXPECT_EQ(p.link->wake_after, 360ms) << "the next fade-out, counted from the input";

    EXPECT_FALSE(p.pacer.set_key(true, t0 + 900ms));
    EXPECT_TRUE(p.pacer.set_key(false, t0 + 900ms));
    EXPECT_TRUE(p.pacer.set_key(true, t0 + 2s));
    EXPECT_EQ(p.pacer.blink_started(), t0 + 2s);

    EXPECT_FALSE(p.pacer.set_visible(true, t0 + 3s)) << "already shown";
    EXPECT_FALSE(p.pacer.set_visible(false, t0 + 3s));
    EXPECT_TRUE(p.link->paused);
    EXPECT_TRUE(p.pacer.set_visible(true, t0 + 4s));
    EXPECT_FALSE(p.link->paused);
    EXPECT_EQ(p.pacer.blink_started(), t0 + 4s);
}

TEST(Pacer, CursorGlidesShortMovesAlongItsRowAndJumpsOtherwise) {
    Paced p;
    // Three cells to the right: an ease-out over 60 ms, half-way in time 7/8 of the way.
    EXPECT_FLOAT_EQ(p.draw(10, 5, t0).x, 10.0f);  // another row: a jump
    EXPECT_FALSE(p.pacer.tick_glide(t0 + 1s)) << "a jump needs no settling frame";
    const Instant start = t0 + 2s;
    EXPECT_FLOAT_EQ(p.draw(13, 5, start).x, 10.0f);
    EXPECT_FALSE(p.pacer.glide_settled());
    EXPECT_FLOAT_EQ(p.draw(13, 5, start + 30ms).x, 10.0f + 0.875f * 3);
    EXPECT_TRUE(p.pacer.tick_glide(start + 30ms));
    EXPECT_EQ(p.pacer.next_work(start + 30ms), Clock::duration::zero());
    EXPECT_FLOAT_EQ(p.draw(13, 5, start + 60ms).x, 13.0f);
    EXPECT_TRUE(p.pacer.tick_glide(start + 60ms)) << "one settling frame";
    EXPECT_TRUE(p.pacer.glide_settled());
    EXPECT_FALSE(p.pacer.tick_glide(start + 70ms));

    struct Case {
        const char* what;
        std::uint16_t col, row;
    };
    const Case jumps[] = {{"15 columns", 28, 5}, {"another row", 27, 6}};
    for (const auto& c : jumps) {
        SCOPED_TRACE(c.what);
        EXPECT_FLOAT_EQ(p.draw(c.col, c.row, start + 1s).x, static_cast<float>(c.col));
        EXPECT_TRUE(p.pacer.glide_settled());
    }
    // Another tab's cursor is not glided to, even one cell away.
    p.pacer.forget_cursor();
    EXPECT_FLOAT_EQ(p.draw(28, 6, start + 2s).x, 28.0f);
    EXPECT_TRUE(p.pacer.glide_settled());
}

TEST(Pacer, ScrollbarShowsThenFades) {
    Paced p;
    EXPECT_EQ(p.pacer.scrollbar_alpha(t0), 0.0f);
    const Instant at = t0 + 1s;
    p.pacer.note_scroll(at);
    struct Case {
        std::chrono::milliseconds after;
        float alpha;
        bool fading;
    };
    const Case cases[] = {
        {0ms, 1.0f, true},    {900ms, 1.0f, true},   {1100ms, 0.5f, true},
        {1300ms, 0.0f, true}, {1400ms, 0.0f, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.after.count());
        EXPECT_NEAR(p.pacer.scrollbar_alpha(at + c.after), c.alpha, 1e-4);
        EXPECT_EQ(p.pacer.scrollbar_fading(at + c.after), c.fading);
    }
    p.pacer.forget_scroll();
    EXPECT_EQ(p.pacer.scrollbar_alpha(at), 0.0f);
}

// Each row samples `bytes` more output at `after` past the previous sample.
TEST(Pacer, GovernorSamplesOutputEvery200ms) {
    Paced p;
    struct Step {
        const char* what;
        std::chrono::milliseconds after;
        std::uint64_t bytes;
        std::size_t tab;
        float fps;
    };
    const Step steps[] = {
        {"quiet but recent input", 250ms, 0, 0, 120},
        {"idle for over two seconds", 2100ms, 0, 0, 60},
        {"too soon to sample", 100ms, 3'000'000, 0, 60},
        {"a flood: 3 MB in 0.3 s", 200ms, 0, 0, 30},
        {"the flood ended, activity recent", 250ms, 0, 0, 120},
        {"another tab: a fresh sample, whatever it read", 250ms, 3'000'000, 1, 120},
        {"that tab's own flood", 200ms, 3'000'000, 1, 30},
    };
    Instant at = t0;
    std::uint64_t total = 0;
    for (const auto& s : steps) {
        SCOPED_TRACE(s.what);
        at += s.after;
        total += s.bytes;
        p.pacer.govern(at, s.tab, total);
        EXPECT_EQ(p.pacer.current_fps(), s.fps);
        EXPECT_EQ(p.link->ranges.back(), (FrameRateRange{30, s.fps, s.fps}));
    }
    // Input restores the full rate at once.
    p.pacer.note_activity(at);
    EXPECT_EQ(p.link->ranges.back(), (FrameRateRange{30, 120, 120}));
}

TEST(Pacer, PaceStopsTheLinkUntilWorkIsDueAndFlagsKeepItRunning) {
    Paced p(60);
    kestrum::platform::CursorBlink steady{false, 10s};
    p.pacer.set_desktop_blink(steady);
    const Instant at = t0 + 5s;
    p.pacer.tick_glide(at);
    struct Case {
        const char* what;
        Due others;
        bool flagged;
        bool stopped;
        std::optional<std::chrono::milliseconds> wake_after;
    };
    const Case cases[] = {
        {"nothing due", std::nullopt, false, true, std::nullopt},
        {"something due later", 12'300us, false, true, 13ms},
        {"something due now", 0ms, false, false, std::nullopt},
        {"a flag set", std::nullopt, true, false, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        p.link->wake();
        p.pacer.ticked();
        p.pacer.pace(at, c.others, [&] { return c.flagged; });
        EXPECT_EQ(p.link->is_stopped(), c.stopped);
        if (c.stopped) {
            EXPECT_EQ(p.link->wake_after, c.wake_after);
        }
    }
    // A flag set once the link stopped wakes it, once.
    const int wakes = p.link->state->wakes.load();
    kestrum::core::DirtyFlag flag(false, p.pacer.waker());
    p.pacer.pace(at, std::nullopt, [] { return false; });
    ASSERT_TRUE(p.link->is_stopped());
    flag.store(true);
    flag.store(true);
    EXPECT_FALSE(p.link->is_stopped());
    EXPECT_EQ(p.link->state->wakes.load(), wakes + 1);

    // Input on a stopped link keeps the work the last pace found due later.
    p.pacer.ticked();
    p.pacer.pace(at, 10ms, [] { return false; });
    ASSERT_TRUE(p.link->is_stopped());
    p.pacer.restart_blink(at + 4ms);
    EXPECT_TRUE(p.link->is_stopped());
    EXPECT_EQ(p.link->wake_after, 6ms);
    p.pacer.restart_blink(at + 30ms);
    EXPECT_EQ(p.link->wake_after, 0ms) << "overdue work wakes the link at once";
}

TEST(LatencyReport, StatisticsLine) {
    struct Case {
        std::vector<float> samples;
        const char* line;
    };
    const Case cases[] = {
        {{5, 1, 3, 2, 4},
         "typing latency (keypress\u2192present, ms): n=5 p50=3.0 p99=5.0 max=5.0 mean=3.0"},
        // Index (n - 1) x 0.5 = 0.5 rounds away from zero: the upper sample.
        {{1.0f, 2.0f},
         "typing latency (keypress\u2192present, ms): n=2 p50=2.0 p99=2.0 max=2.0 mean=1.5"},
        {{7.5f},
         "typing latency (keypress\u2192present, ms): n=1 p50=7.5 p99=7.5 max=7.5 mean=7.5"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(latency_report(c.samples), c.line);
}

TEST(LatencyProbe, KeepsTheLast500AndReportsEvery50) {
    LatencyProbe probe(true);
    std::uint64_t output = 0;
    // A press answered by output, presented `ms` after it.
    auto answered = [&](int ms) {
        probe.pressed(output, t0);
        ++output;
        probe.presented(output, t0 + std::chrono::milliseconds(ms));
    };
    for (int i = 0; i < 499; ++i)
        answered(2);
    kestrum::testing::LogCapture log;
    answered(5);
    EXPECT_FALSE(probe.waiting());
    ASSERT_EQ(probe.samples().size(), 500u);
    EXPECT_EQ(probe.samples().back(), 5.0f);
    EXPECT_NE(log.text().find("typing latency (keypress\u2192present, ms): n=500 p50=2.0"),
              std::string::npos)
        << log.text();

    answered(7);
    EXPECT_EQ(probe.samples().size(), 500u);
    EXPECT_EQ(probe.samples().back(), 7.0f);
    EXPECT_EQ(probe.samples().front(), 2.0f);

    // Over a second: the press is consumed, the sample dropped.
    const auto kept = probe.samples();
    answered(1200);
    EXPECT_FALSE(probe.waiting());
    EXPECT_EQ(probe.samples(), kept);

    // No output since the press: still waiting, and a second press does not replace it.
    probe.pressed(output, t0);
    probe.presented(output, t0 + 5ms);
    EXPECT_TRUE(probe.waiting());
    probe.pressed(output + 1, t0 + 10ms);
    probe.presented(output + 1, t0 + 20ms);
    EXPECT_FALSE(probe.waiting());
    EXPECT_EQ(probe.samples().back(), 20.0f);

    LatencyProbe off(false);
    off.pressed(0, t0);
    EXPECT_FALSE(off.waiting());
}

}  // namespace
}  // namespace kestrum_app
