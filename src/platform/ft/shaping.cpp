// Shaping with HarfBuzz, every ligature feature on.
#include <climits>

#include "platform/ft/face_source.hpp"
#include "platform/text.hpp"

namespace kestrum::platform {

namespace {
hb_feature_t on(const char (&tag)[5]) {
    return {HB_TAG(tag[0], tag[1], tag[2], tag[3]), 1, HB_FEATURE_GLOBAL_START,
            HB_FEATURE_GLOBAL_END};
}
}  // namespace

std::vector<GlyphRun> FontFace::shape_with_ligatures(std::string_view text) const {
    // Empty text gives no runs. A size above INT_MAX is refused because hb_buffer_add_utf8 takes
    // its lengths as int.
    if (text.empty() || text.size() > INT_MAX) return {};
    ft::HbBufferPtr buffer(hb_buffer_create());
    if (!hb_buffer_allocation_successful(buffer.get())) return {};
    // Item offset 0 and item length equal to the whole text, so no character is treated as context
    // outside the shaped range.
    hb_buffer_add_utf8(buffer.get(), text.data(), static_cast<int>(text.size()), 0,
                       static_cast<int>(text.size()));
    // Direction, script and language are guessed from the text itself.
    hb_buffer_guess_segment_properties(buffer.get());
    // Standard, contextual, discretionary and historical ligatures, and contextual
    // alternates (which some coding fonts use for their ligatures).
    const hb_feature_t features[] = {on("liga"), on("clig"), on("dlig"), on("hlig"), on("calt")};
    hb_shape(source_->hb_font.get(), buffer.get(), features, std::size(features));

    unsigned count = 0;
    const hb_glyph_info_t* infos = hb_buffer_get_glyph_infos(buffer.get(), &count);
    const hb_glyph_position_t* positions = hb_buffer_get_glyph_positions(buffer.get(), &count);
    // HarfBuzz reports positions as integers, and each accumulated position is multiplied by this
    // scale.
    const double scale = size_ / source_->units_per_em;
    GlyphRun run;
    run.glyphs.reserve(count);
    run.x.reserve(count);
    run.y.reserve(count);
    hb_position_t pen = 0;
    hb_position_t pen_y = 0;
    for (unsigned i = 0; i < count; ++i) {
        run.glyphs.push_back(
            static_cast<std::uint16_t>(infos[i].codepoint > 0xFFFF ? 0 : infos[i].codepoint));
        // Each glyph sits at the pen plus its own offset, and its advance then moves the pen. For
        // example, advances of 600 and 600 with zero offsets give x of 0 and 600 times scale.
        run.x.push_back((pen + positions[i].x_offset) * scale);
        run.y.push_back((pen_y + positions[i].y_offset) * scale);
        pen += positions[i].x_advance;
        pen_y += positions[i].y_advance;
    }
    std::vector<GlyphRun> runs;
    // There is at most one run, and the vector is empty when shaping produced no glyphs.
    if (!run.glyphs.empty()) runs.push_back(std::move(run));
    return runs;
}

}  // namespace kestrum::platform
