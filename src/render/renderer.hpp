// The GPU side of drawing: the program's pipelines, the sampler, the glyph atlas and
// the command queue. Each frame it decides whether anything changed since the last
// presented one and, if so, builds geometry, encodes one pass over the wallpaper and
// presents. Main thread only.
#pragma once

#include <array>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string_view>

#include "platform/gpu.hpp"
#include "render/atlas.hpp"
#include "render/geometry.hpp"
#include "render/render_error.hpp"
#include "term/frame.hpp"

namespace kestrum_render {

// The overlays of one frame, borrowed; null when absent.
struct Overlays {
    const TabBar* tab_bar = nullptr;
    const SearchBar* search_bar = nullptr;
    const Scrollbar* scrollbar = nullptr;
};

// While a smooth-scroll row is shown the grid moves down by `offset_y` and is
// clipped to `rect` (drawable pixels).
struct ScrollClip {
    Rect rect;
    float offset_y = 0.0f;
};

struct RenderOptions {
    std::optional<ScrollClip> scroll_clip;
    bool present_with_transaction = false;
};

// Drawable width and height in pixels.
using Viewport = std::array<float, 2>;

class Renderer {
  public:
    // Compiles the program, builds the pipelines, the sampler, the font at
    // `font_size` pixels with its atlas and the command queue, stopping at the first
    // failure. `pixel_format` is the drawables'.
    static std::expected<Renderer, RenderError> create(
        std::shared_ptr<kestrum::platform::Device> device,
        kestrum::platform::PixelFormat pixel_format, std::string_view font_family, float font_size);

    // The setters force the next frame to be encoded only when the value changes.
    void set_padding(float x, float y);
    void set_ligatures(bool enabled);
    // Clamped to [0, 1].
    void set_background_alpha(float alpha);
    // A new font and atlas; on failure the old ones stay.
    std::expected<void, RenderError> rebuild_font(std::string_view family, float size);

    // True when these inputs equal those of the last presented frame, so there is
    // nothing to draw.
    bool is_unchanged(const kestrum_term::Frame& frame, const Overlays& overlays, Viewport viewport,
                      float scroll_offset) const;

    // Encodes the frame into `texture`, commits and presents `drawable` (may be null:
    // nothing is presented). A frame that cannot be encoded is dropped silently.
    void render(const kestrum_term::Frame& frame, const Overlays& overlays,
                const std::shared_ptr<kestrum::platform::Texture>& texture,
                const std::shared_ptr<kestrum::platform::Drawable>& drawable, Viewport viewport,
                const RenderOptions& options);

    // The frame's command buffer, not yet committed; null when there is no command
    // buffer or encoder. Sets `incomplete` when a list could not be uploaded.
    std::shared_ptr<kestrum::platform::CommandBuffer> encode(
        const kestrum_term::Frame& frame, const Overlays& overlays,
        const std::shared_ptr<kestrum::platform::Texture>& texture, Viewport viewport,
        const RenderOptions& options);

    // Whether the presented frame cannot be trusted and must be drawn again; reading
    // clears it.
    bool take_needs_redraw() {
        const bool r = needs_redraw_;
        needs_redraw_ = false;
        return r;
    }

    // Frames encoded in full, and frames drawn as the kept picture with the cursor
    // over it (only the cursor's opacity or glide changed).
    std::uint64_t full_frames() const { return full_frames_; }
    std::uint64_t cursor_frames() const { return cursor_frames_; }

    const CellMetrics& metrics() const { return atlas_.metrics(); }
    float cell_width() const { return atlas_.metrics().cell_width; }
    float cell_height() const { return atlas_.metrics().cell_height; }
    GlyphAtlas& atlas() { return atlas_; }
    const kestrum::platform::SamplerState& sampler() const { return *sampler_; }
    float background_alpha() const { return background_alpha_; }

  private:
    using Pipeline = std::shared_ptr<const kestrum::platform::RenderPipelineState>;

    struct Pipelines {
        Pipeline solid;        // straight alpha
        Pipeline background;   // replace
        Pipeline glyph;        // straight alpha, coverage atlas
        Pipeline color_glyph;  // premultiplied, colour atlas
        Pipeline gradient;     // replace
        Pipeline copy;         // replace, a texture's pixels as they are
    };

    Renderer(std::shared_ptr<kestrum::platform::Device> device,
             std::shared_ptr<kestrum::platform::CommandQueue> queue, Pipelines pipelines,
             std::shared_ptr<kestrum::platform::SamplerState> sampler, GlyphAtlas atlas)
        : atlas_(std::move(atlas)),
          device_(std::move(device)),
          queue_(std::move(queue)),
          pipelines_(std::move(pipelines)),
          sampler_(std::move(sampler)) {}

    // The built overlays of one frame, each absent when not shown.
    struct OverlayGeometry {
        const std::optional<Geometry>& tab_bar;
        const std::optional<Geometry>& search_bar;
        const std::optional<Geometry>& scrollbar;
    };

    static std::expected<Pipelines, RenderError> build_pipelines(
        kestrum::platform::Device& device, const kestrum::platform::Library& library,
        kestrum::platform::PixelFormat pixel_format);

    // Forget the last presented frame so that the next one is encoded.
    void invalidate() {
        cached_frame_.reset();
        cached_tab_bar_.reset();
        base_valid_ = false;
    }
    // Whether `frame` differs from the last presented one only in the cursor's
    // opacity or glide, in a way the kept picture plus a cursor draw shows exactly.
    bool cursor_only_change(const kestrum_term::Frame& frame, const Overlays& overlays,
                            Viewport viewport, const RenderOptions& options);
    // Draws the kept picture and the cursor over it; false when nothing was drawn.
    bool render_cursor_frame(const kestrum_term::Frame& frame, const Overlays& overlays,
                             const std::shared_ptr<kestrum::platform::Texture>& texture,
                             const std::shared_ptr<kestrum::platform::Drawable>& drawable,
                             Viewport viewport, const RenderOptions& options);
    // The cursor's cell with a cell's margin around it, clipped to the viewport:
    // what a cursor frame restores over a drawable that shows the kept picture.
    kestrum::platform::ScissorRect cursor_surroundings(const kestrum_term::Cursor& c,
                                                       Viewport viewport) const;
    // Forgets the presented frame and asks for it to be drawn again in full.
    void redraw_next();
    // Composes `frame` without its cursor into `base_`.
    bool compose_base(const kestrum_term::Frame& frame, const Overlays& overlays, Viewport viewport,
                      kestrum::platform::PixelFormat format);
    // False when it could not be drawn (the pass shows its clear colour instead).
    bool draw_wallpaper(kestrum::platform::RenderCommandEncoder& encoder, Viewport viewport);
    // Composes the wallpaper into `wallpaper_` unless it holds it already at the size
    // and format of `target` and this glass; false when it cannot be kept or `viewport`
    // is not the whole target (the frame draws it itself).
    bool wallpaper_ready(const kestrum::platform::Texture& target, Viewport viewport);
    // A grid's layers in drawing order; false when one could not be drawn.
    bool encode_grid(kestrum::platform::RenderCommandEncoder& enc, const Uniforms& uniforms,
                     const Geometry& g);
    bool encode_overlays(kestrum::platform::RenderCommandEncoder& enc,
                         const Uniforms& overlay_uniforms, const Overlays& overlays,
                         const OverlayGeometry& built, Viewport viewport);
    bool encode_solids(kestrum::platform::RenderCommandEncoder& encoder, const Uniforms& uniforms,
                       std::span<const SolidInstance> instances, const Pipeline& pipeline);
    bool encode_glyphs(kestrum::platform::RenderCommandEncoder& encoder, const Uniforms& uniforms,
                       std::span<const GlyphInstance> instances);
    bool encode_color_glyphs(kestrum::platform::RenderCommandEncoder& encoder,
                             const Uniforms& uniforms, std::span<const GlyphInstance> instances);
    bool encode_instances(kestrum::platform::RenderCommandEncoder& encoder,
                          const Uniforms& uniforms, const void* bytes, std::size_t count,
                          const Pipeline& pipeline,
                          const std::shared_ptr<kestrum::platform::Texture>& texture);

    // Inputs of the last presented frame; an empty cached_frame means none is known.
    std::optional<kestrum_term::Frame> cached_frame_;
    std::optional<TabBar> cached_tab_bar_;
    std::optional<SearchBar> cached_search_bar_;
    std::optional<Scrollbar> cached_scrollbar_;
    // The picture of the cached frame without its cursor (and, under a block cursor,
    // without that cell's text), while base_valid_.
    std::shared_ptr<kestrum::platform::Texture> base_;
    bool base_valid_ = false;
    std::uint64_t base_generation_ = 0;  // counts compositions of base_
    // Drawables known to show base_ of a generation under a cursor in its cell: the
    // next cursor frame into one restores only the cursor's surroundings.
    struct Shows {
        std::weak_ptr<kestrum::platform::Texture> texture;
        std::uint64_t generation = 0;
    };
    std::array<Shows, 4> shows_base_;
    Shows* shown_in(const std::shared_ptr<kestrum::platform::Texture>& texture);
    // The wallpaper at the last viewport, pixel format and glass alpha.
    std::shared_ptr<kestrum::platform::Texture> wallpaper_;
    float wallpaper_alpha_ = -1.0f;
    std::uint64_t full_frames_ = 0;
    std::uint64_t cursor_frames_ = 0;

    GlyphAtlas atlas_;
    std::shared_ptr<kestrum::platform::Device> device_;
    std::shared_ptr<kestrum::platform::CommandQueue> queue_;
    Pipelines pipelines_;
    std::shared_ptr<kestrum::platform::SamplerState> sampler_;

    std::array<float, 2> padding_{0.0f, 0.0f};
    Viewport last_viewport_{0.0f, 0.0f};
    float background_alpha_ = 1.0f;
    float last_scroll_offset_ = 0.0f;
    bool ligatures_ = false;
    bool needs_redraw_ = false;
    bool incomplete_ = false;
};

}  // namespace kestrum_render
