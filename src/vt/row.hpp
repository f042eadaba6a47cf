// One line of cells plus its wrap flag and its (usually absent) side table of
// zero-width characters and hyperlinks.
#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "vt/cell.hpp"

namespace kestrum::vt {

// Further zero-width characters on a full cell are dropped: no output can make
// one cell cost more than this to copy and draw.
inline constexpr std::size_t max_zerowidth_per_cell = 16;

// A cell's entry in the row's side table: what it carries beyond its 12 bytes (its
// zero-width characters, the colour SGR 58 gave its underline, and whether DECSCA
// protects it from selective erases). All are rare, and all move, copy and vanish
// with the cell in exactly the same ways.
struct ZeroWidth {
    std::uint16_t col;
    std::uint8_t count;
    bool guarded;
    bool has_underline_color;
    Color underline_color;
    char32_t chars[max_zerowidth_per_cell];
};

// Columns [from, to) carry hyperlink `link` (an index into the screen's
// HyperlinkTable, never 0). A link printed as one run costs one entry.
struct LinkRun {
    std::uint16_t from;
    std::uint16_t to;
    std::uint16_t link;
    friend bool operator==(const LinkRun&, const LinkRun&) = default;
};

// What a row holds besides its cells; absent for almost every row.
struct RowExtras {
    std::vector<ZeroWidth> cells;
    std::vector<LinkRun> links;  // disjoint, in no particular order
};

// A row does not know its width; the grid that owns it does.
class Row {
  public:
    // The line continues on the next one (its last cell ended in an automatic wrap).
    bool wrapped = false;

  private:
    // Declared first so the row packs into 24 bytes.
    std::uint16_t used_ = 0;
    // A reset to default blanks leaves cells [0, stale_) as they were (used_ is 0
    // while any are): they read as blanks, and are blanked when the row is first
    // written or read, so a recycled line is cleared only where the new text does
    // not cover it.
    mutable std::uint16_t stale_ = 0;
    std::unique_ptr<Cell[]> cells_;
    std::unique_ptr<RowExtras> extras_;
    static constexpr std::uint16_t everything = 0xffff;

  public:
    Row() = default;
    Row(std::uint16_t cols, const Cell& blank) : cells_(new Cell[cols]) {
        fill_cells(cells_.get(), cols, blank);
        used_ = blank.is_default_blank() ? 0 : cols;
    }

    // Writable access assumes the whole row may change.
    Cell* cells() {
        if (stale_) blank_stale();
        used_ = everything;
        return cells_.get();
    }
    const Cell* cells() const {
        if (stale_) blank_stale();
        return cells_.get();
    }
    Cell& operator[](std::size_t col) { return cells()[col]; }
    const Cell& operator[](std::size_t col) const { return cells()[col]; }
    // Cells [from, to) for a caller that writes exactly those.
    Cell* write(std::uint16_t from, std::uint16_t to) {
        if (stale_) blank_stale_around(from, to);
        if (to > used_) used_ = to;
        return cells_.get() + from;
    }
    // Cells at or past this column are default blanks.
    std::uint16_t used() const { return used_; }

    // Only the used part is cleared, and only once the row is next written or
    // read: a scrolled line costs what was written on it and is not covered again.
    void reset(std::uint16_t cols, const Cell& blank) {
        if (blank.is_default_blank()) {
            stale_ = std::max(stale_, std::min(used_, cols));
            used_ = 0;
        } else {
            fill_cells(cells_.get(), cols, blank);
            used_ = cols;
            stale_ = 0;
        }
        wrapped = false;
        extras_.reset();
    }

    // Asks the cache for every cell ahead of the row's reuse, without reading them.
    void prefetch(std::uint16_t cols) const {
        const auto* p = reinterpret_cast<const char*>(cells_.get());
        for (std::size_t b = 0; b < cols * sizeof(Cell); b += 64)
            __builtin_prefetch(p + b, 1);
    }

    // True when any cell has zero-width characters, an underline colour,
    // protection or a hyperlink.
    bool has_zerowidth() const { return extras_ != nullptr; }
    // Every entry, in no particular order; for a caller that visits a whole row.
    std::span<const ZeroWidth> extras() const {
        return extras_ ? std::span<const ZeroWidth>(extras_->cells) : std::span<const ZeroWidth>();
    }
    std::span<const LinkRun> links() const {
        return extras_ ? std::span<const LinkRun>(extras_->links) : std::span<const LinkRun>();
    }
    // The hyperlink of the cell at `col`, 0 for none.
    std::uint16_t link(std::uint16_t col) const;
    // Gives columns [from, to) hyperlink `link` (0 takes it away).
    void set_link(std::uint16_t from, std::uint16_t to, std::uint16_t link);
    std::span<const char32_t> zerowidth(std::uint16_t col) const;
    // Appends to the cell at `col` and flags it; returns false when the cell is full.
    bool add_zerowidth(std::uint16_t col, char32_t c);
    // Protects columns [from, to) from selective erases (DECSCA).
    void protect(std::uint16_t from, std::uint16_t to);
    bool is_protected(std::uint16_t col) const;
    // Forgets the zero-width characters, protection and links of columns [from, to).
    void drop_zerowidth(std::uint16_t from, std::uint16_t to);
    // Moves entries at or after `from` by `delta` columns (the cells have moved
    // already); entries that land outside [0, cols) are dropped.
    void shift_zerowidth(std::uint16_t from, int delta, std::uint16_t cols);
    // Copies column `from` of `src` to column `to` here (reflow, resize), the
    // underline colour and the link included.
    void copy_zerowidth(const Row& src, std::uint16_t from, std::uint16_t to);
    // The colour of the cell's underline; empty when it follows the foreground.
    // Moved, copied and dropped with the zero-width characters.
    std::optional<Color> underline_color(std::uint16_t col) const;
    void set_underline_color(std::uint16_t col, Color c);
    std::size_t extras_bytes() const {
        return extras_ ? sizeof(*extras_) + extras_->cells.capacity() * sizeof(ZeroWidth) +
                             extras_->links.capacity() * sizeof(LinkRun)
                       : 0;
    }

  private:
    // Marks the cells before `to` as maybe not plain blanks, without writing them.
    void mark_used(std::uint16_t to) {
        if (stale_) blank_stale();
        if (to > used_) used_ = to;
    }
    // Blanks the stale cells, all of them or all outside [from, to).
    void blank_stale() const { blank_stale_around(0, 0); }
    void blank_stale_around(std::uint16_t from, std::uint16_t to) const;
    // Takes columns [from, to) out of the link runs (extras_ present).
    void cut_links(std::uint16_t from, std::uint16_t to);
    void drop_if_empty();
};

static_assert(sizeof(Row) == 24, "a row costs 24 bytes besides its cells");

}  // namespace kestrum::vt
