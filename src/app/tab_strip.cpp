/*
 * Keeps the tab strip's state from frame to frame (hover target and fade, scroll and its target,
 * the rename field) and applies it to a fresh tab_layout each time. compose, hit, wheel and reveal
 * all lay out the titles passed in through layout, which puts in the rename text and clamps the
 * scroll. Callers must therefore pass the titles as drawn. set_hover, wheel and reveal only change
 * targets and timestamps; tick moves the fade and the scroll toward them, and animating tells the
 * caller whether more ticks are needed.
 */
#include "app/tab_strip.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>

namespace kestrum_app {

namespace {

using namespace std::chrono_literals;
using kestrum::core::since;

// How long the highlight takes to fade in or out.
constexpr auto kHoverFade = 150ms;
// Each tick the strip covers this share of the way left to its target; closer than
// kScrollSnap pixels it snaps there.
constexpr float kScrollEase = 0.25f;
constexpr float kScrollSnap = 0.5f;
// A wheel line (a mouse without precise deltas) moves the strip this many pixels.
constexpr double kWheelLinePixels = 32.0;
// Drawn after the text of the tab being renamed.
constexpr std::string_view kRenameCaret = "\u258F";

}  // namespace

TabBar TabStrip::layout(std::vector<std::string> titles, const Measures& m) const {
    // The renamed tab's pill shows the edit text and a caret, and widens as it is typed. An index
    // beyond the titles is ignored.
    if (renaming_ && *renaming_ < titles.size())
        titles[*renaming_] = rename_text_ + std::string(kRenameCaret);
    TabBar bar = tab_layout(titles, m.drawable_width, m.cell_width, m.cell_height, m.clip_left);
    // Only the returned bar is clamped here; scroll_ itself changes in compose and tick.
    bar.scroll = std::clamp(scroll_, 0.0f, bar.scroll_max);
    return bar;
}

TabBar TabStrip::compose(std::vector<std::string> titles, std::size_t active, const Measures& m,
                         Instant now) {
    TabBar bar = layout(std::move(titles), m);
    // Writing the clamped values back means that after tabs close, a scroll past the new maximum
    // does not linger or keep easing.
    scroll_ = bar.scroll;
    scroll_target_ = std::clamp(scroll_target_, 0.0f, bar.scroll_max);
    if (active < bar.tabs.size()) bar.tabs[active].active = true;
    // The drawn element comes from hover_previous_, so an element that lost the pointer stays
    // drawn while it fades out.
    if (hover_previous_.kind == BarHit::Kind::Tab) bar.hovered = hover_previous_.index;
    bar.new_tab_hovered = hover_previous_.kind == BarHit::Kind::NewTabButton;
    bar.hover_progress = highlight(now);
    return bar;
}

BarHit TabStrip::hit(kestrum::platform::Point location, std::vector<std::string> titles,
                     const Measures& m) const {
    return bar_hit(layout(std::move(titles), m), location.x, location.y, m.scale, m.drawable_width);
}

float TabStrip::highlight(Instant now) const {
    const double t = std::min(std::chrono::duration<double>(since(now, hover_changed_at_)) /
                                  std::chrono::duration<double>(kHoverFade),
                              1.0);
    const float target = hover_.kind != BarHit::Kind::None ? 1.0f : 0.0f;
    // Smoothstep from the strength frozen at the last change toward 0 or 1 over 150 ms. Example:
    // 37.5 ms in, t = 0.25 gives 0.15625 of the way; halfway gives 0.5.
    return hover_alpha_ + (target - hover_alpha_) * static_cast<float>(t * t * (3 - 2 * t));
}

bool TabStrip::set_hover(BarHit hit, std::size_t active, Instant now) {
    BarHit target = hit;
    if (hit.kind == BarHit::Kind::Background) target = BarHit::none();
    // Hovering the background or the active tab counts as hovering nothing.
    if (hit.kind == BarHit::Kind::Tab && hit.index == active) target = BarHit::none();
    if (target == hover_) return false;
    // The current strength is frozen before the clock restarts, so reversing mid-fade continues
    // from where the fade had got to instead of jumping.
    hover_alpha_ = highlight(now);
    hover_changed_at_ = now;
    // On a change to none the previous element is kept, so it can fade out.
    if (target.kind != BarHit::Kind::None) hover_previous_ = target;
    hover_ = target;
    return true;
}

bool TabStrip::wheel(const kestrum::platform::ScrollEvent& event, std::vector<std::string> titles,
                     const Measures& m) {
    const TabBar l = layout(std::move(titles), m);
    if (l.scroll_max <= 0) return false;
    // The axis with the larger movement wins, so a diagonal trackpad swipe still scrolls a
    // horizontal strip.
    const double delta = std::abs(event.scrolling_delta_x) > std::abs(event.scrolling_delta_y)
                             ? event.scrolling_delta_x
                             : event.scrolling_delta_y;
    // A delta that is not a number would leave the strip with no place at all.
    if (!std::isfinite(delta)) return false;
    // Precise deltas are in points and become pixels by the scale; line deltas are 32 px each.
    // Example: one line with delta −1 moves the target 32 px right, then clamps.
    const double factor = event.has_precise_scrolling_deltas ? m.scale : kWheelLinePixels;
    const float target =
        std::clamp(static_cast<float>(scroll_target_ - factor * delta), 0.0f, l.scroll_max);
    // At either end the clamp leaves the target unchanged, and no redraw is asked for.
    if (std::abs(target - scroll_target_) <= std::numeric_limits<float>::epsilon()) return false;
    scroll_target_ = target;
    return true;
}

void TabStrip::reveal(std::size_t active, std::vector<std::string> titles, const Measures& m) {
    const TabBar l = layout(std::move(titles), m);
    if (active >= l.tabs.size()) return;
    const Rect& pill = l.tabs[active].rect;
    // The last tab is revealed together with the "+" button after it.
    const float right = active + 1 == l.tabs.size() && l.new_tab_button
                            ? l.new_tab_button->x + l.new_tab_button->width
                            : pill.x + pill.width;
    // The visible area keeps the same trailing margin that scroll_max allows for.
    const float visible_right = m.drawable_width - std::min(2.0f * m.cell_width, l.clip_left);
    float target = scroll_target_;
    if (right - target > visible_right) target = right - visible_right;
    // Checked after the right edge, so a pill wider than the view ends up with its left edge in
    // view.
    if (pill.x - target < l.clip_left) target = pill.x - l.clip_left;
    scroll_target_ = std::clamp(target, 0.0f, l.scroll_max);
}

bool TabStrip::tick(Instant now) {
    bool changed = false;
    if (since(now, hover_changed_at_) < kHoverFade) {
        changed = true;
    } else if (hover_.kind == BarHit::Kind::None && hover_previous_.kind != BarHit::Kind::None) {
        hover_previous_ = BarHit::none();  // faded out
        changed = true;
    }
    if (std::abs(scroll_target_ - scroll_) > kScrollSnap) {
        // Example: from 0 toward 100 the scroll goes 25, 43.75, 57.8 and so on. Within half a
        // pixel it snaps to the target.
        scroll_ += (scroll_target_ - scroll_) * kScrollEase;
        changed = true;
    } else if (scroll_ != scroll_target_) {
        scroll_ = scroll_target_;
        changed = true;
    }
    return changed;
}

bool TabStrip::animating(Instant now) const {
    // Tests the same conditions as tick without changing anything, so the caller's clock keeps
    // running exactly while tick still has work.
    return since(now, hover_changed_at_) < kHoverFade ||
           (hover_.kind == BarHit::Kind::None && hover_previous_.kind != BarHit::Kind::None) ||
           scroll_ != scroll_target_;
}

void TabStrip::begin_rename(std::size_t index, std::string title) {
    renaming_ = index;
    rename_text_ = std::move(title);
}

TabStrip::Typed TabStrip::type(std::string_view text, bool keys) {
    Typed typed{edit_field(rename_text_, text, keys), {}};
    // A commit yields the trimmed text. A commit or a cancel both end the rename, and a cancel
    // leaves the name empty.
    if (typed.edit.end == FieldEdit::End::commit) typed.name = trim_unicode_space(rename_text_);
    if (typed.edit.end != FieldEdit::End::none) end_rename();
    return typed;
}

void TabStrip::end_rename() {
    renaming_.reset();
    rename_text_.clear();
}

}  // namespace kestrum_app
