// Scrollback search: the focused match, stepping, and the visible matches.
#include <algorithm>

#include <utf8proc.h>

#include "term/terminal.hpp"

namespace kestrum_term {

namespace {

// Case-sensitive as soon as the query holds an uppercase letter.
bool has_uppercase(std::string_view query) {
    // Walks the query one code point at a time. A byte that utf8proc cannot decode is skipped on
    // its own, so the rest of the query is still checked.
    const auto* p = reinterpret_cast<const utf8proc_uint8_t*>(query.data());
    utf8proc_ssize_t left = static_cast<utf8proc_ssize_t>(query.size());
    while (left > 0) {
        utf8proc_int32_t c;
        utf8proc_ssize_t n = utf8proc_iterate(p, left, &c);
        if (n <= 0) {
            ++p;
            --left;
            continue;
        }
        // ASCII capitals are tested directly and any other code point by its Unicode category Lu,
        // so a query holding 'É' also searches case-sensitively.
        if ((c >= 'A' && c <= 'Z') || utf8proc_category(c) == UTF8PROC_CATEGORY_LU) return true;
        p += n;
        left -= n;
    }
    return false;
}

}  // namespace

void Terminal::show_line(std::int32_t line) {
    term_.scroll_to_line(line);
}

bool Terminal::search_set(std::string_view query) {
    // Any previous search and its focus are dropped first, so an empty or uncompilable query
    // leaves no search at all.
    search_.reset();
    if (query.empty()) return false;
    auto regex = kestrum::vt::RegexSearch::compile(query, has_uppercase(query));
    if (!regex) return false;
    search_ = Search{std::move(*regex), std::string(query), {}, false, std::nullopt};
    // The first lookup runs backward from the screen's last cell, so the focus lands on the match
    // nearest the bottom of the output.
    auto found = find_match(term_.cols() - 1u, term_.rows() - 1, false);
    if (found) {
        search_->focused = PinnedMatch{term_.pin(found->start), term_.pin(found->end)};
        show_line(found->start.line);
    }
    refresh_search_visible();
    return true;
}

bool Terminal::search_advance(bool forward) {
    if (!search_) return false;
    const std::int32_t top = term_.top_line();
    const std::int32_t bottom = term_.bottom_line();
    const std::uint32_t last_col = term_.cols() - 1u;
    kestrum::vt::Point origin;
    const auto focused = focused_match();
    if (!focused) {
        origin = forward ? kestrum::vt::Point{top, 0} : kestrum::vt::Point{bottom, last_col};
    } else if (forward) {
        kestrum::vt::Point end = focused->end;
        // Forward stepping resumes one cell past the focused match's end, moving to column 0 of
        // the next line after the last column. Past the bottom line it is held at the last cell.
        origin = end.col >= last_col ? kestrum::vt::Point{end.line + 1, 0}
                                     : kestrum::vt::Point{end.line, end.col + 1};
        if (origin.line > bottom) origin = {bottom, last_col};
    } else {
        kestrum::vt::Point start = focused->start;
        // Backward stepping resumes one cell before the focused match's start, moving to the last
        // column of the line above from column 0. Above the top line it is held at the first cell.
        origin = start.col == 0 ? kestrum::vt::Point{start.line - 1, last_col}
                                : kestrum::vt::Point{start.line, start.col - 1};
        if (origin.line < top) origin = {top, 0};
    }
    // Clamping also covers a focus line that has gone out of range, so find_match always gets a
    // point inside the buffer.
    origin.line = std::clamp(origin.line, top, bottom);
    origin.col = std::min(origin.col, last_col);
    auto found = find_match(origin.col, origin.line, forward);
    if (found) {
        search_->focused = PinnedMatch{term_.pin(found->start), term_.pin(found->end)};
        show_line(found->start.line);
    }
    refresh_search_visible();
    return found.has_value();
}

std::optional<kestrum::vt::Match> Terminal::find_match(std::uint32_t col, std::int32_t line,
                                                       bool forward) const {
    if (!search_) return std::nullopt;
    const std::int32_t top = term_.top_line();
    const std::int32_t bottom = term_.bottom_line();
    const std::uint32_t last_col = term_.cols() - 1u;
    if (forward) {
        kestrum::vt::Point origin =
            kestrum::vt::adjust_wide(term_, {line, col}, kestrum::vt::Direction::forward);
        // The forward walk starts at the logical line holding origin and runs round the whole
        // buffer, from the bottom back to the top, ending on the line before it. A match must
        // begin at or after origin, or on a line outside the span from start to origin's line.
        kestrum::vt::Point start{term_.logical_line_start(origin.line), 0};
        kestrum::vt::Point end = start.line == top ? kestrum::vt::Point{bottom, last_col}
                                                   : kestrum::vt::Point{start.line - 1, last_col};
        kestrum::vt::MatchIter it(term_, search_->regex, start, end,
                                  kestrum::vt::Direction::forward);
        auto first = it.next();
        auto qualifies = [&](const kestrum::vt::Match& m) {
            return m.start.line < start.line || m.start.line > origin.line ||
                   (m.start.line == origin.line && m.start.col >= origin.col);
        };
        for (auto m = first; m; m = it.next())
            if (qualifies(*m)) return m;
        // When nothing qualifies, the walk's first match is used, which wraps the search round.
        // That match lies before origin in origin's own logical line. With no match at all, the
        // result is empty.
        return first;
    }
    kestrum::vt::Point origin =
        kestrum::vt::adjust_wide(term_, {line, col}, kestrum::vt::Direction::backward);
    // This mirrors the forward walk, starting from the end of origin's logical line and going
    // upward. A match qualifies when it ends at or before origin.
    kestrum::vt::Point start{term_.logical_line_end(origin.line), last_col};
    kestrum::vt::Point end =
        start.line == bottom ? kestrum::vt::Point{top, 0} : kestrum::vt::Point{start.line + 1, 0};
    kestrum::vt::MatchIter it(term_, search_->regex, start, end, kestrum::vt::Direction::backward);
    auto first = it.next();
    auto qualifies = [&](const kestrum::vt::Match& m) {
        return m.end.line > start.line || m.end.line < origin.line ||
               (m.end.line == origin.line && m.end.col <= origin.col);
    };
    for (auto m = first; m; m = it.next())
        if (qualifies(*m)) return m;
    return first;
}

std::optional<kestrum::vt::Match> Terminal::focused_match() const {
    if (!search_ || !search_->focused) return std::nullopt;
    // Pins resolve only while their text is kept, so a match whose start or end has left the
    // history gives nothing.
    auto start = term_.unpin(search_->focused->start);
    auto end = term_.unpin(search_->focused->end);
    if (!start || !end) return std::nullopt;
    return kestrum::vt::Match{*start, *end};
}

void Terminal::refresh_search_visible() {
    if (!search_) return;
    search_->visible_outdated = false;
    // Viewport rows are lines -offset through rows-1-offset. With offset 5 and 24 rows, the scan
    // covers lines -5 to 18.
    const auto offset = static_cast<std::int32_t>(term_.display_offset());
    kestrum::vt::Point start{-offset, 0};
    kestrum::vt::Point end{term_.rows() - 1 - offset, term_.cols() - 1u};
    // Refilled in place: this runs after every fed chunk, and the old list's
    // storage fits the new one.
    std::vector<kestrum::vt::Match>& visible = search_->visible;
    visible.clear();
    kestrum::vt::MatchIter it(term_, search_->regex, start, end, kestrum::vt::Direction::forward);
    // At most kMaxVisibleMatches are kept, and later matches in the viewport are not highlighted.
    while (visible.size() < kMaxVisibleMatches) {
        auto m = it.next();
        if (!m) break;
        visible.push_back(*m);
    }
    // A forward walk yields them in order already; sorting is the safety net.
    auto by_start = [](const kestrum::vt::Match& a, const kestrum::vt::Match& b) {
        return a.start < b.start;
    };
    // Checking order first skips the sort in the usual, already-ordered case.
    if (!std::is_sorted(visible.begin(), visible.end(), by_start))
        std::sort(visible.begin(), visible.end(), by_start);
}

}  // namespace kestrum_term
