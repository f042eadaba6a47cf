// Resolving selections against the grid, and text extraction from grid ranges.
#include "vt/selection.hpp"

#include <algorithm>

#include "core/utf8.hpp"
#include "vt/engine.hpp"

namespace kestrum::vt {

namespace {

Point clamp_point(const Engine& term, Point p) {
    // Above the grid clamps to the top line's start, below it to the bottom line's last column.
    if (p.line < term.top_line()) return {term.top_line(), 0};
    if (p.line > term.bottom_line()) return {term.bottom_line(), term.cols() - 1u};
    p.col = std::min<std::uint32_t>(p.col, term.cols() - 1u);
    return p;
}

// The cell before/after p in reading order, crossing only wrapped line ends.
bool step_left(const Engine& term, Point& p) {
    if (p.col > 0) {
        --p.col;
        return true;
    }
    // Only a wrapped line end is crossed, so word boundaries stay inside one logical line.
    if (p.line > term.top_line() && term.line(p.line - 1).wrapped) {
        --p.line;
        p.col = term.cols() - 1u;
        return true;
    }
    return false;
}

bool step_right(const Engine& term, Point& p) {
    if (p.col + 1 < term.cols()) {
        ++p.col;
        return true;
    }
    if (p.line < term.bottom_line() && term.line(p.line).wrapped) {
        ++p.line;
        p.col = 0;
        return true;
    }
    return false;
}

bool separator_at(const Engine& term, Point p) {
    const Cell& c = term.cell(p);
    // Spacers never separate, so words run through wide characters, even wrapped ones.
    if (c.has(flag::leading_spacer)) return false;  // a wrapped wide character follows
    if (c.has(flag::wide_spacer)) return false;
    return term.is_word_separator(c.ch);
}

Point word_start(const Engine& term, Point p) {
    if (term.cell(p).has(flag::wide_spacer) && p.col > 0) --p.col;
    // On a separator, the word is that one cell.
    if (separator_at(term, p)) return p;
    Point q = p;
    // `p` keeps the last non-separator cell, since `q` may have stepped onto a separator.
    while (step_left(term, q) && !separator_at(term, q))
        p = q;
    return p;
}

Point word_end(const Engine& term, Point p) {
    if (term.cell(p).has(flag::wide_spacer) && p.col > 0) --p.col;
    if (separator_at(term, p)) return p;
    Point q = p;
    while (step_right(term, q) && !separator_at(term, q))
        p = q;
    // A word ending on a wide character includes its spacer.
    if (term.cell(p).has(flag::wide)) ++p.col;
    return p;
}

}  // namespace

namespace {

// The grid line of a pin, however far it is from the grid.
std::int64_t grid_line(const Engine& term, Pin pin) {
    // Lines are counted from the pin of grid point Point{}, so anchors pinned in lines above the
    // grid give lines before top_line.
    return pin.line - term.pin(Point{}).line;
}

// An anchor as a grid point and side.
struct Place {
    Point point;
    Side side;
};

// An anchor brought onto the grid: before the first line it is the start of the
// first line, after the last line the end of the last.
Place place(const Engine& term, Selection::Anchor a) {
    const std::int64_t line = grid_line(term, a.pin);
    if (line < term.top_line()) return {{term.top_line(), 0}, Side::left};
    // An anchor past the bottom keeps its side, so a left side still excludes the last cell.
    if (line > term.bottom_line()) return {{term.bottom_line(), term.cols() - 1u}, a.side};
    return {{static_cast<std::int32_t>(line), std::min<std::uint32_t>(a.pin.col, term.cols() - 1u)},
            a.side};
}

}  // namespace

bool Selection::gone(const Engine& term) const {
    // Only when the later anchor has left the grid has the whole selection gone.
    return grid_line(term, std::max(start_.pin, end_.pin)) < term.top_line();
}

std::optional<SelectionRange> Selection::to_range(const Engine& term) const {
    if (gone(term)) return std::nullopt;
    Anchor lo = start_;
    Anchor hi = end_;
    // On equal pins, a right then left pair is swapped so `lo` always holds the left side.
    if (hi.pin < lo.pin || (hi.pin == lo.pin && lo.side == Side::right && hi.side == Side::left))
        std::swap(lo, hi);
    const Place a = place(term, lo);
    const Place b = place(term, hi);
    const std::uint32_t last_col = term.cols() - 1u;
    switch (kind_) {
        case SelectionKind::simple: {
            // Both anchors on one side of one cell select nothing.
            if (a.point == b.point && a.side == b.side) return std::nullopt;
            Point s = a.point, e = b.point;
            // A right side excludes its cell. Example: start (3,5) right and end (3,9) left give
            // cells 6..8. The s != e check keeps a single cell from vanishing.
            if (a.side == Side::right && s != e) {
                if (s.col < last_col) {
                    ++s.col;
                } else if (s.line < term.bottom_line()) {
                    s = {s.line + 1, 0};
                }
            }
            if (b.side == Side::left && s != e) {
                if (e.col > 0) {
                    --e.col;
                } else if (e.line > term.top_line()) {
                    e = {e.line - 1, last_col};
                }
            }
            if (e < s) return std::nullopt;
            // Both ends are widened to cover whole wide characters.
            if (term.cell(s).has(flag::wide_spacer) && s.col > 0) --s.col;
            if (term.cell(e).has(flag::wide) && e.col < last_col) ++e.col;
            return SelectionRange{s, e, false};
        }
        case SelectionKind::block: {
            // Lines come from the ordered anchors; columns form the smaller-to-larger rectangle.
            Point s{a.point.line, std::min(a.point.col, b.point.col)};
            Point e{b.point.line, std::max(a.point.col, b.point.col)};
            return SelectionRange{s, e, true};
        }
        case SelectionKind::word:
            return SelectionRange{word_start(term, a.point), word_end(term, b.point), false};
        case SelectionKind::line:
            // Whole logical lines are selected, from the first row of the first to the last column
            // of the last.
            return SelectionRange{{term.logical_line_start(a.point.line), 0},
                                  {term.logical_line_end(b.point.line), last_col},
                                  false};
    }
    return std::nullopt;
}

std::optional<SelectionRange> Engine::selection_range() const {
    if (!selection) return std::nullopt;
    return selection->to_range(*this);
}

std::optional<std::string> Engine::selection_text() const {
    auto range = selection_range();
    if (!range) return std::nullopt;
    return text(range->start, range->end, range->block);
}

std::string Engine::text(Point start, Point end, bool block) const {
    start = clamp_point(*this, start);
    end = clamp_point(*this, end);
    std::string out;
    if (end < start) return out;
    for (std::int32_t l = start.line; l <= end.line; ++l) {
        const Row& row = line(l);
        // Block text takes the same columns on every line; otherwise middle lines are taken whole.
        const std::uint32_t from = (block || l == start.line) ? start.col : 0;
        const std::uint32_t to = (block || l == end.line) ? end.col : cols() - 1u;
        const std::size_t seg_start = out.size();
        for (std::uint32_t x = from; x <= to && x < cols(); ++x) {
            const Cell& c = row[x];
            if (c.is_spacer()) continue;
            core::append_utf8(out, c.ch);
            for (char32_t z : row.zerowidth(static_cast<std::uint16_t>(x)))
                core::append_utf8(out, z);
        }
        // A wrapped line read to its last column continues on the next row, so neither newline nor
        // trimming is applied.
        const bool joined = !block && row.wrapped && l != end.line && to == cols() - 1u;
        if (!joined) {
            std::size_t n = out.size();
            // Only this line's segment is trimmed: a row "ab  " that is not wrapped gives "ab\n".
            while (n > seg_start && out[n - 1] == ' ')
                --n;
            out.resize(n);
            if (l != end.line) out.push_back('\n');
        }
    }
    return out;
}

}  // namespace kestrum::vt
