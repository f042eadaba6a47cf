// One line of cells plus its wrap flag and its (usually absent) zero-width side table.
#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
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

// A row does not know its width; the grid that owns it does.
class Row {
  public:
    // The line continues on the next one (its last cell ended in an automatic wrap).
    bool wrapped = false;

  private:
    // Declared first so the row packs into 24 bytes.
    std::uint16_t used_ = 0;
    std::unique_ptr<Cell[]> cells_;
    std::unique_ptr<std::vector<ZeroWidth>> extras_;
    static constexpr std::uint16_t everything = 0xffff;

  public:
    Row() = default;
    Row(std::uint16_t cols, const Cell& blank) : cells_(new Cell[cols]) {
        fill_cells(cells_.get(), cols, blank);
        used_ = blank.is_default_blank() ? 0 : cols;
    }

    // Writable access assumes the whole row may change.
    Cell* cells() {
        used_ = everything;
        return cells_.get();
    }
    const Cell* cells() const { return cells_.get(); }
    Cell& operator[](std::size_t col) {
        used_ = everything;
        return cells_[col];
    }
    const Cell& operator[](std::size_t col) const { return cells_[col]; }
    // Cells [from, to) for a caller that writes exactly those.
    Cell* write(std::uint16_t from, std::uint16_t to) {
        if (to > used_) used_ = to;
        return cells_.get() + from;
    }
    // Cells at or past this column are default blanks.
    std::uint16_t used() const { return used_; }

    // Only the used part is cleared: a scrolled line costs what was written on it.
    void reset(std::uint16_t cols, const Cell& blank) {
        if (blank.is_default_blank()) {
            fill_cells(cells_.get(), std::min(used_, cols), blank);
            used_ = 0;
        } else {
            fill_cells(cells_.get(), cols, blank);
            used_ = cols;
        }
        wrapped = false;
        extras_.reset();
    }

    // True when any cell has zero-width characters or an underline colour.
    bool has_zerowidth() const { return extras_ != nullptr; }
    // Every entry, in no particular order; for a caller that visits a whole row.
    std::span<const ZeroWidth> extras() const {
        return extras_ ? std::span<const ZeroWidth>(*extras_) : std::span<const ZeroWidth>();
    }
    std::span<const char32_t> zerowidth(std::uint16_t col) const;
    // Appends to the cell at `col` and flags it; returns false when the cell is full.
    bool add_zerowidth(std::uint16_t col, char32_t c);
    // Protects columns [from, to) from selective erases (DECSCA).
    void protect(std::uint16_t from, std::uint16_t to);
    bool is_protected(std::uint16_t col) const;
    // Forgets the zero-width characters and protection of columns [from, to).
    void drop_zerowidth(std::uint16_t from, std::uint16_t to);
    // Moves entries at or after `from` by `delta` columns (the cells have moved
    // already); entries that land outside [0, cols) are dropped.
    void shift_zerowidth(std::uint16_t from, int delta, std::uint16_t cols);
    // Copies column `from` of `src` to column `to` here (reflow, resize), the
    // underline colour included.
    void copy_zerowidth(const Row& src, std::uint16_t from, std::uint16_t to);
    // The colour of the cell's underline; empty when it follows the foreground.
    // Moved, copied and dropped with the zero-width characters.
    std::optional<Color> underline_color(std::uint16_t col) const;
    void set_underline_color(std::uint16_t col, Color c);
    std::size_t extras_bytes() const {
        return extras_ ? sizeof(*extras_) + extras_->capacity() * sizeof(ZeroWidth) : 0;
    }
};

static_assert(sizeof(Row) == 24, "a row costs 24 bytes besides its cells");

}  // namespace kestrum::vt
