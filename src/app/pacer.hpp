// The view's clock: the cursor's blink and glide, the scrollbar's fade, the
// frame-rate governor, the typing-latency probe, and when the display link may
// stop until work is due. Every function takes the time it acts at, so each can
// be driven with explicit times.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/numeric.hpp"
#include "core/wake.hpp"
#include "platform/ui.hpp"
#include "term/frame.hpp"

namespace kestrum_app {

using kestrum::core::Clock;
using kestrum::core::Instant;

// When work is next due: zero for the next refresh, nothing for never.
using Due = std::optional<Clock::duration>;
// The sooner of two; a due time in the past is due now.
Due sooner(Due a, Due b);

// The cursor opacity `seconds` into the blink cycle.
float blink_curve(double seconds);

// The statistics line of the typing-latency probe.
std::string latency_report(const std::vector<float>& samples);

// Times key presses to the first frame drawn after their answer arrived.
class LatencyProbe {
  public:
    explicit LatencyProbe(bool enabled) : enabled_(enabled) {}
    bool enabled() const { return enabled_; }
    // A press typed when `output_mark` bytes had been read; ignored while another
    // waits for its answer, or when the probe is off.
    void pressed(std::uint64_t output_mark, Instant at);
    // A frame presented at `now` after `bytes_read` bytes of output: answers the
    // waiting press once output has moved past its mark. Presses over a second
    // are dropped; the last 500 samples are kept and reported every 50.
    void presented(std::uint64_t bytes_read, Instant now);
    bool waiting() const { return pending_.has_value(); }
    const std::vector<float>& samples() const { return samples_; }  // milliseconds

  private:
    struct Pending {
        std::uint64_t output_mark;
        Instant pressed_at;
    };
    std::optional<Pending> pending_;
    std::vector<float> samples_;
    std::size_t since_report_ = 0;
    bool enabled_;
};

class Pacer {
  public:
    Pacer(Instant now, float max_fps, bool latency);
    ~Pacer();
    Pacer(const Pacer&) = delete;
    Pacer& operator=(const Pacer&) = delete;

    // ---- the display link ----
    // Ticks the view; asked for the full rate at once. Flags that share `waker`
    // wake it once it stopped.
    void install(std::unique_ptr<kestrum::platform::DisplayLink> link);
    kestrum::platform::DisplayLink* link() const { return link_.get(); }
    const std::shared_ptr<kestrum::core::Waker>& waker() const { return waker_; }
    // A tick began: the link runs.
    void ticked();
    // Stops the link when nothing (the pacer's own work or `others`) is due now and
    // `flagged` (read after parking, so a flag set meanwhile still wakes the link)
    // finds nothing marked; a timed wake when something comes due later.
    void pace(Instant now, Due others, const std::function<bool()>& flagged);
    // A hidden window draws nothing: the link pauses. True when the window was
    // shown again: the blink restarted, and a frame is due.
    bool set_visible(bool visible, Instant now);

    // ---- the cursor ----
    // Whether the window has the keyboard; becoming key restarts the blink. True
    // when it changed.
    bool set_key(bool key, Instant now);
    bool key() const { return key_; }
    void set_desktop_blink(kestrum::platform::CursorBlink blink) { desktop_blink_ = blink; }
    // Input shows the cursor and starts its cycle again. True when a frame is due now
    // for a cursor that was not fully shown; a stopped link instead sleeps by the new
    // cycle, and a few milliseconds at most when it owes that frame.
    bool restart_blink(Instant now);
    // Follows the blink to `now`; true when the opacity moved enough to draw, or a
    // restart owes a frame.
    bool tick_blink(Instant now);
    float blink_alpha() const { return blink_alpha_; }
    Instant blink_started() const { return blink_epoch_; }
    // The last frame's cursor blinks (visible, blinking, in a key window).
    bool cursor_blinks() const { return cursor_blinks_; }
    // Dresses a frame's cursor: the blink's opacity, a hollow block out of focus, and
    // a glide (60 ms) when it moved at most 14 cells along its row.
    void place_cursor(kestrum_term::Cursor& cursor, Instant now);
    // True while the glide needs frames, its settling one included.
    bool tick_glide(Instant now);
    bool glide_settled() const { return glide_settled_; }
    // Another tab's cursor is not glided to.
    void forget_cursor();

    // ---- activity, scrolling and the frame rate ----
    // Input: the full rate at once.
    void note_activity(Instant now);
    // Activity that keeps the rate without raising it (a live resize).
    void mark_active(Instant now) { last_activity_ = now; }
    // The view scrolled: the scrollbar shows, then fades.
    void note_scroll(Instant now) { scrolled_at_ = now; }
    void forget_scroll() { scrolled_at_.reset(); }
    std::optional<Instant> scrolled_at() const { return scrolled_at_; }
    // 1 for 0.9 s after a scroll, then fading to 0 over 0.4 s; 0 without one.
    float scrollbar_alpha(Instant now) const;
    // True while the scrollbar fades.
    bool scrollbar_fading(Instant now) const;
    // Samples the output of tab `tab` (`bytes_read` so far) every 200 ms and asks
    // for the rate that suits it: 30 under a flood, at most 60 when idle for 2 s,
    // else the screen's highest. A tab switch starts a fresh sample.
    void govern(Instant now, std::size_t tab, std::uint64_t bytes_read);
    float max_fps() const { return max_fps_; }
    float current_fps() const { return current_fps_; }

    LatencyProbe& latency() { return latency_; }
    const LatencyProbe& latency() const { return latency_; }

    // When the pacer's own work (blink, glide, scrollbar, governor) next needs a tick.
    Due next_work(Instant now) const;

  private:
    // When the next tick is needed: the pacer's own work or the others of the last pace.
    Due due(Instant now) const;
    // Stops the link until `next`, or for good.
    void sleep(Due next);
    void request_rate(float fps);
    float quiet_rate(Instant now) const;
    bool blink_running(Instant now) const;

    std::unique_ptr<kestrum::platform::DisplayLink> link_;
    // Shared with every session's flags: setting one wakes a stopped link.
    std::shared_ptr<kestrum::core::Waker> waker_ = std::make_shared<kestrum::core::Waker>();
    kestrum::platform::CursorBlink desktop_blink_;
    Instant blink_epoch_;
    Instant glide_start_;
    Instant rate_sampled_at_;
    Instant last_activity_;
    std::optional<Instant> scrolled_at_;
    std::optional<Instant> others_at_;  // the view's own next work, as of the last pace
    std::size_t rate_sample_tab_ = 0;
    std::uint64_t rate_sample_bytes_ = 0;
    float max_fps_;
    float current_fps_;
    float blink_alpha_ = 1.0f;
    float glide_from_col_ = 0;
    std::uint16_t cursor_col_ = 0;
    std::uint16_t cursor_row_ = 0;
    bool key_ = true;
    bool cursor_blinks_ = false;
    bool glide_settled_ = true;
    bool cursor_owed_ = false;  // a restart showed the cursor on a stopped link
    LatencyProbe latency_;
};

}  // namespace kestrum_app
