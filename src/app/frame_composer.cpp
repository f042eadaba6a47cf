// The frame's pieces, each from its own inputs: snapshot, composition, cursor,
// placement below the tab bar, search bar and scrollbar.
#include "app/frame_composer.hpp"

#include <algorithm>
#include <cmath>

#include "app/tab_layout.hpp"

namespace kestrum_app {

namespace {

namespace render = kestrum_render;

struct Snapshot {
    kestrum_term::Frame frame;
    std::vector<kestrum_term::FrameCell> overscan;  // the line above the view
    std::size_t history = 0;
    std::size_t offset = 0;
    bool focused_match = false;
    bool has_selection = false;
};

// One hold of the terminal's lock.
Snapshot snapshot(kestrum_term::Terminal& t, const FrameInputs& in, bool overscan) {
    Snapshot s;
    if (overscan) s.overscan = t.overscan_top_row();
    s.frame = t.frame();
    if (in.hovered_link)
        underline_spans(s.frame, t.link_spans_at(in.hovered_link->col, in.hovered_link->row));
    s.history = t.history_size();
    s.offset = t.display_offset();
    s.focused_match = t.focused_match().has_value();
    s.has_selection = t.has_selection();
    return s;
}

// Where the grid starts, in device pixels.
float grid_top(const FrameInputs& in) {
    return static_cast<float>(kBarRows) * in.cell_height + in.pad_y;
}

// The tab bar takes the rows above the grid; scrolled by part of a line, the
// line above the view shows in the row just above the grid, the grid clipped below.
void place_below_bar(ComposedFrame& out, std::vector<kestrum_term::FrameCell> overscan,
                     const FrameInputs& in, float shift) {
    auto& frame = out.frame;
    const std::uint16_t screen_rows = frame.rows;
    for (auto& cell : frame.cells)
        cell.row = static_cast<std::uint16_t>(cell.row + kBarRows);
    if (frame.cursor.visible)
        frame.cursor.row = static_cast<std::uint16_t>(frame.cursor.row + kBarRows);
    frame.rows = static_cast<std::uint16_t>(frame.rows + kBarRows);
    if (shift <= 0 || overscan.empty()) return;
    for (auto& cell : overscan) {
        cell.row = kBarRows - 1;
        frame.cells.push_back(std::move(cell));
    }
    const float ch = in.cell_height;
    out.options.scroll_clip = render::ScrollClip{
        {0, grid_top(in), in.width, ch * static_cast<float>(screen_rows)}, shift};
    out.scroll_offset = shift;
}

// The thumb's length is the screen's share of history and screen (at least 1.5
// rows); its place follows how far back the view is scrolled.
std::optional<render::Scrollbar> scrollbar(const FrameInputs& in, std::size_t history,
                                           std::size_t offset, std::uint16_t screen_rows,
                                           float alpha) {
    if (history == 0 || alpha < 0.04f) return std::nullopt;
    const float ch = in.cell_height;
    const float rows = static_cast<float>(screen_rows);
    const float track = std::max(ch * rows, 1.0f);
    const float ratio = std::min(rows / (static_cast<float>(history) + rows), 1.0f);
    const float thumb = std::min(std::max(ratio * track, std::min(1.5f * ch, track)), track);
    const float position = std::min(static_cast<float>(offset) / static_cast<float>(history), 1.0f);
    const float w = std::max(static_cast<float>(3.5 * in.scale), 3.0f);
    const float margin = std::max(static_cast<float>(2.5 * in.scale), 2.0f);
    render::Scrollbar bar;
    bar.rect = {std::max(in.width - margin - w, 0.0f),
                grid_top(in) + (1 - position) * std::max(track - thumb, 0.0f), w, thumb};
    bar.radius = w * 0.5f;
    bar.alpha = alpha;
    bar.color = {0xB4, 0xB4, 0xBC};
    return bar;
}

}  // namespace

ComposedFrame compose_frame(kestrum_term::Terminal& terminal, const FrameInputs& in, Pacer& pacer,
                            Instant now) {
    const float shift =
        std::round(in.cell_height * static_cast<float>(std::clamp(in.scroll_fraction, 0.0, 1.0)));
    Snapshot snap = snapshot(terminal, in, shift > 0);
    ComposedFrame out;
    out.frame = std::move(snap.frame);
    out.has_selection = snap.has_selection;
    overlay_marked_text(out.frame, in.marked_text);
    pacer.place_cursor(out.frame.cursor, now);
    const std::uint16_t screen_rows = out.frame.rows;
    place_below_bar(out, std::move(snap.overscan), in, shift);
    if (in.search)
        out.search_bar =
            in.search->compose(in.width, in.cell_width, in.cell_height, snap.focused_match);
    out.scrollbar =
        scrollbar(in, snap.history, snap.offset, screen_rows, pacer.scrollbar_alpha(now));
    return out;
}

void underline_spans(kestrum_term::Frame& frame, const std::vector<kestrum_term::LinkSpan>& spans) {
    for (const kestrum_term::LinkSpan& span : spans) {
        // Cells are in reading order, spacers left out.
        auto it = std::lower_bound(frame.cells.begin(), frame.cells.end(), span,
                                   [](const auto& c, const auto& sp) {
                                       return c.row != sp.row ? c.row < sp.row : c.col < sp.from;
                                   });
        for (; it != frame.cells.end() && it->row == span.row && it->col < span.to; ++it) {
            if (it->underline == kestrum_term::UnderlineStyle::None)
                it->underline = kestrum_term::UnderlineStyle::Single;
        }
    }
}

}  // namespace kestrum_app
