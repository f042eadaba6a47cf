/*
 * Keeps each row's rare extras in a side table that is only allocated when one is set. The extras
 * are per-column entries (zero-width characters, underline colour, DECSCA protection) and
 * hyperlink runs over column ranges. Entries live in an unsorted vector and are found by linear
 * search; link runs are kept disjoint. Each method that adds an entry calls mark_used, so the
 * column no longer counts as a plain blank. Removing methods call drop_if_empty, so the table
 * disappears once empty. blank_stale_around finishes the lazy clearing that reset defers.
 */
#include "vt/row.hpp"

namespace kestrum::vt {

// Out of line: once per recycled row, and kept out of the printing loop.
void Row::blank_stale_around(std::uint16_t from, std::uint16_t to) const {
    static constexpr Cell blank{};
    Cell* c = cells_.get();
    // Clearing stale_ first makes this run once per reset. Example: stale_ = 80 and write(10, 20)
    // blanks 0..9 and 20..79, leaving 10..19 for the caller. blank_stale's (0, 0) blanks nothing
    // here and all 80 below.
    const std::uint16_t end = std::exchange(stale_, 0);
    fill_cells(c, std::min(from, end), blank);
    if (to < end) fill_cells(c + to, end - to, blank);
}

// The span points into the entry, so it stays valid only while the table's vector is unchanged.
std::span<const char32_t> Row::zerowidth(std::uint16_t col) const {
    if (!extras_) return {};
    for (const ZeroWidth& z : extras_->cells) {
        if (z.col == col) return {z.chars, z.count};
    }
    return {};
}

bool Row::add_zerowidth(std::uint16_t col, char32_t c) {
    if (!extras_) extras_ = std::make_unique<RowExtras>();
    for (ZeroWidth& z : extras_->cells) {
        // The column may already have an entry made by an underline colour or protection; its
        // characters are appended there.
        if (z.col != col) continue;
        // A full cell drops the character and reports false to the caller.
        if (z.count >= max_zerowidth_per_cell) return false;
        z.chars[z.count++] = c;
        return true;
    }
    ZeroWidth z{};
    z.col = col;
    z.count = 1;
    z.chars[0] = c;
    extras_->cells.push_back(z);
    // Example: a character added at column 5 raises used() to at least 6.
    mark_used(static_cast<std::uint16_t>(col + 1));  // no longer a plain blank
    return true;
}

std::optional<Color> Row::underline_color(std::uint16_t col) const {
    if (!extras_) return std::nullopt;
    for (const ZeroWidth& z : extras_->cells) {
        // An entry can exist for characters or protection alone, so a found entry may still report
        // no colour.
        if (z.col == col)
            return z.has_underline_color ? std::optional(z.underline_color) : std::nullopt;
    }
    return std::nullopt;
}

void Row::set_underline_color(std::uint16_t col, Color c) {
    if (!extras_) extras_ = std::make_unique<RowExtras>();
    for (ZeroWidth& z : extras_->cells) {
        if (z.col != col) continue;
        z.has_underline_color = true;
        z.underline_color = c;
        return;
    }
    ZeroWidth z{};
    z.col = col;
    z.has_underline_color = true;
    z.underline_color = c;
    extras_->cells.push_back(z);
    mark_used(static_cast<std::uint16_t>(col + 1));  // no longer a plain blank
}

void Row::protect(std::uint16_t from, std::uint16_t to) {
    if (!extras_) extras_ = std::make_unique<RowExtras>();
    // Each column is searched separately, so this costs columns times entries.
    for (std::uint16_t col = from; col < to; ++col) {
        auto it = std::find_if(extras_->cells.begin(), extras_->cells.end(),
                               [&](const ZeroWidth& z) { return z.col == col; });
        if (it != extras_->cells.end()) {
            it->guarded = true;
            continue;
        }
        ZeroWidth z{};
        z.col = col;
        z.guarded = true;
        extras_->cells.push_back(z);
    }
    // An empty range marks nothing as used.
    if (from < to) mark_used(to);
}

bool Row::is_protected(std::uint16_t col) const {
    if (!extras_) return false;
    for (const ZeroWidth& z : extras_->cells) {
        if (z.col == col) return z.guarded;
    }
    return false;
}

void Row::drop_zerowidth(std::uint16_t from, std::uint16_t to) {
    if (!extras_) return;
    std::erase_if(extras_->cells, [&](const ZeroWidth& z) { return z.col >= from && z.col < to; });
    // Links are cut only when any exist, because cut_links assumes extras_ and a non-empty run
    // list are worth walking.
    if (!extras_->links.empty()) cut_links(from, to);
    drop_if_empty();
}

void Row::shift_zerowidth(std::uint16_t from, int delta, std::uint16_t cols) {
    if (!extras_) return;
    std::erase_if(extras_->cells, [&](ZeroWidth& z) {
        // Entries before `from` stay; moved ones leaving [0, cols) are erased in the same pass.
        if (z.col < from) return false;
        int to = z.col + delta;
        if (to < 0 || to >= cols) return true;
        z.col = static_cast<std::uint16_t>(to);
        return false;
    });
    if (!extras_->links.empty()) {
        // A run across `from` splits there: only its right part moves.
        std::vector<LinkRun> moved;
        for (LinkRun& r : extras_->links) {
            if (r.to <= from) continue;
            if (r.from < from) {
                // Example: run [5,20), from 10, delta +4: [5,10) stays and [10,20) becomes
                // [14,24).
                moved.push_back({from, r.to, r.link});
                r.to = from;
            } else {
                moved.push_back(r);
                r.to = r.from;  // emptied; erased below
            }
        }
        std::erase_if(extras_->links, [](const LinkRun& r) { return r.from >= r.to; });
        for (LinkRun r : moved) {
            const int a = std::max(0, r.from + delta);
            // Moved runs are clipped to the row; a run pushed entirely outside is dropped.
            const int b = std::min<int>(cols, r.to + delta);
            if (a < b)
                extras_->links.push_back(
                    {static_cast<std::uint16_t>(a), static_cast<std::uint16_t>(b), r.link});
        }
    }
    drop_if_empty();
}

void Row::copy_zerowidth(const Row& src, std::uint16_t from, std::uint16_t to) {
    // Going through the public setters marks the target column used for each attribute copied.
    for (char32_t c : src.zerowidth(from))
        add_zerowidth(to, c);
    if (auto c = src.underline_color(from)) set_underline_color(to, *c);
    if (src.is_protected(from)) protect(to, static_cast<std::uint16_t>(to + 1));
    // The link is copied as a one-column run; set_link extends a same-link run ending at `to`, so
    // copying columns left to right rebuilds one run.
    if (std::uint16_t link = src.link(from)) set_link(to, static_cast<std::uint16_t>(to + 1), link);
}

std::uint16_t Row::link(std::uint16_t col) const {
    if (!extras_) return 0;
    // Runs are disjoint, so the first hit is the only one.
    for (const LinkRun& r : extras_->links)
        if (col >= r.from && col < r.to) return r.link;
    return 0;
}

void Row::set_link(std::uint16_t from, std::uint16_t to, std::uint16_t link) {
    if (from >= to) return;
    // Cutting first keeps runs disjoint whatever the new link is.
    if (extras_ && !extras_->links.empty()) cut_links(from, to);
    if (link == 0) return drop_if_empty();
    if (!extras_) extras_ = std::make_unique<RowExtras>();
    // Text printed piece by piece extends its run instead of adding one per piece.
    for (LinkRun& r : extras_->links) {
        // Only a run ending exactly at `from` is extended: [0,5) with link 3 plus set_link(5, 8,
        // 3) gives [0,8).
        if (r.link == link && r.to == from) {
            r.to = to;
            mark_used(to);
            return;
        }
    }
    extras_->links.push_back({from, to, link});
    mark_used(to);  // no longer plain blanks
}

void Row::cut_links(std::uint16_t from, std::uint16_t to) {
    std::vector<LinkRun>& links = extras_->links;
    // The count is taken before the loop so right halves pushed during it are not revisited.
    const std::size_t n = links.size();
    for (std::size_t i = 0; i < n; ++i) {
        LinkRun& r = links[i];
        if (r.to <= from || r.from >= to) continue;
        // Example: run [2,10) cut at [4,6) becomes [2,4) and a new [6,10).
        if (r.from < from && r.to > to) {
            const LinkRun right{to, r.to, r.link};
            r.to = from;
            links.push_back(right);  // `r` is not used after this
            continue;
        }
        if (r.from < from) {
            r.to = from;
        } else if (r.to > to) {
            r.from = to;
        } else {
            r.to = r.from;  // emptied
        }
    }
    std::erase_if(links, [](const LinkRun& r) { return r.from >= r.to; });
}

void Row::drop_if_empty() {
    // Resetting the empty table keeps has_zerowidth false for rows with nothing extra.
    if (extras_ && extras_->cells.empty() && extras_->links.empty()) extras_.reset();
}

}  // namespace kestrum::vt
