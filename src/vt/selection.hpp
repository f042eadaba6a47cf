// A selection of grid text: two anchors and a kind, resolved against the grid
// into an inclusive range when it is drawn or copied. The anchors are pins, so
// the selection stays on its text while output scrolls.
#pragma once

#include <cstdint>
#include <optional>

#include "vt/point.hpp"

namespace kestrum::vt {

class Engine;

enum class SelectionKind : std::uint8_t { simple, block, word, line };

// Inclusive range of grid points; a block range covers the same columns on every line.
struct SelectionRange {
    Point start;
    Point end;
    bool block = false;

    bool contains(Point p) const {
        if (p.line < start.line || p.line > end.line) return false;
        if ((block || p.line == start.line) && p.col < start.col) return false;
        if ((block || p.line == end.line) && p.col > end.col) return false;
        return true;
    }
    friend bool operator==(const SelectionRange&, const SelectionRange&) = default;
};

class Selection {
  public:
    struct Anchor {
        Pin pin;  // from Engine::pin
        Side side = Side::left;
    };

    Selection(SelectionKind kind, Pin pin, Side side)
        : kind_(kind), start_{pin, side}, end_{pin, side} {}
    // Both anchors at once (for example a selection restored by the owner).
    Selection(SelectionKind kind, Anchor start, Anchor end)
        : kind_(kind), start_(start), end_(end) {}

    // Moves the end anchor.
    void update(Pin pin, Side side) { end_ = {pin, side}; }

    SelectionKind kind() const { return kind_; }
    const Anchor& start() const { return start_; }
    const Anchor& end() const { return end_; }

    // All of the selected text has left the history.
    bool gone(const Engine& term) const;

    // The range to draw and copy; absent for an empty simple selection and once
    // the selection is gone. A selection whose first lines left the history
    // keeps the rest; anchors past the last line stop at it.
    std::optional<SelectionRange> to_range(const Engine& term) const;

  private:
    SelectionKind kind_;
    Anchor start_;
    Anchor end_;
};

}  // namespace kestrum::vt
