// Structural invariants of a terminal that no input may break; shared by the
// random-input test and the fuzz target. Returns the first violation found.
#pragma once

#include <fmt/format.h>

#include <string>

#include "vt/engine.hpp"

namespace kestrum::vt::testing {

// Checks run in order and return at the first failure with a message naming it. An empty string
// means every check passed.
inline std::string check_invariants(const Engine& term) {
    const auto cursor = term.renderable_cursor();
    // The cursor must lie in rows [0, rows) and columns [0, cols). The line is signed, so a
    // negative line counts as a violation.
    if (cursor.point.line < 0 || cursor.point.line >= term.rows() ||
        cursor.point.col >= term.cols())
        return fmt::format("cursor {}:{} outside {}x{}", cursor.point.line, cursor.point.col,
                           term.cols(), term.rows());
    if (term.history_size() > term.scrollback_limit())
        return fmt::format("history {} over its limit {}", term.history_size(),
                           term.scrollback_limit());
    if (term.display_offset() > term.history_size())
        return fmt::format("display offset {} beyond history {}", term.display_offset(),
                           term.history_size());
    // Walks every line from the oldest history line to the bottom of the screen, not just the
    // visible rows.
    for (std::int32_t l = term.top_line(); l <= term.bottom_line(); ++l) {
        const Row& row = term.line(l);
        for (std::uint32_t x = 0; x < term.cols(); ++x) {
            const Cell& c = row[x];
            // A wide cell needs a spacer right after it. A wide cell in the last column therefore
            // fails, because it has no room for one.
            if (c.has(flag::wide) && (x + 1 >= term.cols() || !row[x + 1].has(flag::wide_spacer)))
                return fmt::format("wide character at {}:{} without its spacer", l, x);
            if (c.has(flag::wide_spacer) && (x == 0 || !row[x - 1].has(flag::wide)))
                return fmt::format("spacer at {}:{} without its wide character", l, x);
            // Cells at or past row.used() must be default blanks, so only the used prefix carries
            // content.
            if (x >= row.used() && !c.is_default_blank())
                return fmt::format("cell at {}:{} past the row's used part is not blank", l, x);
            if (row.zerowidth(static_cast<std::uint16_t>(x)).size() > max_zerowidth_per_cell)
                return fmt::format("too many zero-width characters at {}:{}", l, x);
        }
        const auto links = row.links();
        for (std::size_t i = 0; i < links.size(); ++i) {
            const LinkRun& r = links[i];
            // Each run is the half-open range [from, to). It must be non-empty, end within the
            // row, and name a link the terminal can still resolve.
            if (r.from >= r.to || r.to > term.cols() || !term.hyperlink(r.link))
                return fmt::format("bad link run {}..{} ({}) on line {}", r.from, r.to, r.link, l);
            // Each run is compared with every earlier run on the line. Two half-open ranges
            // overlap when each starts before the other ends.
            for (std::size_t k = 0; k < i; ++k)
                if (links[k].from < r.to && r.from < links[k].to)
                    return fmt::format("overlapping link runs on line {}", l);
        }
    }
    if (auto range = term.selection_range()) {
        // An empty optional means no selection, which is never a violation.
        if (range->end < range->start) return "selection range ends before it starts";
    }
    return {};
}

}  // namespace kestrum::vt::testing
