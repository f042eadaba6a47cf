// The grid-size rule, the tab bar's layout and its hit test on plain numbers:
// cells 10 x 20 px, the strip starting 80 px from the left.
#include <gtest/gtest.h>

#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "app/tab_layout.hpp"
#include "app/terminal_view.hpp"

namespace kestrum_app {
namespace {

constexpr float kCw = 10;
constexpr float kCh = 20;

// Each row gives a drawable and its padding, then the grid it should hold. The padding is taken
// from both sides, so 100 wide with pad_x 8 leaves 84 px, which floors to 8 columns. Height works
// the same way, and then the tab bar's two cell rows come off. The result never drops below one
// row: 32 - 12 = 20 px is one cell and still yields one row, while 92 - 12 = 80 px is four cells
// and yields two rows. Anything under one cell in either direction, or a zero cell size, gives
// nullopt.
TEST(GridSize, EdgeCases) {
    struct Case {
        const char* what;
        float width, height, pad_x, pad_y, cw, ch;
        std::optional<GridSize> expected;
    };
    // In the saturating case the row count is capped at 65535 before the bar's two rows are taken
    // off, which leaves 65533. In the floored case, 239.9 / 20 floors to 11 cells, and 11 - 2 = 9
    // rows.
    const Case cases[] = {
        {"narrower than its padding", 10, 600, 8, 6, kCw, kCh, std::nullopt},
        {"less than one cell high", 800, 19.9f + 12, 8, 6, kCw, kCh, std::nullopt},
        {"one cell high keeps one row", 100, 20 + 12, 8, 6, kCw, kCh, GridSize{8, 1}},
        {"two cells high: still one row", 100, 40 + 12, 8, 6, kCw, kCh, GridSize{8, 1}},
        {"three cells high: the bar takes its rows", 100, 60 + 12, 8, 6, kCw, kCh, GridSize{8, 1}},
        {"four cells high", 100, 80 + 12, 8, 6, kCw, kCh, GridSize{8, 2}},
        {"partial cells are floored", 99.9f, 239.9f, 0, 0, kCw, kCh, GridSize{9, 9}},
        {"exactly one cell wide", 10, 100, 0, 0, kCw, kCh, GridSize{1, 3}},
        {"counts saturate", 1e9f, 1e9f, 0, 0, kCw, kCh, GridSize{65535, 65533}},
        {"no cell size", 800, 600, 0, 0, 0, kCh, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto got = grid_size(c.width, c.height, c.pad_x, c.pad_y, c.cw, c.ch);
        // Asserting first stops the dereference of `expected` below from running when only one
        // side holds a value.
        ASSERT_EQ(got.has_value(), c.expected.has_value());
        // When both sides are nullopt there is nothing more to compare.
        if (!got) continue;
        EXPECT_EQ(got->cols, c.expected->cols);
        EXPECT_EQ(got->rows, c.expected->rows);
    }
}

// A single tab in a 2000-px drawable never overflows, so the pill width shows the title width
// directly.
TEST(TabLayout, TitleWidthCountsCharactersUpTo22) {
    auto width_of = [](const std::string& title) {
        return tab_layout({title}, 2000, kCw, kCh, 80).tabs.at(0).rect.width;
    };
    // Titles longer than 22 characters stop widening the pill.
    EXPECT_EQ(width_of(std::string(30, 'x')), width_of(std::string(22, 'x')));
    EXPECT_GT(width_of(std::string(22, 'x')), width_of(std::string(21, 'x')));
    // Characters, not bytes: four accented letters and the rename caret.
    EXPECT_EQ(width_of("\u00e9\u00e9\u00e9\u00e9"), width_of("abcd"));
    EXPECT_EQ(width_of("ab\u258F"), width_of("abc"));
    // Each extra character widens the pill by exactly one cell width.
    EXPECT_FLOAT_EQ(width_of("abcd") - width_of("abc"), kCw);
}

TEST(TabLayout, StripStartsAtItsLeftInsetAndScrollsOnlyWhenItOverflows) {
    // With no tabs at all, the new-tab button still sits at the left inset and nothing scrolls.
    TabBar none = tab_layout({}, 1000, kCw, kCh, 80);
    EXPECT_TRUE(none.tabs.empty());
    EXPECT_FLOAT_EQ(none.new_tab_button->x, 80);
    EXPECT_FLOAT_EQ(none.scroll_max, 0);

    // The inset here is 160, so the layout's x positions are checked against the given inset
    // rather than a built-in one.
    TabBar two = tab_layout({"a", "b"}, 1000, kCw, kCh, 160);
    const Rect& p0 = two.tabs[0].rect;
    const Rect& p1 = two.tabs[1].rect;
    EXPECT_EQ(two.tabs[1].title, "b");
    EXPECT_FALSE(two.tabs[0].active || two.tabs[1].active);
    EXPECT_FLOAT_EQ(two.clip_left, 160);
    EXPECT_FLOAT_EQ(p0.x, 160);
    // Each pill starts one pill_gap after the end of the previous one, and the button follows the
    // last pill the same way.
    EXPECT_FLOAT_EQ(p1.x, p0.x + p0.width + two.pill_gap);
    EXPECT_FLOAT_EQ(two.new_tab_button->x, p1.x + p1.width + two.pill_gap);
    EXPECT_FLOAT_EQ(two.bar_height, kBarRows * kCh);
    EXPECT_FLOAT_EQ(two.scroll_max, 0);
    EXPECT_FLOAT_EQ(two.scroll, 0);
    // The pills sit in the middle of the bar's height.
    EXPECT_FLOAT_EQ(p0.y + p0.height / 2, two.bar_height / 2);

    // Just too narrow: the overflow is what the strip, the button and a two-cell
    // margin need beyond the drawable.
    float needed = two.new_tab_button->x + two.new_tab_button->width + 2 * kCw;
    // A drawable 30 px short of the required width leaves exactly 30 px to scroll. At exactly the
    // required width nothing scrolls.
    EXPECT_FLOAT_EQ(tab_layout({"a", "b"}, needed - 30, kCw, kCh, 160).scroll_max, 30);
    EXPECT_FLOAT_EQ(tab_layout({"a", "b"}, needed, kCw, kCh, 160).scroll_max, 0);
}

// An inset that is negative or NaN is clamped to 0. A zero cell size still produces pills that
// have a width.
TEST(TabLayout, APillHoldsItsDotAndTitleAndNeverVanishes) {
    struct Case {
        const char* what;
        float clip_left, cw, ch;
        float x;  // the first pill's
    };
    const Case cases[] = {
        {"a negative inset counts as 0", -5, kCw, kCh, 0},
        {"so does NaN", std::numeric_limits<float>::quiet_NaN(), kCw, kCh, 0},
        {"no cell size still leaves a pill to click", 10, 0, 0, 10},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The first title is empty, so its pill holds only the dot. The second title adds three
        // cells of text.
        TabBar l = tab_layout({"", "abc"}, 1000, c.cw, c.ch, c.clip_left);
        EXPECT_FLOAT_EQ(l.tabs[0].rect.x, c.x);
        EXPECT_FLOAT_EQ(l.clip_left, c.x);
        // The width of an empty pill is the dot with its inset on both sides, plus the gap before
        // the title. It must be at least one pixel so the pill can still be clicked when the cell
        // size is zero.
        const float empty = 2 * l.dot_inset + l.dot_size + l.dot_gap;
        EXPECT_GE(empty, 1.0f);
        EXPECT_FLOAT_EQ(l.tabs[0].rect.width, empty);
        // With cw = 0 the three characters add nothing, so both pills have the same width.
        EXPECT_FLOAT_EQ(l.tabs[1].rect.width, empty + 3 * c.cw);
    }
}

// A point `from_top` points below the top of a 600-point view, at scale 1.
BarHit hit(TabBar l, double x, double from_top, float drawable_width = 1000, float tab_scroll = 0) {
    // `l` is taken by value, so setting the scroll here leaves the caller's layout unchanged.
    l.scroll = tab_scroll;
    // The scale is fixed at 1, so view points and drawable pixels are the same here.
    return bar_hit(l, x, from_top, 1.0, drawable_width);
}

// The bar is two rows of 20 px, which puts its bottom edge at from_top = 40. Inside the bar only x
// decides what is hit. Half of each gap belongs to the pill on its left, and the gap after the
// last pill counts as background.
TEST(BarHit, FittingTabs) {
    TabBar l = tab_layout({"one", "two", "three"}, 1000, kCw, kCh, 80);
    const Rect& p0 = l.tabs[0].rect;
    const Rect& p2 = l.tabs[2].rect;
    const Rect& plus = *l.new_tab_button;
    // These points are the middle of the gap after a pill, which is the farthest right that still
    // hits that pill.
    const float gap_after_p0 = p0.x + p0.width + l.pill_gap * 0.5f;
    const float gap_after_p2 = p2.x + p2.width + l.pill_gap * 0.5f;
    struct Case {
        const char* what;
        double x, from_top;
        BarHit expected;
    };
    const Case cases[] = {
        {"inside the first pill", p0.x + 1, 20, BarHit::tab(0)},
        {"the gap after a pill is that pill's", gap_after_p0, 20, BarHit::tab(0)},
        {"the next pill's first pixel", l.tabs[1].rect.x, 20, BarHit::tab(1)},
        {"the gap after the last pill is background", gap_after_p2, 20, BarHit::background()},
        {"the + button starts after that gap", plus.x, 20, BarHit::new_tab_button()},
        {"right of the button", plus.x + plus.width, 20, BarHit::background()},
        {"left of the strip", 10, 20, BarHit::background()},
        {"the top edge of the bar", p0.x + 1, 0, BarHit::tab(0)},
        {"the pill band is not tested vertically", p0.x + 1, 39.9, BarHit::tab(0)},
        {"below the bar's rows", p0.x + 1, 40, BarHit::none()},
        {"far below, whatever x", plus.x, 300, BarHit::none()},
        {"left of the view", -1, 20, BarHit::none()},
        {"above the view", p0.x + 1, -1, BarHit::none()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(hit(l, c.x, c.from_top), c.expected);
    }
}

// Ten pills of 22 characters each, at least 220 px apiece, in a 400-px drawable. The strip
// therefore overflows by more than the drawable's whole width.
TEST(BarHit, OverflowingStripScrolledAndClipped) {
    std::vector<std::string> titles(10, std::string(22, 't'));
    const float width = 400;
    TabBar l = tab_layout(titles, width, kCw, kCh, 80);
    // These asserts pin down the geometry the hits below depend on: pill 1 begins between strip
    // positions 300 and 390.
    ASSERT_GT(l.scroll_max, 400);
    // Pill 0 covers the strip from 80 to its successor's start (past 300).
    ASSERT_GT(l.tabs[1].rect.x, 300);
    ASSERT_LT(l.tabs[1].rect.x, 390);
    // Unscrolled, x = 90 is on pill 0; scrolled by 300 it is strip position 390.
    EXPECT_EQ(hit(l, 90, 10, width, 0), BarHit::tab(0));
    // x = 90 with a scroll of 300 lands at strip position 390. That is past pill 1's start, so the
    // hit is pill 1.
    EXPECT_EQ(hit(l, 90, 10, width, 300), BarHit::tab(1));
    // Left of the strip's start nothing is hit while it overflows, scrolled or not.
    EXPECT_EQ(hit(l, 79, 10, width, 300), BarHit::background());
    EXPECT_EQ(hit(l, 0, 10, width, 0), BarHit::background());
    // The scroll is clamped to the strip's end: the last pill, never past it.
    EXPECT_EQ(hit(l, width - 1, 10, width, 1e6f), hit(l, width - 1, 10, width, l.scroll_max));
    EXPECT_EQ(hit(l, 90, 10, width, -50), BarHit::tab(0));
}

TEST(BarHit, NothingWithoutAScaleOrACellHeight) {
    TabBar l = tab_layout({"a"}, 1000, kCw, kCh, 80);
    // A scale of 0 makes every point miss, even one inside the pill.
    EXPECT_EQ(bar_hit(l, l.tabs[0].rect.x + 1, 10, 0.0, 1000), BarHit::none());
    // A cell height of 0 gives a bar with no height, so even its top edge misses.
    TabBar flat = tab_layout({"a"}, 1000, kCw, 0, 80);
    EXPECT_EQ(bar_hit(flat, flat.tabs[0].rect.x + 1, 0, 1.0, 1000), BarHit::none());
}

}  // namespace
}  // namespace kestrum_app
