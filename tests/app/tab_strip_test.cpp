// The tab strip and the search bar on their own, on plain numbers and explicit clock
// readings: the hover fade, the strip's scroll and easing, the rename field, the
// editing both fields share, and the search bar's debounce and stepping.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <string>
#include <vector>

#include "app/search_bar.hpp"
#include "app/tab_strip.hpp"

namespace kestrum_app {
namespace {

using namespace std::chrono_literals;
using kestrum::core::Instant;
namespace platform = kestrum::platform;

// Cells 10 x 20 px, the strip 80 px in, at scale 2.
constexpr TabStrip::Measures kWide{2000, 10, 20, 80, 2};
// Four long titles overflow 200 px.
constexpr TabStrip::Measures kNarrow{200, 10, 20, 80, 2};
const std::vector<std::string> kTwo = {"one", "two"};
const std::vector<std::string> kLong(4, std::string(22, 'x'));
// An hour past the default Instant, so the search-bar test can read the clock an hour before t0
// and still land on or after that default.
const Instant t0 = Instant{} + 1h;

// The curve the expected fade strengths follow, 3t² − 2t³: smooth(0.5) is 0.5 and smooth(0.25) is
// 0.0625 × 2.5 = 0.15625.
float smooth(double t) {
    return static_cast<float>(t * t * (3 - 2 * t));
}

// Only the two deltas and the precision flag are set; every other field of the event keeps its
// default.
platform::ScrollEvent wheel(double dx, double dy, bool precise) {
    platform::ScrollEvent e;
    e.scrolling_delta_x = dx;
    e.scrolling_delta_y = dy;
    e.has_precise_scrolling_deltas = precise;
    return e;
}

// Ticks until the strip stands still; the drawn scroll then.
float settled_scroll(TabStrip& strip, const std::vector<std::string>& titles,
                     const TabStrip::Measures& m) {
    // Starts 10 s past t0 so any hover fade begun at t0 is long over. The cap of 100 ticks, 16 ms
    // apart, ends the loop even if the strip never reports that it stopped.
    Instant now = t0 + 10s;
    for (int i = 0; i < 100 && strip.tick(now); ++i)
        now += 16ms;
    return strip.compose(titles, 0, m, now).scroll;
}

TEST(TabStrip, HoverHighlightsAnythingButTheActiveTabAndTheBackground) {
    struct Case {
        const char* what;
        BarHit hit;
        BarHit hovered;
        BarHit highlighted;  // drawn, fading in or out
    };
    // In order, the pointer moving over the bar with tab 1 active.
    const Case cases[] = {
        {"an inactive tab", BarHit::tab(0), BarHit::tab(0), BarHit::tab(0)},
        {"the active tab", BarHit::tab(1), BarHit::none(), BarHit::tab(0)},
        {"the new-tab button", BarHit::new_tab_button(), BarHit::new_tab_button(),
         BarHit::new_tab_button()},
        {"the background", BarHit::background(), BarHit::none(), BarHit::new_tab_button()},
        {"outside the bar", BarHit::none(), BarHit::none(), BarHit::new_tab_button()},
    };
    // One strip runs through every case, so each row depends on the one before it. Moving from tab
    // 0 onto the active tab leaves tab 0 highlighted while it fades out, and leaving the button
    // leaves the button highlighted.
    TabStrip strip;
    Instant now = t0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        strip.set_hover(c.hit, 1, now);
        EXPECT_EQ(strip.hovered(), c.hovered);
        EXPECT_EQ(strip.highlighted(), c.highlighted);
        // A second per step is far longer than the 150 ms fade, but only tick drops a finished
        // highlight, and nothing here ticks.
        now += 1s;
    }
    // The drawn bar lights what is highlighted.
    strip.set_hover(BarHit::tab(0), 1, now);
    // Composed a second after the hover, so the fade-in is complete and hover_progress is exactly
    // 1.
    TabBar bar = strip.compose(kTwo, 1, kWide, now + 1s);
    EXPECT_EQ(bar.hovered, 0u);
    EXPECT_FALSE(bar.new_tab_hovered);
    EXPECT_FLOAT_EQ(bar.hover_progress, 1);
    EXPECT_TRUE(bar.tabs[1].active);
    EXPECT_FALSE(bar.tabs[0].active);
}

TEST(TabStrip, TheSameTargetNeitherRedrawsNorRestartsTheFade) {
    TabStrip strip;
    EXPECT_TRUE(strip.set_hover(BarHit::tab(0), 1, t0));
    // The same target returns false. At 150 ms the strength is 1 only if the fade still counts
    // from t0; restarted at 100 ms, it would be smooth(50/150) there.
    EXPECT_FALSE(strip.set_hover(BarHit::tab(0), 1, t0 + 100ms));
    EXPECT_FLOAT_EQ(strip.highlight(t0 + 150ms), 1) << "the fade restarted";
    // The background and the active tab both mean "nothing": no change between them.
    EXPECT_TRUE(strip.set_hover(BarHit::background(), 1, t0 + 1s));
    // With tab 1 active, tab(1) means "nothing", the same as the background set just before, so
    // this is no change.
    EXPECT_FALSE(strip.set_hover(BarHit::tab(1), 1, t0 + 2s));
}

TEST(TabStrip, AFadeContinuesFromItsCurrentStrength) {
    struct Case {
        const char* what;
        std::vector<BarHit> before;  // 75 ms apart from t0, the pointer over nothing first
        BarHit to;                   // 75 ms after the last
        float strength;              // then
    };
    const Case cases[] = {
        {"half way into a fade-in", {BarHit::tab(0)}, BarHit::new_tab_button(), smooth(0.5)},
        {"half way into a fade-out",
         {BarHit::tab(0), BarHit::tab(0), BarHit::tab(0), BarHit::none()},
         BarHit::tab(0),
         1 - smooth(0.5)},
        {"a finished fade-in", {BarHit::tab(0), BarHit::tab(0), BarHit::tab(0)}, BarHit::none(), 1},
    };
    // Each step lasts 75 ms, half of the 150 ms fade. Case one: tab 0 at t0, then the button at 75
    // ms, which is 0.5 into a fade-in. Case two: three tab-0 hovers finish the fade-in at 150 ms,
    // none at 225 ms starts a fade-out, and tab 0 at 300 ms catches it at 1 − smooth(0.5).
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TabStrip strip;
        Instant now = t0;
        for (BarHit h : c.before) {
            strip.set_hover(h, 5, now);
            now += 75ms;
        }
        strip.set_hover(c.to, 5, now);
        EXPECT_NEAR(strip.highlight(now), c.strength, 1e-5);
        // A real target fades towards full strength, and None fades towards zero.
        const float target = c.to.kind == BarHit::Kind::None ? 0.0f : 1.0f;
        // A fade started from strength s covers the whole 150 ms again. For case one, 75 ms later
        // it is 0.5 + (1 − 0.5) × 0.5 = 0.75, and at 150 ms it is exactly 1.
        EXPECT_NEAR(strip.highlight(now + 75ms), c.strength + (target - c.strength) * smooth(0.5),
                    1e-5);
        EXPECT_FLOAT_EQ(strip.highlight(now + 150ms), target);
    }
    // A clock that reads earlier than the last change: the fade has not moved on.
    TabStrip strip;
    strip.set_hover(BarHit::tab(0), 5, t0);
    strip.set_hover(BarHit::new_tab_button(), 5, t0 + 75ms);
    // This change is dated before the one at t0+75ms. The elapsed time is then taken as nothing,
    // so the strength stays where the fade-in stood at 75 ms, smooth(0.5), and holds there when
    // read at t0.
    strip.set_hover(BarHit::none(), 5, t0);
    EXPECT_NEAR(strip.highlight(t0), smooth(0.5), 1e-5);
}

TEST(TabStrip, TheHighlightIsDroppedOnceFadedOut) {
    TabStrip strip;
    strip.set_hover(BarHit::new_tab_button(), 0, t0);
    strip.set_hover(BarHit::none(), 0, t0 + 1s);
    // 10 ms into the 150 ms fade-out the strip is still animating, and tick keeps the button
    // highlighted so the fade can still be drawn on it.
    EXPECT_TRUE(strip.animating(t0 + 1s + 10ms));
    EXPECT_TRUE(strip.tick(t0 + 1s + 10ms));
    EXPECT_EQ(strip.highlighted(), BarHit::new_tab_button()) << "dropped mid-fade";
    EXPECT_TRUE(strip.animating(t0 + 1s + 200ms));
    // At 200 ms the fade-out is over: this tick drops the highlight and reports a change, and the
    // next tick has nothing left to do.
    EXPECT_TRUE(strip.tick(t0 + 1s + 200ms));
    EXPECT_EQ(strip.highlighted(), BarHit::none());
    EXPECT_FALSE(strip.animating(t0 + 1s + 200ms));
    EXPECT_FALSE(strip.tick(t0 + 1s + 216ms));
}

TEST(TabStrip, TheWheelScrollsOnlyAnOverflowingStrip) {
    TabStrip fits;
    // Two short titles fit in 2000 px, so the wheel changes nothing, returns false, and the scroll
    // stays 0.
    EXPECT_FALSE(fits.wheel(wheel(0, -5, true), kTwo, kWide));
    EXPECT_EQ(settled_scroll(fits, kTwo, kWide), 0);

    // The same measures the strip composes with, so max is the strip's own scroll limit. It must
    // exceed 200 so that the starting points up to 58 px and max − 5 leave room to move both ways.
    const float max = tab_layout(kLong, kNarrow.drawable_width, kNarrow.cell_width,
                                 kNarrow.cell_height, kNarrow.clip_left)
                          .scroll_max;
    ASSERT_GT(max, 200);
    struct Case {
        const char* what;
        float from;  // reached with precise deltas first
        double dx, dy;
        bool precise;
        float to;
    };
    // At scale 2, a precise delta of −10 points moves +20 px, and one line moves 32 px. With dx −4
    // and dy 1, the larger dx counts: 50 + 4 × 2 = 58. With dx −1 and dy 4, dy counts: 50 − 8 =
    // 42. A 5-line wheel, ±160 px, clamps to 0 or to max.
    const Case cases[] = {
        {"precise deltas are points", 0, 0, -10, true, 20},
        {"a line is 32 pixels", 0, 0, -1, false, 32},
        {"the larger horizontal delta wins", 50, -4, 1, true, 58},
        {"the smaller horizontal delta loses", 50, -1, 4, true, 42},
        {"clamped at the start", 10, 0, 5, false, 0},
        {"clamped at the end", max - 5, 0, -5, false, max},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TabStrip strip;
        if (c.from > 0) {
            // A precise −from/2 points is `from` px at scale 2; for example −25 reaches 50. The
            // case's wheel then adds to that target, not to a settled scroll.
            ASSERT_TRUE(strip.wheel(wheel(0, -c.from / 2, true), kLong, kNarrow));
        }
        EXPECT_TRUE(strip.wheel(wheel(c.dx, c.dy, c.precise), kLong, kNarrow));
        EXPECT_NEAR(settled_scroll(strip, kLong, kNarrow), c.to, 1e-3);
    }
    // At the start already: nothing moves, nothing to draw.
    TabStrip strip;
    // Already at 0, a line's wheel back clamps to 0 again; with no change there is nothing to
    // redraw.
    EXPECT_FALSE(strip.wheel(wheel(0, 1, false), kLong, kNarrow));
    // A delta that is not a number moves nothing, and the wheel works on after it.
    EXPECT_FALSE(strip.wheel(wheel(0, std::nan(""), true), kLong, kNarrow));
    // The NaN left the target untouched, so this wheel moves from 0 to 20 px, just as on a fresh
    // strip.
    EXPECT_TRUE(strip.wheel(wheel(0, -10, true), kLong, kNarrow));
    EXPECT_NEAR(settled_scroll(strip, kLong, kNarrow), 20, 1e-3);
}

TEST(TabStrip, TheStripEasesAQuarterPerTickThenSnaps) {
    TabStrip strip;
    // −50 points at scale 2 makes a target of 100 px.
    ASSERT_TRUE(strip.wheel(wheel(0, -50, true), kLong, kNarrow));  // the target: 100 px
    Instant now = t0;
    EXPECT_TRUE(strip.animating(now));
    // The clock never moves here: each tick call eases a quarter of the remaining distance,
    // whatever `now` reads. The first gives 0 + 100/4 = 25, the second 25 + 75/4 = 43.75.
    strip.tick(now);
    EXPECT_FLOAT_EQ(strip.compose(kLong, 0, kNarrow, now).scroll, 25);
    strip.tick(now);
    EXPECT_FLOAT_EQ(strip.compose(kLong, 0, kNarrow, now).scroll, 25 + 75 * 0.25f);
    int ticks = 2;
    // Ticks until tick reports no movement, capped at 100. The scroll lands exactly on 100 (it
    // snaps once close) in fewer than 30 ticks.
    while (strip.tick(now) && ticks < 100)
        ++ticks;
    EXPECT_FLOAT_EQ(strip.compose(kLong, 0, kNarrow, now).scroll, 100);
    EXPECT_LT(ticks, 30);
    EXPECT_FALSE(strip.animating(now));

    // A strip that got shorter keeps its scroll and target within it once drawn.
    strip.wheel(wheel(0, -1e6, true), kLong, kNarrow);
    const std::vector<std::string> shorter = {"a"};
    const float max = strip.compose(shorter, 0, kNarrow, now).scroll_max;
    ASSERT_LT(max, 100);
    EXPECT_NEAR(settled_scroll(strip, shorter, kNarrow), max, 1e-3);
}

TEST(TabStrip, RevealBringsTheActivePillIntoView) {
    const std::vector<std::string> titles(8, std::string(22, 'x'));
    constexpr TabStrip::Measures m{500, 10, 20, 80, 2};
    TabStrip strip;
    // The order moves the strip to the end, back to the start, into the middle, and to the end
    // again, so reveal is tested in both directions.
    for (std::size_t active : {7u, 0u, 4u, 7u}) {
        SCOPED_TRACE(active);
        strip.reveal(active, titles, m);
        const float scroll = settled_scroll(strip, titles, m);
        TabBar bar = strip.compose(titles, active, m, t0);
        const Rect& pill = bar.tabs[active].rect;
        // Offset by the scroll, the active pill lies between the bar's clip_left and the
        // drawable's right edge.
        EXPECT_GE(pill.x - scroll, bar.clip_left);
        EXPECT_LE(pill.x + pill.width - scroll, m.drawable_width);
        if (active == 7) {
            // For the last tab, the new-tab button after it is brought into view too.
            EXPECT_LE(bar.new_tab_button->x + bar.new_tab_button->width - scroll, m.drawable_width);
        }
    }
    // Out of range: nothing moves.
    strip.reveal(9, titles, m);
    EXPECT_FALSE(strip.animating(t0 + 1h));
}

TEST(TabStrip, TheRenameFieldIsDrawnAndHitWhereItsTextIs) {
    TabStrip strip;
    // Twenty characters are longer than "one", so pill 0 widens and pushes pill 1 right.
    strip.begin_rename(0, std::string(20, 'r'));
    TabBar drawn = strip.compose(kTwo, 1, kWide, t0);
    // While a rename is open, the field's text is drawn in place of the title, followed by U+258F
    // as a caret.
    EXPECT_EQ(drawn.tabs[0].title, std::string(20, 'r') + "\u258F");
    EXPECT_EQ(drawn.tabs[1].title, "two");
    // A point on the renamed pill beyond where its own title would have ended.
    const TabBar plain = tab_layout(kTwo, 2000, 10, 20, 80);
    // Ten px left of pill 1 as drawn, yet right of where pill 1 starts without the rename. The
    // point is on pill 0 only if hit lays out the field's width.
    const float px = drawn.tabs[1].rect.x - 10;
    ASSERT_GT(px, plain.tabs[1].rect.x);
    // hit takes points: at scale 2, px/2 is the same spot.
    EXPECT_EQ(strip.hit({px / 2, 1}, kTwo, kWide), BarHit::tab(0));
    // A field for a tab that is gone draws nothing of it.
    strip.begin_rename(5, "x");
    EXPECT_EQ(strip.compose(kTwo, 1, kWide, t0).tabs[0].title, "one");
}

TEST(TabStrip, TheRenameFieldCommitsTrimmedOrCancels) {
    struct Case {
        const char* what;
        std::string start;
        std::vector<std::pair<std::string, bool>> typed;  // text, as keys
        FieldEdit last;
        std::string name;
    };
    // The ideographic space and the no-break space are trimmed like ASCII spaces. Backspace
    // removes "x", leaving only spaces, which gives an empty name. With keys false, the Return in
    // "b\r" is left out as text, and the line feed sent as a key commits "ab".
    const Case cases[] = {
        {"trimmed",
         "",
         {{"\u3000 build \u00a0", true}, {"\r", true}},
         {false, FieldEdit::End::commit},
         "build"},
        {"only spaces give no name",
         "x",
         {{"\x7f  ", true}, {"\r", true}},
         {false, FieldEdit::End::commit},
         ""},
        {"escape cancels", "old", {{"abc\x1b", true}}, {true, FieldEdit::End::cancel}, ""},
        {"the input method's Return is text to leave out",
         "a",
         {{"b\r", false}, {"\n", true}},
         {false, FieldEdit::End::commit},
         "ab"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TabStrip strip;
        strip.begin_rename(3, c.start);
        TabStrip::Typed typed;
        for (const auto& [text, keys] : c.typed) {
            // The field stays open on tab 3 until a commit or cancel, even though no titles were
            // passed.
            EXPECT_EQ(strip.renaming(), 3u);
            typed = strip.type(text, keys);
        }
        EXPECT_EQ(typed.edit, c.last);
        EXPECT_EQ(typed.name, c.name);
        // Committing and cancelling both close the field.
        EXPECT_FALSE(strip.renaming().has_value());
    }
}

TEST(EditField, KeysAndTheInputMethodsText) {
    struct Case {
        const char* what;
        std::string text;
        std::string typed;
        bool keys;
        std::string after;
        FieldEdit edit;
    };
    const Case cases[] = {
        {"appended", "a", "b\xC3\xA9", true, "ab\xC3\xA9", {true, FieldEdit::End::none}},
        {"backspace removes a whole character",
         "a\xE6\xBC\xA2",
         "\x7f",
         true,
         "a",
         {true, FieldEdit::End::none}},
        {"so does ^H", "ab", "\x08", true, "a", {true, FieldEdit::End::none}},
        {"backspace on nothing", "", "\x7f", true, "", {true, FieldEdit::End::none}},
        {"controls are left out", "", "x\x01\xC2\x9B", true, "x", {true, FieldEdit::End::none}},
        {"a key with no text", "x", "", true, "x", {false, FieldEdit::End::none}},
        {"text after Return is dropped",
         "",
         "one\rtwo",
         true,
         "one",
         {true, FieldEdit::End::commit}},
        {"a line feed commits too", "", "\n", true, "", {false, FieldEdit::End::commit}},
        {"escape cancels",
         "x",
         "\x1b"
         "y",
         true,
         "x",
         {false, FieldEdit::End::cancel}},
        {"the input method's text: every control left out",
         "ab",
         "\x7f\r\x1b"
         "c",
         false,
         "abc",
         {true, FieldEdit::End::none}},
        {"a malformed byte is a replacement character",
         "",
         "\xff",
         false,
         "\xEF\xBF\xBD",
         {true, FieldEdit::End::none}},
    };
    // edit_field edits the string in place and returns whether it changed and how editing ended.
    // Backspace on empty text still reports a change; a key with no text does not. After Return or
    // Escape, the rest of the text is dropped.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::string text = c.text;
        EXPECT_EQ(edit_field(text, c.typed, c.keys), c.edit);
        EXPECT_EQ(text, c.after);
    }
}

class SearchBarTest : public ::testing::Test {
  protected:
    // Two of the three lines contain "alpha", so stepping has two matches to move between.
    void SetUp() override { terminal->feed("alpha one\r\nbeta\r\nalpha two\r\n"); }
    std::unique_ptr<kestrum_term::Terminal> terminal =
        kestrum_term::Terminal::with_cursor(40, 10, 100, false, kestrum::core::CursorShape::block);
    SearchBar bar;
};

TEST_F(SearchBarTest, AQueryIsSearchedOnceTypingPauses) {
    bar.set_open(true, terminal.get());
    EXPECT_EQ(bar.type("al", true, t0).changed, true);
    // The wait right after an edit is the whole kDebounce.
    EXPECT_EQ(bar.due_in(t0), SearchBar::kDebounce);
    bar.type("p", true, t0 + 30ms);
    // One ms is left 39 ms after the last key, so kDebounce is 40 ms. The wait counted from the
    // first key would have run out earlier.
    EXPECT_EQ(bar.due_in(t0 + 30ms + 39ms), 1ms) << "the pause counts from the last key";
    EXPECT_EQ(bar.due_in(t0 + 30ms + 40ms), SearchBar::Duration::zero());
    // An earlier clock reading gives the full debounce, never more.
    EXPECT_EQ(bar.due_in(t0 - 1h), SearchBar::kDebounce) << "a clock reading before the edit";
    // Keys that change nothing start no wait.
    SearchBar other;
    // Opened without a terminal. \x01 is a control and is left out, so the query is unchanged and
    // no search waits.
    other.set_open(true, nullptr);
    other.type("\x01", true, t0);
    EXPECT_FALSE(other.pending());

    EXPECT_EQ(bar.query(), "alp");
    // Typing alone searches nothing; only apply hands the query to the terminal.
    EXPECT_FALSE(terminal->search().has_value());
    bar.apply(*terminal);
    EXPECT_FALSE(bar.pending());
    // With nothing pending there is no deadline at all, however late the clock reads.
    EXPECT_EQ(bar.due_in(t0 + 1h), std::nullopt);
    ASSERT_TRUE(terminal->search().has_value());
    EXPECT_EQ(terminal->search()->query, "alp");
}

TEST_F(SearchBarTest, StepsSearchAWaitingEditFirstAndNothingWhileClosed) {
    // Closed, the bar does not search, even when stepped.
    bar.step(*terminal, true);
    EXPECT_FALSE(terminal->search().has_value());
    bar.set_open(true, terminal.get());
    // Text and Return in one key event: the text is searched before the step.
    EXPECT_EQ(bar.type("alpha\r", true, t0), (FieldEdit{true, FieldEdit::End::commit}));
    EXPECT_TRUE(bar.pending());
    // The pending "alpha" is searched first, and then the step runs on its result.
    bar.step(*terminal, true);
    EXPECT_EQ(terminal->search()->query, "alpha");
    EXPECT_FALSE(bar.pending());
    const auto first = terminal->search()->focused;
    ASSERT_TRUE(first.has_value());
    // true moves the focus to another match, and the false step after it moves back to the first.
    bar.step(*terminal, true);
    EXPECT_NE(terminal->search()->focused, first);
    bar.step(*terminal, false);
    EXPECT_EQ(terminal->search()->focused, first);

    // Closing and opening start empty, with no search left in the terminal.
    bar.type("x", true, t0);
    // Closing drops the typed "x", its pending search, and the terminal's search.
    bar.set_open(false, terminal.get());
    EXPECT_FALSE(bar.is_open());
    EXPECT_EQ(bar.query(), "");
    EXPECT_FALSE(bar.pending());
    EXPECT_FALSE(terminal->search().has_value());
}

TEST_F(SearchBarTest, ThePanelSitsBelowTheTabBarAndTurnsRedWithoutAMatch) {
    // A closed bar composes no panel.
    EXPECT_FALSE(bar.compose(800, 10, 20, false).has_value());
    bar.set_open(true, nullptr);
    auto panel = bar.compose(800, 10, 20, false);
    ASSERT_TRUE(panel.has_value());
    EXPECT_EQ(panel->text, "Find: ");
    // 340 px wide, 10 px in from the right edge, 5 px below the bar's kBarRows rows of 20 px each,
    // and 36 px high.
    EXPECT_EQ(panel->rect, (Rect{800 - 340 - 10, kBarRows * 20 + 5, 340, 36}));
    const auto plain = panel->text_color;
    bar.type("zzz", true, t0);
    // "zzz" matches nothing in the feed, so the text colour changes. Passing true as the last
    // argument keeps the plain colour.
    EXPECT_NE(bar.compose(800, 10, 20, false)->text_color, plain);
    EXPECT_EQ(bar.compose(800, 10, 20, true)->text_color, plain);
    EXPECT_EQ(bar.compose(800, 10, 20, true)->text, "Find: zzz");
    // A narrow drawable keeps eight cells of panel, pushed to the left edge.
    EXPECT_EQ(bar.compose(50, 10, 20, true)->rect.x, 0);
    EXPECT_EQ(bar.compose(50, 10, 20, true)->rect.width, 80);
}

}  // namespace
}  // namespace kestrum_app
