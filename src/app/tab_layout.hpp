// The tab bar's layout across the top cell rows of the view, and its hit test.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "render/geometry.hpp"

namespace kestrum_app {

using kestrum_render::Rect;
using kestrum_render::TabBar;

// The tab bar takes this many cell rows at the top of the view; the terminal's grid
// starts below them, so its row r is the view's row r + kBarRows.
inline constexpr int kBarRows = 2;

// Titles longer than this many characters take this many cells.
inline constexpr std::size_t kMaxTitleCells = 22;

// Device pixels throughout. The strip starts `clip_left` from the left edge (negative
// or NaN counts as 0): the horizontal padding here, where no window buttons lie over
// the content. The tabs come out inactive, the strip unscrolled and not hovered.
TabBar tab_layout(const std::vector<std::string>& titles, float drawable_width, float cell_width,
                  float cell_height, float clip_left);

struct BarHit {
    enum class Kind { None, Background, NewTabButton, Tab };
    Kind kind = Kind::None;
    std::size_t index = 0;  // with Tab
    friend bool operator==(const BarHit&, const BarHit&) = default;
    static BarHit none() { return {}; }
    static BarHit background() { return {Kind::Background, 0}; }
    static BarHit new_tab_button() { return {Kind::NewTabButton, 0}; }
    static BarHit tab(std::size_t i) { return {Kind::Tab, i}; }
};

// What a point of the view (points from the top-left corner) hits in `bar`, scrolled
// by its `scroll` (clamped to the strip).
BarHit bar_hit(const TabBar& bar, double x, double y, double scale, float drawable_width);

// Number of characters (Unicode scalar values) of a UTF-8 text.
std::size_t char_count(std::string_view text);

}  // namespace kestrum_app
