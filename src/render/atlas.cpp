/*
 * Answers glyph lookups for the renderer. A key already cached returns at once. Otherwise the
 * glyph is rasterised through the font and packed into the coverage layer or, for colour glyphs,
 * the colour layer, whose texture doubles in side when full. Misses are cached alongside hits, so
 * a glyph that cannot be drawn is not rasterised again. Growing a layer drops that layer's cached
 * entries and sets the flag read by `take_was_reset`, so callers look glyphs up anew.
 */
#include "render/atlas.hpp"

#include <utility>

#include "core/log.hpp"

namespace kestrum_render {

namespace {

constexpr const char* kLogTarget = "kestrum_render::atlas";

// Space left free right of and below every glyph, so that sampling at a glyph's
// edge never picks up its neighbour.
constexpr std::uint32_t kGutter = 1;

// Used only to name the layer in log lines.
const char* layer_name(kestrum::platform::PixelFormat format) {
    return format == kestrum::platform::PixelFormat::R8Unorm ? "coverage" : "colour";
}

}  // namespace

std::optional<AtlasLayer> AtlasLayer::create(kestrum::platform::Device& device,
                                             kestrum::platform::PixelFormat pixel_format) {
    auto texture = device.new_texture({pixel_format, kInitialSide, kInitialSide});
    if (!texture) return std::nullopt;
    return AtlasLayer{RectAllocator(kInitialSide, kInitialSide), std::move(texture), pixel_format,
                      kInitialSide};
}

// The new allocator starts empty and the new texture holds no pixels, so every placement in the
// old one is forgotten; `place` drops the matching cache entries. From 1024 the side goes 2048,
// 4096, 8192, then stays.
bool AtlasLayer::grow(kestrum::platform::Device& device) {
    if (side >= kMaxSide) return false;
    const std::uint32_t larger = side * 2;
    auto larger_texture = device.new_texture({pixel_format, larger, larger});
    if (!larger_texture) return false;
    texture = std::move(larger_texture);
    allocator = RectAllocator(larger, larger);
    side = larger;
    return true;
}

std::optional<GlyphAtlas> GlyphAtlas::create(std::shared_ptr<kestrum::platform::Device> device,
                                             Font font) {
    if (!device) return std::nullopt;
    auto coverage = AtlasLayer::create(*device, kestrum::platform::PixelFormat::R8Unorm);
    if (!coverage) return std::nullopt;
    auto color_layer = AtlasLayer::create(*device, kestrum::platform::PixelFormat::RGBA8Unorm);
    if (!color_layer) return std::nullopt;
    return GlyphAtlas(std::move(device), std::move(font), std::move(*coverage),
                      std::move(*color_layer));
}

// A cached empty result is returned as well, so remembered misses cost one map lookup.
std::optional<AtlasEntry> GlyphAtlas::entry(GlyphKey key) {
    if (auto it = cache_.find(key); it != cache_.end()) return it->second;
    // Shaped glyph keys already name their face, so only character keys need the face check.
    if (!key.is_glyph() && !font_.glyph_for_character(key.scalar, key.bold != 0, key.italic != 0)) {
        // No face has it: a placeholder stands in, remembered like any other miss.
        AtlasEntry e;
        e.missing = true;
        cache_.emplace(key, e);
        return e;
    }
    // An empty raster is cached as a miss; note that only `place` can leave a key uncached.
    const std::optional<Raster> raster = rasterize(key);
    if (!raster) {
        cache_.emplace(key, std::nullopt);
        return std::nullopt;
    }
    return place(key, *raster);
}

std::span<const ShapedGlyph> GlyphAtlas::shape_run(std::string_view text, bool bold, bool italic) {
    return font_.shape_run(text, bold, italic);
}

std::span<const ShapedGlyph> GlyphAtlas::shape_cluster(std::u32string_view text, bool bold,
                                                       bool italic, bool wide) {
    return font_.shape_cluster(text, bold, italic, wide);
}

std::optional<Raster> GlyphAtlas::rasterize(GlyphKey key) {
    const float baseline = font_.metrics().baseline;
    // Shaped glyphs come from the face the shaper chose.
    if (key.is_glyph()) return Font::rasterize_glyph_in(baseline, font_.face_of(key), key.glyph);
    const auto glyph = font_.glyph_for_character(key.scalar, key.bold != 0, key.italic != 0);
    if (!glyph) return std::nullopt;
    return Font::rasterize_glyph_in(baseline, glyph->face, glyph->glyph);
}

std::optional<AtlasEntry> GlyphAtlas::place(GlyphKey key, const Raster& raster) {
    AtlasLayer& layer = raster.color ? color_layer_ : coverage_;
    std::optional<AllocatedRect> at;
    // The gutter is reserved, not drawn: a 10x20 raster asks for 11x21 of space.
    while (!(at = layer.allocator.allocate(raster.width + kGutter, raster.height + kGutter))) {
        // Only at side 8192 is this true (4096 is not above 4096 and may still grow), so a full
        // layer at its largest side caches the miss and warns once.
        if (layer.side > AtlasLayer::kMaxSide / 2) {
            if (!full_warned_) {
                KLOG_WARN(kLogTarget, "glyph atlas maxed out at {}x{}; some glyphs may not render",
                          AtlasLayer::kMaxSide, AtlasLayer::kMaxSide);
                full_warned_ = true;
            }
            cache_.emplace(key, std::nullopt);
            return std::nullopt;
        }
        // No texture for the larger side: the glyph is tried again on a later lookup.
        if (!layer.grow(*device_)) return std::nullopt;
        // Only this layer's glyphs moved. The other layer's entries stay valid, and
        // dropping them would upload them a second time into space still taken.
        std::erase_if(cache_, [&](const auto& item) {
            // Kept: remembered misses and missing placeholders, which hold no texture coordinates.
            return item.second && !item.second->missing && item.second->color == raster.color;
        });
        // Set before the retry, so it is raised even if a later grow fails.
        was_reset_ = true;
        KLOG_DEBUG(kLogTarget, "glyph atlas {} layer grew to {}x{}", layer_name(layer.pixel_format),
                   layer.side, layer.side);
    }

    // RGBA takes four bytes per pixel, R8 one; a colour raster 12 wide has 48-byte rows.
    const std::size_t row_bytes = std::size_t{raster.width} * (raster.color ? 4 : 1);
    layer.texture->replace_region({at->x, at->y, raster.width, raster.height}, raster.pixels.data(),
                                  row_bytes);
    const auto side = static_cast<float>(layer.side);
    AtlasEntry e;
    // Coordinates are normalised by the side after any growth: x 100, width 10 and side 1024 give
    // u from 100/1024 to 110/1024, leaving the gutter outside.
    e.uv = {static_cast<float>(at->x) / side, static_cast<float>(at->y) / side,
            static_cast<float>(at->x + raster.width) / side,
            static_cast<float>(at->y + raster.height) / side};
    e.size = {static_cast<float>(raster.width), static_cast<float>(raster.height)};
    e.offset = raster.offset;
    e.color = raster.color;
    cache_.emplace(key, e);
    return e;
}

}  // namespace kestrum_render
