/*
 * Holds the search bar's open state and query, and holds back searching the terminal until typing
 * pauses. Each edit that changes the query stamps its time in edited_at_. The caller polls due_in
 * and calls apply once it reaches zero; apply clears the stamp, runs Terminal::search_set and logs
 * the focused match. step searches a waiting edit before advancing, so a jump never walks the
 * matches of an older query. compose turns the state into a render panel.
 */
#include "app/search_bar.hpp"

#include <algorithm>

#include "app/tab_layout.hpp"
#include "core/log.hpp"

namespace kestrum_app {

namespace {

using kestrum::core::Rgb;
using kestrum::core::since;

constexpr std::string_view kTarget = "kestrum_app::terminal_view";

constexpr Rgb kPanel{0x1C, 0x1C, 0x20};
constexpr Rgb kCaret{0xE2, 0x34, 0x39};
constexpr Rgb kText{0xEF, 0xEE, 0xF1};
constexpr Rgb kNoMatchText{0xD5, 0x4E, 0x53};

// Where the query landed (line:column, lines counted from the top of the screen,
// negative in the history).
void log_search_result(const kestrum_term::Terminal& t) {
    // The logged positions are those of the focused match only; every other match found is not
    // reported.
    if (const auto focused = t.focused_match()) {
        const auto& m = *focused;
        KLOG_DEBUG(kTarget, "search match {}:{}-{}:{}", m.start.line, m.start.col, m.end.line,
                   m.end.col);
    } else {
        KLOG_DEBUG(kTarget, "search found no match");
    }
}

}  // namespace

// Opening and closing both drop the query and any waiting edit, so an old debounce cannot fire
// after the bar reopens. The terminal's matches are cleared only when a terminal is passed.
void SearchBar::set_open(bool open, kestrum_term::Terminal* terminal) {
    open_ = open;
    query_.clear();
    edited_at_.reset();
    if (terminal) terminal->search_clear();
}

FieldEdit SearchBar::type(std::string_view text, bool keys, Instant now) {
    const FieldEdit edit = edit_field(query_, text, keys);
    if (edit.changed) edited_at_ = now;
    return edit;
}

std::optional<SearchBar::Duration> SearchBar::due_in(Instant now) const {
    if (!edited_at_) return std::nullopt;
    const Duration waited = since(now, *edited_at_);
    // Example: an edit 15 ms ago gives 40 − 15 = 25 ms; at 40 ms or later it gives zero, which
    // callers read as due now.
    return waited >= kDebounce ? Duration::zero() : kDebounce - waited;
}

void SearchBar::apply(kestrum_term::Terminal& terminal) {
    edited_at_.reset();
    terminal.search_set(query_);
    log_search_result(terminal);
}

void SearchBar::step(kestrum_term::Terminal& terminal, bool forward) {
    if (!open_) return;
    // A query typed but not yet searched is searched first, so the advance moves through matches
    // of the text shown in the bar.
    if (edited_at_) apply(terminal);
    terminal.search_advance(forward);
    log_search_result(terminal);
}

std::optional<kestrum_render::SearchBar> SearchBar::compose(float width, float cw, float ch,
                                                            bool focused_match) const {
    if (!open_) return std::nullopt;
    kestrum_render::SearchBar bar;
    bar.text = "Find: " + query_;
    // Example: with cw = 10 and width = 1000, 980 is clamped to 340 and x = 1000 − 340 − 10 = 650.
    // With width = 100, 80 is already the minimum and x = 10.
    const float w = std::clamp(width - 2 * cw, 8 * cw, 34 * cw);
    bar.rect = {std::max(width - w - cw, 0.0f), static_cast<float>(kBarRows) * ch + 0.5f * cw, w,
                1.8f * ch};
    bar.radius = 0.4f * ch;
    bar.background = kPanel;
    bar.caret_color = kCaret;
    // Red only when there is a query and no focused match; an empty query keeps the normal colour.
    bar.text_color = !query_.empty() && !focused_match ? kNoMatchText : kText;
    return bar;
}

}  // namespace kestrum_app
