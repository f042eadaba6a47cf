/*
 * Builds a Font from a family name and a pixel size, then answers the renderer's glyph questions.
 * It resolves the regular face, falling back to the monospace family. It derives the bold, italic
 * and bold-italic faces and the cell metrics from that face. After that it serves rasterisation,
 * per-character fallback lookups and ligature and cluster shaping. Fallback faces, shaped runs and
 * shaped clusters are cached in the Font's maps, which fill lazily. Clusters that need a fallback
 * face register it in glyph_faces_, and face_of turns the face number stored in a glyph key back
 * into that face. Style indices are italic x 2 + bold throughout.
 */
#include "render/fonts.hpp"

#include <cmath>
#include <utility>

#include "core/log.hpp"
#include "core/utf8.hpp"

namespace kestrum_render {

namespace {

using kestrum::platform::FontFace;

// Name resolution and the family fallback report under the atlas's target, with
// the glyph atlas they serve.
constexpr const char* kAtlasTarget = "kestrum_render::atlas";
// Size and rasterisation problems report under this target.
constexpr const char* kFontsTarget = "kestrum_render::fonts";

// The family that stands in when the configured one cannot be resolved.
constexpr std::string_view kFallbackFamily = "monospace";

// The largest glyph bitmap worth drawing: the side of the largest atlas texture.
constexpr double kMaxRasterSide = 8192;

// Writes `s` in double quotes with backslash escapes for quotes, backslashes and
// control characters, so names with odd characters stay readable in the log.
std::string quoted(std::string_view s) {
    std::string out = "\"";
    for (char ch : s) {
        // Cast to unsigned so bytes from 0x80 up compare as 128..255 and fall through unchanged as
        // UTF-8 bytes.
        const auto c = static_cast<unsigned char>(ch);
        switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            case '\0':
                out += "\\0";
                break;
            default:
                if (c < 0x20 || c == 0x7F) {
                    out += fmt::format("\\u{{{:x}}}", c);
                } else {
                    out += ch;
                }
        }
    }
    out += '"';
    return out;
}

// Only A..Z are lowered, so bytes outside ASCII must match exactly; strings of different length
// fail before any byte is read.
bool equals_ignoring_ascii_case(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        auto lower = [](char c) {
            return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
        };
        if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
}

// UTF-16 units of one scalar value; 0 units for a surrogate or a value past U+10FFFF.
std::size_t encode_utf16(char32_t c, char16_t (&units)[2]) {
    // Example: U+1F600 less 0x10000 is 0xF600, giving the high unit 0xD800 + 0x3D = 0xD83D and the
    // low unit 0xDC00 + 0x200 = 0xDE00.
    if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return 0;
    if (c < 0x10000) {
        units[0] = static_cast<char16_t>(c);
        return 1;
    }
    c -= 0x10000;
    units[0] = static_cast<char16_t>(0xD800 + (c >> 10));
    units[1] = static_cast<char16_t>(0xDC00 + (c & 0x3FF));
    return 2;
}

// The advance of "M": a positive per-glyph advance, else a positive total, else
// 0.6 of the size.
float advance_of_m(const FontFace& face, float size) {
    std::uint16_t glyph[1] = {0};
    // Glyph 0 means the face has no "M", so the size-based estimate is used.
    if (face.glyphs_for_characters(u"M", glyph) && glyph[0] != 0) {
        double advance[1] = {0};
        const double total = face.advances_for_glyphs(glyph, advance);
        if (advance[0] > 0) return static_cast<float>(advance[0]);
        if (total > 0) return static_cast<float>(total);
    }
    return size * 0.6f;
}

CellMetrics cell_metrics(const FontFace& face, float m_advance) {
    const auto ascent = static_cast<float>(face.ascent());
    const auto descent = static_cast<float>(face.descent());
    const auto leading = static_cast<float>(face.leading());
    CellMetrics m;
    // Width and height round up and are at least one pixel: an M advance of 7.2 gives a cell width
    // of 8.
    m.cell_width = std::max(std::ceil(m_advance), 1.0f);
    m.cell_height = std::max(std::ceil(ascent + descent + leading), 1.0f);
    m.baseline = std::ceil(ascent);
    // A stroke thicker than the cell would push both strokes above the cell top;
    // capping it at the cell height keeps them inside.
    m.line_thickness = std::min(
        std::max(std::round(static_cast<float>(face.underline_thickness())), 1.0f), m.cell_height);
    // The lowest top row at which a stroke still fits; both decoration rows are clamped into
    // 0..lowest. With height 17 and thickness 1, lowest is 16.
    const float lowest = m.cell_height - m.line_thickness;
    // Subtracting the face's position from the baseline gives rows down from the cell top:
    // position -2 with baseline 13 gives row 15.
    m.underline_y = std::min(
        std::max(std::round(m.baseline - static_cast<float>(face.underline_position())), 0.0f),
        lowest);
    // The strikeout sits half the x-height above the baseline: an x-height of 8 with baseline 13
    // gives row 9.
    m.strikeout_y = std::min(
        std::max(std::round(m.baseline - static_cast<float>(face.x_height()) * 0.5f), 0.0f),
        lowest);
    return m;
}

}  // namespace

std::string normalized_font_name(std::string_view name) {
    std::string out;
    out.reserve(name.size());
    for (char c : name) {
        if (c == ' ' || c == '-') continue;
        // Only A..Z are lowered; all other bytes, multi-byte UTF-8 included, are copied unchanged.
        out += c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    }
    return out;
}

std::optional<FontFace> new_resolving_name(std::string_view name, float size) {
    auto face = FontFace::create_with_name(name, size);
    if (!face) return std::nullopt;
    const std::string wanted = normalized_font_name(name);
    // Accepted when the normalised request equals the face's family, PostScript or full name, so
    // "commit mono" accepts a face whose family is "Commit Mono".
    if (wanted == normalized_font_name(face->family_name()) ||
        wanted == normalized_font_name(face->postscript_name()) ||
        wanted == normalized_font_name(face->full_name())) {
        return face;
    }
    // A name matching none of those but still naming an installed font is accepted too; only a
    // name with no installed match is refused.
    if (FontFace::name_has_installed_match(name)) return face;
    KLOG_WARN(kAtlasTarget, "font {} does not match any installed font; Core Text substituted {}",
              quoted(name), quoted(face->postscript_name()));
    return std::nullopt;
}

std::optional<Font> Font::create(std::string_view family, float size) {
    // isfinite rejects NaN and infinities before the range checks run.
    if (!std::isfinite(size) || size <= 0 || size > FontFace::kMaxSize) {
        KLOG_WARN(kFontsTarget, "font size {} pixels is out of range (above 0, at most {})", size,
                  FontFace::kMaxSize);
        return std::nullopt;
    }
    auto regular = new_resolving_name(family, size);
    if (!regular) {
        // The request was already the fallback family, so retrying it cannot succeed.
        if (equals_ignoring_ascii_case(family, kFallbackFamily)) return std::nullopt;
        KLOG_WARN(kAtlasTarget, "font family {} unavailable; falling back to monospace",
                  quoted(family));
        regular = new_resolving_name(kFallbackFamily, size);
        if (!regular) return std::nullopt;
    }

    // Styles the family lacks use the regular face: nothing is synthesised.
    auto styled = [&](std::uint32_t traits) {
        // Sets the requested traits within the bold and italic mask; when no such face exists the
        // regular face is copied in.
        return regular
            ->copy_with_symbolic_traits(
                traits, kestrum::platform::kTraitBold | kestrum::platform::kTraitItalic)
            .value_or(*regular);
    };
    // The array order is the style index: 0 regular, 1 bold, 2 italic, 3 bold italic.
    std::array<FontFace, 4> faces = {
        *regular, styled(kestrum::platform::kTraitBold), styled(kestrum::platform::kTraitItalic),
        styled(kestrum::platform::kTraitBold | kestrum::platform::kTraitItalic)};
    // Each style keeps its own M advance, which shape_run uses to snap that style's glyphs to
    // columns.
    std::array<float, 4> advances{};
    for (std::size_t i = 0; i < faces.size(); ++i)
        advances[i] = advance_of_m(faces[i], size);
    // Metrics come from the regular face alone, so every style shares its cell.
    const CellMetrics metrics = cell_metrics(*regular, advances[0]);
    return Font(std::move(faces), metrics, advances);
}

std::optional<Raster> Font::rasterize_glyph_in(float baseline, const FontFace& face,
                                               std::uint16_t glyph) {
    const kestrum::platform::GlyphRect rect = face.bounding_rect(glyph);
    // Bounds widen outward to whole pixels: x 0.3 with width 5.4 gives left 0, right 6 and a width
    // of 6.
    const double left = std::floor(rect.x);
    const double bottom = std::floor(rect.y);
    const double right = std::ceil(rect.x + rect.width);
    const double top = std::ceil(rect.y + rect.height);
    const double width = right - left;
    const double height = top - bottom;
    // Written so that NaN bounds fail too.
    if (!(width >= 1 && height >= 1)) return std::nullopt;
    if (width > kMaxRasterSide || height > kMaxRasterSide) {
        KLOG_WARN(kFontsTarget, "glyph {} of {} is {}x{} pixels, larger than any atlas; not drawn",
                  glyph, quoted(face.postscript_name()), width, height);
        return std::nullopt;
    }

    Raster raster;
    // Colour faces render premultiplied RGBA; all other faces render single-channel coverage.
    raster.color = (face.symbolic_traits() & kestrum::platform::kTraitColorGlyphs) != 0;
    raster.width = static_cast<std::uint32_t>(width);
    raster.height = static_cast<std::uint32_t>(height);
    kestrum::platform::GlyphBitmap bitmap(raster.color
                                              ? kestrum::platform::BitmapFormat::rgba_premultiplied
                                              : kestrum::platform::BitmapFormat::gray,
                                          raster.width, raster.height);
    // The bounding box's corner lands on the bitmap's corner.
    face.draw_glyph(glyph, bitmap, static_cast<int>(-left), static_cast<int>(-bottom));

    // Rows are copied one at a time into a tightly packed buffer, where row y starts at y x
    // row_bytes.
    const std::size_t row_bytes = raster.width * bitmap.bytes_per_pixel();
    raster.pixels.resize(row_bytes * raster.height);
    for (std::uint32_t y = 0; y < raster.height; ++y) {
        auto row = bitmap.row(y);
        std::copy(row.begin(), row.end(), raster.pixels.begin() + y * row_bytes);
    }
    // The y-up top edge becomes a y-down offset from the cell top: a top of 10 with baseline 13
    // places the bitmap 3 pixels down.
    raster.offset = {static_cast<float>(left), baseline - static_cast<float>(top)};
    return raster;
}

std::optional<CharacterGlyph> Font::glyph_for_character(char32_t character, bool bold,
                                                        bool italic) {
    const std::uint8_t style = static_cast<std::uint8_t>((italic ? 2 : 0) + (bold ? 1 : 0));
    const FontFace& styled = faces_[style];
    char16_t units[2] = {0, 0};
    const std::size_t length = encode_utf16(character, units);
    // Surrogates and values past U+10FFFF have no UTF-16 form and get no glyph.
    if (length == 0) return std::nullopt;
    std::uint16_t glyphs[2] = {0, 0};
    const std::u16string_view text(units, length);
    // Only the first glyph is checked and returned, even for a surrogate pair.
    if (styled.glyphs_for_characters(text, std::span(glyphs, length)) && glyphs[0] != 0) {
        return CharacterGlyph{styled, glyphs[0]};
    }

    // Shifting by two leaves room for the 2-bit style, so each character has up to four fallback
    // entries.
    const std::uint64_t key = (std::uint64_t{character} << 2) | style;
    auto it = fallbacks_.find(key);
    if (it == fallbacks_.end()) {
        FontFace found = styled.create_for_string(text);
        std::optional<FontFace> fallback;
        // A lookup that returns the styled face itself is stored as "none", so the miss is
        // remembered and not retried.
        if (!(found == styled)) fallback = found;
        it = fallbacks_.emplace(key, fallback).first;
    }
    if (!it->second) return std::nullopt;
    const FontFace& fallback = *it->second;
    // A cached fallback face is still asked for the glyph number on every call.
    if (!fallback.glyphs_for_characters(text, std::span(glyphs, length)) || glyphs[0] == 0) {
        return std::nullopt;
    }
    return CharacterGlyph{fallback, glyphs[0]};
}

std::span<const ShapedGlyph> Font::shape_run(std::string_view text, bool bold, bool italic) {
    const std::uint8_t style = static_cast<std::uint8_t>((italic ? 2 : 0) + (bold ? 1 : 0));
    auto& cache = shape_caches_[style];
    // TextHash and equal_to<> allow lookup by string_view without building a std::string.
    if (auto it = cache.find(text); it != cache.end()) return it->second;

    std::vector<ShapedGlyph> shaped;
    const float advance = style_advances_[style];
    for (const kestrum::platform::GlyphRun& run : faces_[style].shape_with_ligatures(text)) {
        // Only indices present in both the glyph and position arrays are used.
        const std::size_t count = std::min(run.glyphs.size(), run.x.size());
        for (std::size_t i = 0; i < count; ++i) {
            // Example: with an advance of 7.2 and a cell width of 8, x 14.4 is column 2 and lands
            // at 16.
            float x = static_cast<float>(run.x[i]);
            // Every glyph starts on a column boundary, whatever the face's own advance.
            if (advance > 0) x = metrics_.cell_width * std::round(x / advance);
            shaped.push_back({GlyphKey::font_glyph(run.glyphs[i], style), x});
        }
    }

    // The counter spans all four style caches; reaching the limit empties all of them before this
    // insert.
    if (shaped_entries_ >= kShapeCacheLimit) {
        for (auto& c : shape_caches_)
            c.clear();
        shaped_entries_ = 0;
    }
    ++shaped_entries_;
    return cache.emplace(std::string(text), std::move(shaped)).first->second;
}

const FontFace& Font::face_of(GlyphKey key) const {
    const std::uint32_t n = key.face();
    // Number 0 is the styled face of the key's style; a number past the list also falls back to
    // it.
    if (n == 0 || n > glyph_faces_.size()) return faces_[key.style()];
    return glyph_faces_[n - 1];
}

std::uint16_t Font::glyph_face_number(const FontFace& face) {
    // A linear search gives each distinct face one number, counted from 1; a new face is appended
    // and takes the list's new size.
    for (std::size_t i = 0; i < glyph_faces_.size(); ++i)
        if (glyph_faces_[i] == face) return static_cast<std::uint16_t>(i + 1);
    glyph_faces_.push_back(face);
    return static_cast<std::uint16_t>(glyph_faces_.size());
}

std::span<const ShapedGlyph> Font::shape_cluster(std::u32string_view text, bool bold, bool italic,
                                                 bool wide) {
    const std::uint8_t style = static_cast<std::uint8_t>((italic ? 2 : 0) + (bold ? 1 : 0));
    cluster_key_.assign(text);
    // The appended character is style + 4 x wide, in 0..7: bold, italic and wide gives 7.
    cluster_key_.push_back(static_cast<char32_t>(style + (wide ? 4 : 0)));
    if (auto it = clusters_.find(cluster_key_); it != clusters_.end()) return it->second;
    std::vector<ShapedGlyph> placed =
        text.empty() ? std::vector<ShapedGlyph>{} : place_cluster(text, style, wide);
    // The cluster cache is emptied wholesale when full and is counted separately from shape_run's
    // caches.
    if (clusters_.size() >= kShapeCacheLimit) clusters_.clear();
    return clusters_.emplace(cluster_key_, std::move(placed)).first->second;
}

namespace {

// The glyphs of `text` shaped in `face`, pen at the origin; empty when the face
// lacks any of its characters.
std::optional<kestrum::platform::GlyphRun> shaped_whole(const FontFace& face,
                                                        std::u32string_view text) {
    std::string utf8;
    for (char32_t c : text)
        kestrum::core::append_utf8(utf8, c);
    auto runs = face.shape_with_ligatures(utf8);
    // Anything but exactly one run is rejected, as is any run holding glyph 0.
    if (runs.size() != 1) return std::nullopt;
    for (std::uint16_t g : runs[0].glyphs)
        if (g == 0) return std::nullopt;
    return std::move(runs[0]);
}

bool has_character(const FontFace& face, char32_t c) {
    // Only the first unit's glyph decides the result; values with no UTF-16 form give false.
    char16_t units[2] = {0, 0};
    const std::size_t length = encode_utf16(c, units);
    std::uint16_t glyphs[2] = {0, 0};
    return length != 0 && face.glyphs_for_characters({units, length}, std::span(glyphs, length)) &&
           glyphs[0] != 0;
}

// Ink bounds in pixels, y-up from the baseline.
struct Ink {
    double left = 0, bottom = 0, right = 0, top = 0;
    bool empty = true;
    void add(const kestrum::platform::GlyphRect& r, double dx, double dy) {
        // Empty or NaN rectangles are skipped, so a space adds no ink.
        if (!(r.width > 0 && r.height > 0)) return;
        const Ink i{r.x + dx, r.y + dy, r.x + r.width + dx, r.y + r.height + dy, false};
        // The first inked rectangle replaces the zero defaults instead of being unioned with them.
        if (empty) {
            *this = i;
            return;
        }
        left = std::min(left, i.left);
        bottom = std::min(bottom, i.bottom);
        right = std::max(right, i.right);
        top = std::max(top, i.top);
    }
};

}  // namespace

std::vector<ShapedGlyph> Font::place_cluster(std::u32string_view text, std::uint8_t style,
                                             bool wide) {
    const FontFace& styled = faces_[style];
    std::vector<ShapedGlyph> out;
    auto append_run = [&](const kestrum::platform::GlyphRun& run, std::uint16_t face, Ink* ink,
                          const FontFace& from) {
        // The loop stops at the shortest of the glyph, x and y arrays.
        for (std::size_t i = 0; i < run.glyphs.size() && i < run.x.size() && i < run.y.size();
             ++i) {
            // Whole pixels: glyphs are rasterised at integer origins.
            const double x = std::round(run.x[i]);
            const double y = std::round(run.y[i]);
            // y is negated because runs are y-up and ShapedGlyph offsets grow downward.
            out.push_back({GlyphKey::font_glyph(run.glyphs[i], style, face), static_cast<float>(x),
                           static_cast<float>(-y)});
            // Ink is tracked only for the base run, at the same rounded positions, so marks can be
            // stacked clear of it.
            if (ink) ink->add(from.bounding_rect(run.glyphs[i]), x, y);
        }
    };

    // The whole cluster in the styled face: its own mark positioning and precomposed
    // forms apply.
    if (auto run = shaped_whole(styled, text)) {
        // Face number 0 means the styled face.
        append_run(*run, 0, nullptr, styled);
        return out;
    }

    // units is reused: each scalar appends its one or two units, and an unencodable scalar appends
    // nothing.
    char16_t units[2] = {0, 0};
    std::u16string u16;
    for (char32_t c : text)
        u16.append(units, encode_utf16(c, units));

    if (!has_character(styled, text[0])) {
        // A base from elsewhere: the face that has the whole cluster draws it all.
        const FontFace found = styled.create_for_string(u16);
        if (!(found == styled)) {
            if (auto run = shaped_whole(found, text)) {
                append_run(*run, glyph_face_number(found), nullptr, found);
                return out;
            }
        }
        // No single face covers the cluster, so only the base is emitted as a character key and
        // every mark is dropped.
        out.push_back({GlyphKey::character(text[0], style & 1, style & 2), 0.0f, 0.0f});
        return out;
    }

    // The base with the marks the styled face can shape with it (its own marks, or
    // precomposed forms such as ê), shaped together.
    std::u32string own{text[0]};
    std::u32string others;
    // Each mark is tried after what has already shaped; a mark that breaks whole shaping moves to
    // others, and later marks can still join the base.
    for (char32_t c : text.substr(1)) {
        own.push_back(c);
        if (!shaped_whole(styled, own)) {
            own.pop_back();
            others.push_back(c);
        }
    }
    Ink base;
    if (auto run = shaped_whole(styled, own)) {
        append_run(*run, 0, &base, styled);
    } else {
        // The base passed has_character but still failed to shape; it becomes a character key with
        // no ink, so marks start from the defaults.
        out.push_back({GlyphKey::character(text[0], style & 1, style & 2), 0.0f, 0.0f});
    }

    // Every other mark from the face the font lookup offers for it, centred over the
    // base's cells and moved clear of the ink already placed on its side.
    const double span = metrics_.cell_width * (wide ? 2.0 : 1.0);
    const double cell_top = metrics_.baseline;  // y-up from the baseline
    const double cell_bottom = metrics_.baseline - metrics_.cell_height;
    const double gap = std::max(1.0, std::round(double{metrics_.line_thickness}));
    const double x_height = styled.x_height() > 0 ? styled.x_height() : metrics_.baseline * 0.5;
    // above and below track the highest and lowest ink placed so far; with no base ink they start
    // at the x-height and the baseline.
    double above = base.empty ? x_height : base.top;
    double below = base.empty ? 0.0 : base.bottom;
    for (char32_t c : others) {
        const std::size_t length = encode_utf16(c, units);
        const std::u16string_view mark(units, length);
        const FontFace face = styled.create_for_string(mark);
        std::uint16_t glyphs[2] = {0, 0};
        // Skipped when the lookup returns the styled face, which already failed to shape this
        // mark, or when the offered face has no glyph.
        if (face == styled || !face.glyphs_for_characters(mark, std::span(glyphs, length)) ||
            glyphs[0] == 0) {
            continue;  // no face has it
        }
        const kestrum::platform::GlyphRect r = face.bounding_rect(glyphs[0]);
        if (!(r.width > 0 && r.height > 0)) continue;
        // Centres the mark's ink on the span: cell width 8 with a rect at x 1, width 4 gives dx =
        // round(4 - 3) = 1.
        const double dx = std::round(span * 0.5 - (r.x + r.width * 0.5));
        const double centre = r.y + r.height * 0.5;
        double dy = 0;
        // Marks are classed by their ink centre: above the x-height they rise, below the baseline
        // they drop, and in between they keep the face's position.
        if (centre > x_height) {
            dy = std::max(0.0, above + gap - r.y);  // raise clear of the base and marks above
        } else if (centre < 0) {
            dy = std::min(0.0, below - gap - (r.y + r.height));  // lower clear of what is below
        }
        // Within the cell where the mark fits.
        if (r.y + r.height + dy > cell_top) dy = cell_top - (r.y + r.height);
        // The top clamp runs first and the bottom clamp second, so a mark taller than the cell
        // ends with its bottom on the cell bottom.
        if (r.y + dy < cell_bottom) dy = cell_bottom - r.y;
        dy = std::round(dy);
        // The stacking limits use the final rounded dy, so the next mark on the same side clears
        // this one by gap.
        if (centre > x_height) above = std::max(above, r.y + r.height + dy);
        if (centre < 0) below = std::min(below, r.y + dy);
        out.push_back({GlyphKey::font_glyph(glyphs[0], style, glyph_face_number(face)),
                       static_cast<float>(dx), static_cast<float>(-dy)});
    }
    return out;
}

}  // namespace kestrum_render
