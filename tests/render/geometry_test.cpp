// Grid and overlay geometry against a fake glyph provider.
#include "render/geometry.hpp"

#include <gtest/gtest.h>

#include "fake_glyph_provider.hpp"
#include "render_printers.hpp"

namespace kestrum_render {
namespace {

using kestrum::core::Rgb;
using kestrum_term::FrameCell;
using kestrum_term::MatchState;

// Equal to the frame background, so cells left at this colour produce no background rectangle.
constexpr Rgb kDefaultBg{25, 23, 29};
// The highlight colours are all distinct, so each expected rectangle shows which highlight won.
constexpr Rgb kSelection{60, 60, 80};
constexpr Rgb kMatch{100, 80, 0};
constexpr Rgb kFocused{200, 120, 0};
constexpr Rgb kFg{220, 220, 220};
constexpr Rgb kCursorColor{240, 200, 0};

// Whole-pixel metrics keep every expected rectangle exact. A cell at (col, row) starts at (10 *
// col, 20 * row), its underline row is 17 below its top and its strikeout row is 10 below its top.
CellMetrics metrics() {
    CellMetrics m;
    m.cell_width = 10;
    m.cell_height = 20;
    m.baseline = 15;
    m.underline_y = 17;
    m.strikeout_y = 10;
    m.line_thickness = 1;
    return m;
}

// By default the foreground is kFg and the background is kDefaultBg, so a plain cell draws a glyph
// but no background.
FrameCell cell(std::uint16_t col, std::uint16_t row, char32_t c, Rgb fg = kFg,
               Rgb bg = kDefaultBg) {
    FrameCell f;
    f.c = c;
    f.col = col;
    f.row = row;
    f.fg = fg;
    f.bg = bg;
    return f;
}

// An 80 x 24 frame that uses the colour constants above for its background, selection and search
// highlights.
kestrum_term::Frame frame(std::vector<FrameCell> cells = {}) {
    kestrum_term::Frame f;
    f.cells = std::move(cells);
    f.cols = 80;
    f.rows = 24;
    f.background = kDefaultBg;
    f.selection_bg = kSelection;
    f.match_bg = kMatch;
    f.focused_match_bg = kFocused;
    return f;
}

// x equals col, so the cursor sits exactly on a cell. Tests that want a gliding cursor set x to a
// fraction afterwards.
kestrum_term::Cursor cursor(std::uint16_t col, std::uint16_t row, kestrum::core::CursorShape shape,
                            float opacity = 1.0f) {
    kestrum_term::Cursor c;
    c.opacity = opacity;
    c.x = col;
    c.col = col;
    c.row = row;
    c.color = kCursorColor;
    c.shape = shape;
    c.visible = true;
    return c;
}

// Channels are divided by 255 and alpha is left unpremultiplied. The glass-alpha case builds its
// premultiplied colour by hand.
std::array<float, 4> rgba(Rgb c, float a = 1.0f) {
    return {c.r / 255.0f, c.g / 255.0f, c.b / 255.0f, a};
}

// The corner radius goes in the first params lane and the other lanes stay zero.
SolidInstance solid(Rect r, Rgb c, float a = 1.0f, float radius = 0.0f) {
    return {{r.x, r.y, r.width, r.height}, rgba(c, a), {radius, 0, 0, 0}};
}

// The fake provider's glyph for `key` at pen (x, y).
GlyphInstance glyph(GlyphKey key, float x, float y, Rgb color = kFg) {
    // The fake entry is 6 x 10 at offset (1, 2), so a pen at (x, y) gives the rect (x + 1, y + 2,
    // 6, 10). Its uv identifies the key.
    const AtlasEntry e = FakeGlyphProvider::entry_for(key);
    return {{x + 1, y + 2, 6, 10}, e.uv, rgba(color)};
}

GlyphInstance character(char32_t c, float x, float y, Rgb color = kFg, bool bold = false,
                        bool italic = false) {
    return glyph(GlyphKey::character(c, bold, italic), x, y, color);
}

TEST(GridGeometry, EmptyFrameDrawsOnlyTheCursor) {
    FakeGlyphProvider provider;
    auto f = frame();
    f.cursor = cursor(2, 1, kestrum::core::CursorShape::block);
    for (bool ligatures : {false, true}) {
        // The cursor at column 2, row 1 fills (20, 20, 10, 20). Ligature mode makes no difference
        // to an empty frame.
        const Geometry g = build_grid_geometry(f, metrics(), 1.0f, ligatures, provider);
        EXPECT_TRUE(g.backgrounds.empty() && g.glyphs.empty() && g.color_glyphs.empty() &&
                    g.overlays.empty());
        EXPECT_EQ(g.fills, (std::vector{solid({20, 20, 10, 20}, kCursorColor)}));
    }
}

TEST(GridGeometry, BackgroundsOnlyForColoursOffTheDefault) {
    const Rgb red{200, 0, 0};
    struct Case {
        const char* what;
        FrameCell cell;
        float background_alpha;
        std::optional<SolidInstance> want;
    };
    // Returns a modified copy, so one base cell can seed several cases.
    auto with = [](FrameCell c, auto&& change) {
        change(c);
        return c;
    };
    const FrameCell plain = cell(3, 2, U'x');
    const FrameCell coloured = cell(3, 2, U'x', kFg, red);
    // Every case cell sits at column 3, row 2, so any background is (30, 40, 10, 20) unless it is
    // wide. With glass alpha 0.5 the red channel becomes 200 / 255 * 0.5 and the alpha becomes
    // 0.5.
    const Case cases[] = {
        {"default colour, translucent window", plain, 0.5f, std::nullopt},
        {"coloured cell carries premultiplied glass alpha", coloured, 0.5f,
         SolidInstance{{30, 40, 10, 20}, {200 / 255.0f * 0.5f, 0, 0, 0.5f}, {}}},
        {"glass alpha is clamped", coloured, 1.5f, solid({30, 40, 10, 20}, red)},
        {"wide cell covers two columns", with(coloured, [](auto& c) { c.wide = true; }), 1.0f,
         solid({30, 40, 20, 20}, red)},
        {"selection is opaque", with(plain, [](auto& c) { c.selected = true; }), 0.5f,
         solid({30, 40, 10, 20}, kSelection)},
        {"match wins over selection",
         with(coloured,
              [](auto& c) {
                  // Both flags are set, and the search state outranks both the selection and the
                  // cell's own colour.
                  c.selected = true;
                  c.search = MatchState::Match;
              }),
         0.5f, solid({30, 40, 10, 20}, kMatch)},
        {"focused match", with(plain, [](auto& c) { c.search = MatchState::Focused; }), 0.5f,
         solid({30, 40, 10, 20}, kFocused)},
    };
    FakeGlyphProvider provider;
    for (const auto& c : cases) {
        const Geometry g =
            build_grid_geometry(frame({c.cell}), metrics(), c.background_alpha, false, provider);
        std::vector<SolidInstance> want;
        // An empty optional means no background rectangle is expected.
        if (c.want) want.push_back(*c.want);
        EXPECT_EQ(g.backgrounds, want) << c.what;
    }

    // A selection colour equal to the default background draws nothing.
    auto f = frame({with(plain, [](auto& c) { c.selected = true; })});
    // The skip compares the chosen colour against the frame background. The selected flag alone
    // does not force a rectangle.
    f.selection_bg = kDefaultBg;
    EXPECT_TRUE(build_grid_geometry(f, metrics(), 1.0f, false, provider).backgrounds.empty());
}

TEST(GridGeometry, PlainPassDrawsCharactersTheirMarksAndPlaceholders) {
    FakeGlyphProvider provider;
    // A key in missing gets no entry at all, so column 9 draws nothing. A key in undrawable gets
    // an entry flagged missing, and that cell draws an outlined box.
    provider.missing = {U'\uE000'};
    provider.undrawable = {U'\U000F0001', U'\U000F0002'};
    FrameCell bold_a = cell(0, 0, U'a');
    bold_a.bold = true;
    FrameCell accented = cell(5, 0, U'e');
    accented.zerowidth = {U'\u0301', U'\u0323'};
    accented.italic = true;
    FrameCell mark_on_space = cell(6, 0, U' ');
    mark_on_space.zerowidth = {U'\u0301'};
    FrameCell emoji = cell(7, 0, U'\U0001F600');
    emoji.wide = true;
    FrameCell wide_undrawable = cell(3, 1, U'\U000F0002');
    wide_undrawable.wide = true;
    // Row 0 holds an empty space, a no-break space and a NUL, which all draw nothing, then a
    // box-drawing stroke, an accented e, a mark on a space, a wide emoji and the entry-less
    // U+E000. Row 1 holds a plain z, an out-of-range scalar, and a narrow and a wide undrawable
    // character.
    auto f =
        frame({bold_a, cell(1, 0, U' '), cell(2, 0, U'\u00A0'), cell(3, 0, U'\0'), cell(4, 0, U'─'),
               accented, mark_on_space, emoji, cell(9, 0, U'\uE000'), cell(0, 1, U'z'),
               cell(1, 1, char32_t{0x110000}), cell(2, 1, U'\U000F0001'), wide_undrawable});

    const Geometry g = build_grid_geometry(f, metrics(), 1.0f, false, provider);
    // The fake packs style as italic * 2 + bold, so italic alone is 2.
    const std::uint8_t italic = 2;
    EXPECT_EQ(
        g.glyphs,
        (std::vector{
            character(U'a', 0, 0, kFg, true),
            // A base and its marks are shaped together, at the base's cell.
            character(U'e', 50, 0, kFg, false, true),
            glyph(GlyphKey::font_glyph(0x301, italic), 52, -3),
            glyph(GlyphKey::font_glyph(0x323, italic), 52, -6),
            glyph(GlyphKey::font_glyph(0x301, 0), 62, -3),         // the space draws nothing
            character(U'z', 0, 20), character(U'\uFFFD', 10, 20),  // not a character: replaced
        }));
    // Only cells that carry marks reach shape_cluster. Both clusters here are narrow, so the fake
    // places their marks 2 pixels right of the base.
    EXPECT_EQ(provider.clusters, (std::vector<FakeGlyphProvider::Cluster>{{U"e\u0301\u0323", false},
                                                                          {U" \u0301", false}}));
    // The fake flags scalars from 0x1F000 up as colour, so the emoji goes to color_glyphs at
    // column 7 (x 70).
    EXPECT_EQ(g.color_glyphs, (std::vector{character(U'\U0001F600', 70, 0)}));
    // At cell 10 x 20 with thickness 1, ox = round(4.5) = 5 and oy = round(9.5) = 10. The left arm
    // is therefore (40, 10, 6, 1) and the right arm starts at 45 with width 5. Each placeholder
    // box is inset 1 pixel from the cell sides and spans 2 to 18 below the cell top, drawn top,
    // bottom, left, right. The narrow box at x 20 is 8 wide; the wide one at x 30 is 18 wide.
    EXPECT_EQ(g.overlays, (std::vector{
                              // The box-drawing character became strokes instead of a glyph.
                              solid({40, 10, 6, 1}, kFg),
                              solid({45, 10, 5, 1}, kFg),
                              // Characters no face has: outlined boxes as wide as their cells.
                              solid({21, 22, 8, 1}, kFg),
                              solid({21, 37, 8, 1}, kFg),
                              solid({21, 22, 1, 16}, kFg),
                              solid({28, 22, 1, 16}, kFg),
                              solid({31, 22, 18, 1}, kFg),
                              solid({31, 37, 18, 1}, kFg),
                              solid({31, 22, 1, 16}, kFg),
                              solid({48, 22, 1, 16}, kFg),
                          }));
}

TEST(GridGeometry, DecorationsAreStraightStrokesInTheCellsOwnColour) {
    FakeGlyphProvider provider;
    const Rgb fg{10, 200, 30};
    FrameCell c = cell(2, 1, U'│', fg);
    c.underline = kestrum_term::UnderlineStyle::Single;
    c.strikeout = true;
    c.wide = true;
    // The box-drawing strokes stay within the first 10-pixel column (x 25 = 20 + 5) even though
    // the cell is wide. The underline and strikeout cover 20 pixels, at y 20 + 17 and 20 + 10.
    const Geometry g = build_grid_geometry(frame({c}), metrics(), 1.0f, false, provider);
    EXPECT_EQ(g.overlays, (std::vector{
                              solid({25, 20, 1, 11}, fg),  // box drawing: up, then down
                              solid({25, 30, 1, 10}, fg),
                              solid({20, 37, 20, 1}, fg),  // underline over both columns
                              solid({20, 30, 20, 1}, fg),  // strikeout
                          }));
    // The box-drawing character is drawn only as strokes, so no glyph is emitted for it.
    EXPECT_TRUE(g.glyphs.empty());
}

TEST(GridGeometry, UnderlineStylesOnWholePixelsInTheirColour) {
    using kestrum_term::UnderlineStyle;
    const Rgb fg{10, 200, 30};
    const Rgb red{200, 0, 0};
    // The curly band starts one pixel above the underline row (36) and ends at the cell's bottom
    // edge (20 + 20).
    SolidInstance curly = solid({20, 36, 10, 4}, fg);
    curly.params = {0, 1, 10, 1};  // a wave, one period per 10-pixel column, 1 pixel thick
    SolidInstance red_curly = curly;
    red_curly.color = rgba(red);
    struct Case {
        const char* what;
        UnderlineStyle style;
        bool wide;
        std::optional<Rgb> color;
        std::vector<SolidInstance> want;
    };
    // Every case draws at column 2, row 1 (x 20, y 20), so the single underline row is 20 + 17 =
    // 37. Dotted places five 1-pixel dots across the 10-pixel column. Dashed places one 6-pixel
    // dash 2 pixels into each column of the wide cell.
    const Case cases[] = {
        {"single", UnderlineStyle::Single, false, {}, {solid({20, 37, 10, 1}, fg)}},
        {"single in its own colour",
         UnderlineStyle::Single,
         false,
         red,
         {solid({20, 37, 10, 1}, red)}},
        // A stroke, a gap, a stroke: the lower one still inside the 20-pixel cell.
        {"double",
         UnderlineStyle::Double,
         false,
         {},
         {solid({20, 37, 10, 1}, fg), solid({20, 39, 10, 1}, fg)}},
        {"dotted: a dot every other pixel",
         UnderlineStyle::Dotted,
         false,
         {},
         {solid({20, 37, 1, 1}, fg), solid({22, 37, 1, 1}, fg), solid({24, 37, 1, 1}, fg),
          solid({26, 37, 1, 1}, fg), solid({28, 37, 1, 1}, fg)}},
        {"dashed: one dash per column",
         UnderlineStyle::Dashed,
         true,
         {},
         {solid({22, 37, 6, 1}, fg), solid({32, 37, 6, 1}, fg)}},
        {"curly: a band about the underline", UnderlineStyle::Curly, false, {}, {curly}},
        {"curly in its own colour", UnderlineStyle::Curly, false, red, {red_curly}},
    };
    FakeGlyphProvider provider;
    for (const auto& c : cases) {
        FrameCell u = cell(2, 1, U'x', fg);
        u.underline = c.style;
        u.wide = c.wide;
        // The underline colour is used only when has_underline_color is set. Otherwise the
        // underline takes the cell's foreground.
        if (c.color) {
            u.has_underline_color = true;
            u.underline_color = *c.color;
        }
        const Geometry g = build_grid_geometry(frame({u}), metrics(), 1.0f, false, provider);
        EXPECT_EQ(g.overlays, c.want) << c.what;
    }
}

TEST(GridGeometry, BlockCursorRecoloursTheTextBeneathIt) {
    FakeGlyphProvider provider;
    const Rgb fg{200, 100, 0};
    const Rgb faded{113, 62, 15};  // halfway to (25, 23, 29), halves rounded away from zero
    FrameCell under = cell(3, 0, U'x', fg);
    under.underline = kestrum_term::UnderlineStyle::Single;
    // Column 3 holds the glyph under the cursor, column 2 a neighbour it must not touch, and
    // column 4 a box-drawing cell drawn as strokes.
    auto f = frame({cell(2, 0, U'w', fg), under, cell(4, 0, U'┼', fg)});

    for (bool ligatures : {false, true}) {
        SCOPED_TRACE(ligatures ? "ligatures" : "plain");
        // With opacity 0.5 the covered glyph moves halfway from its foreground toward the frame
        // background: (200 + 25) / 2 = 112.5 rounds to 113, 61.5 rounds to 62 and 14.5 rounds to
        // 15.
        f.cursor = cursor(3, 0, kestrum::core::CursorShape::block, 0.5f);
        Geometry g = build_grid_geometry(f, metrics(), 1.0f, ligatures, provider);
        // Only w and x are glyphs, because the ┼ becomes overlays, so index 1 is the glyph under
        // the cursor.
        ASSERT_EQ(g.glyphs.size(), 2u);
        EXPECT_EQ(g.glyphs[1].color, rgba(faded)) << "the cursor cell's glyph";
        EXPECT_EQ(g.overlays.front().color, rgba(fg)) << "underline keeps the cell's colour";
        EXPECT_EQ(g.fills, (std::vector{solid({30, 0, 10, 20}, kCursorColor, 0.5f)}));

        // Box drawing under the cursor takes the cursor-cell colour too.
        f.cursor = cursor(4, 0, kestrum::core::CursorShape::block, 1.0f);
        g = build_grid_geometry(f, metrics(), 1.0f, ligatures, provider);
        // Overlay 0 is the underline of column 3, which the cursor has left. The ┼ strokes follow
        // it, and at full opacity they take the background colour exactly.
        for (std::size_t i = 1; i < g.overlays.size(); ++i) {
            EXPECT_EQ(g.overlays[i].color, rgba(kDefaultBg)) << i;
        }

        // A gliding cursor is drawn between cells and recolours nothing.
        f.cursor = cursor(3, 0, kestrum::core::CursorShape::block);
        // The fill moves to x 35 (3.5 * 10). Because the cursor covers no single cell, no glyph
        // changes colour.
        f.cursor.x = 3.5f;
        g = build_grid_geometry(f, metrics(), 1.0f, ligatures, provider);
        for (const auto& gl : g.glyphs)
            EXPECT_EQ(gl.color, rgba(fg));
        EXPECT_EQ(g.fills, (std::vector{solid({35, 0, 10, 20}, kCursorColor)}));

        // A thin cursor recolours nothing either.
        f.cursor = cursor(3, 0, kestrum::core::CursorShape::beam);
        g = build_grid_geometry(f, metrics(), 1.0f, ligatures, provider);
        for (const auto& gl : g.glyphs)
            EXPECT_EQ(gl.color, rgba(fg));
    }
}

TEST(GridGeometry, CursorShapesAndWidths) {
    struct Case {
        const char* what;
        kestrum::core::CursorShape shape;
        bool wide_cell;
        float opacity;
        std::vector<SolidInstance> fills;
        std::vector<SolidInstance> overlays;
    };
    const Rgb c = kCursorColor;
    // The cursor sits on (30, 20). The underline shape is 20 * 0.12 = 2.4 high on the cell's
    // bottom and is 20 wide over a wide cell. The beam is 10 * 0.12 = 1.2 wide either way. Hollow
    // frames are 1 pixel thick, so the right stroke sits at 49 for a wide cell and at 39 for a
    // narrow one.
    const Case cases[] = {
        {"block", kestrum::core::CursorShape::block, false, 1, {solid({30, 20, 10, 20}, c)}, {}},
        {"block over a wide character",
         kestrum::core::CursorShape::block,
         true,
         1,
         {solid({30, 20, 20, 20}, c)},
         {}},
        {"underline",
         kestrum::core::CursorShape::underline,
         true,
         1,
         {},
         {solid({30, 40 - 20 * 0.12f, 20, 20 * 0.12f}, c)}},
        {"beam never widens",
         kestrum::core::CursorShape::beam,
         true,
         1,
         {},
         {solid({30, 20, 10 * 0.12f, 20}, c)}},
        {"hollow block: top, bottom, left, right",
         kestrum::core::CursorShape::hollow_block,
         true,
         1,
         {},
         {solid({30, 20, 20, 1}, c), solid({30, 39, 20, 1}, c), solid({30, 20, 1, 20}, c),
          solid({49, 20, 1, 20}, c)}},
        {"unknown shapes draw hollow",
         static_cast<kestrum::core::CursorShape>(9),
         false,
         0.5f,
         {},
         {solid({30, 20, 10, 1}, c, 0.5f), solid({30, 39, 10, 1}, c, 0.5f),
          solid({30, 20, 1, 20}, c, 0.5f), solid({39, 20, 1, 20}, c, 0.5f)}},
        {"opacity above 1 is clamped",
         kestrum::core::CursorShape::block,
         false,
         3,
         {solid({30, 20, 10, 20}, c)},
         {}},
        {"blinked out", kestrum::core::CursorShape::block, false, 0.004f, {}, {}},
    };
    FakeGlyphProvider provider;
    for (const auto& k : cases) {
        FrameCell under = cell(3, 1, U' ');
        under.wide = k.wide_cell;
        // A wide cell elsewhere does not widen the cursor.
        FrameCell other = cell(3, 2, U' ');
        other.wide = true;
        auto f = frame({cell(2, 1, U' '), under, other});
        f.cursor = cursor(3, 1, k.shape, k.opacity);
        const Geometry g = build_grid_geometry(f, metrics(), 1.0f, false, provider);
        EXPECT_EQ(g.fills, k.fills) << k.what;
        EXPECT_EQ(g.overlays, k.overlays) << k.what;
    }

    auto f = frame();
    f.cursor = cursor(3, 1, kestrum::core::CursorShape::block);
    f.cursor.visible = false;
    // A hidden cursor draws no fill even with the block shape.
    EXPECT_TRUE(build_grid_geometry(f, metrics(), 1.0f, false, provider).fills.empty());
}

TEST(GridGeometry, LigatureRunsShareRowStyleAndColour) {
    const Rgb other_fg{255, 0, 0};
    auto bold = [](FrameCell c) {
        c.bold = true;
        return c;
    };
    FrameCell wide = cell(4, 1, U'W');
    wide.wide = true;
    FrameCell marked = cell(6, 1, U'e');
    marked.zerowidth = {U'\u0301'};
    struct Case {
        const char* what;
        std::vector<FrameCell> cells;
        std::vector<FakeGlyphProvider::Run> runs;
    };
    const Case cases[] = {
        {"one run",
         {cell(0, 0, U'a'), cell(1, 0, U'='), cell(2, 0, U'>'), cell(3, 0, U'b')},
         {{"a=>b", false, false}}},
        {"colour splits",
         {cell(0, 0, U'a'), cell(1, 0, U'='), cell(2, 0, U'>', other_fg),
          cell(3, 0, U'b', other_fg)},
         {{"a=", false, false}, {">b", false, false}}},
        {"space splits and is not shaped",
         {cell(0, 0, U'a'), cell(1, 0, U' '), cell(2, 0, U'b')},
         {{"a", false, false}, {"b", false, false}}},
        {"style splits",
         {cell(0, 0, U'a'), bold(cell(1, 0, U'b')), bold(cell(2, 0, U'c'))},
         {{"a", false, false}, {"bc", true, false}}},
        {"a gap in columns splits",
         {cell(0, 0, U'a'), cell(2, 0, U'b')},
         {{"a", false, false}, {"b", false, false}}},
        {"rows split",
         {cell(79, 0, U'a'), cell(0, 1, U'b')},
         {{"a", false, false}, {"b", false, false}}},
        {"wide, marked and non-ASCII cells stand alone",
         {cell(3, 1, U'a'), wide, marked, cell(7, 1, U'é'), cell(8, 1, U'b')},
         {{"a", false, false}, {"b", false, false}}},
    };
    // Each case gets a fresh provider, so runs lists only that build's shape_run calls.
    for (const auto& c : cases) {
        FakeGlyphProvider provider;
        build_grid_geometry(frame(c.cells), metrics(), 1.0f, true, provider);
        // Cells kept out of runs (spaces, wide, marked and non-ASCII cells) never reach shape_run.
        // Each run breaks where colour, style, row or column adjacency changes.
        EXPECT_EQ(provider.runs, c.runs) << c.what;
    }
}

TEST(GridGeometry, LigatureGlyphsSitAtTheirShapedOffsets) {
    FakeGlyphProvider provider;
    auto f = frame({cell(2, 1, U'a'), cell(3, 1, U'='), cell(4, 1, U'>'), cell(5, 1, U'b'),
                    cell(6, 1, U'\U0001F600'), cell(8, 1, U'c')});
    // cells[4] is the emoji. Made wide, it covers columns 6 and 7, so the c at column 8 follows it
    // without a gap.
    f.cells[4].wide = true;
    const Geometry g = build_grid_geometry(f, metrics(), 1.0f, true, provider);
    // The run "a=>b" starts at x 20 and the fake places glyph i at 10 * i. The ligature from "=>"
    // sits at 30, and b, as the fourth character, lands at 20 + 30 = 50.
    EXPECT_EQ(g.glyphs,
              (std::vector{
                  glyph(GlyphKey::font_glyph('a', 0), 20, 20),
                  glyph(GlyphKey::font_glyph(FakeGlyphProvider::kArrowLigature, 0), 30, 20),
                  glyph(GlyphKey::font_glyph('b', 0), 50, 20),
                  glyph(GlyphKey::font_glyph('c', 0), 80, 20),
              }));
    EXPECT_EQ(g.color_glyphs, (std::vector{character(U'\U0001F600', 60, 20)}));
}

TEST(GridGeometry, SameInputsSameLists) {
    FakeGlyphProvider provider;
    std::vector<FrameCell> cells;
    for (std::uint16_t i = 0; i < 40; ++i) {
        // The indexed string has nine characters: letters, the two halves of the fake ligature, a
        // space, a box stroke and a block. Every third cell gets its own background and every
        // fourth is underlined.
        FrameCell c = cell(
            i % 20, i / 20, U"ab=>c ─▄x" [i % 9], Rgb { std::uint8_t(i * 5), 0, 0 },
            i % 3 ? kDefaultBg : Rgb{0, 0, std::uint8_t(i)});
        c.underline =
            i % 4 == 0 ? kestrum_term::UnderlineStyle::Single : kestrum_term::UnderlineStyle::None;
        cells.push_back(c);
    }
    auto f = frame(cells);
    f.cursor = cursor(5, 1, kestrum::core::CursorShape::hollow_block);
    for (bool ligatures : {false, true}) {
        // The same provider serves both builds, so its accumulated lookups and logs must not
        // change the output.
        const Geometry a = build_grid_geometry(f, metrics(), 0.8f, ligatures, provider);
        const Geometry b = build_grid_geometry(f, metrics(), 0.8f, ligatures, provider);
        EXPECT_EQ(a.backgrounds, b.backgrounds);
        EXPECT_EQ(a.fills, b.fills);
        EXPECT_EQ(a.glyphs, b.glyphs);
        EXPECT_EQ(a.overlays, b.overlays);
    }
}

TEST(GridGeometry, StepsAddUpToTheWholeBuild) {
    FakeGlyphProvider provider;
    FrameCell underlined = cell(3, 0, U'c', {1, 2, 3}, {9, 9, 9});
    underlined.underline = kestrum_term::UnderlineStyle::Single;
    auto f =
        frame({cell(0, 0, U'a'), cell(1, 0, U'='), cell(2, 0, U'>'), underlined, cell(4, 0, U'┤')});
    f.cursor = cursor(4, 0, kestrum::core::CursorShape::beam);
    const Geometry whole = build_grid_geometry(f, metrics(), 0.7f, true, provider);

    // The steps run in the same order as the whole build, because the vectors compare element by
    // element.
    Geometry steps;
    // The blend is computed once. emit_decorations uses it to recolour cells under the cursor, and
    // emit_cursor takes its shown flag and alpha.
    const CursorBlend blend = cursor_blend(f.cursor);
    // Only this step gets the 0.7 glass alpha, so cell 3's {9, 9, 9} background comes from here.
    // The ┤ strokes, underline and backgrounds all come from this step, which is why the
    // box-drawing cell is never flushed as a run.
    emit_decorations(steps, f, metrics(), blend, 0.7f);
    std::vector<const FrameCell*> run = {&f.cells[0], &f.cells[1], &f.cells[2]};
    // 10 and 20 match the metrics' cell width and height. Cells 0 to 2 share colour and style, so
    // they form one run, and flushing empties the vector.
    flush_run(steps, run, provider, 10, 20);
    EXPECT_TRUE(run.empty());
    // Cell 3's foreground {1, 2, 3} differs from its neighbours', so it is flushed as a run of its
    // own.
    run = {&f.cells[3]};
    flush_run(steps, run, provider, 10, 20);
    emit_cursor(steps, f, metrics(), blend.shown, blend.alpha);

    EXPECT_EQ(steps.backgrounds, whole.backgrounds);
    EXPECT_EQ(steps.glyphs, whole.glyphs);
    EXPECT_EQ(steps.overlays, whole.overlays);
}

// Tab bar: pills 30 high, dot 8 in, 6 wide, 4 before the title; titles start at x + 18.
TabBar tab_bar(std::vector<BarTab> tabs) {
    TabBar bar;
    bar.tabs = std::move(tabs);
    // Half the 30-pixel pill height, which gives round ends. Each colour is a small distinct
    // triple, so every draw can be traced to its source.
    bar.pill_radius = 15;
    bar.dot_inset = 8;
    bar.dot_size = 6;
    bar.dot_gap = 4;
    bar.colors.active_fill = {1, 1, 1};
    bar.colors.active_text = {2, 2, 2};
    bar.colors.inactive_text = {100, 100, 100};
    bar.colors.active_dot = {4, 4, 4};
    bar.colors.inactive_dot = {5, 5, 5};
    bar.colors.active_border = {6, 6, 6};
    bar.colors.hover_text = {200, 200, 200};
    return bar;
}

TEST(TabBarGeometry, TitlesFitTheirBudget) {
    // Budget = floor((w - 8 - 18) / 10 + 0.01).
    struct Case {
        const char* what;
        std::string title;
        float width;
        std::u32string shown;
    };
    // The first four widths give budgets of (66 - 26) / 10 = 4, 1 and 0.98 + 0.01, which floors to
    // 0. In the 65.95 case, 3.995 + 0.01 = 4.005 still floors to 4. In the last case, 46 gives 2.
    const Case cases[] = {
        {"fits", "abcd", 66, U"abcd"},
        {"ten characters in four", "abcdefghij", 66, U"abc…"},
        {"a budget of one is the ellipsis", "abcdefghij", 36, U"…"},
        {"a budget of zero draws nothing", "abcdefghij", 35.8f, U""},
        {"characters, not bytes", "ééé", 56, U"ééé"},
        {"the 0.01 slack absorbs rounding", "abcd", 65.95f, U"abcd"},
        {"a malformed byte is one replacement character", "a\xff", 46, U"a\uFFFD"},
    };
    for (const auto& c : cases) {
        FakeGlyphProvider provider;
        const Geometry g = build_tab_bar_geometry(tab_bar({{c.title, {0, 0, c.width, 30}, false}}),
                                                  metrics(), provider);
        std::vector<GlyphInstance> want;
        for (std::size_t k = 0; k < c.shown.size(); ++k) {
            // Title glyphs step by one cell from x 18. y 5 leaves 5 pixels above and below the
            // 20-pixel cell inside the 30-pixel pill.
            want.push_back(character(c.shown[k], 18 + 10.0f * k, 5, {100, 100, 100}));
        }
        EXPECT_EQ(g.glyphs, want) << c.what;
    }
}

TEST(TabBarGeometry, PillsDotsAndTitleColours) {
    FakeGlyphProvider provider;
    auto bar = tab_bar({{"a b", {0, 0, 80, 30}, true},
                        {"c", {100, 0, 80, 30}, false},
                        {"d", {200, 0, 80, 30}, false}});
    // Tab 1 is hovered halfway through its transition, and tab 0 is active.
    bar.hovered = 1;
    bar.hover_progress = 0.5f;
    bar.new_tab_button = Rect{300, 2, 26, 26};
    const Geometry g = build_tab_bar_geometry(bar, metrics(), provider);

    const float i2 = 1.35f;  // 30 x 0.045, within 1..2
    // Halfway from the inactive text (100) to the hover text (200) at progress 0.5.
    const Rgb hover_mix{150, 150, 150};
    // The active tab gets a bordered pill, then an inner fill inset by i2 with radius 15 - i2. The
    // hovered tab gets a faint white wash and the plain tab gets no pill. Dots sit 8 in and at y
    // (30 - 6) / 2 = 12, with radius 3, half their size.
    EXPECT_EQ(g.fills, (std::vector{
                           solid({0, 0, 80, 30}, {6, 6, 6}, 0.2f, 15),
                           solid({i2, i2, 80 - 2 * i2, 30 - 2 * i2}, {1, 1, 1}, 0.42f, 15 - i2),
                           solid({8, 12, 6, 6}, {4, 4, 4}, 1, 3),
                           solid({100, 0, 80, 30}, {255, 255, 255}, 0.03f, 15),
                           solid({108, 12, 6, 6}, {5, 5, 5}, 1, 3),
                           solid({208, 12, 6, 6}, {5, 5, 5}, 1, 3),
                       }));
    // The + glyph sits at (26 - 10) / 2 = 8 into the 26-pixel button and at y 2 + (26 - 20) / 2 =
    // 5.
    EXPECT_EQ(g.glyphs, (std::vector{
                            character(U'a', 18, 5, {2, 2, 2}),
                            character(U'b', 38, 5, {2, 2, 2}),  // the space still advances
                            character(U'c', 118, 5, hover_mix),
                            character(U'd', 218, 5, {100, 100, 100}),
                            character(U'+', 308, 5, {100, 100, 100}),
                        }));
    EXPECT_TRUE(g.backgrounds.empty() && g.overlays.empty());

    // Hovering the "+" button lights it instead.
    bar.hovered.reset();
    bar.new_tab_hovered = true;
    const Geometry h = build_tab_bar_geometry(bar, metrics(), provider);
    // The button's wash uses radius 13, half its 26-pixel side.
    EXPECT_EQ(h.fills.back(), solid({300, 2, 26, 26}, {255, 255, 255}, 0.03f, 13));
    EXPECT_EQ(h.glyphs.back(), character(U'+', 308, 5, hover_mix));
}

TEST(TabBarGeometry, AScrolledStripMovesPillsAndButtonLeft) {
    FakeGlyphProvider provider;
    auto bar = tab_bar({{"c", {100, 0, 80, 30}, false}});
    bar.new_tab_button = Rect{200, 2, 26, 26};
    bar.scroll = 60;
    const Geometry g = build_tab_bar_geometry(bar, metrics(), provider);
    // Every x shifts left by the 60-pixel scroll: the dot moves from 108 to 48, the title from 118
    // to 58 and the + from 208 to 148.
    EXPECT_EQ(g.fills, (std::vector{solid({48, 12, 6, 6}, {5, 5, 5}, 1, 3)}));
    EXPECT_EQ(g.glyphs, (std::vector{
                            character(U'c', 58, 5, {100, 100, 100}),
                            character(U'+', 148, 5, {100, 100, 100}),
                        }));
}

SearchBar search_bar(std::string text, Rect rect) {
    // In order: the query, the panel rect, its corner radius, background, text colour and caret
    // colour.
    return {std::move(text), rect, 8, {30, 30, 30}, {230, 230, 230}, {255, 0, 255}};
}

TEST(SearchGeometry, LongQueriesKeepTheirEndInView) {
    FakeGlyphProvider provider;
    // Budget: floor((200 - 20) / 10) - 1 = 17.
    const Geometry g = build_search_geometry(search_bar("abcdefghijklmnopqrst", {100, 10, 200, 30}),
                                             10, 20, provider);
    EXPECT_EQ(g.fills, (std::vector{solid({100, 10, 200, 30}, {30, 30, 30}, 1, 8)}));
    // All 20 characters do not fit the 17-character budget, so the first three are dropped and the
    // text starts at d.
    ASSERT_EQ(g.glyphs.size(), 17u);
    EXPECT_EQ(g.glyphs.front(), character(U'd', 110, 15, {230, 230, 230}));
    // Text starts one cell in (x 110) and at y 10 + (30 - 20) / 2 = 15. The sixteenth step puts t
    // at 110 + 160 = 270, and the caret follows at 280.
    EXPECT_EQ(g.glyphs.back(), character(U't', 270, 15, {230, 230, 230}));
    EXPECT_EQ(g.overlays, (std::vector{solid({280, 15, 10 * 0.12f, 20}, {255, 0, 255})}));
}

TEST(SearchGeometry, ShortAndNarrowPanels) {
    FakeGlyphProvider provider;
    provider.missing = {U'q'};
    // Missing glyphs and spaces are skipped but advance the pen.
    Geometry g = build_search_geometry(search_bar("q a", {0, 0, 200, 30}), 10, 20, provider);
    // The pen starts at 10 and advances past q and the space, so a lands at 30 and the caret at
    // 40.
    EXPECT_EQ(g.glyphs, (std::vector{character(U'a', 30, 5, {230, 230, 230})}));
    EXPECT_EQ(g.overlays.at(0).rect[0], 40);
    // Narrower than two cells: nothing shown, caret one cell in, radius clamped.
    g = build_search_geometry(search_bar("abc", {0, 0, 15, 10}), 10, 20, provider);
    EXPECT_TRUE(g.glyphs.empty());
    // A radius of 5 is half the 10-pixel panel height. The caret keeps a full cell's height,
    // centred at y (10 - 20) / 2 = -5.
    EXPECT_EQ(g.fills.at(0).params[0], 5);
    EXPECT_EQ(g.overlays.at(0).rect, (std::array<float, 4>{10, -5, 10 * 0.12f, 20}));
    // No cell width, no text.
    g = build_search_geometry(search_bar("abc", {0, 0, 200, 30}), 0, 20, provider);
    EXPECT_TRUE(g.glyphs.empty());
}

// Titles and queries hold whatever a program or the user put there: a character
// no face has is a box there too, not a gap.
TEST(LabelGeometry, CharactersNoFaceHasArePlaceholders) {
    FakeGlyphProvider provider;
    provider.undrawable = {U'\U000F0001'};
    const Geometry tab = build_tab_bar_geometry(tab_bar({{"a\U000F0001", {0, 0, 66, 30}, false}}),
                                                metrics(), provider);
    const Rgb title{100, 100, 100};
    // The placeholder takes the second title cell at x 28, with the grid's box inset: 1 pixel in
    // from the sides and 2 down from the pen row (y 5 + 2 = 7).
    EXPECT_EQ(tab.glyphs, (std::vector{character(U'a', 18, 5, title)}));
    EXPECT_EQ(tab.overlays,
              (std::vector{solid({29, 7, 8, 1}, title), solid({29, 22, 8, 1}, title),
                           solid({29, 7, 1, 16}, title), solid({36, 7, 1, 16}, title)}));

    const Geometry search =
        build_search_geometry(search_bar("\U000F0001b", {0, 0, 200, 30}), 10, 20, provider);
    const Rgb text{230, 230, 230};
    EXPECT_EQ(search.glyphs, (std::vector{character(U'b', 20, 5, text)}));
    // In the search field the box takes the first cell at x 10, b follows at 20, and the caret
    // comes after both at 30.
    EXPECT_EQ(search.overlays,
              (std::vector{solid({11, 7, 8, 1}, text), solid({11, 22, 8, 1}, text),
                           solid({11, 7, 1, 16}, text), solid({18, 7, 1, 16}, text),
                           solid({30, 5, 10 * 0.12f, 20}, {255, 0, 255})}));
}

TEST(ScrollbarGeometry, OneRoundedThumb) {
    const Geometry g = build_scrollbar_geometry({{790, 100, 6, 80}, 10, 1.7f, {200, 200, 200}});
    // The thumb is drawn as one fill with radius 3, half its 6-pixel width.
    EXPECT_EQ(g.fills, (std::vector{solid({790, 100, 6, 80}, {200, 200, 200}, 1, 3)}));
    EXPECT_TRUE(g.backgrounds.empty() && g.glyphs.empty() && g.overlays.empty());
}

}  // namespace
}  // namespace kestrum_render
