// One frame: the composer builds it from the active terminal and the view's
// overlays; the tab bar is laid out here; drawn when something changed.
#include <algorithm>
#include <cmath>

#include "app/frame_composer.hpp"
#include "app/terminal_view.hpp"
#include "core/log.hpp"

namespace kestrum_app {

namespace {

using kestrum::core::Clock;
using kestrum::core::since;
namespace render = kestrum_render;

double secs(Clock::duration d) {
    return std::chrono::duration<double>(d).count();
}

}  // namespace

void TerminalView::render() {
    render(Clock::now());
}

void TerminalView::render(Instant now) {
    auto* session = active();
    if (!session) return;
    FrameInputs in;
    in.cell_width = cell_width();
    in.cell_height = cell_height();
    const auto drawable_size = layer_->drawable_size();
    in.width = static_cast<float>(drawable_size.width);
    in.height = static_cast<float>(drawable_size.height);
    in.pad_y = static_cast<float>(config.padding.y * scale);
    in.scale = scale;
    in.scroll_fraction = session->scroll_fraction;
    in.marked_text = marked_text;
    in.hovered_link = hovered_link_cell();
    if (search_open) in.search_query = search_query;
    ComposedFrame composed = session->with_terminal(
        [&](kestrum_term::Terminal& t) { return compose_frame(t, in, pacer_, now); });
    clipboard_.follow_primary(*session, composed.has_selection);

    // Titles, with the rename buffer in place of the renamed tab's.
    std::vector<std::string> shown = titles();
    if (tabs->active < shown.size()) sync_window_title(shown[tabs->active]);
    if (renaming && *renaming < shown.size()) shown[*renaming] = rename_buffer + "\u258F";
    const render::TabBar bar = compose_tab_bar(shown, in.width, now);
    // Typing latency runs to the moment a frame went out.
    if (draw(composed, bar, in.width, in.height))
        pacer_.latency().presented(session->bytes_read->load(std::memory_order_relaxed),
                                   Clock::now());
}

// Nothing changed: nothing drawn. The window system may have made its own context
// current.
bool TerminalView::draw(const ComposedFrame& composed, const render::TabBar& bar, float width,
                        float height) {
    render::Overlays overlays{&bar, composed.search_bar ? &*composed.search_bar : nullptr,
                              composed.scrollbar ? &*composed.scrollbar : nullptr};
    render::Viewport viewport{width, height};
    if (renderer->is_unchanged(composed.frame, overlays, viewport, composed.scroll_offset))
        return false;
    device_->make_current();
    auto drawable = layer_->next_drawable();
    if (!drawable) {
        mark_active_dirty();
        return false;
    }
    render::RenderOptions options = composed.options;
    options.present_with_transaction = live_resize;
    renderer->render(composed.frame, overlays, drawable->texture(), drawable, viewport, options);
    if (renderer->take_needs_redraw()) mark_active_dirty();
    return true;
}

render::TabBar TerminalView::compose_tab_bar(const std::vector<std::string>& shown, float width,
                                             Instant now) {
    const float cw = cell_width();
    const float ch = cell_height();
    TabLayout l = tab_layout(shown, width, cw, ch, clip_left());
    tab_scroll = std::clamp(tab_scroll, 0.0f, l.scroll_max);
    tab_scroll_target = std::clamp(tab_scroll_target, 0.0f, l.scroll_max);
    render::TabBar bar;
    for (std::size_t i = 0; i < l.pills.size() && i < shown.size(); ++i) {
        render::Rect r = l.pills[i];
        r.x -= tab_scroll;
        bar.tabs.push_back({shown[i], r, i == tabs->active});
    }
    bar.bar_rect = {0, 0, std::max(width, 0.0f), l.bar_height};
    render::Rect plus = l.new_tab_rect;
    plus.x -= tab_scroll;
    bar.new_tab_button = plus;
    bar.pill_radius = l.pill_radius;
    bar.dot_inset = l.dot_inset;
    bar.dot_size = l.dot_size;
    bar.dot_gap = l.dot_gap;
    bar.clip_left = l.scroll_max > 0 ? l.clip_left : 0;
    if (hover_previous.kind == BarHit::Kind::Tab) bar.hovered = hover_previous.index;
    bar.new_tab_hovered = hover_previous.kind == BarHit::Kind::NewTabButton;
    {
        double t = std::min(secs(since(now, hover_changed_at)) / 0.15, 1.0);
        float target = hover.kind != BarHit::Kind::None ? 1.0f : 0.0f;
        bar.hover_progress =
            hover_alpha + (target - hover_alpha) * static_cast<float>(t * t * (3 - 2 * t));
    }
    bar.active_fill = {0x2A, 0x27, 0x31};
    bar.active_text = {0xEF, 0xEE, 0xF1};
    bar.inactive_text = {0x87, 0x85, 0x8B};
    bar.active_dot = {0xE2, 0x34, 0x39};
    bar.inactive_dot = {0x5E, 0x5C, 0x64};
    bar.active_border = {0xCF, 0xCD, 0xD8};
    bar.hover_text = {0xC4, 0xC2, 0xC8};
    return bar;
}

}  // namespace kestrum_app
