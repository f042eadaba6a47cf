// Text as drawn on the headless GL device: double-line box drawing on whole pixels
// at every common size, combining marks over their own base, the placeholder for
// characters no face has, and the underline styles and colours. Checked against
// reference images and, across sizes, against properties every size must keep.
#include <gtest/gtest.h>

#include <string>

#include "pixel_test_support.hpp"
#include "render/boxdraw.hpp"

namespace kestrum_render {
namespace {

using namespace kestrum_render::testing;

constexpr Rgb kInk{230, 230, 230};
constexpr Rgb kPaper{20, 20, 30};

class TextPixels : public HeadlessRendering {};

// The box and the double lines' mixtures with light lines.
constexpr std::u32string_view kBoxRows[] = {
    U"╔══╦══╗ ╒═╤═╕",  //
    U"║  ║  ║ │ │ │",  //
    U"╠══╬══╣ ╞═╪═╡",  //
    U"║  ║  ║ │ │ │",  //
    U"╚══╩══╝ ╘═╧═╛",  //
    U"╓─╥─╖ ─╫─ ═╪═",  //
    U"║ ║ ║  ║   │ ",  //
    U"╟─╫─╢ ─╨─ ╔╧╗",  //
    U"╙─╨─╜ ═╬═ ╚═╝",
};

kestrum_term::Frame box_frame() {
    const auto cols = static_cast<std::uint16_t>(kBoxRows[0].size());
    kestrum_term::Frame f = text_frame(cols, std::size(kBoxRows), kInk, kPaper);
    for (std::uint16_t r = 0; r < std::size(kBoxRows); ++r)
        put(f, 0, r, kBoxRows[r]);
    return f;
}

// Runs of ink along a line of pixels: (start, length) pairs.
std::vector<std::pair<int, int>> ink_runs(const Image& img, bool along_x, int fixed, int from,
                                          int to) {
    std::vector<std::pair<int, int>> runs;
    for (int i = from; i < to; ++i) {
        const Px p = along_x ? img.at(i, fixed) : img.at(fixed, i);
        if (p != opaque(kInk)) continue;
        if (!runs.empty() && runs.back().first + runs.back().second == i) {
            ++runs.back().second;
        } else {
            runs.push_back({i, 1});
        }
    }
    return runs;
}

TEST_F(TextPixels, DoubleLinesAreCrispAndJoinAtEverySizeAndScale) {
    const kestrum_term::Frame frame = box_frame();
    for (int scale : {1, 2}) {
        for (int points = 10; points <= 28; ++points) {
            SCOPED_TRACE(fmt::format("{} points at scale {}", points, scale));
            Renderer r = renderer("CommitMono", float(points * scale));
            const int cw = int(r.cell_width()), ch = int(r.cell_height());
            const Image img = draw(r, frame);

            // Whole device pixels: no pixel is a blend of ink and paper.
            int grey = 0;
            for (const Px& p : img.px)
                grey += p != opaque(kInk) && p != opaque(kPaper);
            ASSERT_EQ(grey, 0) << "pixels neither ink nor paper";

            // Where strokes from both sides reach a cell boundary, the pixels on
            // either side of it are the same: no seam, no step.
            auto reaches = [&](char32_t c, auto&& touches) {
                for (const Rect& s : segments(c, r.metrics()))
                    if (touches(s)) return true;
                return false;
            };
            auto ink = [&](int x, int y) { return img.at(x, y) == opaque(kInk); };
            for (std::size_t row = 0; row < std::size(kBoxRows); ++row) {
                for (std::size_t col = 0; col < kBoxRows[row].size(); ++col) {
                    const char32_t c = kBoxRows[row][col];
                    const int x0 = int(col) * cw, y0 = int(row) * ch;
                    if (col + 1 < kBoxRows[row].size() &&
                        reaches(c, [&](Rect s) { return s.x + s.width >= float(cw); }) &&
                        reaches(kBoxRows[row][col + 1], [](Rect s) { return s.x <= 0; })) {
                        for (int y = y0; y < y0 + ch; ++y)
                            ASSERT_EQ(ink(x0 + cw - 1, y), ink(x0 + cw, y)) << fmt::format(
                                "seam right of row {} column {} at y {}", row, col, y);
                    }
                    if (row + 1 < std::size(kBoxRows) &&
                        reaches(c, [&](Rect s) { return s.y + s.height >= float(ch); }) &&
                        reaches(kBoxRows[row + 1][col], [](Rect s) { return s.y <= 0; })) {
                        for (int x = x0; x < x0 + cw; ++x)
                            ASSERT_EQ(ink(x, y0 + ch - 1), ink(x, y0 + ch))
                                << fmt::format("seam below row {} column {} at x {}", row, col, x);
                    }
                }
            }

            // A double line is two strokes of equal thickness with a gap of at least one
            // pixel, the same across ═ (column 1, row 0) and ║ (column 0, row 1).
            const auto across_horizontal =
                ink_runs(img, false, cw + cw / 2, 0, ch);  // down through ═
            const auto across_vertical = ink_runs(img, true, ch + ch / 2, 0, cw);  // through ║
            ASSERT_EQ(across_horizontal.size(), 2u);
            ASSERT_EQ(across_vertical.size(), 2u);
            for (const auto& runs : {across_horizontal, across_vertical}) {
                EXPECT_EQ(runs[0].second, runs[1].second);
                EXPECT_GE(runs[1].first - (runs[0].first + runs[0].second), 1) << "no gap";
            }
            EXPECT_EQ(across_horizontal[0].second, across_vertical[0].second);
        }
    }
}

TEST_F(TextPixels, DoubleLineBoxMatchesTheReference) {
    for (int scale : {1, 2}) {
        Renderer r = renderer("CommitMono", float(14 * scale));
        kestrum_term::Frame f = text_frame(7, 3, kInk, kPaper);
        put(f, 0, 0, U"╔══╦══╗");
        put(f, 0, 1, U"║ab║cd║");
        put(f, 0, 2, U"╚══╩══╝");
        expect_matches_reference(draw(r, f), fmt::format("double_box_scale{}", scale), 2);
    }
}

// Bounding box of ink (anything but paper) within columns [c0, c1) of a one-row image.
struct InkBox {
    int left = 1 << 30, top = 1 << 30, right = -1, bottom = -1;
    bool empty() const { return right < 0; }
};

InkBox ink_box(const Image& img, int x0, int x1) {
    InkBox b;
    for (int y = 0; y < int(img.height); ++y) {
        for (int x = x0; x < x1; ++x) {
            if (img.at(x, y) == opaque(kPaper)) continue;
            b.left = std::min(b.left, x);
            b.right = std::max(b.right, x);
            b.top = std::min(b.top, y);
            b.bottom = std::max(b.bottom, y);
        }
    }
    return b;
}

// The marks: ñ composes in the bundled face, the others come from a fallback
// face, each over its own base.
TEST_F(TextPixels, CombiningMarksSitOverTheirOwnBase) {
    struct Mark {
        char32_t base;
        std::u32string marks;
    };
    const Mark cells[] = {{U'n', U"\u0303"}, {U'e', U"\u0323\u0302"}, {U'x', U"\u0332"},
                          {U'q', U"\u0307"}, {U'E', U"\u0302"},       {U'a', U"\u0301"}};
    for (int scale : {1, 2}) {
        SCOPED_TRACE(fmt::format("scale {}", scale));
        Renderer r = renderer("CommitMono", float(14 * scale));
        const int cw = int(r.cell_width());
        // Each marked cell has a blank on either side, so ink beside it would show.
        kestrum_term::Frame marked = text_frame(2 * std::size(cells) + 1, 1, kInk, kPaper);
        kestrum_term::Frame bare = marked;
        for (std::size_t i = 0; i < std::size(cells); ++i) {
            auto& m = cell_at(marked, std::uint16_t(2 * i + 1), 0);
            m.c = cells[i].base;
            m.zerowidth.assign(cells[i].marks.begin(), cells[i].marks.end());
            cell_at(bare, std::uint16_t(2 * i + 1), 0).c = cells[i].base;
        }
        const Image with = draw(r, marked);
        const Image without = draw(r, bare);
        for (std::size_t i = 0; i < std::size(cells); ++i) {
            SCOPED_TRACE(fmt::format("U+{:04X} with {} marks", std::uint32_t(cells[i].base),
                                     cells[i].marks.size()));
            const int x0 = int(2 * i + 1) * cw;
            // Nothing spills into the neighbouring cells.
            EXPECT_TRUE(ink_box(with, x0 - cw, x0).empty());
            EXPECT_TRUE(ink_box(with, x0 + cw, x0 + 2 * cw).empty());
            // Every mark added ink to its own cell.
            int added = 0;
            for (std::uint32_t y = 0; y < with.height; ++y)
                for (int x = x0; x < x0 + cw; ++x)
                    added += with.at(x, y) != without.at(x, y);
            EXPECT_GE(added, 2 * scale) << "the marks drew nothing";
        }
        expect_matches_reference(with, fmt::format("combining_marks_scale{}", scale), 2);
    }
}

TEST_F(TextPixels, UndrawableCharactersShowAPlaceholderBox) {
    Renderer r = renderer("CommitMono", 14);
    const int cw = int(r.cell_width()), ch = int(r.cell_height());
    kestrum_term::Frame f = text_frame(6, 1, kInk, kPaper);
    cell_at(f, 1, 0).c = U'\U000F0000';  // private use: no face has it
    cell_at(f, 3, 0).c = U'\U000F0001';
    cell_at(f, 3, 0).wide = true;
    f.cells.erase(f.cells.begin() + 4);  // the wide cell's spacer is not in a frame
    const Image img = draw(r, f);
    const InkBox narrow = ink_box(img, cw, 2 * cw);
    const InkBox wide = ink_box(img, 3 * cw, 5 * cw);
    ASSERT_FALSE(narrow.empty());
    ASSERT_FALSE(wide.empty());
    // An outline as wide as the cells, hollow inside, in the foreground colour.
    EXPECT_EQ(img.at(narrow.left, (narrow.top + narrow.bottom) / 2), opaque(kInk));
    EXPECT_EQ(img.at((narrow.left + narrow.right) / 2, (narrow.top + narrow.bottom) / 2),
              opaque(kPaper));
    EXPECT_EQ(wide.right - wide.left, cw + (narrow.right - narrow.left));
    EXPECT_GT(narrow.bottom - narrow.top, ch / 2);
    expect_matches_reference(img, "placeholder", 0);
}

TEST_F(TextPixels, UnderlineStylesInTheirColours) {
    using kestrum_term::UnderlineStyle;
    constexpr Rgb kRed{220, 40, 40};
    const UnderlineStyle styles[] = {UnderlineStyle::Single, UnderlineStyle::Double,
                                     UnderlineStyle::Curly, UnderlineStyle::Dotted,
                                     UnderlineStyle::Dashed};
    for (int scale : {1, 2}) {
        Renderer r = renderer("CommitMono", float(14 * scale));
        // One row per style: "ab" in the foreground colour, "cd" in red, "e" wide.
        kestrum_term::Frame f = text_frame(6, std::size(styles), kInk, kPaper);
        for (std::uint16_t row = 0; row < std::size(styles); ++row) {
            put(f, 0, row, U"ab cd");
            for (std::uint16_t col = 0; col < 5; ++col) {
                auto& c = cell_at(f, col, row);
                c.underline = styles[row];
                if (col >= 3) {
                    c.has_underline_color = true;
                    c.underline_color = kRed;
                }
            }
        }
        const Image img = draw(r, f);
        const int cw = int(r.cell_width()), ch = int(r.cell_height());
        for (std::uint16_t row = 0; row < std::size(styles); ++row) {
            SCOPED_TRACE(fmt::format("style {} at scale {}", int(styles[row]), scale));
            // The red underline is red and sits below the baseline; the other keeps
            // the text's colour. The wave's edges are blends, so colours are told
            // apart by their channels.
            int red = 0, ink_below = 0;
            for (int y = row * ch + int(r.metrics().baseline) + 1; y < (row + 1) * ch; ++y) {
                for (int x = 0; x < 5 * cw; ++x) {
                    const Px p = img.at(x, y);
                    const bool reddish = p[0] > p[1] + 60;
                    const bool light = p[1] > kPaper.g + 60 && !reddish;
                    if (x >= 3 * cw) {
                        red += reddish;
                        EXPECT_FALSE(light) << x << "," << y;
                    }
                    if (x < 2 * cw) ink_below += light;
                }
            }
            EXPECT_GT(red, 0);
            EXPECT_GT(ink_below, 0);
        }
        expect_matches_reference(img, fmt::format("underlines_scale{}", scale), 2);
    }
}

}  // namespace
}  // namespace kestrum_render
