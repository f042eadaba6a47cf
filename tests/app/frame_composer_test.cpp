// The frame composer on a real terminal model, without a window or GL: the grid
// below the tab bar, the line above it while scrolled by part of a line, the
// overlays it takes as inputs (composition, hovered link, search bar) and the
// scrollbar.
#include "app/frame_composer.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace kestrum_app {
namespace {

using namespace std::chrono_literals;

constexpr float kCell = 20;  // cells 10 x 20 device pixels
constexpr float kPad = 6;

class ComposerTest : public ::testing::Test {
  protected:
    std::unique_ptr<kestrum_term::Terminal> term =
        kestrum_term::Terminal::with_cursor(20, 4, 100, false, kestrum::core::CursorShape::block);
    Pacer pacer{Clock::now(), 60, false};
    FrameInputs in = [] {
        FrameInputs i;
        i.cell_width = kCell / 2;
        i.cell_height = kCell;
        i.width = 200;
        i.height = 2 * kCell + 4 * kCell + 2 * kPad;
        i.pad_y = kPad;
        return i;
    }();

    ComposedFrame compose() { return compose_frame(*term, in, pacer, Clock::now()); }

    // The characters drawn on a frame row, by column.
    static std::string row_text(const kestrum_term::Frame& f, std::uint16_t row) {
        std::string out;
        for (const auto& c : f.cells)
            if (c.row == row && c.c != U' ') out += static_cast<char>(c.c);
        return out;
    }
    static const kestrum_term::FrameCell* cell_at(const kestrum_term::Frame& f, std::uint16_t col,
                                                  std::uint16_t row) {
        for (const auto& c : f.cells)
            if (c.col == col && c.row == row) return &c;
        return nullptr;
    }
};

TEST_F(ComposerTest, TheGridSitsBelowTheTabBar) {
    term->feed("ab\r\ncd");
    ComposedFrame f = compose();
    EXPECT_EQ(f.frame.rows, 6);
    EXPECT_EQ(row_text(f.frame, 0), "");
    EXPECT_EQ(row_text(f.frame, 2), "ab");
    EXPECT_EQ(row_text(f.frame, 3), "cd");
    EXPECT_EQ(f.frame.cursor.row, 3);
    EXPECT_FALSE(f.options.scroll_clip);
    EXPECT_EQ(f.scroll_offset, 0);

    term->feed("\x1b[?25l");  // a hidden cursor stays where it is: nowhere
    EXPECT_EQ(compose().frame.cursor.row, 0);
}

// Scrolled back by part of a line, the line above the view shows above the grid and
// the grid moves down by that part, clipped to its own rows.
TEST_F(ComposerTest, APartOfALineShowsTheLineAboveTheView) {
    in.scroll_fraction = 0.5;
    ComposedFrame top = compose();
    EXPECT_FALSE(top.options.scroll_clip) << "nothing above the screen yet";

    term->feed("above\r\nl1\r\nl2\r\nl3\r\nl4");  // "above" goes into the history
    ComposedFrame f = compose();
    EXPECT_EQ(row_text(f.frame, 1), "above");
    EXPECT_EQ(row_text(f.frame, 2), "l1");
    ASSERT_TRUE(f.options.scroll_clip);
    EXPECT_EQ(f.options.scroll_clip->offset_y, kCell / 2);
    EXPECT_EQ(f.scroll_offset, kCell / 2);
    EXPECT_EQ(f.options.scroll_clip->rect.y, 2 * kCell + kPad);
    EXPECT_EQ(f.options.scroll_clip->rect.height, 4 * kCell);
}

TEST_F(ComposerTest, CompositionAndHoveredLinkAreDrawnOverTheCells) {
    term->feed("\x1b]8;;https://example.com\x1b\\link\x1b]8;;\x1b\\ x\r\n$ ");
    in.hovered_link = ViewportCell{1, 0};
    in.marked_text = "ka";
    ComposedFrame f = compose();
    for (std::uint16_t col = 0; col < 4; ++col)
        EXPECT_EQ(cell_at(f.frame, col, 2)->underline, kestrum_term::UnderlineStyle::Single) << col;
    EXPECT_EQ(cell_at(f.frame, 5, 2)->underline, kestrum_term::UnderlineStyle::None);
    ASSERT_TRUE(cell_at(f.frame, 2, 3));
    EXPECT_EQ(cell_at(f.frame, 2, 3)->c, U'k');
    EXPECT_EQ(cell_at(f.frame, 3, 3)->underline, kestrum_term::UnderlineStyle::Single);
    EXPECT_EQ(f.frame.cursor.col, 4) << "the cursor follows the composition";
}

TEST_F(ComposerTest, SearchBarShowsTheQueryInRedWhenNothingIsFound) {
    term->feed("find me");
    EXPECT_FALSE(compose().search_bar) << "closed";
    struct Case {
        const char* query;
        bool search;  // run in the terminal
        kestrum::core::Rgb color;
    };
    const Case cases[] = {
        {"", false, {0xEF, 0xEE, 0xF1}},
        {"find", true, {0xEF, 0xEE, 0xF1}},
        {"lost", true, {0xD5, 0x4E, 0x53}},
        {"find", false, {0xD5, 0x4E, 0x53}},  // typed, not searched yet
    };
    SearchBar search;
    in.search = &search;
    EXPECT_FALSE(compose().search_bar) << "closed, given";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.query);
        search.set_open(true, term.get());
        search.type(c.query, false, Clock::now());
        if (c.search) term->search_set(c.query);
        auto bar = compose().search_bar;
        ASSERT_TRUE(bar);
        EXPECT_EQ(bar->text, std::string("Find: ") + c.query);
        EXPECT_EQ(bar->text_color, c.color);
    }
}

TEST_F(ComposerTest, ScrollbarShowsAfterAScrollWithTheScreensShareOfTheLines) {
    std::string lines;
    for (int i = 0; i < 8; ++i)
        lines += "line\r\n";
    term->feed(lines);  // 5 in the history, 4 on the screen (the last empty)
    ASSERT_EQ(term->history_size(), 5u);
    EXPECT_FALSE(compose().scrollbar) << "no scroll yet";

    const float track = 4 * kCell;
    const float thumb = track * 4 / 9;  // over its least, one and a half rows
    struct Case {
        std::int32_t scroll;
        float y;
    };
    const Case cases[] = {
        {0, 2 * kCell + kPad + track - thumb},  // at the bottom
        {5, 2 * kCell + kPad},                  // at the top of the history
    };
    pacer.note_scroll(Clock::now());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.scroll);
        term->scroll_to_bottom();
        term->scroll_lines(c.scroll);
        auto bar = compose().scrollbar;
        ASSERT_TRUE(bar);
        EXPECT_FLOAT_EQ(bar->rect.height, thumb);
        EXPECT_FLOAT_EQ(bar->rect.y, c.y);
        EXPECT_EQ(bar->alpha, 1.0f);
    }
    pacer.note_scroll(Clock::now() - 2s);
    EXPECT_FALSE(compose().scrollbar) << "faded";
}

}  // namespace
}  // namespace kestrum_app
