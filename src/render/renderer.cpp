/*
 * Draws terminal frames onto GPU textures, choosing on each call between a full redraw and a
 * cheaper cursor-only pass. A full frame builds geometry for the grid and each overlay, clears the
 * target or copies a cached wallpaper into it, encodes the instance lists and presents; the frame
 * and overlays just shown are cached so later calls can compare against them. When only the
 * cursor's opacity or drawn column changed, a base picture without the cursor is composed once
 * into its own texture, and each cursor frame copies that base and draws the cursor cell on top,
 * scissored to the cursor's surroundings when the target already shows the current base. An atlas
 * reset or a failed upload drops the caches, so the next frame is drawn in full.
 */
#include "render/renderer.hpp"

#include <algorithm>
#include <cmath>

#include "core/fatal.hpp"
#include "core/log.hpp"
#include "render/pipelines.hpp"
#include "render/shaders.hpp"

namespace kestrum_render {

namespace {

using kestrum::platform::RenderCommandEncoder;

constexpr const char* kLogTarget = "kestrum_render::renderer";

// Six vertices make the unit quad every instance is drawn as.
constexpr std::uint32_t kQuadVertices = 6;

// A pixel coordinate as a scissor value: truncated, and kept inside uint32 so
// that a huge float cannot overflow the conversion.
std::uint32_t to_pixels(float v) {
    // NaN fails this comparison and returns 0 along with zero and negative values; e.g. 12.7 gives
    // 12, while -3 and NaN give 0.
    if (!(v > 0.0f)) return 0;
    // The bound is the largest float below 2^32, so the cast cannot go out of range for any finite
    // or infinite input.
    return static_cast<std::uint32_t>(std::min(v, 4294967040.0f));
}

// Restores the scissor after a clipped draw; each side is at least one pixel, so a zero or
// negative viewport still gives a usable rect.
kestrum::platform::ScissorRect whole_viewport(Viewport viewport) {
    return {0, 0, to_pixels(std::max(viewport[0], 1.0f)), to_pixels(std::max(viewport[1], 1.0f))};
}

// Two absent overlays count as equal and one absent with one present as different; only when both
// are present are the values compared.
template <typename T>
bool same_overlay(const std::optional<T>& cached, const T* now) {
    if (!cached || !now) return !cached && !now;
    return *cached == *now;
}

// The comparisons are strict, so rects that only share an edge do not overlap.
bool overlaps(const Rect& a, const Rect& b) {
    return a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height &&
           b.y < a.y + a.height;
}

// The index of the cell at the cursor's column and row, if the frame has one there.
std::optional<std::size_t> cell_index(const kestrum_term::Frame& frame, std::uint16_t col,
                                      std::uint16_t row) {
    // Cells are in row-major order.
    const auto at = std::lower_bound(frame.cells.begin(), frame.cells.end(), std::pair{row, col},
                                     [](const kestrum_term::FrameCell& cell, auto key) {
                                         // Comparing (row, col) pairs matches row-major order, so
                                         // the binary search relies on the cells being sorted that
                                         // way.
                                         return std::pair{cell.row, cell.col} < key;
                                     });
    // A frame may have no cell at that position; lower_bound then lands on a later cell or the
    // end, and both give no index.
    if (at == frame.cells.end() || at->row != row || at->col != col) return std::nullopt;
    return static_cast<std::size_t>(at - frame.cells.begin());
}

// Takes the text off a cell, keeping its background.
void clear_text(kestrum_term::FrameCell& cell) {
    // Dropping the zero-width characters, underline and strikeout as well leaves nothing
    // text-derived on the cell, while its colours stay as they were.
    cell.c = U' ';
    cell.zerowidth.clear();
    cell.underline = kestrum_term::UnderlineStyle::None;
    cell.has_underline_color = false;
    cell.strikeout = false;
}

// Commits the commands and shows their picture on `drawable`: with a transaction,
// presented once the GPU has scheduled them, else presented with them.
void commit_and_present(kestrum::platform::CommandBuffer& commands,
                        const std::shared_ptr<kestrum::platform::Drawable>& drawable,
                        bool with_transaction) {
    // With a transaction the work is committed and scheduled before the drawable is presented
    // directly; otherwise the presentation is queued on the buffer, which has to happen before
    // commit.
    if (with_transaction) {
        commands.commit();
        commands.wait_until_scheduled();
        if (drawable) drawable->present();
    } else {
        if (drawable) commands.present_drawable(drawable);
        commands.commit();
    }
}

// Each pass renders into a single colour attachment and stores it; the load action decides whether
// the old contents are cleared, kept or left undefined.
kestrum::platform::RenderPassDescriptor pass_into(
    const std::shared_ptr<kestrum::platform::Texture>& texture,
    kestrum::platform::LoadAction load) {
    kestrum::platform::RenderPassDescriptor pass;
    pass.color_attachment.texture = texture;
    pass.color_attachment.load_action = load;
    pass.color_attachment.store_action = kestrum::platform::StoreAction::Store;
    return pass;
}

// The pass's encoder; when there is none the buffer is committed empty and null
// returned.
std::shared_ptr<RenderCommandEncoder> open_encoder(
    kestrum::platform::CommandBuffer& commands,
    const kestrum::platform::RenderPassDescriptor& pass) {
    auto encoder = commands.new_render_command_encoder(pass);
    // Committing the empty buffer keeps it from being left uncommitted; callers treat the null
    // encoder as a failed frame.
    if (!encoder) commands.commit();
    return encoder;
}

// The cursor and, under a block, its cell's text, for drawing over the kept
// picture, which has the cell's background already.
kestrum_term::Frame cursor_layer(const kestrum_term::Frame& frame) {
    kestrum_term::Frame top;
    top.cols = frame.cols;
    top.rows = frame.rows;
    top.background = frame.background;
    top.cursor = frame.cursor;
    // The layer holds at most one cell, the one under the cursor, and no cell when the frame has
    // none there.
    if (auto i = cell_index(frame, frame.cursor.col, frame.cursor.row)) {
        kestrum_term::FrameCell cell = frame.cells[*i];
        // With the default background and no selection or match state, the cell paints no
        // background of its own, so the kept picture's background shows through.
        cell.bg = frame.background;
        cell.selected = false;
        cell.search = kestrum_term::MatchState::None;
        // For a thin cursor the kept picture already has the text, so the layer drops it to avoid
        // drawing it twice; a block keeps it, because compose_base took the text out of the base.
        if (frame.cursor.shape != kestrum::core::CursorShape::block) clear_text(cell);
        top.cells.push_back(std::move(cell));
    }
    return top;
}

// The scissor of a scroll clip inside the viewport; none for an empty clip, which
// leaves the grid unclipped.
std::optional<kestrum::platform::ScissorRect> clip_scissor(const Rect& r, Viewport viewport) {
    // Intersects the clip with the viewport; e.g. rect x -10, y 20, 100 by 50 in an 80 by 600
    // viewport gives lo (0, 20) and hi (80, 70), so the scissor is {0, 20, 80, 50}.
    const float lo_x = std::max(r.x, 0.0f);
    const float lo_y = std::max(r.y, 0.0f);
    const float hi_x = std::min(r.x + r.width, viewport[0]);
    const float hi_y = std::min(r.y + r.height, viewport[1]);
    // An empty clip, or one lying wholly outside the viewport, fails here.
    if (!(hi_x > lo_x && hi_y > lo_y)) return std::nullopt;
    return kestrum::platform::ScissorRect{to_pixels(lo_x), to_pixels(lo_y), to_pixels(hi_x - lo_x),
                                          to_pixels(hi_y - lo_y)};
}

template <typename T>
void store_overlay(std::optional<T>& cached, const T* now) {
    if (now) {
        cached = *now;  // assigning into a held value reuses its storage
    } else {
        cached.reset();
    }
}

}  // namespace

std::expected<Renderer, RenderError> Renderer::create(
    std::shared_ptr<kestrum::platform::Device> device, kestrum::platform::PixelFormat pixel_format,
    std::string_view font_family, float font_size) {
    using Kind = RenderError::Kind;
    // A missing device is fatal rather than an error value; each later failure returns its own
    // RenderError kind, carrying the compiler's text or the font family where there is one.
    if (!device) kestrum::core::fatal("a renderer needs a GPU device");
    auto library = device->new_library_with_source(shader_source());
    if (!library) {
        return std::unexpected(
            RenderError{Kind::CompileShaders, fmt::format("{:#}", library.error())});
    }
    auto pipelines = build_pipelines(*device, **library, pixel_format);
    if (!pipelines) return std::unexpected(pipelines.error());

    // Nearest filtering samples each atlas texel without blending it with its neighbours.
    auto sampler = device->new_sampler_state({kestrum::platform::SamplerMinMagFilter::Nearest,
                                              kestrum::platform::SamplerMinMagFilter::Nearest});
    if (!sampler) return std::unexpected(RenderError{Kind::Sampler, {}});

    auto font = Font::create(font_family, font_size);
    if (!font) return std::unexpected(RenderError{Kind::Font, std::string(font_family)});
    // The atlas takes ownership of the font; from here on, metrics and glyphs are reached through
    // the atlas.
    auto atlas = GlyphAtlas::create(device, std::move(*font));
    if (!atlas) return std::unexpected(RenderError{Kind::Atlas, {}});

    auto queue = device->new_command_queue();
    if (!queue) return std::unexpected(RenderError{Kind::CommandQueue, {}});

    return Renderer(std::move(device), std::move(queue), std::move(*pipelines), std::move(sampler),
                    std::move(*atlas));
}

std::expected<Renderer::Pipelines, RenderError> Renderer::build_pipelines(
    kestrum::platform::Device& device, const kestrum::platform::Library& library,
    kestrum::platform::PixelFormat pixel_format) {
    using Kind = RenderError::Kind;
    // Looks up a shader function by name, turning a miss into MissingFunction with the name
    // attached.
    auto function = [&library](std::string_view name)
        -> std::expected<std::shared_ptr<const kestrum::platform::Function>, RenderError> {
        auto f = library.new_function_with_name(name);
        if (!f) return std::unexpected(RenderError{Kind::MissingFunction, std::string(name)});
        return f;
    };
    // Wraps a built pipeline state, turning a platform error into a Pipeline error with its
    // formatted text.
    auto pipeline =
        [](kestrum::core::Result<std::shared_ptr<kestrum::platform::RenderPipelineState>> built)
        -> std::expected<Pipeline, RenderError> {
        if (!built)
            return std::unexpected(RenderError{Kind::Pipeline, fmt::format("{:#}", built.error())});
        return Pipeline(std::move(*built));
    };

    // The first missing function stops the build, and the functions after it are not looked up.
    auto solid_vertex = function(kSolidVertex);
    if (!solid_vertex) return std::unexpected(solid_vertex.error());
    auto solid_fragment = function(kSolidFragment);
    if (!solid_fragment) return std::unexpected(solid_fragment.error());
    auto glyph_vertex = function(kGlyphVertex);
    if (!glyph_vertex) return std::unexpected(glyph_vertex.error());
    auto glyph_fragment = function(kGlyphFragment);
    if (!glyph_fragment) return std::unexpected(glyph_fragment.error());
    auto color_glyph_fragment = function(kColorGlyphFragment);
    if (!color_glyph_fragment) return std::unexpected(color_glyph_fragment.error());

    Pipelines pipelines;
    auto solid = pipeline(
        build_pipeline(device, *solid_vertex, *solid_fragment, pixel_format, AlphaMode::Straight));
    if (!solid) return std::unexpected(solid.error());
    pipelines.solid = std::move(*solid);
    // Backgrounds use a replace pipeline, so a cell background overwrites the cleared glass
    // instead of blending with it.
    auto background =
        pipeline(build_replace_pipeline(device, *solid_vertex, *solid_fragment, pixel_format));
    if (!background) return std::unexpected(background.error());
    pipelines.background = std::move(*background);
    auto glyph = pipeline(
        build_pipeline(device, *glyph_vertex, *glyph_fragment, pixel_format, AlphaMode::Straight));
    if (!glyph) return std::unexpected(glyph.error());
    pipelines.glyph = std::move(*glyph);
    // Colour glyphs blend as premultiplied alpha, while solids and coverage text blend as straight
    // alpha.
    auto color_glyph = pipeline(build_pipeline(device, *glyph_vertex, *color_glyph_fragment,
                                               pixel_format, AlphaMode::Premultiplied));
    if (!color_glyph) return std::unexpected(color_glyph.error());
    pipelines.color_glyph = std::move(*color_glyph);

    auto gradient_vertex = function(kGradientVertex);
    if (!gradient_vertex) return std::unexpected(gradient_vertex.error());
    auto gradient_fragment = function(kGradientFragment);
    if (!gradient_fragment) return std::unexpected(gradient_fragment.error());
    auto gradient = pipeline(
        build_replace_pipeline(device, *gradient_vertex, *gradient_fragment, pixel_format));
    if (!gradient) return std::unexpected(gradient.error());
    pipelines.gradient = std::move(*gradient);
    // Pairs the glyph vertex stage with the colour fragment stage and replaces what is underneath;
    // render_cursor_frame uses it to lay the base texture over the target as one whole-viewport
    // instance.
    auto copy = pipeline(
        build_replace_pipeline(device, *glyph_vertex, *color_glyph_fragment, pixel_format));
    if (!copy) return std::unexpected(copy.error());
    pipelines.copy = std::move(*copy);

    return pipelines;
}

void Renderer::set_padding(float x, float y) {
    // Infinite or NaN padding is refused with a warning and the old value is kept; an equal value
    // returns early and keeps every cache.
    if (!std::isfinite(x) || !std::isfinite(y)) {
        KLOG_WARN(kLogTarget, "padding ({}, {}) is not a number of pixels; keeping ({}, {})", x, y,
                  padding_[0], padding_[1]);
        return;
    }
    if (x == padding_[0] && y == padding_[1]) return;
    invalidate();
    padding_ = {x, y};
}

void Renderer::set_ligatures(bool enabled) {
    // An unchanged setting returns early and keeps the caches; a change invalidates before the new
    // value is stored.
    if (enabled == ligatures_) return;
    invalidate();
    ligatures_ = enabled;
}

void Renderer::set_background_alpha(float alpha) {
    // NaN is refused; other values are clamped, e.g. 1.7 becomes 1 and -0.2 becomes 0, and a value
    // equal to the current one after clamping keeps every cache.
    if (std::isnan(alpha)) {
        KLOG_WARN(kLogTarget, "background alpha is not a number; keeping {}", background_alpha_);
        return;
    }
    alpha = std::clamp(alpha, 0.0f, 1.0f);
    if (alpha == background_alpha_) return;
    invalidate();
    // The search bar and scrollbar sit over the glass too.
    cached_search_bar_.reset();
    cached_scrollbar_.reset();
    background_alpha_ = alpha;
}

std::expected<void, RenderError> Renderer::rebuild_font(std::string_view family, float size) {
    auto font = Font::create(family, size);
    // On failure the current font and atlas stay in use; only a newly built atlas replaces the old
    // one and invalidates what was drawn with it.
    if (!font) return std::unexpected(RenderError{RenderError::Kind::Font, std::string(family)});
    auto atlas = GlyphAtlas::create(device_, std::move(*font));
    if (!atlas) return std::unexpected(RenderError{RenderError::Kind::Atlas, {}});
    atlas_ = std::move(*atlas);
    invalidate();
    return {};
}

bool Renderer::is_unchanged(const kestrum_term::Frame& frame, const Overlays& overlays,
                            Viewport viewport, float scroll_offset) const {
    // True only when everything drawn last time matches: the viewport, the scroll offset, the
    // cached frame and each overlay. After redraw_next there is no cached frame, so this stays
    // false until a frame has been drawn completely.
    return viewport == last_viewport_ && scroll_offset == last_scroll_offset_ && cached_frame_ &&
           *cached_frame_ == frame && same_overlay(cached_tab_bar_, overlays.tab_bar) &&
           same_overlay(cached_search_bar_, overlays.search_bar) &&
           same_overlay(cached_scrollbar_, overlays.scrollbar);
}

void Renderer::render(const kestrum_term::Frame& frame, const Overlays& overlays,
                      const std::shared_ptr<kestrum::platform::Texture>& texture,
                      const std::shared_ptr<kestrum::platform::Drawable>& drawable,
                      Viewport viewport, const RenderOptions& options) {
    // The fast path needs a texture to draw into; when it cannot finish (no base, no command
    // buffer or no encoder) it returns false and the full path below runs instead.
    if (texture && cursor_only_change(frame, overlays, viewport, options) &&
        render_cursor_frame(frame, overlays, texture, drawable, viewport, options)) {
        return;
    }
    // A full frame may change what the base should hold, so the base is composed again when next
    // needed, and this texture is marked as showing no base generation.
    base_valid_ = false;
    if (Shows* shows = shown_in(texture)) shows->generation = 0;
    auto commands = encode(frame, overlays, texture, viewport, options);
    if (!commands) return;
    ++full_frames_;
    commit_and_present(*commands, drawable, options.present_with_transaction);
    last_viewport_ = viewport;
    // Stored as 0 when there is no scroll clip, which is the only offset cursor_only_change
    // accepts.
    last_scroll_offset_ = options.scroll_clip ? options.scroll_clip->offset_y : 0.0f;

    // A layer that grew while encoding replaced a texture that earlier lookups in this
    // frame pointed into; a list that was not uploaded is missing. Either way the
    // frame just shown is drawn again.
    const bool was_reset = atlas_.take_was_reset();
    if (was_reset || incomplete_) return redraw_next();
    if (cached_frame_) {
        *cached_frame_ = frame;  // reuses the cell storage of the last copy
    } else {
        cached_frame_ = frame;
    }
    // The overlays are cached only after a complete frame, alongside the frame stored just above.
    store_overlay(cached_tab_bar_, overlays.tab_bar);
    store_overlay(cached_search_bar_, overlays.search_bar);
    store_overlay(cached_scrollbar_, overlays.scrollbar);
}

bool Renderer::cursor_only_change(const kestrum_term::Frame& frame, const Overlays& overlays,
                                  Viewport viewport, const RenderOptions& options) {
    const kestrum_term::Cursor& c = frame.cursor;
    // Any of these rules out reusing the last picture: no cached frame, a hidden cursor, a scroll
    // clip now or at the last full frame, a new viewport or a changed overlay.
    if (!cached_frame_ || !c.visible || options.scroll_clip || last_scroll_offset_ != 0.0f ||
        viewport != last_viewport_ || !same_overlay(cached_tab_bar_, overlays.tab_bar) ||
        !same_overlay(cached_search_bar_, overlays.search_bar) ||
        !same_overlay(cached_scrollbar_, overlays.scrollbar)) {
        return false;
    }
    // A block between two cells lies under both cells' text.
    const bool block = c.shape == kestrum::core::CursorShape::block;
    // Only a gliding block is refused here; a gliding thin cursor can still use the fast path.
    if (block && std::abs(c.x - static_cast<float>(c.col)) >= 0.01f) return false;
    // On the right half of a wide character the text belongs to the cell before.
    if (c.col > 0) {
        if (auto i = cell_index(frame, static_cast<std::uint16_t>(c.col - 1), c.row);
            i && frame.cells[*i].wide) {
            return false;
        }
    }
    // Overlays are drawn over the grid, the cursor is not: keep a cell's margin from
    // them for text that overhangs its cell.
    const CellMetrics& m = atlas_.metrics();
    // Spans one cell left of the drawn x to three cells right of it, and one row above to one row
    // below; e.g. c.x 5 and row 2 cover columns 4 to 8 and rows 1 to 3, the same area that
    // cursor_surroundings restores.
    const Rect around{padding_[0] + m.cell_width * (c.x - 1.0f),
                      padding_[1] + m.cell_height * (static_cast<float>(c.row) - 1.0f),
                      4.0f * m.cell_width, 3.0f * m.cell_height};
    if (overlays.search_bar && overlaps(around, overlays.search_bar->rect)) return false;
    if (overlays.scrollbar && overlaps(around, overlays.scrollbar->rect)) return false;
    // Everything else as presented: compared whole, with the cursor's motion borrowed.
    kestrum_term::Cursor& kept = cached_frame_->cursor;
    // The cached cursor's opacity and x are swapped in only for the comparison and restored
    // afterwards, so any other difference, including a new column or row, makes the frames differ.
    const float opacity = kept.opacity;
    const float x = kept.x;
    kept.opacity = c.opacity;
    kept.x = c.x;
    const bool same = *cached_frame_ == frame;
    kept.opacity = opacity;
    kept.x = x;
    return same;
}

bool Renderer::compose_base(const kestrum_term::Frame& frame, const Overlays& overlays,
                            Viewport viewport, kestrum::platform::PixelFormat format) {
    // The base matches the viewport in size and the target in pixel format; a texture that no
    // longer fits is replaced, and a failed allocation leaves no base at all.
    const std::uint32_t w = to_pixels(viewport[0]);
    const std::uint32_t h = to_pixels(viewport[1]);
    if (!base_ || base_->width() != w || base_->height() != h || base_->pixel_format() != format) {
        base_ = device_->new_texture({format, w, h});
        if (!base_) return false;
    }
    kestrum_term::Frame under = frame;
    // The cursor in the copy is reset to its default state; the cursor itself is drawn later by
    // the cursor layer.
    under.cursor = {};
    // Under a block the cell's text changes colour with the block's opacity: it is
    // drawn with the cursor.
    if (frame.cursor.shape == kestrum::core::CursorShape::block) {
        if (auto i = cell_index(under, frame.cursor.col, frame.cursor.row))
            clear_text(under.cells[*i]);
    }
    // Encoded with default options, so there is no scroll clip, and committed without presenting,
    // because the base only serves as a source for later copies.
    auto commands = encode(under, overlays, base_, viewport, {});
    if (!commands) return false;
    commands->commit();
    // A reset atlas or an incomplete list leaves base_valid_ false, so the caller falls back to a
    // full frame.
    if (atlas_.take_was_reset() || incomplete_) return false;
    base_valid_ = true;
    // A new generation means no texture shows this base yet, so the next cursor frame into any
    // target copies the base unscissored.
    ++base_generation_;
    return true;
}

Renderer::Shows* Renderer::shown_in(const std::shared_ptr<kestrum::platform::Texture>& texture) {
    // Finds the slot recording which base generation this texture last showed; the slots hold weak
    // pointers, so a released texture is not kept alive.
    for (Shows& s : shows_base_) {
        if (s.texture.lock() == texture) return &s;
    }
    return nullptr;
}

bool Renderer::render_cursor_frame(const kestrum_term::Frame& frame, const Overlays& overlays,
                                   const std::shared_ptr<kestrum::platform::Texture>& texture,
                                   const std::shared_ptr<kestrum::platform::Drawable>& drawable,
                                   Viewport viewport, const RenderOptions& options) {
    // An existing valid base is reused; if composing one fails, the fast path fails rather than
    // drawing from a missing base.
    if (!base_valid_ && !compose_base(frame, overlays, viewport, texture->pixel_format()))
        return false;

    // The layer holds only the cursor and its own cell, so the build does little work.
    const Geometry g = build_grid_geometry(cursor_layer(frame), atlas_.metrics(), background_alpha_,
                                           ligatures_, atlas_);
    auto commands = queue_->new_command_buffer();
    if (!commands) return false;
    auto encoder =
        open_encoder(*commands, pass_into(texture, kestrum::platform::LoadAction::DontCare));
    if (!encoder) return false;
    RenderCommandEncoder& enc = *encoder;
    const Uniforms grid_uniforms{viewport, {padding_[0], padding_[1]}};
    const Uniforms overlay_uniforms{viewport, {0.0f, 0.0f}};
    // A drawable that shows this picture under a cursor in its cell (not gliding)
    // needs only the cursor's surroundings restored: a cell's margin around it.
    const kestrum_term::Cursor& c = frame.cursor;
    const bool in_cell = std::abs(c.x - static_cast<float>(c.col)) < 0.01f;
    Shows* shows = shown_in(texture);
    // When the cursor sits in its cell and this texture already shows the current base, only the
    // cursor's surroundings are copied and redrawn; e.g. a second blink frame into the same
    // drawable touches a 4 by 3 cell area.
    if (in_cell && shows && shows->generation == base_generation_)
        enc.set_scissor_rect(cursor_surroundings(c, viewport));
    // A glyph instance covering the viewport with UVs 0 to 1 samples the base texture pixel for
    // pixel through the copy pipeline.
    const GlyphInstance whole{{0.0f, 0.0f, viewport[0], viewport[1]}, {0.0f, 0.0f, 1.0f, 1.0f}, {}};
    // The base copy and the cursor layer share one pass, with the copy first so that the cursor
    // draws over it.
    bool ok = encode_instances(enc, overlay_uniforms, &whole, 1, pipelines_.copy, base_);
    ok &= encode_grid(enc, grid_uniforms, g);
    enc.end_encoding();
    commit_and_present(*commands, drawable, options.present_with_transaction);
    ++cursor_frames_;
    // Remembered only for a cursor in its cell: a gliding one leaves its trail.
    if (!shows) {
        // An unknown texture takes a slot picked round-robin by the cursor frame count, unless
        // some slot's texture has been released; in that case the last such slot is reused.
        shows = &shows_base_[cursor_frames_ % shows_base_.size()];
        for (Shows& s : shows_base_) {
            if (s.texture.expired()) shows = &s;
        }
        shows->texture = texture;
    }
    // A gliding cursor or a failed draw records generation 0 instead of the current one, so the
    // next frame into this texture is not limited to the surroundings.
    shows->generation = in_cell && ok ? base_generation_ : 0;
    if (atlas_.take_was_reset() || !ok) {
        // The picture cannot be trusted: the next frame is drawn in full.
        base_valid_ = false;
        redraw_next();
        // Returns true because the picture was already presented; redraw_next makes the following
        // frame a full one.
        return true;
    }
    // Only the cursor is updated in the cache, since cursor_only_change found the rest of the
    // frame equal.
    cached_frame_->cursor = frame.cursor;
    return true;
}

kestrum::platform::ScissorRect Renderer::cursor_surroundings(const kestrum_term::Cursor& c,
                                                             Viewport viewport) const {
    const CellMetrics& m = atlas_.metrics();
    const float col = static_cast<float>(c.col);
    const float row = static_cast<float>(c.row);
    // The frame's rows already count the bar's, so the cursor's row is used as given.
    // The margin: a row above and below, a column left, and one right of a wide
    // cursor's second cell.
    const float x0 = std::max(padding_[0] + m.cell_width * (col - 1), 0.0f);
    const float y0 = std::max(padding_[1] + m.cell_height * (row - 1), 0.0f);
    const float x1 = std::min(padding_[0] + m.cell_width * (col + 3), viewport[0]);
    const float y1 = std::min(padding_[1] + m.cell_height * (row + 2), viewport[1]);
    // Edges are rounded outward to whole pixels and clamped to the viewport, and right and bottom
    // are kept at or past left and top, so the sizes cannot wrap. E.g. padding (10, 10), 9 by 18
    // cells, column 5 and row 2 give x 46 to 82 and y 28 to 82, which is {46, 28, 36, 54}.
    const std::uint32_t left = to_pixels(std::floor(x0));
    const std::uint32_t top = to_pixels(std::floor(y0));
    const std::uint32_t right = std::max(to_pixels(std::ceil(x1)), left);
    const std::uint32_t bottom = std::max(to_pixels(std::ceil(y1)), top);
    return {left, top, right - left, bottom - top};
}

// Clearing every cache makes both is_unchanged and cursor_only_change report a change, and the
// flag records that another frame is wanted.
void Renderer::redraw_next() {
    cached_frame_.reset();
    cached_tab_bar_.reset();
    cached_search_bar_.reset();
    cached_scrollbar_.reset();
    needs_redraw_ = true;
}

std::shared_ptr<kestrum::platform::CommandBuffer> Renderer::encode(
    const kestrum_term::Frame& frame, const Overlays& overlays,
    const std::shared_ptr<kestrum::platform::Texture>& texture, Viewport viewport,
    const RenderOptions& options) {
    // Reset on every encode and set from the draws' results at the end, so callers can tell when a
    // frame is missing an instance list.
    incomplete_ = false;
    const CellMetrics metrics = atlas_.metrics();

    // Glyph lookups happen here and may grow the atlas.
    const Geometry grid =
        build_grid_geometry(frame, metrics, background_alpha_, ligatures_, atlas_);
    std::optional<Geometry> tab_bar;
    // All geometry is built before encoding begins, so the atlas textures bound later already
    // include any growth those lookups caused.
    if (overlays.tab_bar) tab_bar = build_tab_bar_geometry(*overlays.tab_bar, metrics, atlas_);
    std::optional<Geometry> search_bar;
    if (overlays.search_bar) {
        search_bar = build_search_geometry(*overlays.search_bar, metrics.cell_width,
                                           metrics.cell_height, atlas_);
    }
    std::optional<Geometry> scrollbar;
    if (overlays.scrollbar) scrollbar = build_scrollbar_geometry(*overlays.scrollbar);

    // Cleared to the default background over the glass, premultiplied.
    const double a = background_alpha_;
    auto pass = pass_into(texture, kestrum::platform::LoadAction::Clear);
    // E.g. a background of (40, 40, 40) at alpha 0.5 clears to about (0.078, 0.078, 0.078, 0.5).
    pass.color_attachment.clear_color = {frame.background.r / 255.0 * a,
                                         frame.background.g / 255.0 * a,
                                         frame.background.b / 255.0 * a, a};

    auto commands = queue_->new_command_buffer();
    if (!commands) return nullptr;
    // The wallpaper is about half of a frame's rasterising on a software GPU and
    // depends only on the size and the glass: composed once, then copied as it is.
    const bool wallpaper = texture && wallpaper_ready(*texture, viewport) &&
                           commands->copy_texture(*wallpaper_, *texture);
    // With a copied wallpaper the pass loads that copy instead of clearing; otherwise the pass
    // clears and the wallpaper is drawn into it below.
    if (wallpaper) pass.color_attachment.load_action = kestrum::platform::LoadAction::Load;
    auto encoder = open_encoder(*commands, pass);
    // A null encoder means open_encoder has already committed the empty buffer, so the frame is
    // dropped.
    if (!encoder) return nullptr;
    RenderCommandEncoder& enc = *encoder;

    const float scroll_y = options.scroll_clip ? options.scroll_clip->offset_y : 0.0f;
    // The grid is offset by the padding and shifted down by the scroll clip's offset, while the
    // overlays are drawn with no offset.
    const Uniforms grid_uniforms{viewport, {padding_[0], padding_[1] + scroll_y}};
    const Uniforms overlay_uniforms{viewport, {0.0f, 0.0f}};

    if (!wallpaper) draw_wallpaper(enc, viewport);

    const auto grid_clip =
        options.scroll_clip ? clip_scissor(options.scroll_clip->rect, viewport) : std::nullopt;
    // The grid clip covers only the grid draws; the whole viewport is restored before the
    // overlays, which get no scroll clip.
    if (grid_clip) enc.set_scissor_rect(*grid_clip);
    bool ok = encode_grid(enc, grid_uniforms, grid);
    if (grid_clip) enc.set_scissor_rect(whole_viewport(viewport));

    // The &= lets later lists keep drawing after one fails; the frame is still shown but marked
    // incomplete.
    ok &= encode_overlays(enc, overlay_uniforms, overlays, {tab_bar, search_bar, scrollbar},
                          viewport);
    incomplete_ = !ok;
    enc.end_encoding();
    return commands;
}

bool Renderer::wallpaper_ready(const kestrum::platform::Texture& target, Viewport viewport) {
    const std::uint32_t w = target.width();
    const std::uint32_t h = target.height();
    const kestrum::platform::PixelFormat format = target.pixel_format();
    // Only a viewport that is the whole target is copied pixel for pixel.
    if (static_cast<float>(w) != viewport[0] || static_cast<float>(h) != viewport[1]) return false;
    // The wallpaper is kept while its size, format and glass alpha stay the same; any change
    // composes it again.
    if (wallpaper_ && wallpaper_->width() == w && wallpaper_->height() == h &&
        wallpaper_->pixel_format() == format && wallpaper_alpha_ == background_alpha_) {
        return true;
    }
    // DontCare is enough because the viewport equals the texture here, so the single wallpaper
    // instance covers every pixel.
    wallpaper_ = device_->new_texture({format, w, h});
    if (!wallpaper_) return false;
    auto commands = queue_->new_command_buffer();
    auto encoder = commands ? commands->new_render_command_encoder(
                                  pass_into(wallpaper_, kestrum::platform::LoadAction::DontCare))
                            : nullptr;
    const bool drawn = encoder && draw_wallpaper(*encoder, viewport);
    if (encoder) encoder->end_encoding();
    // The buffer is committed even when drawing failed, so it is not left uncommitted.
    if (commands) commands->commit();
    if (!drawn) {
        wallpaper_.reset();
        return false;
    }
    wallpaper_alpha_ = background_alpha_;
    return true;
}

bool Renderer::draw_wallpaper(RenderCommandEncoder& encoder, Viewport viewport) {
    // A single instance spans the viewport in black at the glass alpha, drawn through the gradient
    // pipeline, which replaces rather than blends.
    const SolidInstance wallpaper{
        {0.0f, 0.0f, viewport[0], viewport[1]}, {0.0f, 0.0f, 0.0f, background_alpha_}, {}};
    auto buffer = device_->new_buffer_with_bytes(&wallpaper, sizeof wallpaper);
    // Without it this frame shows the clear colour instead.
    if (!buffer) return false;
    const Uniforms uniforms{viewport, {0.0f, 0.0f}};
    encoder.set_render_pipeline_state(pipelines_.gradient);
    // Uniforms go at vertex index 0 and instances at 1, the same layout encode_instances uses.
    encoder.set_vertex_bytes(&uniforms, sizeof uniforms, 0);
    encoder.set_vertex_buffer(std::move(buffer), 0, 1);
    encoder.draw_primitives(kestrum::platform::PrimitiveType::Triangle, 0, kQuadVertices, 1);
    return true;
}

bool Renderer::encode_grid(RenderCommandEncoder& enc, const Uniforms& uniforms, const Geometry& g) {
    // The lists follow the Geometry draw order: backgrounds replace, then fills, text, colour text
    // and overlays blend over them; &= keeps later lists drawing after one fails.
    bool ok = encode_solids(enc, uniforms, g.backgrounds, pipelines_.background);
    ok &= encode_solids(enc, uniforms, g.fills, pipelines_.solid);
    ok &= encode_glyphs(enc, uniforms, g.glyphs);
    ok &= encode_color_glyphs(enc, uniforms, g.color_glyphs);
    ok &= encode_solids(enc, uniforms, g.overlays, pipelines_.solid);
    return ok;
}

bool Renderer::encode_overlays(RenderCommandEncoder& enc, const Uniforms& overlay_uniforms,
                               const Overlays& overlays, const OverlayGeometry& built,
                               Viewport viewport) {
    const auto& [tab_bar, search_bar, scrollbar] = built;
    bool ok = true;
    if (tab_bar) {
        // Nothing is drawn left of clip_left, where the window buttons are.
        const float clip_left = overlays.tab_bar->clip_x();
        // A clip at 0, or at or past the viewport's right edge, leaves the tab bar unclipped.
        const bool clipped = clip_left > 0.0f && clip_left < viewport[0];
        if (clipped) {
            // The scissor starts at the clip and runs to the right edge, each side at least one
            // pixel.
            enc.set_scissor_rect({to_pixels(clip_left), 0,
                                  to_pixels(std::max(viewport[0] - clip_left, 1.0f)),
                                  to_pixels(std::max(viewport[1], 1.0f))});
        }
        // The tab bar draws no overlays list, whereas the search bar's overlays list carries its
        // caret.
        ok &= encode_solids(enc, overlay_uniforms, tab_bar->fills, pipelines_.solid);
        ok &= encode_glyphs(enc, overlay_uniforms, tab_bar->glyphs);
        ok &= encode_color_glyphs(enc, overlay_uniforms, tab_bar->color_glyphs);
        if (clipped) enc.set_scissor_rect(whole_viewport(viewport));
    }
    if (search_bar) {
        ok &= encode_solids(enc, overlay_uniforms, search_bar->fills, pipelines_.solid);
        ok &= encode_glyphs(enc, overlay_uniforms, search_bar->glyphs);
        ok &= encode_color_glyphs(enc, overlay_uniforms, search_bar->color_glyphs);
        ok &= encode_solids(enc, overlay_uniforms, search_bar->overlays, pipelines_.solid);
    }
    // The scrollbar draws only its fills list.
    if (scrollbar) ok &= encode_solids(enc, overlay_uniforms, scrollbar->fills, pipelines_.solid);

    return ok;
}

bool Renderer::encode_solids(RenderCommandEncoder& encoder, const Uniforms& uniforms,
                             std::span<const SolidInstance> instances, const Pipeline& pipeline) {
    // Solid instances are drawn with no texture bound.
    return encode_instances(encoder, uniforms, instances.data(), instances.size(), pipeline,
                            nullptr);
}

bool Renderer::encode_glyphs(RenderCommandEncoder& encoder, const Uniforms& uniforms,
                             std::span<const GlyphInstance> instances) {
    return encode_instances(encoder, uniforms, instances.data(), instances.size(), pipelines_.glyph,
                            atlas_.coverage().texture);
}

bool Renderer::encode_color_glyphs(RenderCommandEncoder& encoder, const Uniforms& uniforms,
                                   std::span<const GlyphInstance> instances) {
    return encode_instances(encoder, uniforms, instances.data(), instances.size(),
                            pipelines_.color_glyph, atlas_.color_layer().texture);
}

bool Renderer::encode_instances(RenderCommandEncoder& encoder, const Uniforms& uniforms,
                                const void* bytes, std::size_t count, const Pipeline& pipeline,
                                const std::shared_ptr<kestrum::platform::Texture>& texture) {
    // One byte size serves both instance kinds, which is why their sizes must match.
    static_assert(sizeof(SolidInstance) == sizeof(GlyphInstance));
    // An empty list draws nothing and counts as success.
    if (count == 0) return true;
    // More instances than a draw can count: drop the list rather than wrap around.
    if (count > UINT32_MAX) return false;
    // The instances are copied into a fresh buffer for each draw; a failed allocation marks the
    // list as not drawn.
    auto buffer = device_->new_buffer_with_bytes(bytes, count * sizeof(SolidInstance));
    if (!buffer) return false;
    encoder.set_render_pipeline_state(pipeline);
    encoder.set_vertex_bytes(&uniforms, sizeof uniforms, 0);
    encoder.set_vertex_buffer(std::move(buffer), 0, 1);
    // Only glyph pipelines pass a texture; solid draws bind neither a texture nor a sampler.
    if (texture) {
        encoder.set_fragment_texture(texture, 0);
        encoder.set_fragment_sampler_state(sampler_, 0);
    }
    // An instanced draw of kQuadVertices vertices for each instance; the check above ensures the
    // count fits in uint32.
    encoder.draw_primitives(kestrum::platform::PrimitiveType::Triangle, 0, kQuadVertices,
                            static_cast<std::uint32_t>(count));
    return true;
}

}  // namespace kestrum_render
