// The terminal view on the in-memory window system and the headless GL device, with
// a real child (a quiet /bin/sh script) in a real pseudo-terminal: geometry, the
// tick's steps, the blink, the glide, the frame-rate governor, the latency probe and
// the tab bar's hit test while a tab is renamed.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "view_fixture.hpp"

namespace kestrum_app {
namespace {

namespace fs = std::filesystem;
namespace platform = kestrum::platform;
using namespace std::chrono_literals;
using kestrum::core::Clock;
using platform::FrameRateRange;

TEST_F(ViewTest, ScreenSetsScaleAndTheHighestRate) {
    struct Case {
        std::optional<platform::Screen> screen;
        double scale;
        float max_fps;
    };
    const Case cases[] = {
        {platform::Screen{2.0, 120.0}, 2.0, 120},
        {platform::Screen{1.0, 30.0}, 1.0, 60},  // a slow screen still asks for 60
        {std::nullopt, 2.0, 60},
    };
    for (const auto& c : cases) {
        app_.screen = c.screen;
        launch();
        EXPECT_EQ(view_->scale(), c.scale);
        EXPECT_EQ(view_->pacer().max_fps(), c.max_fps);
        EXPECT_EQ(view_->pacer().current_fps(), c.max_fps);
        ASSERT_FALSE(ranges().empty());
        EXPECT_EQ(ranges().back(), (FrameRateRange{30, c.max_fps, c.max_fps}));
        delegate_.reset();
    }
}

TEST_F(ViewTest, FrameSizeSetsTheGridAndTooSmallLeavesIt) {
    launch();
    const float cw = view_->cell_width();
    const float ch = view_->cell_height();
    view_->set_frame_size({400, 300});
    auto expected = grid_size(800, 600, 16, 12, cw, ch);
    ASSERT_TRUE(expected);
    EXPECT_EQ(active().cols(), expected->cols);
    EXPECT_EQ(active().rows(), expected->rows);

    // 10 px wide at scale 2 is less than its 2 x 16 px of padding.
    view_->set_frame_size({5, 300});
    EXPECT_EQ(active().cols(), expected->cols);
    EXPECT_EQ(active().rows(), expected->rows);
    EXPECT_EQ(view_->layer().drawable_size().width, 10u);
}

TEST_F(ViewTest, LiveResizeFollowsWithTheActiveTabAndResizesAllAtTheEnd) {
    launch();
    view_->new_tab();
    auto& tabs = view_->tab_manager();
    ASSERT_EQ(tabs.sessions.size(), 2u);
    const auto before_cols = tabs.sessions[0]->cols();

    view_->view_will_start_live_resize();
    EXPECT_TRUE(view_->layer().presents_with_transaction());
    view_->set_frame_size({500, 400});
    const auto live_cols = tabs.sessions[1]->cols();
    EXPECT_LT(live_cols, before_cols);
    EXPECT_EQ(tabs.sessions[0]->cols(), before_cols) << "inactive tab resized during the drag";

    // Output during the drag is consumed without a draw of its own.
    active().dirty->store(true);
    tick();
    EXPECT_FALSE(active().dirty->load());

    view_->view_did_end_live_resize();
    EXPECT_FALSE(view_->layer().presents_with_transaction());
    EXPECT_EQ(tabs.sessions[0]->cols(), live_cols);
    EXPECT_EQ(tabs.sessions[1]->cols(), live_cols);
    // After the drag, output is drawn by the tick again.
    tick();
    const auto shown = view_->layer().presented_texture();
    feed("x");
    tick();
    EXPECT_NE(view_->layer().presented_texture(), shown);
}

TEST_F(ViewTest, BackingScaleChangesRebuildTheFontOnlyWhenTheyMatter) {
    launch();  // scale 2
    const float cw2 = view_->cell_width();

    window_->scale = 2.005;  // below the threshold: nothing changes
    view_->backing_changed();
    EXPECT_EQ(view_->scale(), 2.0);
    EXPECT_EQ(view_->cell_width(), cw2);

    // Half the pixels per point: cells about half as wide, and the grid recomputed
    // with them.
    window_->scale = 1.0;
    view_->backing_changed();
    EXPECT_EQ(view_->scale(), 1.0);
    EXPECT_NEAR(view_->cell_width(), cw2 / 2, 1.0);
    EXPECT_EQ(view_->layer().drawable_size().width, 900u);
    auto grid = grid_size(900, 600, 8, 6, view_->cell_width(), view_->cell_height());
    ASSERT_TRUE(grid);
    EXPECT_EQ(active().cols(), grid->cols);
    EXPECT_EQ(active().rows(), grid->rows);
}

// Translucent cells only where a compositor blends them; an opaque window stays so.
TEST_F(ViewTest, CellOpacityFollowsWhetherTheDisplayComposites) {
    struct Case {
        const char* window;
        float composited;
        float not_composited;
    };
    const Case cases[] = {
        {"[window]\nopacity = 0.5\n", 0.5f, 1.0f},
        {"[window]\nopacity = 0.1\n", 0.2f, 1.0f},
        {"[window]\nopacity = 1.0\n", 1.0f, 1.0f},
    };
    // The alpha drawn in the middle of the window, a blank cell, once the tick drew.
    const auto drawn_alpha = [&] {
        tick();
        const auto texture = view_->layer().presented_texture();
        std::uint8_t bgra[4] = {};
        if (texture)
            texture->get_bytes(bgra, 4, {texture->width() / 2, texture->height() / 2, 1, 1});
        return static_cast<int>(bgra[3]);
    };
    const auto alpha = [](float a) { return static_cast<int>(std::lround(a * 255)); };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.window);
        write_config(c.window);
        launch();  // the fake display composites
        EXPECT_EQ(drawn_alpha(), alpha(c.composited));
        window_->composited = false;
        view_->compositing_changed();
        EXPECT_EQ(drawn_alpha(), alpha(c.not_composited));
        window_->composited = true;
        view_->compositing_changed();
        EXPECT_EQ(drawn_alpha(), alpha(c.composited));
        delegate_.reset();
    }
}

TEST_F(ViewTest, KeyWindowChangesRestartTheBlinkAndClearTheHover) {
    launch();
    tick();  // the first frame: the cursor blinks
    view_->mouse_moved(on_new_tab_button());
    ASSERT_EQ(view_->tab_strip().hovered(), BarHit::new_tab_button());

    window_->key = false;
    tick();
    EXPECT_FALSE(view_->pacer().key());
    EXPECT_EQ(view_->tab_strip().hovered(), BarHit::none());

    window_->key = true;
    const auto before = Clock::now();
    tick();
    EXPECT_TRUE(view_->pacer().key());
    EXPECT_EQ(view_->pacer().blink_alpha(), 1.0f);
    EXPECT_GE(view_->pacer().blink_started(), before);
}

TEST_F(ViewTest, TickBlinksOnlyAKeyWindowsBlinkingCursor) {
    launch();
    tick();  // the first frame: the cursor blinks
    ASSERT_TRUE(view_->pacer().cursor_blinks());
    struct Case {
        std::chrono::milliseconds since_epoch;
        float opacity;
    };
    const Case cases[] = {{200ms, 1.0f}, {430ms, 0.5f}, {700ms, 0.0f}};
    const Instant epoch = view_->pacer().blink_started();
    for (const auto& c : cases) {
        view_->tick(epoch + c.since_epoch);
        EXPECT_NEAR(view_->pacer().blink_alpha(), c.opacity, 0.01) << c.since_epoch.count();
    }
    // Not key: fully visible, whatever the phase, and drawn as not blinking.
    window_->key = false;
    view_->tick(epoch + 700ms);
    view_->tick(epoch + 1700ms);
    EXPECT_EQ(view_->pacer().blink_alpha(), 1.0f);
    EXPECT_FALSE(view_->pacer().cursor_blinks());
}

TEST_F(ViewTest, CursorGlidesShortMovesAlongTheRowAndJumpsOtherwise) {
    launch();
    feed("\x1b[6;11H");  // another row: no glide
    tick();
    ASSERT_TRUE(view_->pacer().glide_settled());

    feed("\x1b[6;14H");  // 3 to the right: glides from 10
    const auto at = Clock::now();
    view_->tick(at);
    EXPECT_FALSE(view_->pacer().glide_settled());
    // Once the glide's time is up the tick asks for one settling frame.
    view_->tick(at + 70ms);
    EXPECT_TRUE(view_->pacer().glide_settled());

    const char* const jumps[] = {"\x1b[6;34H" /* 20 columns */, "\x1b[7;30H" /* another row */};
    for (const char* move : jumps) {
        feed(move);
        tick();
        EXPECT_TRUE(view_->pacer().glide_settled());
    }
}

// The fade's and the easing's arithmetic is the strip's own (tab_strip_test); here,
// that the tick runs them.
TEST_F(ViewTest, TheTickRunsTheHoverFadeAndTheStripsEasing) {
    launch();
    view_->mouse_moved(on_new_tab_button());
    view_->mouse_exited({});
    EXPECT_EQ(view_->tab_strip().highlighted(), BarHit::new_tab_button());
    ASSERT_TRUE(eventually([&] {
        tick();
        return view_->tab_strip().highlighted() == BarHit::none();
    })) << "the faded highlight was never dropped";
    EXPECT_FALSE(view_->tab_strip().animating(Clock::now()));

    // A narrow window and long titles make the strip overflow.
    view_->set_frame_size({200, 600});
    for (int i = 0; i < 3; ++i)
        view_->new_tab();
    auto& tabs = view_->tab_manager();
    for (std::size_t i = 0; i < tabs.sessions.size(); ++i)
        tabs.rename(i, std::string(22, 'x'));
    platform::ScrollEvent wheel;
    wheel.location = {view_->clip_left() / view_->scale() + 1, 1};
    wheel.scrolling_delta_y = 1e6;  // to the start
    view_->scroll_wheel(wheel);
    for (int i = 0; i < 100 && view_->tab_strip().animating(Clock::now()); ++i)
        tick();
    wheel.scrolling_delta_y = -1;
    view_->scroll_wheel(wheel);
    ASSERT_TRUE(view_->tab_strip().animating(Clock::now()));
    // Each tick moves the strip on.
    for (int i = 0; i < 30 && view_->tab_strip().animating(Clock::now()); ++i) {
        const float before = view_->compose_tab_bar(Clock::now()).scroll;
        tick();
        EXPECT_NE(view_->compose_tab_bar(Clock::now()).scroll, before);
    }
    EXPECT_FALSE(view_->tab_strip().animating(Clock::now())) << "the strip never settled";
    EXPECT_FLOAT_EQ(view_->compose_tab_bar(Clock::now()).scroll, 32);
}

TEST_F(ViewTest, SearchIsAppliedOnlyAfterTypingPauses) {
    launch();
    view_->menu_find();
    ASSERT_TRUE(view_->search_bar().is_open());
    view_->key_down({"needle", "needle", {}, 0, false});
    ASSERT_TRUE(view_->search_bar().pending());
    auto searched = [&] {
        return active().with_terminal([](auto& t) { return t.search().has_value(); });
    };
    EXPECT_FALSE(searched()) << "applied while still typing";
    ASSERT_TRUE(eventually([&] {
        tick();
        return !view_->search_bar().pending();
    }));
    EXPECT_TRUE(searched());
}

TEST_F(ViewTest, GovernorIdleFloodKeyPressAndTabSwitch) {
    launch();  // a 120 Hz screen
    ASSERT_EQ(view_->pacer().max_fps(), 120);
    // A sample at `t0` sets where the next one counts from.
    const Instant t0 = Clock::now() + 250ms;
    view_->tick(t0);

    // Idle for more than two seconds: at most 60.
    view_->tick(t0 + 2100ms);
    EXPECT_EQ(ranges().back(), (FrameRateRange{30, 60, 60}));
    EXPECT_EQ(view_->pacer().current_fps(), 60);

    // A key press restores the full rate at once.
    view_->key_down({"a", "a", {}, 0, false});
    EXPECT_EQ(ranges().back(), (FrameRateRange{30, 120, 120}));

    // Under 200 ms since the last sample nothing is measured.
    const auto requests = ranges().size();
    active().bytes_read->fetch_add(3'000'000);
    view_->tick(t0 + 2200ms);
    EXPECT_EQ(ranges().size(), requests);

    // 3 MB in one sample window: 30, even right after typing.
    view_->tick(t0 + 2300ms);
    EXPECT_EQ(ranges().back(), (FrameRateRange{30, 30, 30}));

    // The output stops: back to the full rate (activity is recent).
    view_->tick(t0 + 2550ms);
    EXPECT_EQ(ranges().back(), (FrameRateRange{30, 120, 120}));

    // A tab switch starts a fresh sample: a flood counted in the new tab does not
    // move the rate on the first sample after the switch.
    view_->new_tab();
    const auto after_switch = ranges().size();
    active().bytes_read->fetch_add(3'000'000);
    view_->tick(t0 + 2800ms);
    EXPECT_EQ(ranges().size(), after_switch);
    EXPECT_EQ(view_->pacer().current_fps(), 120);
}

TEST_F(ViewTest, ARenamedTabIsHitWhereItsLongerTextIsDrawn) {
    launch();
    view_->new_tab();  // tab 1 is active; tab 0 can be hovered
    auto& tabs = view_->tab_manager();
    const float width = static_cast<float>(view_->layer().drawable_size().width);
    const float cw = view_->cell_width();
    const float ch = view_->cell_height();
    tabs.rename(0, "r");
    view_->begin_rename(0);
    view_->key_down({std::string(19, 'r'), std::string(19, 'r'), {}, 0, false});
    TabBar drawn = tab_layout({std::string(20, 'r') + "\u258F", tabs.sessions[1]->title()}, width,
                              cw, ch, view_->clip_left());
    TabBar plain = tab_layout({tabs.sessions[0]->title(), tabs.sessions[1]->title()}, width, cw, ch,
                              view_->clip_left());
    // A point inside the renamed pill's drawn extent, beyond where its plain title
    // would have ended.
    const float px = drawn.tabs[1].rect.x - cw;
    ASSERT_GT(px, plain.tabs[1].rect.x);
    platform::MouseEvent move;
    move.location = {px / view_->scale(), 1};
    view_->mouse_moved(move);
    EXPECT_EQ(view_->tab_strip().hovered(), BarHit::tab(0));
}

TEST_F(ViewTest, HiddenWindowPausesTheLinkAndShowingRestartsTheBlink) {
    launch();
    tick();  // the first frame: the cursor blinks
    window_->visible = false;
    delegate_->window_did_change_occlusion_state();
    EXPECT_TRUE(window_->link->paused);
    EXPECT_FALSE(view_->user_present());

    // Hidden in the blink's dark half, then shown: the cursor shows and blinks anew.
    view_->tick(view_->pacer().blink_started() + 700ms);
    ASSERT_EQ(view_->pacer().blink_alpha(), 0.0f);
    const auto before = Clock::now();
    window_->visible = true;
    delegate_->window_did_change_occlusion_state();
    EXPECT_FALSE(window_->link->paused);
    EXPECT_EQ(view_->pacer().blink_alpha(), 1.0f);
    EXPECT_GE(view_->pacer().blink_started(), before);
    EXPECT_TRUE(view_->user_present());

    app_.active = false;
    delegate_->did_resign_active();
    EXPECT_FALSE(view_->user_present()) << "visible but inactive is not present";
}

}  // namespace
}  // namespace kestrum_app
