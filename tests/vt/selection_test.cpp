// Selections: their ranges, their text, and how they follow or leave the output.
#include <gtest/gtest.h>

#include "vt_fixture.hpp"

namespace kestrum::vt {
namespace {

using testing::Vt;

// An anchor on the grid, pinned when the case runs.
struct At {
    // A grid point, pinned only when the case runs, because pins belong to a live terminal.
    Point point;
    // Which half of the cell the anchor is on. It decides whether that boundary cell is included.
    Side side;
};

struct Case {
    const char* name;
    std::uint16_t cols;
    std::string input;
    SelectionKind kind;
    At start, end;
    // nullopt means selection_text yields nothing at all; this is not the same as an empty string.
    std::optional<std::string> text;
};

// One-letter aliases that keep the rows of the case table short.
constexpr Side L = Side::left;
constexpr Side R = Side::right;

// Anchors are ordered first. A start on the right side excludes its cell, and an end on the left
// side excludes its cell, so {0,0} R to {0,4} R gives "ello". Word selections widen each anchor to
// its word across wraps. Line selections widen to the whole logical line, so {1,1} on a 5-column
// screen picks up "abcdefgh" from rows 0 and 1.
const std::vector<Case> cases = {
    {"simple, both cells included",
     20,
     "hello world",
     SelectionKind::simple,
     {{0, 0}, L},
     {{0, 4}, R},
     "hello"},
    {"simple, right side of the start excludes it",
     20,
     "hello world",
     SelectionKind::simple,
     {{0, 0}, R},
     {{0, 4}, R},
     "ello"},
    {"simple, left side of the end excludes it",
     20,
     "hello world",
     SelectionKind::simple,
     {{0, 0}, L},
     {{0, 4}, L},
     "hell"},
    {"simple, anchors in reverse order",
     20,
     "hello world",
     SelectionKind::simple,
     {{0, 4}, R},
     {{0, 0}, L},
     "hello"},
    {"simple, one side of one cell is empty",
     20,
     "hello",
     SelectionKind::simple,
     {{0, 2}, L},
     {{0, 2}, L},
     std::nullopt},
    {"simple, both sides of one cell",
     20,
     "hello",
     SelectionKind::simple,
     {{0, 2}, L},
     {{0, 2}, R},
     "l"},
    {"lines end with a line feed, trailing blanks dropped",
     20,
     "ab   \r\ncd",
     SelectionKind::simple,
     {{0, 0}, L},
     {{1, 9}, R},
     "ab\ncd"},
    {"wrapped lines are joined",
     5,
     "abcdefgh",
     SelectionKind::simple,
     {{0, 0}, L},
     {{1, 2}, R},
     "abcdefgh"},
    {"blanks before a wrap are kept",
     5,
     "ab   cd",
     SelectionKind::simple,
     {{0, 0}, L},
     {{1, 1}, R},
     "ab   cd"},
    {"a spacer selects its wide character",
     10,
     "a\xe4\xb8\xad"
     "b",
     SelectionKind::simple,
     {{0, 2}, L},
     {{0, 2}, R},
     "\xe4\xb8\xad"},
    {"zero-width characters come along",
     10,
     "e\xcc\x81"
     "f",
     SelectionKind::simple,
     {{0, 0}, L},
     {{0, 1}, R},
     "e\xcc\x81"
     "f"},
    {"a leading spacer adds nothing",
     3,
     "ab\xe4\xb8\xad",
     SelectionKind::simple,
     {{0, 0}, L},
     {{1, 1}, R},
     "ab\xe4\xb8\xad"},
    {"block",
     10,
     "abcd\r\nefgh\r\nijkl",
     SelectionKind::block,
     {{0, 1}, L},
     {{2, 2}, R},
     "bc\nfg\njk"},
    {"block from the other corner",
     10,
     "abcd\r\nefgh\r\nijkl",
     SelectionKind::block,
     {{0, 2}, L},
     {{2, 1}, R},
     "bc\nfg\njk"},
    {"word", 20, "foo bar,baz", SelectionKind::word, {{0, 5}, L}, {{0, 5}, L}, "bar"},
    {"word after a separator",
     20,
     "foo bar,baz",
     SelectionKind::word,
     {{0, 9}, L},
     {{0, 9}, L},
     "baz"},
    {"word on a separator is the separator",
     20,
     "foo bar,baz",
     SelectionKind::word,
     {{0, 3}, L},
     {{0, 3}, L},
     ""},
    {"word across a wrap",
     5,
     "abc defghij",
     SelectionKind::word,
     {{1, 1}, L},
     {{1, 1}, L},
     "defghij"},
    {"word of wide characters",
     20,
     "\xe4\xb8\xad\xe6\x96\x87 abc",
     SelectionKind::word,
     {{0, 1}, L},
     {{0, 1}, L},
     "\xe4\xb8\xad\xe6\x96\x87"},
    {"word from two anchors",
     20,
     "one two three",
     SelectionKind::word,
     {{0, 1}, L},
     {{0, 5}, L},
     "one two"},
    {"line is the whole logical line",
     5,
     "abcdefgh\r\nxy",
     SelectionKind::line,
     {{1, 1}, L},
     {{1, 1}, L},
     "abcdefgh"},
    {"line below", 5, "abcdefgh\r\nxy", SelectionKind::line, {{2, 0}, L}, {{2, 0}, L}, "xy"},
};

TEST(Selection, RangesAndText) {
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh terminal with 4 lines for each case, so no case sees another's output or
        // selection.
        Vt vt(c.cols, 4);
        vt.feed(c.input);
        // pin turns each grid point into an anchor that stays with its text as output moves it.
        vt.term.selection = Selection(c.kind, {vt.term.pin(c.start.point), c.start.side},
                                      {vt.term.pin(c.end.point), c.end.side});
        EXPECT_EQ(vt.term.selection_text(), c.text);
    }
}

TEST(Selection, UpdateMovesTheEnd) {
    Vt vt(20, 4);
    vt.feed("hello world");
    // A selection built from one anchor; update then moves only its end, so columns 6..10 give
    // "world".
    vt.term.selection = Selection(SelectionKind::simple, vt.term.pin({0, 6}), Side::left);
    vt.term.selection->update(vt.term.pin({0, 10}), Side::right);
    EXPECT_EQ(vt.term.selection_text(), "world");
    auto range = vt.term.selection_range();
    ASSERT_TRUE(range);
    // The range is in grid points with an inclusive end, matching the text.
    EXPECT_EQ(*range, (SelectionRange{{0, 6}, {0, 10}, false}));
}

TEST(Selection, WideCharacterRangeCoversBothHalves) {
    Vt vt(10, 4);
    vt.feed(
        "a\xe4\xb8\xad"
        "b");
    vt.term.selection = Selection(SelectionKind::simple, vt.term.pin({0, 0}), Side::left);
    vt.term.selection->update(vt.term.pin({0, 1}), Side::right);
    // An end on the right side of the wide character's first half, at column 1, is widened to
    // column 2, its spacer.
    EXPECT_EQ(vt.term.selection_range()->end, (Point{0, 2}));
}

// A selection made on a 10x2 screen, then more output: after each step the
// selected text, or nothing once the selection is cleared.
struct ScrollCase {
    const char* name;
    std::size_t history;
    std::string before;
    At start, end;
    // Each step is bytes to feed and the text expected afterwards; nullopt means the selection
    // must have been cleared.
    std::vector<std::pair<std::string, std::optional<std::string>>> steps;
};

TEST(Selection, StaysOnItsTextAsOutputScrolls) {
    const std::vector<ScrollCase> cases = {
        {"line feeds push it into the history",
         10,
         "x\r\ny",
         {{1, 0}, L},
         {{1, 0}, R},
         {{"\r\nz\r\nw", "y"}}},
        {"scrolled by more lines than the screen has",
         10,
         "x\r\ny",
         {{0, 0}, L},
         {{0, 0}, R},
         {{"\x1b[100S", "x"}, {"\x1b[Hzz", "x"}}},
        {"through a full history until it leaves",
         2,
         "a\r\nb\r\nc\r\nd",
         {{0, 0}, L},
         {{0, 0}, R},
         {{"\r\ne", "c"}, {"\r\nf", "c"}, {"\r\ng", std::nullopt}, {"\r\nc", std::nullopt}}},
        {"its first line leaves, the rest stays",
         1,
         "a\r\nb",
         {{0, 0}, L},
         {{1, 0}, R},
         {{"\r\nc", "a\nb"}, {"\r\nd", "b"}, {"\r\ne", std::nullopt}}},
        {"anchors in reverse order",
         1,
         "a\r\nb",
         {{1, 0}, R},
         {{0, 0}, L},
         {{"\r\nc\r\nd", "b"}, {"\r\ne", std::nullopt}}},
        {"no history: gone as it scrolls off",
         0,
         "a\r\nb",
         {{1, 0}, L},
         {{1, 0}, R},
         {{"\r\nc", "b"}, {"\r\nd", std::nullopt}}},
        {"the history is cleared",
         10,
         "x\r\ny\r\nz",
         {{-1, 0}, L},
         {{-1, 0}, R},
         {{"\x1b[3J", std::nullopt}}},
    };
    for (const ScrollCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Every case uses a 10x2 screen; only the history size varies.
        Vt vt(10, 2, c.history);
        vt.feed(c.before);
        vt.term.selection =
            Selection(SelectionKind::simple, {vt.term.pin(c.start.point), c.start.side},
                      {vt.term.pin(c.end.point), c.end.side});
        for (std::size_t i = 0; i < c.steps.size(); ++i) {
            const auto& [bytes, text] = c.steps[i];
            vt.feed(bytes);
            EXPECT_EQ(vt.term.selection_text(), text) << "step " << i;
            // Checked separately so that a cleared selection is told apart from one that is kept
            // but yields no text.
            EXPECT_EQ(vt.term.selection.has_value(), text.has_value()) << "step " << i;
        }
    }
}

TEST(Selection, ClearedByAResizeThatReflowsItsText) {
    Vt vt(10, 3, 10);
    vt.feed("hello world");
    vt.term.selection = Selection(SelectionKind::line, vt.term.pin({0, 0}), Side::left);
    // A resize to the same size keeps the selection.
    vt.term.resize(10, 3);
    EXPECT_EQ(vt.term.selection_text(), "hello world");
    // At 5 columns, "hello world" reflows onto several rows, and the selection is cleared.
    vt.term.resize(5, 3);
    EXPECT_FALSE(vt.term.selection);
}

TEST(Selection, ClearedWhenOutputOverwritesIt) {
    const std::vector<std::string> overwrite = {"\x1b[Hzz", "\x1b[H\x1b[K", "\x1b[2J",
                                                "\x1b[H\x1b[P", "\x1b[H\xe4\xb8\xad"};
    for (const std::string& seq : overwrite) {
        Vt vt(10, 3);
        vt.feed("hello\r\nworld");
        vt.term.selection = Selection(SelectionKind::line, vt.term.pin({0, 0}), Side::left);
        vt.feed(seq);
        // substr(1) drops the ESC byte so the failure message stays printable.
        EXPECT_FALSE(vt.term.selection) << seq.substr(1);
    }
}

TEST(Selection, OnTheAlternateScreenItFollowsScrollingAndOutputElsewhere) {
    Vt vt(10, 3, 10);
    vt.feed("\x1b[?1049h\x1b[Hone\r\ntwo\r\nthree");
    vt.term.selection = Selection(SelectionKind::line, vt.term.pin({1, 0}), Side::left);
    vt.feed("\x1b[3;1H\x1b[Kstatus");
    EXPECT_EQ(vt.term.selection_text(), "two");
    vt.feed("\r\n");
    EXPECT_EQ(vt.term.selection_range()->start.line, 0);
    EXPECT_EQ(vt.term.selection_text(), "two");
    // The next scroll pushes "two" off the top, and the selection is cleared.
    vt.feed("\r\n");
    EXPECT_FALSE(vt.term.selection);
}

TEST(Selection, ClearedByOutputInInsertModeOrWithLineDrawing) {
    // Insert mode shifts "hello" right as "x" is printed at home; the second sequence prints at
    // home with line drawing selected. Both change the selected line.
    for (const std::string seq : {"\x1b[4h\x1b[Hx", "\x1b(0\x1b[Hq"}) {
        Vt vt(10, 3);
        vt.feed("hello");
        vt.term.selection = Selection(SelectionKind::line, vt.term.pin({0, 0}), Side::left);
        vt.feed(seq);
        EXPECT_FALSE(vt.term.selection) << seq.substr(1);
    }
}

TEST(Selection, KeptWhenOutputGoesElsewhere) {
    Vt vt(10, 3);
    vt.feed("hello\r\nworld");
    vt.term.selection = Selection(SelectionKind::line, vt.term.pin({0, 0}), Side::left);
    vt.feed("\x1b[3;1Hmore\x1b[2;1H\x1b[K");
    EXPECT_EQ(vt.term.selection_text(), "hello");
}

TEST(Text, RangesAcrossHistoryAndScreen) {
    Vt vt(5, 2, 10);
    vt.feed("abcdefgh\r\nxy\r\nz");
    // text joins soft-wrapped rows and ends each hard line with "\n"; "abcdefgh" spans rows -2 and
    // -1.
    EXPECT_EQ(vt.term.text({-2, 0}, {1, 4}), "abcdefgh\nxy\nz");
    // "de" from row -2 plus "fg" from row -1 gives "defg", with no newline because that wrap is
    // soft.
    EXPECT_EQ(vt.term.text({-2, 3}, {-1, 1}), "defg");
    // Lines far outside the buffer give the same text as the full range.
    EXPECT_EQ(vt.term.text({-99, 0}, {99, 0}), "abcdefgh\nxy\nz");
}

}  // namespace
}  // namespace kestrum::vt
