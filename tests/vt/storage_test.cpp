// History and the view onto it.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <algorithm>
#include <functional>

#include "vt_fixture.hpp"

namespace kestrum::vt {
namespace {

using testing::Vt;

std::string numbered_lines(int from, int to) {
    std::string s;
    for (int i = from; i <= to; ++i)
        s += fmt::format("{}{}", i == from ? "" : "\r\n", i);
    return s;
}

TEST(History, GrowsAsUsedUpToItsLimit) {
    Vt vt(10, 4, 5);
    EXPECT_EQ(vt.term.history_size(), 0u);
    vt.feed(numbered_lines(1, 6));
    EXPECT_EQ(vt.term.history_size(), 2u);
    vt.feed("\r\n" + numbered_lines(7, 30));
    EXPECT_EQ(vt.term.history_size(), 5u);
    EXPECT_EQ(vt.all(), "22\n23\n24\n25\n26\n27\n28\n29\n30");
    EXPECT_EQ(vt.term.line(-5)[0].ch, U'2');
}

TEST(History, LimitIsCappedAtOneMillionLines) {
    Vt vt(10, 4, 5'000'000);
    EXPECT_EQ(vt.term.scrollback_limit(), max_history_limit);
}

TEST(History, RegionScrollsAndTheAlternateScreenKeepNone) {
    Vt vt(10, 4, 50);
    vt.feed(numbered_lines(1, 4) + "\x1b[1;3r\x1b[3;1H\n\n");
    EXPECT_EQ(vt.term.history_size(), 0u);
    vt.feed("\x1b[r\x1b[?1049h" + numbered_lines(1, 9));
    EXPECT_EQ(vt.term.history_size(), 0u);
    EXPECT_EQ(vt.screen(), "6\n7\n8\n9");
    vt.feed("\x1b[?1049l");
    EXPECT_EQ(vt.screen(), "3\n\n\n4");
}

TEST(History, ClearingKeepsTheScreen) {
    Vt vt(10, 4, 50);
    vt.feed(numbered_lines(1, 10));
    vt.term.scroll_display(3);
    vt.feed("\x1b[3J");
    EXPECT_EQ(vt.term.history_size(), 0u);
    EXPECT_EQ(vt.term.display_offset(), 0u);
    EXPECT_EQ(vt.screen(), "7\n8\n9\n10");
    vt.feed("\r\n11");
    EXPECT_EQ(vt.all(), "7\n8\n9\n10\n11");
}

TEST(History, ClearingAfterTheRingWrappedKeepsTheScreen) {
    Vt vt(10, 4, 5);
    vt.feed(numbered_lines(1, 20));
    vt.term.clear_history();
    EXPECT_EQ(vt.all(), "17\n18\n19\n20");
    vt.feed("\r\n" + numbered_lines(21, 30));
    EXPECT_EQ(vt.all(), "22\n23\n24\n25\n26\n27\n28\n29\n30");
}

TEST(View, ScrollingIsClampedAndFollowsTheText) {
    Vt vt(10, 4, 100);
    vt.feed(numbered_lines(1, 10));
    vt.term.scroll_display(2);
    EXPECT_EQ(vt.term.display_offset(), 2u);
    vt.term.scroll_display(100);
    EXPECT_EQ(vt.term.display_offset(), 6u);
    vt.term.scroll_display(-4);
    EXPECT_EQ(vt.term.display_offset(), 2u);
    // New output while scrolled back keeps the same text in view.
    vt.feed("\r\n11\r\n12");
    EXPECT_EQ(vt.term.display_offset(), 4u);
    EXPECT_EQ(vt.term.line(-4)[0].ch, U'5');
    vt.term.scroll_to_bottom();
    EXPECT_EQ(vt.term.display_offset(), 0u);
    vt.term.scroll_display(-5);
    EXPECT_EQ(vt.term.display_offset(), 0u);
}

TEST(View, ScrollToLineMovesTheLeastNeeded) {
    Vt vt(10, 4, 100);
    vt.feed(numbered_lines(1, 20));  // lines -16 .. 3
    vt.term.scroll_to_line(2);
    EXPECT_EQ(vt.term.display_offset(), 0u);
    vt.term.scroll_to_line(-10);  // above: becomes the top line
    EXPECT_EQ(vt.term.display_offset(), 10u);
    vt.term.scroll_to_line(-8);  // visible: no change
    EXPECT_EQ(vt.term.display_offset(), 10u);
    vt.term.scroll_to_line(-2);  // below: becomes the bottom line
    EXPECT_EQ(vt.term.display_offset(), 5u);
}

TEST(History, ZeroWidthCharactersScrollWithTheirLine) {
    Vt vt(10, 2, 10);
    vt.feed("e\xcc\x81\r\nx\r\ny\r\nz");
    EXPECT_EQ(vt.all(), "e\xcc\x81\nx\ny\nz");
}

// Fills go four cells at a time, then one at a time: every length writes
// exactly its cells, whole, and nothing on either side.
TEST(Row, FillWritesExactlyTheCellsAsked) {
    Cell fill;
    fill.ch = U'f';
    fill.set_fg(Color::make_rgb({1, 2, 3}));
    fill.set_bg(Color::make_indexed(200));
    fill.flags |= flag::bold;
    Cell other;
    other.ch = U'o';
    for (std::size_t n = 0; n <= 10; ++n) {
        SCOPED_TRACE(n);
        Cell cells[12];
        std::fill(std::begin(cells), std::end(cells), other);
        fill_cells(cells + 1, n, fill);
        for (std::size_t i = 0; i < std::size(cells); ++i)
            EXPECT_EQ(cells[i], i >= 1 && i < 1 + n ? fill : other) << "cell " << i;
    }
}

// A row reset to blanks keeps its old cells until it is next written or read:
// whatever touches it first, every cell that was not written since must read
// as a default blank, and none past its used part may be anything else.
TEST(Row, ResetRowReadsBlankWhereverItIsTouchedFirst) {
    constexpr std::uint16_t cols = 12;
    // Through write() alone: any writable access would blank the row first.
    auto put = [](Row& r, std::uint16_t from, std::uint16_t to, const Cell& cell) {
        Cell* c = r.write(from, to);
        std::fill(c, c + (to - from), cell);
    };
    Cell w;
    w.ch = U'w';
    struct Case {
        const char* name;
        std::uint16_t old_used;  // cells written before the reset
        std::function<void(Row&)> touch;
        const char* expected;  // '.' a default blank, else the character
    };
    const Case cases[] = {
        {"read first", cols, [](Row&) {}, "............"},
        {"write at the start", cols, [&](Row& r) { put(r, 0, 3, w); }, "www........."},
        {"write from the second column", cols, [&](Row& r) { put(r, 1, 3, w); }, ".ww........."},
        {"write in the middle", cols, [&](Row& r) { put(r, 4, 6, w); }, "....ww......"},
        {"write past the old text", 5, [&](Row& r) { put(r, 8, 11, w); }, "........www."},
        {"write across the old end", 4, [&](Row& r) { put(r, 2, 9, w); }, "..wwwwwww..."},
        {"two writes, the later one first", cols,
         [&](Row& r) {
             put(r, 6, 8, w);
             put(r, 0, 2, w);
         },
         "ww....ww...."},
        {"reset again before the write", cols,
         [&](Row& r) {
             r.reset(cols, Cell{});
             put(r, 3, 4, w);
         },
         "...w........"},
        {"written, reset again, read", cols,
         [&](Row& r) {
             put(r, 0, 2, w);
             r.reset(cols, Cell{});
         },
         "............"},
        {"writable cells", cols, [](Row& r) { r.cells()[7].ch = U'w'; }, ".......w...."},
        {"a combining mark", cols, [](Row& r) { r.add_zerowidth(5, U'\u0301'); }, "............"},
        {"an underline colour", cols,
         [](Row& r) { r.set_underline_color(9, Color::make_indexed(1)); }, "............"},
        {"protection", cols, [](Row& r) { r.protect(3, 6); }, "............"},
        {"a hyperlink", cols, [](Row& r) { r.set_link(2, 10, 1); }, "............"},
    };
    Cell old;
    old.ch = U'o';
    old.set_bg(Color::make_indexed(2));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Row row(cols, Cell{});
        put(row, 0, c.old_used, old);
        row.reset(cols, Cell{});
        c.touch(row);
        std::string seen;
        const Row& r = row;
        for (std::uint16_t x = 0; x < cols; ++x) {
            seen += r[x].is_default_blank() ? '.' : static_cast<char>(r[x].ch);
            EXPECT_TRUE(x < r.used() || r[x].is_default_blank()) << "column " << x;
        }
        EXPECT_EQ(seen, c.expected);
    }
}

// Lines recycled from the top of a full history, then printed short, at an
// offset, or not at all.
TEST(History, RecycledLinesShowOnlyTheirNewText) {
    Vt vt(8, 2, 2);
    vt.feed("aaaaaaaa\r\nbbbbbbbb\r\ncccccccc\r\ndddddddd");
    vt.feed("\r\nx\r\n\x1b[5Gy\r\n\r\n\x1b[2Czz");
    EXPECT_EQ(vt.all(), "x\n    y\n\n  zz");
    vt.feed("\x1b[2J\x1b[Hq");
    EXPECT_EQ(vt.screen(), "q\n");
}

}  // namespace
}  // namespace kestrum::vt
