// The view's construction, geometry and display-link tick.
#include "app/terminal_view.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "app/notify.hpp"
#include "core/log.hpp"

namespace kestrum_app {

namespace {

using namespace std::chrono_literals;
using kestrum::core::Clock;
using kestrum::core::since;
namespace platform = kestrum::platform;

constexpr std::string_view kTarget = "kestrum_app::terminal_view";

// The opacity is kept between 0.2 and 1, so a config value cannot make the window almost vanish.
float clamped_opacity(float opacity) {
    return std::clamp(opacity, 0.2f, 1.0f);
}

}  // namespace

kestrum_pty::PtyConfig pty_config(const kestrum_config::Config& config) {
    kestrum_pty::PtyConfig c;
    c.shell = config.shell;
    c.term = "xterm-256color";
    // 24 rows by 80 columns with zero pixels. create passes the grid measured from the frame to
    // TabManager::create separately.
    c.size = {24, 80, 0, 0};
    return c;
}

std::optional<GridSize> grid_size(float width, float height, float pad_x, float pad_y, float cw,
                                  float ch) {
    float avail_w = width - 2 * pad_x;
    float avail_h = height - 2 * pad_y;
    // The !(… > 0) form rejects zero, negative and NaN cell sizes. There is no grid when the area
    // left after padding is smaller than one cell.
    if (!(cw > 0) || !(ch > 0) || avail_w < cw || avail_h < ch) return std::nullopt;
    auto clamp_count = [](float v) {
        return static_cast<std::uint16_t>(std::clamp(std::floor(v), 1.0f, 65535.0f));
    };
    std::uint16_t cols = clamp_count(avail_w / cw);
    std::uint16_t total = clamp_count(avail_h / ch);
    // Example: 1000×600 px, 10 px padding, 10×20 px cells: 98 columns, 29 rows in total, 27 for
    // the grid. A height of at most the bar rows still gets one row.
    std::uint16_t rows = total > kBarRows ? static_cast<std::uint16_t>(total - kBarRows) : 1;
    return GridSize{cols, rows};
}

TerminalView::TerminalView(platform::Application& app, float max_fps, bool latency)
    : app_(app),
      pacer_(Clock::now(), max_fps, latency),
      clipboard_(app, [this](const std::shared_ptr<kestrum_tabs::SharedTerminal>& terminal) {
          // The clipboard's lookup maps a terminal to its owning session. It finds none before
          // tabs_ exists or after that terminal's tab has closed.
          kestrum_tabs::Session* found = nullptr;
          if (tabs_)
              for (const auto& s : tabs_->sessions)
                  if (s->owns(terminal)) found = s.get();
          return found;
      }) {}

TerminalView::~TerminalView() {
    // Teardown first closes the bell route and detaches the display link and the present callback,
    // so no callback reaches a view being destroyed.
    if (bell_route_) bell_route_->close();
    pacer_.install(nullptr);
    if (layer_) layer_->set_present_callback(nullptr);
    // The renderer and the layer free GL objects: their context must be current, and
    // at shutdown the window system has already let go of it.
    if (device_) device_->make_current();
    renderer_.reset();
    layer_.reset();
}

kestrum::core::Result<std::unique_ptr<TerminalView>> TerminalView::create(
    platform::Application& app, std::shared_ptr<platform::Device> device, platform::Extent frame,
    std::optional<std::filesystem::path> initial_dir) {
    // The screen's highest rate; a slow screen still asks for 60.
    auto screen = app.main_screen();
    // Screens slower than 60 Hz, and a missing screen, still get 60.
    const float max_fps =
        screen ? std::max(static_cast<float>(screen->maximum_frames_per_second), 60.0f) : 60.0f;
    std::unique_ptr<TerminalView> v(
        new TerminalView(app, max_fps, std::getenv("KESTRUM_LATENCY") != nullptr));
    v->config_ = kestrum_config::Config::load();

    if (!device) return kestrum::core::fail("no Metal-capable GPU found on this system");
    if (device->is_low_power() && !device->is_removable())
        KLOG_DEBUG(kTarget, "rendering on integrated GPU: {}", device->name());
    v->device_ = device;

    // Without a screen a backing scale of 2 is assumed until backing_changed reports the real one.
    v->scale_ = screen ? screen->backing_scale_factor : 2.0;

    // The context is made current before the layer and the renderer allocate their GL objects.
    device->make_current();
    v->layer_ = std::make_unique<platform::Layer>(device, platform::PixelFormat::BGRA8Unorm);
    const auto& c = v->config_;
    v->font_points_ = c.font.size;
    auto built =
        kestrum_render::Renderer::create(device, platform::PixelFormat::BGRA8Unorm, c.font.family,
                                         static_cast<float>(c.font.size * v->scale_));
    if (!built) return kestrum::core::fail(built.error().display());
    v->renderer_ = std::make_unique<kestrum_render::Renderer>(std::move(*built));
    v->renderer_->set_padding(static_cast<float>(c.padding.x * v->scale_),
                              static_cast<float>(c.padding.y * v->scale_));
    float opacity = clamped_opacity(c.window.opacity);
    // Only translucency is set here; compositing_changed later makes cells opaque when the display
    // does not composite.
    if (opacity < 1.0f) v->renderer_->set_background_alpha(opacity);
    v->renderer_->set_ligatures(c.font.ligatures);

    v->user_present_ = std::make_shared<std::atomic<bool>>(true);
    v->bell_route_ = std::make_shared<BellRoute>(app.notifications());
    auto bell = make_bell_callback(v->bell_route_, v->user_present_);

    auto grid =
        grid_size(static_cast<float>(frame.width * v->scale_),
                  static_cast<float>(frame.height * v->scale_),
                  static_cast<float>(c.padding.x * v->scale_),
                  static_cast<float>(c.padding.y * v->scale_), v->cell_width(), v->cell_height())
            .value_or(GridSize{1, 1});
    kestrum_pty::PtyConfig pty = pty_config(c);
    if (initial_dir) pty.cwd = *initial_dir;
    kestrum_tabs::SessionOptions options{c.scrollback_lines, c.cursor.blink, c.cursor.style,
                                         v->pacer_.waker()};
    auto manager = kestrum_tabs::TabManager::create(grid.cols, grid.rows, options, std::move(pty),
                                                    bell, v->cell_width(), v->cell_height());
    if (!manager) return std::unexpected(manager.error());
    v->tabs_ = std::move(*manager);

    v->bounds_ = frame;
    // Runs after tabs_ is set, so the dirty mark reaches the first session.
    v->update_drawable_size();
    return v;
}

void TerminalView::attach(platform::Window* window) {
    window_ = window;
    if (window_) {
        pacer_.set_desktop_blink(window_->cursor_blink());
        // The window's real content size replaces the frame create was given.
        bounds_ = window_->content_size();
        update_drawable_size();
        compositing_changed();
    }
}

void TerminalView::install_display_link(std::unique_ptr<platform::DisplayLink> link) {
    pacer_.install(std::move(link));
}

void TerminalView::set_visible(bool visible) {
    if (pacer_.set_visible(visible, Clock::now())) mark_active_dirty();
}

void TerminalView::cursor_blink_changed() {
    if (!window_) return;
    pacer_.set_desktop_blink(window_->cursor_blink());
    mark_active_dirty();
}

// Translucent cells need a compositor to blend them with what lies below; without one
// they would be blended with black, so they are drawn at full strength instead.
void TerminalView::compositing_changed() {
    const float opacity = clamped_opacity(config_.window.opacity);
    if (opacity >= 1.0f) return;
    // With no window attached yet, the display is taken to composite.
    const bool composited = !window_ || window_->is_composited();
    if (composited) {
        KLOG_DEBUG(kTarget, "the display composites windows: cells drawn at opacity {}", opacity);
    } else {
        KLOG_DEBUG(kTarget, "the display does not composite windows: drawn opaque, no blur");
    }
    renderer_->set_background_alpha(composited ? opacity : 1.0f);
    mark_active_dirty();
}

kestrum_tabs::Session* TerminalView::active() const {
    return tabs_ ? tabs_->active_session() : nullptr;
}

void TerminalView::mark_active_dirty() {
    if (auto* s = active()) s->dirty->store(true);
}

void TerminalView::update_drawable_size() {
    // Points times scale, rounded; a negative product becomes zero.
    layer_->set_drawable_size(
        {static_cast<std::uint32_t>(std::max(0.0, std::round(bounds_.width * scale_))),
         static_cast<std::uint32_t>(std::max(0.0, std::round(bounds_.height * scale_)))});
    mark_active_dirty();
}

void TerminalView::reconfigure_grid() {
    auto drawable = layer_->drawable_size();
    auto grid =
        grid_size(static_cast<float>(drawable.width), static_cast<float>(drawable.height),
                  static_cast<float>(config_.padding.x * scale_),
                  static_cast<float>(config_.padding.y * scale_), cell_width(), cell_height());
    // Nothing changes when the drawable is too small for one cell or there are no tabs.
    if (!grid || !tabs_) return;
    // A new grid moves the text under a selection; the same grid (a size reported
    // again, a first frame drawn after the user already dragged) keeps it.
    if (auto* s = active(); s && (s->cols() != grid->cols || s->rows() != grid->rows)) {
        input_.end_selection();
        s->with_terminal([](kestrum_term::Terminal& t) { t.clear_selection(); });
    }
    // During a live resize only the active session resizes, and the new size is not sent to its
    // pty. view_did_end_live_resize then sends it and resizes every session.
    if (live_resize_) {
        pacer_.mark_active(Clock::now());
        if (auto* s = active())
            s->resize_local(grid->cols, grid->rows, cell_width(), cell_height());
        return;
    }
    for (auto& s : tabs_->sessions) {
        s->resize_local(grid->cols, grid->rows, cell_width(), cell_height());
        s->flush_winsize();
    }
}

void TerminalView::set_frame_size(platform::Extent size) {
    bounds_ = size;
    update_drawable_size();
    reconfigure_grid();
    // tick skips rendering during a live resize, so each size change is drawn here.
    if (live_resize_) render();
}

void TerminalView::view_will_start_live_resize() {
    live_resize_ = true;
    layer_->set_presents_with_transaction(true);
}

void TerminalView::view_did_end_live_resize() {
    live_resize_ = false;
    layer_->set_presents_with_transaction(false);
    // The active session's size is sent first; reconfigure_grid then resizes and sends the size
    // for all sessions.
    if (auto* s = active()) s->flush_winsize();
    reconfigure_grid();
    mark_active_dirty();
}

void TerminalView::backing_changed() {
    if (window_) {
        double new_scale = window_->backing_scale_factor();
        // Changes under 0.01 are ignored. If the rebuild fails, scale_ and the padding keep their
        // old values, so font, padding and scale still agree.
        if (new_scale > 0 && std::abs(new_scale - scale_) >= 0.01) {
            device_->make_current();
            auto rebuilt = renderer_->rebuild_font(config_.font.family,
                                                   static_cast<float>(font_points_ * new_scale));
            if (rebuilt) {
                renderer_->set_padding(static_cast<float>(config_.padding.x * new_scale),
                                       static_cast<float>(config_.padding.y * new_scale));
                scale_ = new_scale;
            } else {
                KLOG_ERROR(kTarget, "font rebuild at backing scale {} failed: {}", new_scale,
                           rebuilt.error().display());
            }
        }
    }
    update_drawable_size();
    reconfigure_grid();
}

void TerminalView::zoom(int steps) {
    // The current size is rounded first, so a fractional configured size lands on whole points.
    // Example: 12.5 rounds to 13, and one step gives 14, within the limits.
    set_font_points(std::clamp(std::round(font_points_) + steps, kMinFontPoints, kMaxFontPoints));
}

void TerminalView::reset_zoom() {
    set_font_points(config_.font.size);
}

void TerminalView::set_font_points(double points) {
    // An unchanged size does nothing, and a failed rebuild keeps the old size and grid.
    if (points == font_points_) return;
    device_->make_current();
    auto rebuilt =
        renderer_->rebuild_font(config_.font.family, static_cast<float>(points * scale_));
    if (!rebuilt) {
        KLOG_ERROR(kTarget, "font rebuild at {} points failed: {}", points,
                   rebuilt.error().display());
        return;
    }
    KLOG_DEBUG(kTarget, "font size {} points", points);
    font_points_ = points;
    reconfigure_grid();
    mark_active_dirty();
}

void TerminalView::note_activity() {
    pacer_.note_activity(Clock::now());
}

void TerminalView::restart_blink() {
    if (pacer_.restart_blink(Clock::now())) mark_active_dirty();
}

void TerminalView::scrolled() {
    pacer_.note_scroll(Clock::now());
    mark_active_dirty();
}

void TerminalView::on_display_link() {
    tick(Clock::now());
}

void TerminalView::tick(Instant now) {
    pacer_.ticked();
    const bool key = window_ && window_->is_key_window();
    // Losing key status clears the hover, so no highlight stays on an inactive window.
    if (pacer_.set_key(key, now)) {
        if (!key) set_hover(BarHit::none());
        mark_active_dirty();
    }
    if (pacer_.tick_blink(now)) mark_active_dirty();
    if (pacer_.tick_glide(now)) mark_active_dirty();
    if (pacer_.scrollbar_fading(now)) mark_active_dirty();
    tick_strip(now);
    // A stale synchronized update is ended by its session's reader.
    auto* s = active();
    // exchange consumes the flags, so each change is drawn once. The frame is skipped during a
    // live resize, where set_frame_size draws instead.
    const bool dirty = s && s->dirty->exchange(false);
    const bool changed = tabs_ && tabs_->tabs_changed->exchange(false);
    if ((dirty || changed) && !live_resize_ && s) render(now);
    // The active tab and its bytes read so far go to the pacer along with the time.
    if (s) pacer_.govern(now, tabs_->active, s->bytes_read->load(std::memory_order_relaxed));
    // Nothing more to do for a while: the clock stops.
    pacer_.pace(now, strip_work(now), [&] {
        auto* shown = active();
        return (shown && shown->dirty->load()) || (tabs_ && tabs_->tabs_changed->load());
    });
}

void TerminalView::tick_strip(Instant now) {
    // The hover fades and the strip eases to its target.
    if (strip_.tick(now)) mark_active_dirty();
    // The search waits for typing to pause.
    if (search_.due_in(now) == Clock::duration::zero()) apply_search();
}

Due TerminalView::strip_work(Instant now) const {
    constexpr auto kNow = Clock::duration::zero();
    if (strip_.animating(now)) return kNow;
    // A running animation wants a tick now; otherwise the waiting search's due time, or none.
    return sooner(std::nullopt, search_.due_in(now));
}

}  // namespace kestrum_app
