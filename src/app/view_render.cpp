// One frame: the composer builds it from the active terminal and the view's
// overlays, the tab strip lays out the bar; drawn when something changed.
#include "app/frame_composer.hpp"
#include "app/terminal_view.hpp"

namespace kestrum_app {

namespace {

using kestrum::core::Clock;
namespace render = kestrum_render;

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
    in.pad_y = static_cast<float>(config_.padding.y * scale_);
    in.scale = scale_;
    in.scroll_fraction = session->scroll_fraction;
    in.marked_text = input_.marked_text();
    in.hovered_link = hovered_link_cell();
    in.search = &search_;
    ComposedFrame composed = session->with_terminal(
        [&](kestrum_term::Terminal& t) { return compose_frame(t, in, pacer_, now); });
    clipboard_.follow_primary(*session, composed.has_selection);

    // The window's title: the tab's own, not the rename field's text.
    if (tabs_->active < tabs_->sessions.size())
        sync_window_title(tabs_->sessions[tabs_->active]->title());
    const render::TabBar bar = compose_tab_bar(now);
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
    if (renderer_->is_unchanged(composed.frame, overlays, viewport, composed.scroll_offset))
        return false;
    device_->make_current();
    auto drawable = layer_->next_drawable();
    if (!drawable) {
        mark_active_dirty();
        return false;
    }
    render::RenderOptions options = composed.options;
    options.present_with_transaction = live_resize_;
    renderer_->render(composed.frame, overlays, drawable->texture(), drawable, viewport, options);
    if (renderer_->take_needs_redraw()) mark_active_dirty();
    return true;
}

}  // namespace kestrum_app
