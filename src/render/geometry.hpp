// Render geometry: turns a frame and the overlays into flat lists of GPU instances.
// Pure computation in device pixels, origin at the top-left, y down; glyphs come
// only through GlyphProvider. The same inputs give the same lists in the same order.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/rgb.hpp"
#include "render/shaders.hpp"
#include "term/frame.hpp"

namespace kestrum_render {

struct Rect {
    float x = 0.0f;
    float y = 0.0f;
    float width = 0.0f;
    float height = 0.0f;
    friend bool operator==(const Rect&, const Rect&) = default;
};

// Cell measures in device pixels.
struct CellMetrics {
    float cell_width = 0.0f;
    float cell_height = 0.0f;
    float baseline = 0.0f;     // cell top to the text baseline; rasterisation only
    float underline_y = 0.0f;  // top of the underline stroke from the cell top
    float strikeout_y = 0.0f;  // top of the strikeout stroke from the cell top
    float line_thickness = 0.0f;
    friend bool operator==(const CellMetrics&, const CellMetrics&) = default;
};

// Instance lists in draw order.
struct Geometry {
    std::vector<SolidInstance> backgrounds;   // cell backgrounds off the default; replace
    std::vector<SolidInstance> fills;         // block cursor, pills, dots, panels, thumb
    std::vector<GlyphInstance> glyphs;        // coverage atlas text
    std::vector<GlyphInstance> color_glyphs;  // colour atlas text (emoji)
    std::vector<SolidInstance> overlays;      // box drawing, decorations, thin cursors, caret
};

// A cached glyph's identity, 8 bytes. A character key holds a Unicode scalar with
// bold and italic flags; a glyph key holds a font glyph number and a style index
// (italic x 2 + bold, kept in the two flags) with `scalar` set to kGlyphScalar plus
// the face it comes from: 0 the styled face, n the font's n-th fallback face.
struct GlyphKey {
    static constexpr std::uint32_t kGlyphScalar = 0x110000;

    std::uint32_t scalar = 0;
    std::uint16_t glyph = 0;
    std::uint8_t bold = 0;
    std::uint8_t italic = 0;

    // A value past U+10FFFF is not a character: it becomes U+FFFD rather than
    // passing for a glyph key.
    static constexpr GlyphKey character(char32_t c, bool bold, bool italic) {
        const std::uint32_t scalar = c < kGlyphScalar ? static_cast<std::uint32_t>(c) : 0xFFFD;
        return {scalar, 0, std::uint8_t(bold), std::uint8_t(italic)};
    }
    static constexpr GlyphKey font_glyph(std::uint16_t glyph, std::uint8_t style,
                                         std::uint16_t face = 0) {
        return {kGlyphScalar + face, glyph, std::uint8_t(style & 1),
                std::uint8_t((style >> 1) & 1)};
    }
    constexpr bool is_glyph() const { return scalar >= kGlyphScalar; }
    constexpr std::uint8_t style() const { return std::uint8_t(italic * 2 + bold); }
    // For a glyph key: 0 for the styled face, else the fallback face's number.
    constexpr std::uint32_t face() const { return scalar - kGlyphScalar; }

    friend bool operator==(const GlyphKey&, const GlyphKey&) = default;
};
static_assert(sizeof(GlyphKey) == 8);

struct AtlasEntry {
    std::array<float, 4> uv{};      // u0, v0, u1, v1 in its atlas texture, normalised
    std::array<float, 2> size{};    // bitmap width and height in pixels
    std::array<float, 2> offset{};  // bitmap top-left relative to the pen (cell top-left)
    bool color = false;             // lives in the colour (RGBA) texture
    // No face has the character: nothing is uploaded and a placeholder box is drawn.
    bool missing = false;
    friend bool operator==(const AtlasEntry&, const AtlasEntry&) = default;
};

// One glyph of a shaped run: its key and pen offset in whole pixels from the run's
// start, y growing downwards.
struct ShapedGlyph {
    GlyphKey key;
    float x = 0.0f;
    float y = 0.0f;
    friend bool operator==(const ShapedGlyph&, const ShapedGlyph&) = default;
};

// Where geometry gets glyphs; the atlas implements it.
class GlyphProvider {
  public:
    virtual ~GlyphProvider() = default;
    // The glyph's atlas entry, rasterised and uploaded on first use; empty when it has
    // no pixels or cannot be placed.
    virtual std::optional<AtlasEntry> entry(GlyphKey key) = 0;
    // Shapes `text` (UTF-8) with ligatures into glyph keys with pen offsets, in the
    // shaper's order. The result stays valid until the next shape_run call.
    virtual std::span<const ShapedGlyph> shape_run(std::string_view text, bool bold,
                                                   bool italic) = 0;
    // Shapes a base character and the zero-width characters attached to it
    // (`text`, base first) into glyphs placed from the base cell's top-left corner;
    // marks no face can shape with the base are centred over its cells, one or two
    // (`wide`). The result stays valid until the next shape_cluster call.
    virtual std::span<const ShapedGlyph> shape_cluster(std::u32string_view text, bool bold,
                                                       bool italic, bool wide) = 0;
};

// The cursor as the grid build sees it.
struct CursorBlend {
    float alpha = 0.0f;  // opacity clamped to [0, 1] when visible, else 0
    std::uint16_t column = 0;
    std::uint16_t row = 0;
    bool shown = false;        // alpha > 0.004
    bool block_shown = false;  // shown as a block
    bool aligned = false;      // not gliding: the drawn column is within 0.01 of the cell
    friend bool operator==(const CursorBlend&, const CursorBlend&) = default;
};

CursorBlend cursor_blend(const kestrum_term::Cursor& cursor);

struct BarTab {
    std::string title;
    Rect rect;  // the pill, along the unscrolled strip
    bool active = false;
    friend bool operator==(const BarTab&, const BarTab&) = default;
};

// The tab strip's palette.
struct TabBarColors {
    kestrum::core::Rgb active_fill{0x2A, 0x27, 0x31};
    kestrum::core::Rgb active_text{0xEF, 0xEE, 0xF1};
    kestrum::core::Rgb inactive_text{0x87, 0x85, 0x8B};
    kestrum::core::Rgb active_dot{0xE2, 0x34, 0x39};
    kestrum::core::Rgb inactive_dot{0x5E, 0x5C, 0x64};
    kestrum::core::Rgb active_border{0xCF, 0xCD, 0xD8};
    kestrum::core::Rgb hover_text{0xC4, 0xC2, 0xC8};
    friend bool operator==(const TabBarColors&, const TabBarColors&) = default;
};

// The tab strip from its layout to its geometry, in device pixels: the layout places
// the pills and the "+" button along the strip; the view's strip adds the scroll, the
// active tab and the hover.
struct TabBar {
    std::vector<BarTab> tabs;
    std::optional<Rect> new_tab_button;
    float bar_height = 0.0f;  // the band at the top the bar takes
    float pill_radius = 0.0f;
    float dot_inset = 0.0f;  // pill's left edge to its dot; also the right text margin
    float dot_size = 0.0f;
    float dot_gap = 0.0f;                // between the dot and the title
    float pill_gap = 0.0f;               // between neighbouring pills
    float clip_left = 0.0f;              // where the strip starts
    float scroll_max = 0.0f;             // how far the strip scrolls; 0 while it fits
    float scroll = 0.0f;                 // drawn this far to the left, within [0, scroll_max]
    std::optional<std::size_t> hovered;  // tab under the pointer
    bool new_tab_hovered = false;
    float hover_progress = 0.0f;
    TabBarColors colors;

    // Nothing is drawn left of this x: the strip's start while it overflows (pills
    // scrolled past it slide under the padding), else nothing is clipped.
    float clip_x() const { return scroll_max > 0.0f ? clip_left : 0.0f; }
    friend bool operator==(const TabBar&, const TabBar&) = default;
};

struct SearchBar {
    std::string text;  // as shown, prompt included
    Rect rect;         // the panel
    float radius = 0.0f;
    kestrum::core::Rgb background;
    kestrum::core::Rgb text_color;
    kestrum::core::Rgb caret_color;
    friend bool operator==(const SearchBar&, const SearchBar&) = default;
};

struct Scrollbar {
    Rect rect;  // the thumb
    float radius = 0.0f;
    float alpha = 0.0f;
    kestrum::core::Rgb color;
    friend bool operator==(const Scrollbar&, const Scrollbar&) = default;
};

// Cell backgrounds, box drawing, decorations, text and cursor of a frame.
// `background_alpha` is the window's glass alpha; `ligatures` shapes runs of ASCII.
Geometry build_grid_geometry(const kestrum_term::Frame& frame, const CellMetrics& metrics,
                             float background_alpha, bool ligatures, GlyphProvider& provider);

// Steps of the grid build.
void emit_decorations(Geometry& geometry, const kestrum_term::Frame& frame,
                      const CellMetrics& metrics, const CursorBlend& blend, float background_alpha);
void emit_cursor(Geometry& geometry, const kestrum_term::Frame& frame, const CellMetrics& metrics,
                 bool shown, float alpha);
// Shapes the run (cells adjacent on one row sharing style and colour) and empties it.
void flush_run(Geometry& geometry, std::vector<const kestrum_term::FrameCell*>& run,
               GlyphProvider& provider, float cell_width, float cell_height);

Geometry build_tab_bar_geometry(const TabBar& bar, const CellMetrics& metrics,
                                GlyphProvider& provider);
Geometry build_search_geometry(const SearchBar& bar, float cell_width, float cell_height,
                               GlyphProvider& provider);
Geometry build_scrollbar_geometry(const Scrollbar& bar);

}  // namespace kestrum_render

template <>
struct std::hash<kestrum_render::GlyphKey> {
    std::size_t operator()(const kestrum_render::GlyphKey& k) const noexcept {
        std::uint64_t v = std::uint64_t{k.scalar} | std::uint64_t{k.glyph} << 32 |
                          std::uint64_t{k.bold} << 48 | std::uint64_t{k.italic} << 56;
        // A full 64-bit mix: scalars are small and dense, and tables may index by any bits.
        v ^= v >> 30;
        v *= 0xBF58476D1CE4E5B9ull;
        v ^= v >> 27;
        v *= 0x94D049BB133111EBull;
        v ^= v >> 31;
        return static_cast<std::size_t>(v);
    }
};
