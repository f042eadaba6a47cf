// The grid's input part on its own: pointer geometry at the grid's edges, the
// wheel's fractions of a line, buttons held for the program, the selection gesture
// and the composition drawn at the cursor.
#include "app/grid_input.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "core/utf8.hpp"

namespace kestrum_app {
namespace {

namespace platform = kestrum::platform;
using kestrum::vt::Side;

// Cells 10 x 20 points, 8 and 6 points of padding, 5 columns and 3 rows below the
// two rows of the tab bar: the grid starts at (8, 46).
constexpr GridGeometry kGrid{10, 20, 8, 6, 5, 3};

TEST(GridGeometry, PointsToCellsAtTheEdges) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        const char* what;
        platform::Point p;
        std::optional<ViewportCell> at, nearest;
        std::optional<ViewportCell> select;
        Side side = Side::left;
    };
    const Case cases[] = {
        {"the first cell's right half", {13, 56}, {{0, 0}}, {{0, 0}}, {{0, 0}}, Side::right},
        {"the first cell's left half", {12.9, 56}, {{0, 0}}, {{0, 0}}, {{0, 0}}, Side::left},
        {"the last cell", {57.9, 105.9}, {{4, 2}}, {{4, 2}}, {{4, 2}}, Side::right},
        {"right of the grid", {58, 56}, {}, {{4, 0}}, {{4, 0}}, Side::right},
        {"below the grid", {20, 1e9}, {}, {{1, 2}}, {{1, 2}}, Side::left},
        {"over the tab bar", {20, 20}, {}, {{1, 0}}, {{1, 0}}, Side::left},
        {"in the left padding", {5, 56}, {}, {{0, 0}}, {}},
        {"above the padding's edge", {20, 5}, {}, {{1, 0}}, {}},
        {"a position the window system could not tell", {nan, nan}, {}, {}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(kGrid.cell_at(c.p), c.at);
        EXPECT_EQ(kGrid.nearest_cell(c.p), c.nearest);
        const auto select = kGrid.selection_point(c.p);
        ASSERT_EQ(select.has_value(), c.select.has_value());
        if (!select) continue;
        EXPECT_EQ(select->cell, *c.select);
        EXPECT_EQ(select->side, c.side);
    }
    // Without a grid (no tab, no font yet) no point is on a cell.
    GridGeometry none = kGrid;
    none.cols = 0;
    EXPECT_EQ(none.cell_at({13, 56}), std::nullopt);
    EXPECT_EQ(none.nearest_cell({13, 56}), std::nullopt);
    EXPECT_FALSE(none.selection_point({13, 56}).has_value());
}

platform::ScrollEvent wheel(double lines, bool precise, platform::Point at = {13, 56}) {
    platform::ScrollEvent e;
    e.location = at;
    e.scrolling_delta_y = precise ? lines * kGrid.cell_height : lines;
    e.has_precise_scrolling_deltas = precise;
    return e;
}

TEST(GridInputWheel, FractionsAddUpAndCarryTheirSign) {
    PointerModes reports;
    reports.mouse_level = 1;
    reports.sgr = true;
    PointerModes arrows;
    arrows.alt_screen = true;
    arrows.alternate_scroll = true;
    const std::string up = "\x1b[<64;1;1M";
    const std::string down = "\x1b[<65;1;1M";
    struct Step {
        double lines;  // a notch when not precise
        bool precise;
        std::string bytes;
    };
    struct Case {
        const char* what;
        PointerModes modes;
        std::vector<Step> steps;
    };
    const Case cases[] = {
        {"parts of a line add up", reports, {{0.6, true, ""}, {0.6, true, up}, {0.9, true, up}}},
        {"a turn back spends the fraction first",
         reports,
         {{0.6, true, ""}, {-0.3, true, ""}, {-0.5, true, ""}, {-0.9, true, down}}},
        {"downwards, whole lines towards zero",
         reports,
         {{-1.7, true, down}, {-0.2, true, ""}, {-0.2, true, down}}},
        {"a notch is three lines and leaves the fraction",
         reports,
         {{0.6, true, ""}, {1, false, up + up + up}, {0.6, true, up}}},
        {"a notch down", reports, {{-1, false, down + down + down}}},
        {"arrows on the alternate screen",
         arrows,
         {{0.6, true, ""}, {0.6, true, "\x1b[A"}, {-2.3, true, "\x1b[B\x1b[B"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        GridInput input;
        for (const Step& step : c.steps) {
            const auto e = wheel(step.lines, step.precise);
            const auto lines = wheel_lines(e, kGrid.cell_height);
            ASSERT_TRUE(lines.has_value());
            EXPECT_EQ(input.wheel_to_program(e, *lines, c.modes, kGrid), step.bytes) << step.lines;
        }
    }
}

TEST(GridInputWheel, WhatTheProgramDoesNotTake) {
    PointerModes reports;
    reports.mouse_level = 2;
    reports.sgr = true;
    PointerModes history;  // the primary screen without reports: the view scrolls
    PointerModes no_alternate_scroll;
    no_alternate_scroll.alt_screen = true;

    GridInput input;
    auto send = [&](double lines, const PointerModes& modes, platform::Point at = {13, 56}) {
        return input.wheel_to_program(wheel(lines, true, at), lines, modes, kGrid);
    };
    // The history's wheel leaves the program's fraction alone.
    EXPECT_EQ(send(0.6, reports), "");
    EXPECT_EQ(send(2.5, history), std::nullopt);
    EXPECT_EQ(send(0.6, reports), "\x1b[<64;1;1M");
    // Off the grid a report is dropped, its line spent all the same.
    EXPECT_EQ(send(1.0, reports, {5, 56}), "");
    EXPECT_EQ(send(0.6, reports), "");
    // With alternate scroll off the alternate screen swallows the wheel.
    EXPECT_EQ(send(3, no_alternate_scroll), "");
    // Another tab's wheel starts from whole lines (0.8 left here would make one).
    input.forget_wheel();
    EXPECT_EQ(send(0.6, reports), "");

    EXPECT_EQ(wheel_lines(wheel(0, false), kGrid.cell_height), std::nullopt) << "a still notch";
    EXPECT_EQ(wheel_lines(wheel(0.5, true), 0), 10.0) << "no cell height: points as lines";

    // A delta no device could mean scrolls nothing, or a bounded number of lines.
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    for (const bool precise : {true, false}) {
        EXPECT_EQ(wheel_lines(wheel(nan, precise), kGrid.cell_height), std::nullopt);
        EXPECT_EQ(wheel_lines(wheel(inf, precise), kGrid.cell_height), std::nullopt);
    }
    EXPECT_EQ(wheel_lines(wheel(1e300, true), kGrid.cell_height), 1000.0);
    EXPECT_EQ(wheel_lines(wheel(-1e300, true), kGrid.cell_height), -1000.0);
}

// The underline under the pointer needs a frame when it may appear or go, and only then.
TEST(GridInputHover, CommandAndThePointerDecideTheUnderlinedCell) {
    struct Step {
        const char* what;
        std::optional<platform::Point> pointer;  // where it moves; nothing: it left
        bool command;
        bool redraw;
        std::optional<ViewportCell> hovered;
    };
    const platform::Point on{23, 56};
    const platform::Point off{5, 56};  // in the padding
    const Step steps[] = {
        {"moving without Command", on, false, false, {}},
        {"Command pressed", on, true, true, {{1, 0}}},
        {"moving with it", platform::Point{33, 76}, true, true, {{2, 1}}},
        {"off the grid", off, true, true, {}},
        {"Command let go", off, false, true, {}},
        {"moving without it again", on, false, false, {}},
        {"Command pressed, then the pointer leaves", on, true, true, {{1, 0}}},
        {"left", std::nullopt, true, true, {}},
        {"Command let go outside", std::nullopt, false, false, {}},
    };
    GridInput input;
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        EXPECT_EQ(input.track_pointer(step.pointer, step.command), step.redraw);
        EXPECT_EQ(input.hovered_cell(kGrid), step.hovered);
    }
    // Command alone, the pointer where it was.
    EXPECT_FALSE(input.track_pointer(on, false));
    EXPECT_TRUE(input.command_changed(true));
    EXPECT_EQ(input.hovered_cell(kGrid), (ViewportCell{1, 0}));
    EXPECT_TRUE(input.command_changed(false));
    EXPECT_EQ(input.hovered_cell(kGrid), std::nullopt);
}

platform::MouseEvent button(std::int64_t number, platform::Point at = {13, 56}) {
    platform::MouseEvent e;
    e.location = at;
    e.button_number = number;
    return e;
}

TEST(GridInputButtons, EachReleaseAnswersItsOwnReportedPress) {
    using Phase = GridInput::Phase;
    PointerModes modes;
    modes.mouse_level = 2;
    modes.sgr = true;
    GridInput input;
    EXPECT_EQ(input.report_button(button(0), Phase::release, modes, kGrid), std::nullopt)
        << "a release without a press";
    EXPECT_EQ(input.report_button(button(0), Phase::press, modes, kGrid), "\x1b[<0;1;1M");
    EXPECT_EQ(input.report_button(button(1), Phase::release, modes, kGrid), std::nullopt)
        << "another button's release";
    EXPECT_EQ(input.report_button(button(1), Phase::drag, modes, kGrid), std::nullopt)
        << "another button's drag";
    EXPECT_EQ(input.report_button(button(0), Phase::drag, modes, kGrid), "\x1b[<32;1;1M");
    EXPECT_EQ(input.report_button(button(0), Phase::release, modes, kGrid), "\x1b[<0;1;1m");
    EXPECT_EQ(input.report_button(button(0), Phase::drag, modes, kGrid), std::nullopt)
        << "a drag after the release";
    EXPECT_EQ(input.report_button(button(0), Phase::release, modes, kGrid), std::nullopt)
        << "a second release";
    // A press the program never saw (in the padding) leaves the button up.
    EXPECT_EQ(input.report_button(button(2, {5, 56}), Phase::press, modes, kGrid), std::nullopt);
    EXPECT_EQ(input.report_button(button(2), Phase::release, modes, kGrid), std::nullopt);
    // Buttons past the middle one are not reported.
    EXPECT_EQ(input.report_button(button(3), Phase::press, modes, kGrid), std::nullopt);
}

TEST(GridInputSelection, ThePressDecidesWhatTheGestureDoes) {
    auto term =
        kestrum_term::Terminal::with_cursor(40, 3, 100, false, kestrum::core::CursorShape::block);
    term->feed("see https://example.com/a now");
    GridInput input;
    const SelectionPoint on_url{{8, 0}, Side::left};
    const SelectionPoint on_now{{30, 0}, Side::right};

    // A double click on a URL takes exactly it, finished at once: drags do not move it.
    EXPECT_EQ(input.press_to_select(*term, on_url, 2), "https://example.com/a");
    EXPECT_FALSE(input.selecting());
    EXPECT_FALSE(input.drag_selection(*term, on_now));
    EXPECT_EQ(term->selection_text(), "https://example.com/a");
    EXPECT_FALSE(input.end_selection());

    // A single click starts characters that follow the drag until the button goes up.
    EXPECT_EQ(input.press_to_select(*term, SelectionPoint{{0, 0}, Side::left}, 1), std::nullopt);
    EXPECT_TRUE(input.drag_selection(*term, SelectionPoint{{2, 0}, Side::right}));
    EXPECT_EQ(term->selection_text(), "see");
    EXPECT_TRUE(input.end_selection());
    EXPECT_FALSE(input.drag_selection(*term, on_now));
    EXPECT_EQ(term->selection_text(), "see");

    // A press outside the grid clears the selection and starts nothing.
    EXPECT_EQ(input.press_to_select(*term, std::nullopt, 1), std::nullopt);
    EXPECT_FALSE(term->has_selection());
    EXPECT_FALSE(input.selecting());
}

// The cells of `row` as drawn, a column each: the character and its combining
// marks, '.' where no cell starts (the second half of a wide one); and which are
// underlined.
struct DrawnRow {
    std::string text;
    std::string underlined;
};
DrawnRow drawn(const kestrum_term::Frame& frame, std::uint16_t row) {
    DrawnRow out;
    for (std::uint16_t col = 0; col < frame.cols; ++col) {
        const auto* cell = [&]() -> const kestrum_term::FrameCell* {
            for (const auto& c : frame.cells)
                if (c.row == row && c.col == col) return &c;
            return nullptr;
        }();
        if (!cell) {
            out.text += '.';
            out.underlined += ' ';
            continue;
        }
        kestrum::core::append_utf8(out.text, cell->c);
        for (char32_t mark : cell->zerowidth)
            kestrum::core::append_utf8(out.text, mark);
        out.underlined += cell->underline == kestrum_term::UnderlineStyle::None ? ' ' : '_';
    }
    return out;
}

TEST(Composition, DrawnOverTheCellsAtTheCursor) {
    struct Case {
        const char* what;
        std::string output;  // eight columns
        std::string marked;
        std::string text, underlined;
        std::uint16_t cursor;
        int put_cursor = -1;  // a column to move the frame's cursor to first
    };
    const Case cases[] = {
        {"at the cursor", "xy", "ab", "xyab    ", "  __    ", 4},
        {"over what the line holds", "xyzw\x1b[3G", "a", "xyaw    ", "  _     ", 3},
        {"a combining mark joins its character", "xy", "e\xCC\x81", "xye\xCC\x81     ", "  _     ",
         3},
        {"a wide character takes two cells", "xy", "\xE6\xBC\xA2", "xy\xE6\xBC\xA2.    ",
         "  _     ", 4},
        {"over a wide character", "x\xE6\xBC\xA2y\x1b[2G", "a", "xa.y    ", " _      ", 2},
        {"a wide character the text starts inside is covered", "x\xE6\xBC\xA2y", "a", "x.ay    ",
         "  _     ", 3, 2},
        {"the last column ends it", "xxxxxx", "abc", "xxxxxxab", "      __", 7},
        {"a wide character that would cross the last column ends it", "xxxxxx", "a\xE6\xBC\xA2z",
         "xxxxxxa ", "      _ ", 7},
        {"a wide character at the last column alone", "xxxxxxx", "\xE6\xBC\xA2", "xxxxxxx ",
         "        ", 7},
        {"nothing composed", "xy", "", "xy      ", "        ", 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto term =
            kestrum_term::Terminal::with_cursor(8, 2, 0, false, kestrum::core::CursorShape::block);
        term->feed(c.output);
        kestrum_term::Frame frame = term->frame();
        ASSERT_TRUE(frame.cursor.visible);
        if (c.put_cursor >= 0) frame.cursor.col = static_cast<std::uint16_t>(c.put_cursor);
        overlay_marked_text(frame, c.marked);
        const DrawnRow row = drawn(frame, 0);
        EXPECT_EQ(row.text, c.text);
        EXPECT_EQ(row.underlined, c.underlined);
        EXPECT_EQ(frame.cursor.col, c.cursor);
        EXPECT_EQ(drawn(frame, 1).text, "        ") << "another row changed";
    }
    // A hidden cursor shows no composition.
    auto term =
        kestrum_term::Terminal::with_cursor(8, 2, 0, false, kestrum::core::CursorShape::block);
    term->feed("xy\x1b[?25l");
    kestrum_term::Frame frame = term->frame();
    overlay_marked_text(frame, "ab");
    EXPECT_EQ(drawn(frame, 0).text, "xy      ");
}

}  // namespace
}  // namespace kestrum_app
