// The renderer on a headless GL device with real fonts: frames rendered and read
// back against a reference built from the rasterised glyphs, the wallpaper under
// the glass, overlay order and clipping, frame skipping and its invalidation,
// presenting, atlas growth while encoding and font rebuilds.
#include "render/renderer.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <vector>

#include "headless_device.hpp"

namespace kestrum_render {
namespace {

using kestrum::core::Rgb;
using kestrum::platform::PixelFormat;
using testing::Image;
using testing::opaque;
using testing::Px;
using testing::show;

// Colours shared by the tests, all distinct, so a pixel can be traced to the fill that made it;
// the reference test counts a pixel as inked only when it equals none of the flat fills kBlue,
// kGreen, kSelection and kCursor.
constexpr Rgb kDefaultBg{25, 23, 29};
constexpr Rgb kWhite{255, 255, 255};
constexpr Rgb kRed{200, 30, 40};
constexpr Rgb kBlue{20, 40, 160};
constexpr Rgb kGreen{30, 170, 60};
constexpr Rgb kSelection{90, 90, 120};
constexpr Rgb kCursor{240, 200, 40};

// Compares all four channels, alpha included, each within `tolerance`; 0 means exact equality. For
// example (10, 20, 30, 255) against (12, 20, 30, 255) passes at tolerance 2 and fails at 1.
bool near(Px a, Px b, int tolerance) {
    for (int i = 0; i < 4; ++i)
        if (std::abs(a[i] - b[i]) > tolerance) return false;
    return true;
}

// A cols x rows frame of blanks on `cell_bg` with white text colour.
kestrum_term::Frame blank_frame(std::uint16_t cols, std::uint16_t rows, Rgb cell_bg) {
    // Cells are pushed row by row, column by column, which is the layout cell_at indexes into; the
    // cursor stays at its default.
    kestrum_term::Frame f;
    f.cols = cols;
    f.rows = rows;
    f.background = kDefaultBg;
    // Selected cells must show this colour, which the reference test fills in place of the cell's
    // own background.
    f.selection_bg = kSelection;
    f.match_bg = {200, 180, 0};
    f.focused_match_bg = {230, 120, 0};
    for (std::uint16_t r = 0; r < rows; ++r) {
        for (std::uint16_t c = 0; c < cols; ++c) {
            kestrum_term::FrameCell cell;
            cell.col = c;
            cell.row = r;
            cell.fg = kWhite;
            cell.bg = cell_bg;
            f.cells.push_back(cell);
        }
    }
    return f;
}

// Index is row * cols + col, so (3, 1) in an 8-column frame is cell 11; once a cell has been
// erased from the vector, later positions in the same row and below are off by one.
kestrum_term::FrameCell& cell_at(kestrum_term::Frame& f, std::uint16_t col, std::uint16_t row) {
    return f.cells[std::size_t{row} * f.cols + col];
}

// One char32_t per cell, moving right; only the character, fg and bold change, so the cell's bg,
// selection and italic stay as they were.
void write(kestrum_term::Frame& f, std::uint16_t col, std::uint16_t row, std::u32string_view text,
           Rgb fg, bool bold = false) {
    for (char32_t c : text) {
        kestrum_term::FrameCell& cell = cell_at(f, col++, row);
        cell.c = c;
        cell.fg = fg;
        cell.bold = bold;
    }
}

// x equals col, so the cursor sits exactly on its cell with no glide, at full opacity; tests then
// alter x or opacity to make glides and fades.
void block_cursor(kestrum_term::Frame& f, std::uint16_t col, std::uint16_t row) {
    f.cursor.visible = true;
    f.cursor.shape = kestrum::core::CursorShape::block;
    f.cursor.col = col;
    f.cursor.row = row;
    f.cursor.x = col;
    f.cursor.opacity = 1.0f;
    f.cursor.color = kCursor;
}

// Fixture on the suite's shared headless device; each test builds its own Renderer objects.
class RendererTest : public testing::HeadlessDevice {
  protected:
    // Throws with the error's display text, so a failed creation aborts the test with a readable
    // message instead of going on with no renderer.
    static Renderer renderer(float size = 14) {
        auto r = Renderer::create(device_, PixelFormat::BGRA8Unorm, "CommitMono", size);
        if (!r) throw std::runtime_error(r.error().display());
        return std::move(*r);
    }

    // BGRA8, the same format the renderers are created for and the one read() decodes.
    static std::shared_ptr<kestrum::platform::Texture> target(std::uint32_t w, std::uint32_t h) {
        return device_->new_texture({PixelFormat::BGRA8Unorm, w, h});
    }

    // Renders into a fresh w x h target and reads it back.
    static Image draw(Renderer& r, const kestrum_term::Frame& frame, std::uint32_t w,
                      std::uint32_t h, const Overlays& overlays = {},
                      const RenderOptions& options = {}) {
        // A new texture each call, so nothing from an earlier render shows; the viewport equals
        // the target size and no drawable is passed.
        auto t = target(w, h);
        r.render(frame, overlays, t, nullptr, {float(w), float(h)}, options);
        return read(*t);
    }
};

// The expected picture of a grid whose cells all have their own background: every
// background, then the block cursor, then every glyph composited with its coverage.
class Reference {
  public:
    // The float pixels start at zero; every pixel the test compares is covered by a fill first.
    Reference(std::uint32_t w, std::uint32_t h) : width_(w), height_(h), px_(std::size_t{w} * h) {}

    // Edges are truncated to whole pixels: x 3 and width 8.4 cover columns 3 through 10, since
    // int(11.4) is 11 and the bound is exclusive. Pixels outside the image are dropped.
    void fill(float x, float y, float w, float h, Rgb c) {
        for (int py = int(y); py < int(y + h); ++py)
            for (int px = int(x); px < int(x + w); ++px)
                if (inside(px, py)) px_[index(px, py)] = {float(c.r), float(c.g), float(c.b)};
    }

    // Blends `c` over what is already there by the raster's coverage, as source-over on opaque
    // pixels. Coverage 128 is 0.502, so white over a blue channel of 20 gives 255 * 0.502 + 20 *
    // 0.498, about 138.
    void glyph(const Raster& raster, float x, float y, Rgb c) {
        for (std::uint32_t gy = 0; gy < raster.height; ++gy) {
            for (std::uint32_t gx = 0; gx < raster.width; ++gx) {
                const int px = int(x) + int(gx), py = int(y) + int(gy);
                if (!inside(px, py)) continue;
                // The raster is one byte of coverage per pixel, row-major at raster.width.
                const float cov = raster.pixels[gy * raster.width + gx] / 255.0f;
                auto& d = px_[index(px, py)];
                d = {c.r * cov + d[0] * (1 - cov), c.g * cov + d[1] * (1 - cov),
                     c.b * cov + d[2] * (1 - cov)};
            }
        }
    }

    // Rounds each float channel to the nearest integer; alpha is always 255 because every compared
    // pixel has an opaque fill beneath it.
    Px at(std::uint32_t x, std::uint32_t y) const {
        const auto& p = px_[index(int(x), int(y))];
        return {int(std::lround(p[0])), int(std::lround(p[1])), int(std::lround(p[2])), 255};
    }

  private:
    bool inside(int x, int y) const {
        return x >= 0 && y >= 0 && x < int(width_) && y < int(height_);
    }
    std::size_t index(int x, int y) const { return std::size_t(y) * width_ + std::size_t(x); }

    std::uint32_t width_, height_;
    std::vector<std::array<float, 3>> px_;
};

// Builds a reference in the order backgrounds, cursor, glyphs, then compares every pixel inside
// the padding within 2 per channel.
TEST_F(RendererTest, TextBackgroundsSelectionAndCursorMatchTheReference) {
    Renderer r = renderer();
    // Non-zero padding, different on each axis, so a misplaced grid origin on either axis would
    // shift every comparison.
    const float pad_x = 3, pad_y = 2;
    r.set_padding(pad_x, pad_y);
    const CellMetrics m = r.metrics();

    kestrum_term::Frame f = blank_frame(8, 2, kBlue);
    write(f, 0, 0, U"Hi,gy!", kWhite);
    // A bold glyph, to check that the bold face's raster is the one drawn.
    write(f, 6, 0, U"W", kGreen, true);
    write(f, 0, 1, U"{a}", kRed);
    // Columns 4 to 7 of row 1 get a green background; columns 4 and 5 are then selected, so the
    // reference fills them with kSelection and only 6 and 7 stay green.
    for (std::uint16_t c = 4; c < 8; ++c)
        cell_at(f, c, 1).bg = kGreen;
    write(f, 4, 1, U"Sel", kWhite);
    cell_at(f, 4, 1).selected = true;
    cell_at(f, 5, 1).selected = true;
    block_cursor(f, 1, 0);  // over the "i"

    // The target is exactly the grid plus padding on both sides: 8 columns by 2 rows.
    const auto w = std::uint32_t(2 * pad_x + 8 * m.cell_width);
    const auto h = std::uint32_t(2 * pad_y + 2 * m.cell_height);
    const Image img = draw(r, f, w, h);

    Reference ref(w, h);
    // Top-left pixel of a cell in the target, padding included.
    auto origin = [&](const kestrum_term::FrameCell& c) {
        return std::array<float, 2>{pad_x + c.col * m.cell_width, pad_y + c.row * m.cell_height};
    };
    // Backgrounds go first, since the cursor and glyphs are composited over them.
    for (const auto& c : f.cells) {
        const auto [x, y] = origin(c);
        ref.fill(x, y, m.cell_width, m.cell_height, c.selected ? kSelection : c.bg);
    }
    // The block cursor at column 1, row 0, is drawn over that cell's background before any glyph.
    ref.fill(pad_x + m.cell_width, pad_y, m.cell_width, m.cell_height, kCursor);
    // A separate Font at the renderer's family and size, so its rasters are expected to match the
    // glyphs the renderer put in its atlas.
    Font font = *Font::create("CommitMono", 14);
    for (const auto& c : f.cells) {
        // Blank cells have no ink and would only add empty rasters.
        if (c.c == U' ') continue;
        const auto glyph = font.glyph_for_character(c.c, c.bold, c.italic);
        ASSERT_TRUE(glyph) << char(c.c);
        // Rasterised against the renderer's baseline so the vertical placement matches what it
        // draws.
        const auto raster = Font::rasterize_glyph_in(m.baseline, glyph->face, glyph->glyph);
        ASSERT_TRUE(raster) << char(c.c);
        const auto [x, y] = origin(c);
        // Text under the full block cursor takes the default background.
        const bool under_cursor = c.col == 1 && c.row == 0;
        // The raster's offset places its bitmap relative to the cell origin.
        ref.glyph(*raster, x + raster->offset[0], y + raster->offset[1],
                  under_cursor ? kDefaultBg : c.fg);
    }

    // Inside the grid (the padding shows the wallpaper).
    int compared = 0, inked = 0, wrong = 0;
    std::string first_wrong;
    // Bounds exclude the padding on every side, since the padding shows the wallpaper and not the
    // reference fills.
    for (std::uint32_t y = std::uint32_t(pad_y); y < h - std::uint32_t(pad_y); ++y) {
        for (std::uint32_t x = std::uint32_t(pad_x); x < w - std::uint32_t(pad_x); ++x) {
            ++compared;
            const Px want = ref.at(x, y);
            // A pixel that equals none of the flat fills was touched by a glyph; fully covered
            // white or red pixels count too.
            if (!near(want, opaque(kBlue), 0) && !near(want, opaque(kGreen), 0) &&
                !near(want, opaque(kSelection), 0) && !near(want, opaque(kCursor), 0)) {
                ++inked;
            }
            // Up to 2 per channel of difference is allowed between the device's blend and the
            // float reference.
            if (!near(img.at(x, y), want, 2)) {
                if (wrong++ == 0) {
                    first_wrong = fmt::format("at ({}, {}) got {} want {}", x, y,
                                              show(img.at(x, y)), show(want));
                }
            }
        }
    }
    EXPECT_EQ(wrong, 0) << wrong << " of " << compared << " pixels differ; first " << first_wrong;
    // Guards against a comparison that passes only because no glyph reached the reference.
    EXPECT_GT(inked, 150) << "the reference holds too little text to prove anything";
}

TEST_F(RendererTest, EmojiDrawInTheirOwnColours) {
    // Size 28 makes the emoji large enough for the yellow count to be meaningful.
    Renderer r = renderer(28);
    const CellMetrics m = r.metrics();
    kestrum_term::Frame f = blank_frame(3, 1, kBlue);
    write(f, 0, 0, U"\U0001F600", kWhite);  // grinning face: yellow
    // The emoji takes two columns; the erase removes cell (1, 0), so the frame lists (0, 0) and
    // (2, 0) only.
    cell_at(f, 0, 0).wide = true;
    f.cells.erase(f.cells.begin() + 1);  // its spacer is left out
    const Image img = draw(r, f, std::uint32_t(3 * m.cell_width), std::uint32_t(m.cell_height));
    int yellow = 0;
    for (std::uint32_t y = 0; y < img.height; ++y)
        for (std::uint32_t x = 0; x < std::uint32_t(2 * m.cell_width); ++x) {
            const Px p = img.at(x, y);
            // Counts opaque pixels that are strongly red and green but low in blue; a white glyph
            // would fail the blue test, so only the glyph's own colours count.
            yellow += p[0] > 200 && p[1] > 150 && p[2] < 100 && p[3] == 255;
        }
    EXPECT_GT(yellow, 50);
}

TEST_F(RendererTest, WallpaperShowsUnderDefaultCellsAndTheGlass) {
    // Alpha 1 and 0.5, each on a new renderer, so glass transparency is checked both off and on.
    for (float alpha : {1.0f, 0.5f}) {
        SCOPED_TRACE(alpha);
        Renderer r = renderer();
        r.set_background_alpha(alpha);
        const CellMetrics m = r.metrics();
        kestrum_term::Frame f = blank_frame(2, 1, kDefaultBg);
        // Cell 0 keeps the frame's default background and so shows the wallpaper; cell 1 gets red
        // below.
        f.background = {200, 200, 200};  // a clear in this colour would be bright
        for (auto& c : f.cells)
            c.bg = f.background;
        cell_at(f, 1, 0).bg = kRed;
        const Image img = draw(r, f, std::uint32_t(2 * m.cell_width), std::uint32_t(m.cell_height));
        // 255 for alpha 1 and lround(127.5) = 128 for alpha 0.5.
        const int a = int(std::lround(alpha * 255));
        // The default cell shows the dark gradient, premultiplied by the glass alpha.
        const Px wall = img.at(std::uint32_t(m.cell_width / 2), std::uint32_t(m.cell_height / 2));
        EXPECT_EQ(wall[3], a) << show(wall);
        for (int i = 0; i < 3; ++i)
            EXPECT_LT(wall[i], 0x90 * alpha) << show(wall);
        // The coloured cell replaces it with its own premultiplied colour.
        const Px cell =
            img.at(std::uint32_t(m.cell_width * 1.5f), std::uint32_t(m.cell_height / 2));
        // Alpha 0.5 expects (100, 15, 20, 128): red premultiplied and rounded, within 1.
        EXPECT_TRUE(near(cell,
                         {int(std::lround(kRed.r * alpha)), int(std::lround(kRed.g * alpha)),
                          int(std::lround(kRed.b * alpha)), a},
                         1))
            << show(cell);
    }
}

TEST_F(RendererTest, OverlaysDrawOverTheGridInOrder) {
    Renderer r = renderer();
    // Zero padding so the red grid starts at the target's corner and covers it.
    r.set_padding(0, 0);
    kestrum_term::Frame f = blank_frame(30, 10, kRed);  // covers the whole target
    const std::uint32_t w = 200, h = 120;

    // Each overlay covers part of the previous one, so a point in an overlap shows which was drawn
    // last. Rects read as x, y, width, height.
    TabBar tabs;
    tabs.tabs.push_back({"", {0, 0, 120, 40}, false});  // a plain inactive pill: only its dot
    tabs.dot_inset = 10;
    tabs.dot_size = 30;
    tabs.colors.inactive_dot = {10, 200, 10};
    tabs.clip_left = 0;
    SearchBar search;
    search.rect = {20, 20, 160, 60};
    search.background = {28, 28, 32};
    Scrollbar thumb;
    thumb.rect = {170, 10, 20, 100};
    thumb.alpha = 1;
    thumb.color = {180, 180, 188};

    // Overlays are listed as tab bar, search bar, scrollbar, the same fields the skip test later
    // sets one by one.
    const Overlays overlays{&tabs, &search, &thumb};
    const Image img = draw(r, f, w, h, overlays);
    // (5, 100) lies under none of the overlays.
    EXPECT_EQ(img.at(5, 100), opaque(kRed)) << "grid alone";
    EXPECT_EQ(img.at(25, 15), opaque(tabs.colors.inactive_dot)) << "the dot over the grid";
    EXPECT_EQ(img.at(30, 30), opaque(search.background)) << "the search panel over the dot";
    // (175, 30) lies inside both the search panel (x 20..180) and the thumb (x 170..190).
    EXPECT_EQ(img.at(175, 30), opaque(thumb.color)) << "the thumb over the panel";
    // (175, 5) is above the thumb, which starts at y 10, and above the panel.
    EXPECT_EQ(img.at(175, 5), opaque(kRed)) << "above the thumb";
}

TEST_F(RendererTest, TabBarClipsLeftOfItsInsetOnly) {
    struct Case {
        float clip_left;
        bool overflowing;
        bool left_drawn;
    };
    // A strip that fits is never clipped: nothing slides under the padding.
    const Case cases[] = {
        {0, true, true}, {30, true, false}, {30, false, true}, {200, true, true}, {500, true, true},
    };
    // Each case builds a new renderer and sets clip_left and whether the strip overflows
    // (scroll_max above 0).
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.clip_left << (c.overflowing ? " overflowing" : ""));
        Renderer r = renderer();
        TabBar tabs;
        tabs.tabs.push_back({"", {0, 0, 100, 40}, false});
        tabs.dot_inset = 0;
        tabs.dot_size = 40;  // a 40 x 40 dot at x 0..40
        tabs.colors.inactive_dot = {10, 200, 10};
        tabs.clip_left = c.clip_left;
        // scroll_max 0 means the strip fits; the clip_left 30 case with it still draws the left
        // part.
        tabs.scroll_max = c.overflowing ? 1 : 0;
        // Drawn after the tab bar: the scissor must be gone by then.
        Scrollbar thumb{{0, 50, 10, 10}, 0, 1, {180, 180, 188}};
        const Image img = draw(r, blank_frame(20, 4, kRed), 200, 80, {&tabs, nullptr, &thumb});
        // (20, 20) is inside the dot and left of a 30-pixel clip; it must be dot-coloured exactly
        // when the case expects the left part drawn. Clips of 200 or 500, at or past the 200-pixel
        // target width, leave it drawn.
        EXPECT_EQ(img.at(20, 20) == opaque(tabs.colors.inactive_dot), c.left_drawn)
            << show(img.at(20, 20));
        // (35, 20) is right of a 30-pixel clip and still inside the dot; checked only for clips
        // below the target width.
        if (c.clip_left < 200) {
            EXPECT_EQ(img.at(35, 20), opaque(tabs.colors.inactive_dot));
        }
        // The thumb at x 0..10 must be drawn even where the tab clip applied, so no scissor
        // outlives the tab bar.
        EXPECT_EQ(img.at(5, 55), opaque(thumb.color));
    }
}

TEST_F(RendererTest, ScrollClipShiftsAndClipsTheGrid) {
    Renderer r = renderer();
    const CellMetrics m = r.metrics();
    const auto ch = m.cell_height;
    // Three rows in a target four rows tall, leaving space below for the grid shifted down by the
    // offset.
    kestrum_term::Frame f = blank_frame(4, 3, kRed);
    const std::uint32_t w = std::uint32_t(4 * m.cell_width), h = std::uint32_t(4 * ch);
    const float offset = 5;
    struct Case {
        const char* name;
        Rect clip;
        bool top_row_drawn;     // rows 0 .. ch
        bool below_grid_drawn;  // just under 3 ch, inside the shifted grid
    };
    // A clip that misses the viewport or has zero height leaves the whole shifted grid drawn, like
    // one that covers everything.
    const Case cases[] = {
        {"rows 1 and 2 only", {0, ch, float(w), 2 * ch}, false, false},
        {"outside the viewport", {float(w) + 10, 0, 50, 50}, true, true},
        {"empty", {0, ch, float(w), 0}, true, true},
        {"hanging over every edge", {-20, -20, float(w) + 40, float(h) + 40}, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RenderOptions options;
        options.scroll_clip = ScrollClip{c.clip, offset};
        const Image img = draw(r, f, w, h, {}, options);
        // The grid moved down by the offset: its first rows of pixels are wallpaper.
        EXPECT_NE(img.at(2, 2), opaque(kRed));
        // offset + 2 is inside the shifted top row; it is red only when the clip lets row 0
        // through. The first case's clip begins at ch, below it.
        EXPECT_EQ(img.at(2, std::uint32_t(offset + 2)) == opaque(kRed), c.top_row_drawn);
        // ch + 2 falls inside the grid and inside every clip, so it is always red.
        EXPECT_EQ(img.at(2, std::uint32_t(ch + 2)) == opaque(kRed), true);
        // 3 ch + 2 is inside the grid, which now ends at 3 ch + 5, yet below the first case's
        // clip, which ends at 3 ch.
        EXPECT_EQ(img.at(2, std::uint32_t(3 * ch + 2)) == opaque(kRed), c.below_grid_drawn);
        // 3 ch + offset + 2 is below the shifted grid: wallpaper in every case.
        EXPECT_NE(img.at(2, std::uint32_t(3 * ch + offset + 2)), opaque(kRed));
        // The scroll offset belongs to the remembered state: 5 matches what was drawn and 0 does
        // not.
        EXPECT_TRUE(r.is_unchanged(f, {}, {float(w), float(h)}, offset));
        EXPECT_FALSE(r.is_unchanged(f, {}, {float(w), float(h)}, 0));
    }
}

TEST_F(RendererTest, OnlyAnIdenticalFrameIsSkipped) {
    Renderer r = renderer();
    kestrum_term::Frame f = blank_frame(6, 2, kDefaultBg);
    write(f, 0, 0, U"abc", kWhite);
    block_cursor(f, 3, 0);
    TabBar tabs;
    tabs.tabs.push_back({"one", {0, 0, 60, 20}, true});
    SearchBar search{"Find: x", {10, 10, 80, 20}, 4, {}, {}, {}};
    const Viewport viewport{100, 60};
    const Overlays overlays{&tabs, &search, nullptr};

    // A renderer that has drawn nothing matches no frame.
    EXPECT_FALSE(r.is_unchanged(f, overlays, viewport, 0)) << "nothing presented yet";
    r.render(f, overlays, target(100, 60), nullptr, viewport, {});
    EXPECT_TRUE(r.is_unchanged(f, overlays, viewport, 0));
    // An ordinary complete render leaves no redraw pending.
    EXPECT_FALSE(r.take_needs_redraw());

    struct Change {
        const char* name;
        // Each change mutates one thing through these references: frame, tab bar, search bar,
        // spare scrollbar, overlay set, viewport or scroll offset.
        std::function<void(kestrum_term::Frame&, TabBar&, SearchBar&, Scrollbar&, Overlays&,
                           Viewport&, float&)>
            apply;
    };
    const Change changes[] = {
        {"cursor glides",
         [](auto& f, auto&, auto&, auto&, auto&, auto&, auto&) { f.cursor.x = 3.5f; }},
        {"cursor blinks",
         [](auto& f, auto&, auto&, auto&, auto&, auto&, auto&) { f.cursor.opacity = 0.5f; }},
        {"a cell's colour",
         [](auto& f, auto&, auto&, auto&, auto&, auto&, auto&) { f.cells[4].fg = kRed; }},
        {"a zero-width mark", [](auto& f, auto&, auto&, auto&, auto&, auto&,
                                 auto&) { f.cells[0].zerowidth.push_back(U'\u0301'); }},
        {"the selection colour",
         [](auto& f, auto&, auto&, auto&, auto&, auto&, auto&) { f.selection_bg = kRed; }},
        {"one cell fewer",
         [](auto& f, auto&, auto&, auto&, auto&, auto&, auto&) { f.cells.pop_back(); }},
        {"a tab title",
         [](auto&, auto& t, auto&, auto&, auto&, auto&, auto&) { t.tabs[0].title = "two"; }},
        {"the hover",
         [](auto&, auto& t, auto&, auto&, auto&, auto&, auto&) { t.hover_progress = 0.1f; }},
        {"no tab bar",
         [](auto&, auto&, auto&, auto&, auto& o, auto&, auto&) { o.tab_bar = nullptr; }},
        {"the search text",
         [](auto&, auto&, auto& s, auto&, auto&, auto&, auto&) { s.text = "Find: xy"; }},
        {"no search bar",
         [](auto&, auto&, auto&, auto&, auto& o, auto&, auto&) { o.search_bar = nullptr; }},
        {"a scrollbar",
         [](auto&, auto&, auto&, auto& b, auto& o, auto&, auto&) { o.scrollbar = &b; }},
        {"the viewport", [](auto&, auto&, auto&, auto&, auto&, auto& v, auto&) { v[1] = 61; }},
        {"the scroll offset", [](auto&, auto&, auto&, auto&, auto&, auto&, auto& s) { s = 3; }},
    };
    // Every change starts from fresh copies of the presented state, so each is checked alone.
    for (const Change& c : changes) {
        kestrum_term::Frame f2 = f;
        TabBar tabs2 = tabs;
        SearchBar search2 = search;
        // Default thumb, referenced only by the "a scrollbar" change.
        Scrollbar thumb2;
        Overlays overlays2{&tabs2, &search2, nullptr};
        Viewport viewport2 = viewport;
        float scroll = 0;
        c.apply(f2, tabs2, search2, thumb2, overlays2, viewport2, scroll);
        EXPECT_FALSE(r.is_unchanged(f2, overlays2, viewport2, scroll)) << c.name;
    }
    // The queries did not replace the remembered state: the presented frame still matches.
    EXPECT_TRUE(r.is_unchanged(f, overlays, viewport, 0));
}

TEST_F(RendererTest, SettersInvalidateOnlyOnAChange) {
    Renderer r = renderer();
    kestrum_term::Frame f = blank_frame(4, 2, kDefaultBg);
    const Viewport viewport{60, 40};
    // Renders into a new 60 x 40 target, so the renderer remembers `f` as presented.
    auto present = [&] { r.render(f, {}, target(60, 40), nullptr, viewport, {}); };
    struct Case {
        const char* name;
        std::function<void(Renderer&)> set;
        bool invalidates;
    };
    // NaN padding and NaN alpha are ignored; alpha is clamped to 0..1, so 7 equals the current 1
    // and changes nothing, while -3 clamps to 0 and invalidates. The "same padding" case shows the
    // default padding is zero.
    const Case cases[] = {
        {"same padding", [](Renderer& r) { r.set_padding(0, 0); }, false},
        {"padding x", [](Renderer& r) { r.set_padding(1, 0); }, true},
        {"padding y", [](Renderer& r) { r.set_padding(0, 0.5f); }, true},
        {"padding that is not a number", [](Renderer& r) { r.set_padding(NAN, 0); }, false},
        {"same ligatures", [](Renderer& r) { r.set_ligatures(false); }, false},
        {"ligatures on", [](Renderer& r) { r.set_ligatures(true); }, true},
        {"same alpha", [](Renderer& r) { r.set_background_alpha(1.0f); }, false},
        {"alpha clamped to the same", [](Renderer& r) { r.set_background_alpha(7.0f); }, false},
        {"alpha that is not a number", [](Renderer& r) { r.set_background_alpha(NAN); }, false},
        {"alpha 0.5", [](Renderer& r) { r.set_background_alpha(0.5f); }, true},
        {"alpha back to 1", [](Renderer& r) { r.set_background_alpha(1.0f); }, true},
        {"alpha clamped to 0", [](Renderer& r) { r.set_background_alpha(-3.0f); }, true},
    };
    for (const Case& c : cases) {
        // Each case starts from the defaults with a presented frame.
        r.set_padding(0, 0);
        r.set_ligatures(false);
        // This case must start from 0.5 so that setting 1 is a change.
        if (std::string(c.name) == "alpha back to 1") {
            r.set_background_alpha(0.5f);
        } else {
            r.set_background_alpha(1.0f);
        }
        present();
        ASSERT_TRUE(r.is_unchanged(f, {}, viewport, 0)) << c.name;
        // Anything the setter writes to stderr is captured and discarded.
        logged([&] { c.set(r); });
        EXPECT_EQ(r.is_unchanged(f, {}, viewport, 0), !c.invalidates) << c.name;
    }
    // The loop ends on the -3 case, which clamps alpha to 0.
    EXPECT_EQ(r.background_alpha(), 0.0f);
}

TEST_F(RendererTest, AFrameThatCannotBeEncodedChangesNothing) {
    Renderer r = renderer();
    const kestrum_term::Frame f = blank_frame(4, 2, kRed);
    r.render(f, {}, target(40, 40), nullptr, {40, 40}, {});
    ASSERT_TRUE(r.is_unchanged(f, {}, {40, 40}, 0));
    // No render target: no encoder, the frame is dropped.
    const kestrum_term::Frame other = blank_frame(4, 2, kBlue);
    // No target, and a frame and viewport different from the presented ones.
    logged([&] { r.render(other, {}, nullptr, nullptr, {50, 50}, {}); });
    // The dropped frame did not replace what was presented.
    EXPECT_TRUE(r.is_unchanged(f, {}, {40, 40}, 0));
    EXPECT_FALSE(r.is_unchanged(other, {}, {50, 50}, 0));
    // A dropped frame asks for no redraw.
    EXPECT_FALSE(r.take_needs_redraw());
}

TEST_F(RendererTest, PresentsTheDrawableEitherWay) {
    for (bool transaction : {false, true}) {
        SCOPED_TRACE(transaction);
        Renderer r = renderer();
        kestrum::platform::Layer layer(device_, PixelFormat::BGRA8Unorm);
        layer.set_drawable_size({40, 30});
        int presents = 0;
        // Counts presents, which must be exactly one in both modes.
        layer.set_present_callback([&] { ++presents; });
        auto drawable = layer.next_drawable();
        ASSERT_TRUE(drawable);
        RenderOptions options;
        options.present_with_transaction = transaction;
        // The drawable's own texture is the target, and the drawable is passed for presenting.
        r.render(blank_frame(2, 1, kRed), {}, drawable->texture(), drawable, {40, 30}, options);
        EXPECT_EQ(presents, 1);
        ASSERT_EQ(layer.presented_texture(), drawable->texture());
        // With the default zero padding, (1, 1) is inside the first red cell.
        EXPECT_EQ(read(*layer.presented_texture()).at(1, 1), opaque(kRed));
    }
}

// A frame in which only the cursor's opacity (or a non-block cursor's glide) moved is
// the kept picture with the cursor drawn over it, and looks as the full frame would.
TEST_F(RendererTest, ACursorOnlyFrameLooksAsTheFullFrameWould) {
    // Metrics from a throwaway renderer; the width and height allow for 2 pixels of padding on
    // each side, matching set_padding(2, 2) below, and are floored to whole pixels.
    const CellMetrics m = renderer().metrics();
    const Viewport viewport{std::floor(4 + 9 * m.cell_width), std::floor(4 + 3 * m.cell_height)};
    const auto w = std::uint32_t(viewport[0]), h = std::uint32_t(viewport[1]);
    // Text around and under the cursor, a coloured cell, a selection and an underline.
    kestrum_term::Frame f = blank_frame(9, 3, kDefaultBg);
    // Row 1 holds letters, a box-drawing character at column 2, and red braces from column 5; the
    // cases put the cursor on each.
    write(f, 0, 1, U"ab\u2500gy", kWhite);
    write(f, 5, 1, U"{x}", kRed);
    cell_at(f, 3, 1).bg = kBlue;
    cell_at(f, 4, 1).selected = true;
    cell_at(f, 4, 1).underline = kestrum_term::UnderlineStyle::Single;
    // An e with a combining acute at (0, 2), so the block cursor must redraw the mark too.
    cell_at(f, 0, 2).c = U'e';
    cell_at(f, 0, 2).fg = kGreen;
    cell_at(f, 0, 2).zerowidth = {U'\u0301'};

    struct Case {
        const char* what;
        kestrum::core::CursorShape shape;
        std::uint16_t col, row;
        float x;        // drawn column
        float opacity;  // of the second frame
        bool cheap;     // drawn as the kept picture and the cursor
    };
    // Only the gliding block is not cheap: sitting between cells at x 5.5, it covers parts of two
    // glyphs.
    const Case cases[] = {
        {"block fading over text", kestrum::core::CursorShape::block, 1, 1, 1, 0.5f, true},
        {"block hidden", kestrum::core::CursorShape::block, 1, 1, 1, 0.0f, true},
        {"block over a box stroke", kestrum::core::CursorShape::block, 2, 1, 2, 0.3f, true},
        {"block on a coloured cell", kestrum::core::CursorShape::block, 3, 1, 3, 0.7f, true},
        {"block on a selected underline", kestrum::core::CursorShape::block, 4, 1, 4, 0.4f, true},
        {"block over a combining mark", kestrum::core::CursorShape::block, 0, 2, 0, 0.6f, true},
        {"beam fading", kestrum::core::CursorShape::beam, 5, 1, 5, 0.5f, true},
        {"underline gliding", kestrum::core::CursorShape::underline, 6, 1, 5.4f, 1.0f, true},
        {"hollow block", kestrum::core::CursorShape::hollow_block, 6, 1, 6, 0.2f, true},
        {"block gliding over text", kestrum::core::CursorShape::block, 6, 1, 5.5f, 1.0f, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        kestrum_term::Frame first = f;
        block_cursor(first, c.col, c.row);
        first.cursor.shape = c.shape;
        kestrum_term::Frame second = first;
        second.cursor.opacity = c.opacity;
        second.cursor.x = c.x;

        // First render is full and gives the renderer its kept picture; the loop then renders into
        // the same target.
        Renderer kept = renderer();
        kept.set_padding(2, 2);
        auto t = target(w, h);
        kept.render(first, {}, t, nullptr, viewport, {});
        // Twice into the same target: the second time only the cursor's surroundings
        // are restored there.
        for (float opacity : {c.opacity, 0.8f}) {
            SCOPED_TRACE(opacity);
            kestrum_term::Frame second = first;
            second.cursor.opacity = opacity;
            second.cursor.x = c.x;
            // cursor_frames counts frames drawn from the kept picture plus the cursor, so it rises
            // by 1 only in cheap cases.
            const auto before = kept.cursor_frames();
            kept.render(second, {}, t, nullptr, viewport, {});
            EXPECT_EQ(kept.cursor_frames(), before + (c.cheap ? 1u : 0u));
            // A cheap frame still becomes the remembered frame.
            EXPECT_TRUE(kept.is_unchanged(second, {}, viewport, 0));
            const Image got = read(*t);

            // A new renderer with the same padding draws the same frame in full into a new target;
            // the two must match everywhere, padding included, within 1 per channel.
            Renderer full = renderer();
            full.set_padding(2, 2);
            const Image want = draw(full, second, w, h);
            int wrong = 0;
            std::string first_wrong;
            for (std::uint32_t y = 0; y < h; ++y) {
                for (std::uint32_t x = 0; x < w; ++x) {
                    if (near(got.at(x, y), want.at(x, y), 1)) continue;
                    if (wrong++ == 0)
                        first_wrong = fmt::format("at ({}, {}) got {} want {}", x, y,
                                                  show(got.at(x, y)), show(want.at(x, y)));
                }
            }
            EXPECT_EQ(wrong, 0) << first_wrong;
        }
    }
}

TEST_F(RendererTest, TheKeptPictureIsUsedOnlyWhileNothingButTheCursorMoves) {
    Renderer r = renderer();
    kestrum_term::Frame f = blank_frame(8, 3, kDefaultBg);
    write(f, 0, 1, U"abc", kWhite);
    block_cursor(f, 1, 1);
    const Viewport viewport{200, 100};
    auto t = target(200, 100);
    SearchBar search{"Find: x", {100, 0, 100, 30}, 4, {}, {}, {}};
    // Renders `f` at the given cursor opacity and returns whether that frame was drawn from the
    // kept picture.
    auto blink = [&](const Overlays& overlays, float opacity) {
        f.cursor.opacity = opacity;
        const auto before = r.cursor_frames();
        r.render(f, overlays, t, nullptr, viewport, {});
        return r.cursor_frames() > before;
    };
    // The first full render, which the following blinks build on.
    r.render(f, {}, t, nullptr, viewport, {});
    EXPECT_TRUE(blink({}, 0.5f));
    EXPECT_TRUE(blink({}, 0.2f)) << "the kept picture serves every step of a fade";

    // A changed cell forces one full frame; the frame after it is cheap again.
    cell_at(f, 5, 1).c = U'z';  // new output: drawn in full, then kept again
    EXPECT_FALSE(blink({}, 0.3f));
    EXPECT_TRUE(blink({}, 0.4f));

    // A search bar over the cursor: it must stay above the cursor.
    const Overlays with_search{nullptr, &search, nullptr};
    // The search bar spans columns 0 to 3, over the cursor at column 1, so no blink there may be
    // cheap.
    const float m = r.cell_width();
    search.rect = {0, 0, 3 * m, 200};
    EXPECT_FALSE(blink(with_search, 0.5f));
    EXPECT_FALSE(blink(with_search, 0.6f));
    // Moving the bar away changes the overlays, so one full frame comes before a cheap one.
    search.rect = {150, 0, 50, 20};  // elsewhere: no matter
    EXPECT_FALSE(blink(with_search, 0.7f)) << "the overlay itself changed";
    EXPECT_TRUE(blink(with_search, 0.8f));

    // The right half of a wide character: its text is the cell before's.
    cell_at(f, 3, 2).c = U'\u4E2D';
    cell_at(f, 3, 2).wide = true;
    f.cells.erase(f.cells.begin() + 2 * 8 + 4);
    block_cursor(f, 4, 2);
    EXPECT_FALSE(blink({}, 0.5f));
    EXPECT_FALSE(blink({}, 0.6f));

    // Smooth scrolling moves the grid under a clip.
    block_cursor(f, 1, 1);
    EXPECT_FALSE(blink({}, 0.5f));
    RenderOptions scrolled;
    // Any scroll clip gives a full frame, even when only the opacity differs.
    scrolled.scroll_clip = ScrollClip{{0, 0, 200, 100}, 3};
    f.cursor.opacity = 0.6f;
    const auto before = r.cursor_frames();
    r.render(f, {}, t, nullptr, viewport, scrolled);
    EXPECT_EQ(r.cursor_frames(), before);
}

TEST_F(RendererTest, AtlasGrowthWhileEncodingForcesExactlyOneMoreFrame) {
    // Glyphs of about 120 x 150 pixels: the printable ASCII set overflows 1024 x 1024.
    Renderer r = renderer(200);
    kestrum_term::Frame f = blank_frame(94, 1, kDefaultBg);
    // Characters U+0021 through U+007E, the 94 printable ASCII characters after the space.
    for (std::uint16_t i = 0; i < 94; ++i)
        cell_at(f, i, 0).c = U'!' + i;
    const Viewport viewport{300, 300};

    kestrum::platform::Layer layer(device_, PixelFormat::BGRA8Unorm);
    layer.set_drawable_size({300, 300});
    auto drawable = layer.next_drawable();
    r.render(f, {}, drawable->texture(), drawable, viewport, {});
    // The atlas grew to 2048 on a side during this one render.
    EXPECT_EQ(r.atlas().coverage().side, 2048u);
    EXPECT_EQ(layer.presented_texture(), drawable->texture()) << "the frame is still shown";
    // The frame drawn during growth is not remembered, so the next identical frame is not skipped.
    EXPECT_FALSE(r.is_unchanged(f, {}, viewport, 0));
    // The redraw request is reported once; taking it clears it.
    EXPECT_TRUE(r.take_needs_redraw());
    EXPECT_FALSE(r.take_needs_redraw());

    // With the atlas grown, the same frame fits: no new request, and the frame is remembered.
    r.render(f, {}, target(300, 300), nullptr, viewport, {});
    EXPECT_FALSE(r.take_needs_redraw());
    EXPECT_TRUE(r.is_unchanged(f, {}, viewport, 0));
}

TEST_F(RendererTest, RebuildingTheFontReplacesTheAtlasOrKeepsTheOld) {
    Renderer r = renderer(14);
    const kestrum_term::Frame f = blank_frame(4, 2, kRed);
    r.render(f, {}, target(40, 40), nullptr, {40, 40}, {});
    const CellMetrics before = r.metrics();

    // A size no font is made at: the old font and the presented frame stay.
    const auto failed = r.rebuild_font("CommitMono", 0);
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error(), (RenderError{RenderError::Kind::Font, "CommitMono"}));
    EXPECT_EQ(r.metrics(), before);
    EXPECT_TRUE(r.is_unchanged(f, {}, {40, 40}, 0));

    // A successful rebuild changes the metrics, drops the remembered frame and starts an empty
    // atlas.
    ASSERT_TRUE(r.rebuild_font("CommitMono", 28));
    EXPECT_EQ(r.cell_width(), 2 * before.cell_width - 1);  // ceil(16.8) against ceil(8.4)
    EXPECT_FALSE(r.is_unchanged(f, {}, {40, 40}, 0));
    EXPECT_EQ(r.atlas().cached_entries(), 0u);
}

TEST_F(RendererTest, CreationReportsAnUnusableFontByItsFamily) {
    // Starts as an error, so the checks see what the assignment inside logged produced.
    std::expected<Renderer, RenderError> r = std::unexpected(RenderError{});
    // A negative size fails even for a family that falls back.
    logged([&] { r = Renderer::create(device_, PixelFormat::BGRA8Unorm, "Commit Mono", -1); });
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().display(), "font 'Commit Mono' could not be loaded");
    EXPECT_EQ(r.error().diagnostic(), "Font(\"Commit Mono\")");
    EXPECT_EQ(fmt::format("{}", r.error()), "font 'Commit Mono' could not be loaded");
    // A family that is not installed still gives a renderer, on the stand-in family.
    std::expected<Renderer, RenderError> fallback = std::unexpected(RenderError{});
    // Creation's log output is captured so the fallback warning can be checked.
    const std::string log = logged(
        [&] { fallback = Renderer::create(device_, PixelFormat::BGRA8Unorm, "No Such Font", 14); });
    EXPECT_TRUE(fallback);
    EXPECT_NE(log.find("font family \"No Such Font\" unavailable; falling back to monospace"),
              std::string::npos)
        << log;
}

}  // namespace
}  // namespace kestrum_render
