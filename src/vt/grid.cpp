/*
 * Keeps screen and history lines in one vector used as a ring, where head_ is the slot of the
 * oldest line and physical() turns a logical index (0 = oldest history line) into a slot, so
 * screen line y sits at logical index history_size() + y. A full-screen scroll_up appends rows
 * until rows + max_history lines exist, then recycles the oldest slot by advancing head_ and
 * counting it in dropped_, which keeps line numbers stable. A partial region swaps rows instead.
 * take_lines and set_lines bracket a resize, and sweep_links tells the link table which indices
 * rows still use.
 */
#include "vt/grid.hpp"

#include <algorithm>
#include <utility>

namespace kestrum::vt {

// Zero sizes are raised to 1, so the ring is never empty and physical() always has a slot to
// return.
Grid::Grid(std::uint16_t cols, std::uint16_t rows, std::size_t max_history,
           std::int64_t first_number)
    : cols_(std::max<std::uint16_t>(cols, 1)),
      rows_(std::max<std::uint16_t>(rows, 1)),
      max_history_(std::min(max_history, max_history_limit)),
      dropped_(first_number) {
    // Only screen lines exist at first (total_ == rows_, history_size() is 0); history slots are
    // added as scrolling needs them.
    ring_.reserve(rows_);
    for (int i = 0; i < rows_; ++i)
        ring_.emplace_back(cols_, Cell{});
    total_ = rows_;
}

std::size_t Grid::scroll_up(int top, int bottom, int n, const Cell& blank) {
    n = std::min(n, bottom - top);
    if (n <= 0) return 0;
    std::size_t lost = 0;
    // Appending one row at the end makes the old top screen line the newest history line, because
    // screen(y) is read at history_size() + y.
    if (top == 0 && bottom == rows_) {
        for (int i = 0; i < n; ++i) {
            if (total_ < rows_ + max_history_) {
                if (ring_.size() == ring_.capacity()) {
                    // Doubling, but never past what the history limit can use.
                    ring_.reserve(std::min(ring_.capacity() * 2, rows_ + max_history_));
                }
                ring_.emplace_back(cols_, blank);
                ++total_;
            } else {
                // Full: the oldest line becomes the new bottom line.
                ring_[head_].reset(cols_, blank);
                if (++head_ == ring_.size()) head_ = 0;
                // The next line to be reused was last touched a whole history ago:
                // all its cells are fetched while this one is printed (the next
                // line of text may be longer than the last).
                ring_[head_].prefetch(cols_);
                ++dropped_;
                // With no history the line leaving was a screen line, so nothing is reported as
                // lost from history.
                if (max_history_ > 0) ++lost;
            }
        }
        // A view scrolled back keeps showing the same text. Example: offset 5, n 3, history 100
        // gives 8.
        if (display_offset_ > 0) {
            display_offset_ = std::min(display_offset_ + n, history_size());
        }
        return lost;
    }
    // Swapping top-down moves each row up by n, and the last n rows end up holding the old top
    // rows, which are then blanked. Nothing enters history here.
    for (int y = top; y + n < bottom; ++y)
        std::swap(screen(y), screen(y + n));
    for (int y = bottom - n; y < bottom; ++y)
        screen(y).reset(cols_, blank);
    return 0;
}

void Grid::scroll_down(int top, int bottom, int n, const Cell& blank) {
    n = std::min(n, bottom - top);
    if (n <= 0) return;
    // Bottom-up order moves each row before its slot is overwritten.
    for (int y = bottom - 1; y - n >= top; --y)
        std::swap(screen(y), screen(y - n));
    for (int y = top; y < top + n; ++y)
        screen(y).reset(cols_, blank);
}

void Grid::set_display_offset(std::size_t offset) {
    display_offset_ = std::min(offset, history_size());
}

void Grid::clear_history() {
    // Rotating puts the oldest line first, so history is a plain prefix that erase can cut;
    // physical() needs head_ at 0 afterwards.
    std::rotate(ring_.begin(), ring_.begin() + static_cast<std::ptrdiff_t>(head_), ring_.end());
    head_ = 0;
    dropped_ += static_cast<std::int64_t>(history_size());
    ring_.erase(ring_.begin(), ring_.begin() + static_cast<std::ptrdiff_t>(history_size()));
    ring_.shrink_to_fit();
    total_ = rows_;
    display_offset_ = 0;
}

std::vector<Row> Grid::take_lines() {
    std::rotate(ring_.begin(), ring_.begin() + static_cast<std::ptrdiff_t>(head_), ring_.end());
    head_ = 0;
    // The ring is left empty with total_ 0, so set_lines must come before any line access.
    dropped_ += static_cast<std::int64_t>(total_);  // reflow rearranges every line
    total_ = 0;
    display_offset_ = 0;
    return std::exchange(ring_, {});
}

void Grid::set_lines(std::vector<Row> lines, std::uint16_t cols, std::uint16_t rows) {
    cols_ = std::max<std::uint16_t>(cols, 1);
    rows_ = std::max<std::uint16_t>(rows, 1);
    while (lines.size() < rows_)
        lines.emplace_back(cols_, Cell{});
    // set_lines leaves dropped_ as it is; take_lines already renumbered everything.
    std::size_t keep = rows_ + max_history_;
    if (lines.size() > keep) {
        lines.erase(lines.begin(),
                    lines.begin() + static_cast<std::ptrdiff_t>(lines.size() - keep));
    }
    ring_ = std::move(lines);
    head_ = 0;
    total_ = ring_.size();
    display_offset_ = std::min(display_offset_, history_size());
}

void Grid::sweep_links(std::uint16_t keep) {
    // Slot i counts references to link index i. Index 0 means no link, so there are capacity() + 1
    // slots.
    std::vector<std::uint32_t> refs(links_.capacity() + 1, 0);
    for (const Row& r : ring_)
        for (const LinkRun& run : r.links())
            if (run.link < refs.size()) ++refs[run.link];
    auto text = [&](std::uint16_t index) {
        const Hyperlink* link = links_.get(index);
        return link ? link->uri.size() + link->id.size() : 0;
    };
    std::size_t live = 0;
    // live sums the text of links still referenced, plus keep.
    for (std::size_t i = 1; i < refs.size(); ++i)
        if (refs[i] > 0 || i == keep) live += text(static_cast<std::uint16_t>(i));
    // Still full: the oldest history lines give up their links, so that what was
    // printed last keeps its own, until half the budget is free.
    for (std::size_t l = 0; l < history_size() && live > link_text_budget / 2; ++l) {
        Row& r = ring_[physical(l)];
        for (const LinkRun& run : r.links())
            if (--refs[run.link] == 0 && run.link != keep) live -= text(run.link);
        r.set_link(0, cols_, 0);
    }
    std::vector<bool> used(refs.size(), false);
    for (std::size_t i = 0; i < refs.size(); ++i)
        used[i] = refs[i] > 0 || i == keep;
    links_.keep_only(used);
}

std::size_t Grid::memory_bytes() const {
    // Each row is charged a full cols_ of cells plus its side tables.
    std::size_t bytes = ring_.capacity() * sizeof(Row);
    for (const Row& r : ring_)
        bytes += cols_ * sizeof(Cell) + r.extras_bytes();
    return bytes + links_.text_bytes();
}

}  // namespace kestrum::vt
