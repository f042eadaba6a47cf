// Grid geometry for a full 200 x 50 screen of coloured text with a warm glyph cache:
// the per-frame cost of an encoded frame before any GPU work. Goal: 150 microseconds.
#include <benchmark/benchmark.h>

#include <array>
#include <string>
#include <unordered_map>

#include "render/geometry.hpp"

namespace kestrum_render {
namespace {

// Caches like the atlas does: entries by key, shaped runs by text and style. After
// the first frame every lookup hits.
class WarmProvider : public GlyphProvider {
  public:
    // First lookup of a key inserts a default entry and fills it with a rectangle chosen by the
    // map's size, so the first key gets u = 1/64 = 0.015625 and spans up to 2/64. Every later
    // lookup returns the stored entry, so warm frames only hash.
    std::optional<AtlasEntry> entry(GlyphKey key) override {
        auto [it, inserted] = entries_.try_emplace(key);
        if (inserted) {
            const float u = static_cast<float>(entries_.size() % 64) / 64.0f;
            it->second =
                AtlasEntry{{u, 0.0f, u + 1.0f / 64.0f, 0.05f}, {8, 14}, {1, 3}, false, false};
        }
        return it->second;
    }

    std::span<const ShapedGlyph> shape_run(std::string_view text, bool bold, bool italic) override {
        // Bold adds 1 and italic 2, giving 0 to 3 to index runs_: bold italic text goes to
        // runs_[3].
        const auto style = static_cast<std::uint8_t>(bold + 2 * italic);
        auto& runs = runs_[style];
        // TextHash and std::equal_to<> let a string_view be looked up without building a
        // std::string, so a hit allocates nothing.
        auto it = runs.find(text);
        if (it == runs.end()) {
            std::vector<ShapedGlyph> shaped;
            // One glyph per byte, each placed at ten times its index (the third byte at 20). A
            // multibyte UTF-8 character becomes several glyphs.
            for (std::size_t i = 0; i < text.size(); ++i) {
                shaped.push_back({GlyphKey::font_glyph(std::uint8_t(text[i]), style),
                                  10.0f * static_cast<float>(i)});
            }
            // The span returned below points into the map's vector. Nodes of an unordered_map keep
            // their address across rehashes, so it stays valid while later runs are added.
            it = runs.emplace(std::string(text), std::move(shaped)).first;
        }
        return it->second;
    }

    // The frames measured here carry no combining marks.
    std::span<const ShapedGlyph> shape_cluster(std::u32string_view text, bool bold, bool italic,
                                               bool) override {
        // Only the first code point is kept. The span refers to cluster_, which the next call
        // overwrites.
        cluster_.clear();
        if (!text.empty()) cluster_.push_back({GlyphKey::character(text[0], bold, italic), 0, 0});
        return cluster_;
    }

  private:
    std::vector<ShapedGlyph> cluster_;
    struct TextHash {
        using is_transparent = void;
        std::size_t operator()(std::string_view s) const {
            return std::hash<std::string_view>{}(s);
        }
    };
    using RunCache =
        std::unordered_map<std::string, std::vector<ShapedGlyph>, TextHash, std::equal_to<>>;

    // Grows to one entry per distinct key seen, never evicted.
    std::unordered_map<GlyphKey, AtlasEntry> entries_;
    std::array<RunCache, 4> runs_;  // by style
};

// Words of source-code-like text in eight colours, a few highlighted backgrounds,
// bold keywords, an underlined link and a box-drawn frame line.
kestrum_term::Frame coloured_screen() {
    constexpr std::uint16_t kCols = 200, kRows = 50;
    // Each word's index picks its text (mod 15), colour (mod 8), bold (every 5th), highlighted
    // background (every 11th) and underline (every 23rd). Word 0 is "return" in the first colour:
    // bold, highlighted and underlined.
    static constexpr const char* kWords[] = {"return",      "std::vector<int>",
                                             "x",           "=>",
                                             "if",          "(a != b)",
                                             "0x1F",        "render",
                                             "{",           "}",
                                             "//",          "kestrum",
                                             "frame.cells", "->",
                                             "const"};
    static constexpr kestrum::core::Rgb kPalette[] = {
        {220, 220, 220}, {255, 121, 198}, {139, 233, 253}, {80, 250, 123},
        {241, 250, 140}, {189, 147, 249}, {255, 184, 108}, {255, 85, 85}};
    kestrum_term::Frame f;
    f.cols = kCols;
    f.rows = kRows;
    f.background = {25, 23, 29};
    f.selection_bg = {68, 71, 90};
    f.match_bg = {120, 100, 0};
    f.focused_match_bg = {200, 150, 0};
    f.cells.reserve(std::size_t{kCols} * kRows);
    std::size_t word = 0;
    for (std::uint16_t row = 0; row < kRows; ++row) {
        std::uint16_t col = 0;
        while (col < kCols) {
            const std::string_view w = kWords[word % std::size(kWords)];
            const kestrum::core::Rgb fg = kPalette[word % std::size(kPalette)];
            const bool bold = word % 5 == 0;
            const bool highlighted = word % 11 == 0;
            for (char ch : w) {
                // Words are cut at the right edge and the trailing space is left out there, so
                // every row holds exactly 200 cells and the frame exactly 10000, matching the
                // reserve.
                if (col >= kCols) break;
                kestrum_term::FrameCell c;
                c.c = static_cast<unsigned char>(ch);
                c.col = col++;
                c.row = row;
                c.fg = fg;
                // The space after a word always takes the plain background, even after a
                // highlighted word.
                c.bg = highlighted ? kestrum::core::Rgb{40, 42, 54} : f.background;
                c.bold = bold;
                c.underline = word % 23 == 0 ? kestrum_term::UnderlineStyle::Single
                                             : kestrum_term::UnderlineStyle::None;
                f.cells.push_back(c);
            }
            if (col < kCols) {
                kestrum_term::FrameCell space;
                space.c = U' ';
                space.col = col++;
                space.row = row;
                space.fg = fg;
                space.bg = f.background;
                f.cells.push_back(space);
            }
            ++word;
        }
        // Rows 9, 19, 29, 39 and 49 end in a 40-cell line. Each row has exactly 200 cells, so the
        // last 40 cells pushed are columns 160 to 199 of this row. They keep their colours and
        // styles.
        if (row % 10 == 9) {
            for (std::uint16_t c = 0; c < 40; ++c)
                f.cells[f.cells.size() - 1 - c].c = U'─';
        }
    }
    f.cursor.visible = true;
    f.cursor.col = 10;
    f.cursor.x = 10.0f;
    f.cursor.row = 49;
    f.cursor.color = {248, 248, 242};
    return f;
}

CellMetrics metrics() {
    return {10.0f, 20.0f, 15.0f, 17.0f, 10.0f, 1.0f};
}

void BM_build_grid_geometry(benchmark::State& state) {
    const bool ligatures = state.range(0) != 0;
    const kestrum_term::Frame frame = coloured_screen();
    WarmProvider provider;
    // Same ligature flag as the timed loop, so the runs it shapes are the ones the loop looks up,
    // and every lookup hits.
    build_grid_geometry(frame, metrics(), 0.9f, ligatures, provider);  // warm the caches
    for (auto _ : state) {
        Geometry g = build_grid_geometry(frame, metrics(), 0.9f, ligatures, provider);
        benchmark::DoNotOptimize(g.glyphs.data());
        // Together with DoNotOptimize, this keeps the compiler from dropping the geometry as
        // unused.
        benchmark::ClobberMemory();
    }
    // One item per frame cell, 10000 per iteration, so items per second reads as cells per second.
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(frame.cells.size()));
}
BENCHMARK(BM_build_grid_geometry)
    ->ArgName("ligatures")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMicrosecond);

// The decoration step alone: backgrounds, box drawing and strokes, no glyphs.
void BM_emit_decorations(benchmark::State& state) {
    const kestrum_term::Frame frame = coloured_screen();
    for (auto _ : state) {
        Geometry g;
        // Takes no glyph provider. A fresh Geometry each iteration means the figure includes
        // growing its vectors from empty.
        emit_decorations(g, frame, metrics(), cursor_blend(frame.cursor), 0.9f);
        benchmark::DoNotOptimize(g.backgrounds.data());
    }
}
BENCHMARK(BM_emit_decorations)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace kestrum_render

BENCHMARK_MAIN();
