// Composes one frame of the active tab: the terminal's snapshot taken under its lock
// with the hovered hyperlink underlined, the input method's composition at the
// cursor, the cursor as the pacer dresses it, the grid moved below the tab bar with
// the line above it when scrolled by part of a line, the search bar and the
// scrollbar. No GL here: drawing the result is the view's.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "app/grid_input.hpp"
#include "app/pacer.hpp"
#include "app/search_bar.hpp"
#include "render/renderer.hpp"
#include "term/terminal.hpp"

namespace kestrum_app {

// What a frame shows besides the terminal's own state. Device pixels.
struct FrameInputs {
    float cell_width = 0;
    float cell_height = 0;
    float width = 0;  // the drawable
    float height = 0;
    float pad_y = 0;  // above the tab bar
    double scale = 1;
    // Part of a line the view is scrolled back past its whole lines, in [0, 1].
    double scroll_fraction = 0;
    // The input method's text in composition; empty when none.
    std::string_view marked_text;
    // The cell whose hyperlink is underlined (Command held over it).
    std::optional<ViewportCell> hovered_link;
    // The search bar, drawn while it is open.
    const SearchBar* search = nullptr;
};

struct ComposedFrame {
    kestrum_term::Frame frame;  // rows below the tab bar's
    std::optional<kestrum_render::SearchBar> search_bar;
    std::optional<kestrum_render::Scrollbar> scrollbar;
    kestrum_render::RenderOptions options;
    float scroll_offset = 0;  // pixels the grid moves down while scrolled by a fraction
    bool has_selection = false;
};

// Composes the terminal's frame at `now`; the pacer dresses its cursor.
ComposedFrame compose_frame(kestrum_term::Terminal& terminal, const FrameInputs& in, Pacer& pacer,
                            Instant now);

// Underlines (single, where not already underlined) the cells of `spans`.
void underline_spans(kestrum_term::Frame& frame, const std::vector<kestrum_term::LinkSpan>& spans);

}  // namespace kestrum_app
