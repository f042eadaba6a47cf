// The blink's curve and timeout, the cursor's glide, the scrollbar's fade, the
// governor's samples, the latency probe and stopping the display link.
#include "app/pacer.hpp"

#include <algorithm>
#include <cmath>
#include <utility>

#include "core/log.hpp"

namespace kestrum_app {

namespace {

using namespace std::chrono_literals;
using kestrum::core::since;

constexpr auto kGlide = 60ms;
// How long a cursor shown again by input waits for the input's echo, to be drawn with it.
constexpr auto kEchoWait = 4ms;
constexpr int kLongestGlide = 14;
// The scrollbar stays for 0.9 s, then fades; ticks run until the fade is surely over.
constexpr auto kScrollbarShown = 900ms;
constexpr auto kScrollbarFading = 1380ms;
constexpr auto kRateSample = 200ms;
constexpr auto kIdleAfter = 2s;
// Output faster than this is a flood: drawing it all at full rate only costs.
constexpr double kFloodBytesPerSecond = 2'000'000.0;
constexpr float kFloodFps = 30.0f;
constexpr float kIdleFps = 60.0f;
constexpr std::size_t kLatencyWindow = 500;
constexpr std::size_t kLatencyReportEvery = 50;
constexpr float kLatencyLimitMs = 1000.0f;

double seconds(Clock::duration d) {
    return std::chrono::duration<double>(d).count();
}

}  // namespace

Due sooner(Due a, Due b) {
    if (a) a = std::max(*a, Clock::duration::zero());
    if (b) b = std::max(*b, Clock::duration::zero());
    if (!a) return b;
    if (!b) return a;
    return std::min(*a, *b);
}

float blink_curve(double t) {
    if (t < 0) t = 0;
    double phase = std::fmod(t, 1.0);
    auto smooth = [](double x) { return x * x * (3 - 2 * x); };
    if (phase < 0.36) return 1.0f;
    if (phase < 0.5)
        return static_cast<float>(1 - smooth(std::clamp((phase - 0.36) / 0.14, 0.0, 1.0)));
    if (phase < 0.86) return 0.0f;
    return static_cast<float>(smooth(std::clamp((phase - 0.86) / 0.14, 0.0, 1.0)));
}

std::string latency_report(const std::vector<float>& samples) {
    std::vector<float> sorted = samples;
    std::sort(sorted.begin(), sorted.end());
    const std::size_t n = sorted.size();
    if (n == 0) return {};
    auto at = [&](double q) {
        auto i = static_cast<std::size_t>(std::round(static_cast<double>(n - 1) * q));
        return sorted[std::min(i, n - 1)];
    };
    double sum = 0;
    for (float s : sorted)
        sum += s;
    return fmt::format(
        "typing latency (keypress\u2192present, ms): n={} p50={:.1f} p99={:.1f} max={:.1f} "
        "mean={:.1f}",
        n, at(0.5), at(0.99), sorted.back(), sum / static_cast<double>(n));
}

// ---- the latency probe ----

void LatencyProbe::pressed(std::uint64_t output_mark, Instant at) {
    if (enabled_ && !pending_) pending_ = Pending{output_mark, at};
}

void LatencyProbe::presented(std::uint64_t bytes_read, Instant now) {
    if (!pending_ || bytes_read <= pending_->output_mark) return;
    const auto ms = static_cast<float>(seconds(since(now, pending_->pressed_at)) * 1000.0);
    pending_.reset();
    if (ms > kLatencyLimitMs) return;
    samples_.push_back(ms);
    if (samples_.size() > kLatencyWindow)
        samples_.erase(samples_.begin(),
                       samples_.end() - static_cast<std::ptrdiff_t>(kLatencyWindow));
    if (++since_report_ == kLatencyReportEvery) {
        since_report_ = 0;
        KLOG_INFO("kestrum_app::latency", "{}", latency_report(samples_));
    }
}

// ---- the display link ----

Pacer::Pacer(Instant now, float max_fps, bool latency)
    : blink_epoch_(now),
      glide_start_(now),
      rate_sampled_at_(now),
      last_activity_(now),
      max_fps_(max_fps),
      current_fps_(max_fps),
      latency_(latency) {}

Pacer::~Pacer() {
    // Sessions' threads may outlive the view a moment: their flags wake nothing now.
    waker_->set_wake(nullptr);
}

void Pacer::install(std::unique_ptr<kestrum::platform::DisplayLink> link) {
    link_ = std::move(link);
    waker_->set_wake(link_ ? link_->waker() : nullptr);
    if (link_) request_rate(max_fps_);
}

void Pacer::ticked() {
    waker_->unpark();
}

void Pacer::pace(Instant now, Due others, const std::function<bool()>& flagged) {
    if (!link_) return;
    others_at_.reset();
    if (others) others_at_ = now + *others;
    const Due next = due(now);
    if (next && *next <= Clock::duration::zero()) return;
    // Parked first, flags read second: a flag set after the read finds the waker
    // parked and wakes the link.
    waker_->park();
    if (flagged()) {
        waker_->unpark();
        return;
    }
    sleep(next);
}

Due Pacer::due(Instant now) const {
    Due others;
    if (others_at_) others = *others_at_ - now;
    return sooner(next_work(now), others);
}

void Pacer::sleep(Due next) {
    std::optional<std::chrono::milliseconds> wake_after;
    // Something already due wakes it at the next turn of the loop.
    if (next)
        wake_after = std::max(std::chrono::ceil<std::chrono::milliseconds>(*next),
                              std::chrono::milliseconds::zero());
    link_->stop(wake_after);
}

bool Pacer::set_visible(bool visible, Instant now) {
    if (!link_ || link_->is_paused() == !visible) return false;
    link_->set_paused(!visible);
    if (!visible) return false;
    blink_epoch_ = now;
    blink_alpha_ = 1.0f;
    return true;
}

// ---- the cursor ----

bool Pacer::set_key(bool key, Instant now) {
    if (key == key_) return false;
    key_ = key;
    if (key) restart_blink(now);
    return true;
}

bool Pacer::restart_blink(Instant now) {
    blink_epoch_ = now;
    const bool hidden = std::abs(blink_alpha_ - 1.0f) > 0.01f;
    blink_alpha_ = 1.0f;
    if (!link_ || !link_->is_stopped()) return hidden;
    // A stopped clock sleeps by the old phase, or for good past the timeout: it sleeps
    // again by the new one. Woken at once it would draw before the input's echo came
    // back, and the window system would hold the frame with the echo a refresh longer.
    // A hidden cursor is shown a moment later instead, or with the echo if it is first.
    Due next = due(now);
    if (hidden) {
        cursor_owed_ = true;
        next = sooner(next, kEchoWait);
    }
    sleep(next);
    return false;
}

bool Pacer::blink_running(Instant now) const {
    return key_ && cursor_blinks_ && desktop_blink_.enabled &&
           since(now, blink_epoch_) < desktop_blink_.timeout;
}

bool Pacer::tick_blink(Instant now) {
    const bool owed = std::exchange(cursor_owed_, false);
    const float target = blink_running(now) ? blink_curve(seconds(since(now, blink_epoch_))) : 1.0f;
    if (std::abs(target - blink_alpha_) <= 0.01f) return owed;
    blink_alpha_ = target;
    return true;
}

void Pacer::place_cursor(kestrum_term::Cursor& cursor, Instant now) {
    float opacity = 1.0f;
    cursor_blinks_ = key_ && cursor.visible && cursor.blinking;
    if (cursor_blinks_) opacity = blink_alpha_;
    if (!key_ && cursor.visible) cursor.shape = kestrum::core::CursorShape::hollow_block;

    if (cursor.col != cursor_col_ || cursor.row != cursor_row_) {
        const int moved = std::abs(static_cast<int>(cursor.col) - static_cast<int>(cursor_col_));
        if (cursor.row == cursor_row_ && cursor.visible && moved <= kLongestGlide) {
            glide_from_col_ = static_cast<float>(cursor_col_);
            glide_start_ = now;
            glide_settled_ = false;
        } else {
            glide_from_col_ = static_cast<float>(cursor.col);
            glide_start_ = now - kGlide;
        }
        cursor_col_ = cursor.col;
        cursor_row_ = cursor.row;
    }
    const double elapsed = seconds(since(now, glide_start_));
    float x = static_cast<float>(cursor.col);
    if (elapsed < seconds(kGlide)) {
        const double u = 1 - std::min(elapsed / seconds(kGlide), 1.0);
        x = glide_from_col_ +
            static_cast<float>(1 - u * u * u) * (static_cast<float>(cursor.col) - glide_from_col_);
    }
    if (cursor.visible) {
        cursor.x = x;
        cursor.opacity = opacity;
    }
}

bool Pacer::tick_glide(Instant now) {
    if (since(now, glide_start_) < kGlide) return true;
    if (glide_settled_) return false;
    glide_settled_ = true;
    return true;
}

void Pacer::forget_cursor() {
    cursor_col_ = 0xFFFF;
    cursor_row_ = 0xFFFF;
    glide_settled_ = true;
}

// ---- activity, scrolling and the frame rate ----

void Pacer::request_rate(float fps) {
    if (link_) link_->set_preferred_frame_rate_range({std::min(fps, 30.0f), fps, fps});
    current_fps_ = fps;
}

void Pacer::note_activity(Instant now) {
    last_activity_ = now;
    if (current_fps_ < max_fps_) request_rate(max_fps_);
}

float Pacer::scrollbar_alpha(Instant now) const {
    if (!scrolled_at_) return 0.0f;
    const double e = seconds(since(now, *scrolled_at_));
    const double shown = seconds(kScrollbarShown);
    if (e <= shown) return 1.0f;
    return std::clamp(1.0f - static_cast<float>((e - shown) / 0.4), 0.0f, 1.0f);
}

bool Pacer::scrollbar_fading(Instant now) const {
    return scrolled_at_ && since(now, *scrolled_at_) <= kScrollbarFading;
}

float Pacer::quiet_rate(Instant now) const {
    const bool idle = now > last_activity_ && now - last_activity_ > kIdleAfter;
    return idle ? std::min(max_fps_, kIdleFps) : max_fps_;
}

void Pacer::govern(Instant now, std::size_t tab, std::uint64_t bytes_read) {
    const auto dt = since(now, rate_sampled_at_);
    if (dt < kRateSample) return;
    if (tab != rate_sample_tab_) {
        rate_sample_tab_ = tab;
        rate_sample_bytes_ = bytes_read;
        rate_sampled_at_ = now;
        return;
    }
    const std::uint64_t delta =
        bytes_read > rate_sample_bytes_ ? bytes_read - rate_sample_bytes_ : 0;
    rate_sampled_at_ = now;
    rate_sample_bytes_ = bytes_read;
    if (delta > 0) last_activity_ = now;
    const double rate = static_cast<double>(delta) / std::max(seconds(dt), 0.001);
    float target = quiet_rate(now);
    if (rate > kFloodBytesPerSecond) target = kFloodFps;
    if (std::abs(target - current_fps_) > 0.5f) request_rate(target);
}

Due Pacer::next_work(Instant now) const {
    constexpr auto kNow = Clock::duration::zero();
    Due next;
    if (blink_running(now)) {
        // Only the fades change the picture; the flat halves of the cycle wait.
        const auto elapsed = since(now, blink_epoch_);
        const double phase = std::fmod(seconds(elapsed), 1.0);
        if ((phase >= 0.36 && phase < 0.5) || phase >= 0.86) return kNow;
        const double to_fade = (phase < 0.36 ? 0.36 : 0.86) - phase;
        next = sooner(next, std::chrono::duration_cast<Clock::duration>(
                                std::chrono::duration<double>(to_fade)));
        next = sooner(next, desktop_blink_.timeout - elapsed);  // then the cursor stays shown
    }
    if (since(now, glide_start_) < kGlide || !glide_settled_) return kNow;
    if (scrolled_at_) {
        // The scrollbar stands still until it starts fading.
        const auto e = since(now, *scrolled_at_);
        if (e < kScrollbarShown)
            next = sooner(next, kScrollbarShown - e);
        else if (e <= kScrollbarFading)
            return kNow;
    }
    // The governor's next sample would move the rate (a flood ended, input went idle).
    const float quiet = quiet_rate(now);
    if (std::abs(quiet - current_fps_) > 0.5f)
        next = sooner(next, kRateSample - since(now, rate_sampled_at_));
    if (quiet > kIdleFps) next = sooner(next, last_activity_ + kIdleAfter + 1ms - now);
    return next;
}

}  // namespace kestrum_app
