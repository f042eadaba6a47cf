// Box-drawing rectangles: thickness and centre rounding, arm order, block elements.
#include "render/boxdraw.hpp"

#include <gtest/gtest.h>

#include <vector>

#include "render_printers.hpp"

namespace kestrum_render {
namespace {

// Copies the returned segments into a vector, so each case compares against its expected list in
// order and gtest can print both lists on failure.
std::vector<Rect> rects(char32_t c, CellMetrics m) {
    const Segments s = segments(c, m);
    return {s.begin(), s.end()};
}

// Sets only the three fields these cases vary. The rest of CellMetrics keeps its defaults.
CellMetrics cell(float cw, float ch, float thickness) {
    CellMetrics m;
    m.cell_width = cw;
    m.cell_height = ch;
    m.line_thickness = thickness;
    return m;
}

struct Case {
    const char* what;
    char32_t c;
    CellMetrics metrics;
    std::vector<Rect> want;
};

TEST(BoxDraw, Rectangles) {
    const CellMetrics m = cell(9, 18, 1);
    // Each expected rect reads {x, y, width, height}, in the order segments emits them: up, down,
    // left, right, as the cross case shows. Half arms overlap on the centre lane. The light
    // horizontal's left arm spans x 0 to 4 (width ox + 1 = 5), and its right arm starts at ox = 4
    // and runs to the cell edge (9 - 4 = 5).
    const Case cases[] = {
        // Light lines: ox = round(4.0) = 4, oy = round(8.5) = 9.
        {"light horizontal", U'─', m, {{0, 9, 5, 1}, {4, 9, 5, 1}}},
        {"light vertical", U'│', m, {{4, 0, 1, 10}, {4, 9, 1, 9}}},
        {"light cross: up, down, left, right",
         U'┼',
         m,
         {{4, 0, 1, 10}, {4, 9, 1, 9}, {0, 9, 5, 1}, {4, 9, 5, 1}}},
        {"light corner", U'┌', m, {{4, 9, 1, 9}, {4, 9, 5, 1}}},
        {"light tee", U'┤', m, {{4, 0, 1, 10}, {4, 9, 1, 9}, {0, 9, 5, 1}}},
        // Heavy: min(2, max(4.5, 1)) = 2; ox = round(3.5) = 4, oy = round(8.0) = 8.
        {"heavy horizontal", U'━', m, {{0, 8, 6, 2}, {4, 8, 5, 2}}},
        {"heavy up-left corner", U'┛', m, {{4, 0, 2, 10}, {0, 8, 6, 2}}},
        {"thin strokes round up to one pixel",
         U'─',
         cell(9, 18, 0.4f),
         {{0, 9, 5, 1}, {4, 9, 5, 1}}},
        {"heavy from a thin stroke is two pixels",
         U'━',
         cell(9, 18, 0.4f),
         {{0, 8, 6, 2}, {4, 8, 5, 2}}},
        {"tiny cell keeps heavy at one pixel", U'━', cell(2, 2, 1), {{0, 1, 2, 1}, {1, 1, 1, 1}}},
        {"thick strokes on a small cell never start left of it",
         U'│',
         cell(2, 6, 3),
         {{0, 0, 3, 5}, {0, 2, 3, 4}}},
        // Double lines: strokes a pixel apart on lanes 3 and 5 across a 9-pixel
        // column, 8 and 10 across an 18-pixel row; light arms on the centre lanes.
        {"double horizontal", U'═', m, {{0, 8, 5, 1}, {0, 10, 5, 1}, {4, 8, 5, 1}, {4, 10, 5, 1}}},
        {"double corner: outer strokes meet, inner strokes meet",
         U'╔',
         m,
         {{3, 8, 1, 10}, {5, 10, 1, 8}, {3, 8, 6, 1}, {5, 10, 4, 1}}},
        {"double cross: four corners",
         U'╬',
         m,
         {{3, 0, 1, 9},
          {5, 0, 1, 9},
          {3, 10, 1, 8},
          {5, 10, 1, 8},
          {0, 8, 4, 1},
          {0, 10, 4, 1},
          {5, 8, 4, 1},
          {5, 10, 4, 1}}},
        {"light down from a double horizontal meets its lower stroke",
         U'╤',
         m,
         {{4, 10, 1, 8}, {0, 8, 5, 1}, {0, 10, 5, 1}, {4, 8, 5, 1}, {4, 10, 5, 1}}},
        {"light horizontal crosses a double vertical",
         U'╫',
         m,
         {{3, 0, 1, 10}, {5, 0, 1, 10}, {3, 9, 1, 9}, {5, 9, 1, 9}, {0, 9, 9, 1}}},
        // Block elements.
        {"upper half", U'▀', cell(9, 17, 1), {{0, 0, 9, 9}}},
        {"lower half of an odd height", U'▄', cell(9, 17, 1), {{0, 8, 9, 9}}},
        {"lower one eighth", U'▁', m, {{0, 16, 9, 2}}},
        {"lower seven eighths", U'▇', m, {{0, 2, 9, 16}}},
        {"full block", U'█', m, {{0, 0, 9, 18}}},
        {"left seven eighths", U'▉', m, {{0, 0, 8, 18}}},
        {"left one eighth", U'▏', m, {{0, 0, 1, 18}}},
        {"right half", U'▐', m, {{4, 0, 5, 18}}},
        {"upper one eighth", U'▔', m, {{0, 0, 9, 2}}},
        {"right one eighth", U'▕', m, {{8, 0, 1, 18}}},
    };
    // Each failing case is labelled with its description, so a mismatch names the shape that
    // broke.
    for (const auto& c : cases) {
        EXPECT_EQ(rects(c.c, c.metrics), c.want) << c.what;
    }
}

// These yield no rectangles and are left to the font: ordinary characters, and the rounded,
// dashed, diagonal, mixed-weight, shade and quadrant shapes near the drawn ones. std::hex prints
// the failing code point.
TEST(BoxDraw, FontDrawsEverythingElse) {
    const CellMetrics m = cell(9, 18, 1);
    for (char32_t c : {U'a', U' ', U'╭', U'┄', U'╱', U'┍', U'░', U'▒', U'▓', U'▖', U'▟', U'\u24FF',
                       U'\u2596', U'\u2591', U'\u2601'}) {
        EXPECT_TRUE(segments(c, m).empty()) << std::hex << static_cast<unsigned>(c);
    }
}

TEST(BoxDraw, LightHeavyAndDoubleLinesAreHandled) {
    const CellMetrics m = cell(9, 18, 1);
    int handled = 0;
    // Counts the code points in U+2500 through U+257F that produce at least one rectangle.
    for (char32_t c = U'\u2500'; c <= U'\u257F'; ++c)
        handled += segments(c, m).empty() ? 0 : 1;
    // The count is fixed, so drawing one more or one fewer character of this range fails here.
    EXPECT_EQ(handled, 22 + 29);
}

}  // namespace
}  // namespace kestrum_render
