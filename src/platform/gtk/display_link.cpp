/*
 * Drives a widget's frame clock for a display link: DisplayLinkState::update installs on_tick as a
 * tick callback only while a widget exists and the link is linked, unpaused and not stopped, and
 * removes it otherwise. GtkDisplayLink only changes those flags and then calls update. on_tick
 * throttles to the preferred rate and calls the view handler. A stop with a wake time arms a
 * timeout that clears stopped; wake and the destructor cancel it.
 */
#include "platform/gtk/display_link.hpp"

#include <algorithm>
#include <chrono>
#include <optional>
#include <utility>

namespace kestrum::platform::gtk {

namespace {

gboolean on_tick(GtkWidget*, GdkFrameClock* clock, gpointer data) {
    auto* s = static_cast<DisplayLinkState*>(data);
    gint64 now = gdk_frame_clock_get_frame_time(clock);
    // A lower preferred rate skips refreshes; 1 ms of slack keeps a 60 Hz request
    // on a 60 Hz clock from dropping frames.
    if (s->preferred > 0) {
        // Frame times are in microseconds: preferred 30 gives 33333 - 1000 = 32333, so on a 60 Hz
        // clock every other tick passes.
        gint64 interval = static_cast<gint64>(1e6 / s->preferred) - 1000;
        if (now - s->last_frame_us < interval) return G_SOURCE_CONTINUE;
    }
    s->last_frame_us = now;
    // Skipped when either the handler slot or the handler it holds is null.
    if (s->handler && *s->handler) (*s->handler)->on_display_link();
    return G_SOURCE_CONTINUE;
}

class GtkDisplayLink final : public DisplayLink {
  public:
    explicit GtkDisplayLink(std::shared_ptr<DisplayLinkState> state) : state_(std::move(state)) {
        state_->linked = true;
        state_->paused = false;
        state_->stopped = false;
        state_->update();
    }
    // Cancels the timer first, since its callback holds a bare pointer to the state, then unlinks
    // so the tick is removed.
    ~GtkDisplayLink() override {
        state_->cancel_timer();
        state_->linked = false;
        state_->update();
    }
    bool is_paused() const override { return state_->paused; }
    void set_paused(bool paused) override {
        state_->paused = paused;
        state_->update();
    }
    void set_preferred_frame_rate_range(FrameRateRange range) override {
        state_->preferred = range.preferred;
    }
    void stop(std::optional<std::chrono::milliseconds> wake_after) override {
        state_->cancel_timer();
        state_->stopped = true;
        state_->update();
        if (!wake_after || !state_->widget) return;
        const auto ms =
            std::clamp<std::chrono::milliseconds::rep>(wake_after->count(), 0, G_MAXUINT);
        state_->timer_id = g_timeout_add(
            static_cast<guint>(ms),
            [](gpointer data) -> gboolean {
                auto* s = static_cast<DisplayLinkState*>(data);
                s->timer_id = 0;
                s->stopped = false;
                s->update();
                return G_SOURCE_REMOVE;
            },
            state_.get());
    }
    void wake() override { state_->wake(); }
    bool is_stopped() const override { return state_->stopped; }
    std::function<void()> waker() override {
        // The main context runs the wake; a link or window gone by then is skipped.
        return [weak = std::weak_ptr<DisplayLinkState>(state_)] {
            g_main_context_invoke_full(
                nullptr, G_PRIORITY_DEFAULT,
                [](gpointer data) -> gboolean {
                    if (auto s = static_cast<std::weak_ptr<DisplayLinkState>*>(data)->lock())
                        s->wake();
                    return G_SOURCE_REMOVE;
                },
                new std::weak_ptr<DisplayLinkState>(weak),
                [](gpointer data) { delete static_cast<std::weak_ptr<DisplayLinkState>*>(data); });
        };
    }

  private:
    std::shared_ptr<DisplayLinkState> state_;
};

}  // namespace

void DisplayLinkState::update() {
    const bool run = widget && linked && !paused && !stopped;
    if (run && tick_id == 0) {
        tick_id = gtk_widget_add_tick_callback(widget, &on_tick, this, nullptr);
    } else if (!run && tick_id != 0) {
        // Once the widget is forgotten there is nothing to remove, only the id to clear.
        if (widget) gtk_widget_remove_tick_callback(widget, tick_id);
        tick_id = 0;
    }
}

void DisplayLinkState::cancel_timer() {
    if (timer_id) g_source_remove(timer_id);
    timer_id = 0;
}

void DisplayLinkState::wake() {
    cancel_timer();
    stopped = false;
    update();
}

void DisplayLinkState::forget_widget() {
    cancel_timer();
    if (widget && tick_id) gtk_widget_remove_tick_callback(widget, tick_id);
    tick_id = 0;
    widget = nullptr;
}

std::unique_ptr<DisplayLink> make_display_link(std::shared_ptr<DisplayLinkState> state) {
    return std::make_unique<GtkDisplayLink>(std::move(state));
}

}  // namespace kestrum::platform::gtk
