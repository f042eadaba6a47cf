/*
 * Lays out the tab strip as a row of pills followed by a "+" button, all sized from the cell
 * metrics, and hit-tests points against that layout. tab_layout places the pills left to right
 * from clip_left, in unscrolled strip coordinates, and records scroll_max, how far the strip
 * overflows the drawable. bar_hit converts a point to device pixels, adds the clamped scroll, and
 * finds the pill whose span, gap included, contains it.
 */
#include "app/tab_layout.hpp"

#include <algorithm>

namespace kestrum_app {

std::size_t char_count(std::string_view text) {
    std::size_t n = 0;
    for (unsigned char c : text)
        if ((c & 0xC0) != 0x80) ++n;
    return n;
}

TabBar tab_layout(const std::vector<std::string>& titles, float drawable_width, float cw, float ch,
                  float clip_left) {
    TabBar l;
    l.bar_height = static_cast<float>(kBarRows) * ch;
    // Example: ch = 20 gives a 40 px bar, a 24.8 px pill and pill_y = 7.6. The 1 px floor keeps a
    // pill visible when the cell height is zero.
    const float pill_height = std::max(0.62f * l.bar_height, 1.0f);
    const float pill_y = (l.bar_height - pill_height) * 0.5f;
    l.dot_inset = pill_height * 0.4f;
    l.dot_size = pill_height * 0.24f;
    l.dot_gap = pill_height * 0.26f;
    l.pill_radius = pill_height * 0.34f;
    l.pill_gap = pill_height * 0.16f;
    l.clip_left = clip_left > 0.0f ? clip_left : 0.0f;  // NaN compares false: 0

    // A pill holds its dot, the gap after it and the title, inset on both sides.
    const float extra = 2.0f * l.dot_inset + l.dot_size + l.dot_gap;
    float x = l.clip_left;
    l.tabs.reserve(titles.size());
    for (const auto& t : titles) {
        // Each character is given one cell width, up to 22 cells.
        const float content = cw * static_cast<float>(std::min(char_count(t), kMaxTitleCells));
        const float width = std::max(extra + std::max(content, 0.0f), 1.0f);
        l.tabs.push_back({t, {x, pill_y, width, pill_height}, false});
        x += width + l.pill_gap;
    }

    const float button_width = std::max(cw, 0.0f) + 1.5f * l.dot_inset;
    l.new_tab_button = Rect{x, pill_y, button_width, pill_height};
    // The trailing margin is two cells, but no wider than clip_left. Example: with the button
    // ending at 900, cw = 10, clip_left = 12 and a drawable 800 wide: 900 + 12 − 800 = 112.
    l.scroll_max =
        std::max(x + button_width + std::min(2.0f * cw, l.clip_left) - drawable_width, 0.0f);
    return l;
}

BarHit bar_hit(const TabBar& l, double x, double y, double scale, float drawable_width) {
    // The !(… > 0) form also rejects a NaN bar height. A y at or beyond the bar's height lies in
    // the grid.
    if (x < 0 || y < 0 || scale <= 0 || !(l.bar_height > 0) || y * scale >= l.bar_height)
        return BarHit::none();
    const float px = static_cast<float>(x * scale);
    // While the strip is scrolled, pills slide under the left padding. A point there hits the
    // background, not a pill hidden beneath it.
    if (l.scroll_max > 0 && px < l.clip_left && l.clip_left < drawable_width)
        return BarHit::background();
    const float sx = px + std::clamp(l.scroll, 0.0f, l.scroll_max);
    for (std::size_t i = 0; i < l.tabs.size(); ++i) {
        const Rect& pill = l.tabs[i].rect;
        // A span runs to the next pill's start, so the gap after a pill belongs to it. The last
        // pill ends at its own edge, so the gap before "+" hits the background.
        const float next = i + 1 < l.tabs.size() ? l.tabs[i + 1].rect.x : pill.x + pill.width;
        if (pill.x <= sx && sx < next) return BarHit::tab(i);
    }
    if (l.new_tab_button && l.new_tab_button->x <= sx &&
        sx < l.new_tab_button->x + l.new_tab_button->width)
        return BarHit::new_tab_button();
    return BarHit::background();
}

}  // namespace kestrum_app
