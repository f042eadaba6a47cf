// Pointer geometry, mouse and wheel reports, the selection gesture and the input
// method's composition over the grid.
#include "app/grid_input.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <iterator>
#include <vector>

#include "app/input.hpp"
#include "app/tab_layout.hpp"
#include "core/utf8.hpp"
#include "vt/width.hpp"

namespace kestrum_app {

namespace {

namespace platform = kestrum::platform;
namespace vt = kestrum::vt;

// Shift, Option and Control as a report's code bits.
int modifier_code(std::uint64_t flags) {
    // The bits add, so Shift with Control gives 4 + 16 = 20, which callers add to a button or
    // wheel code. Other flags contribute nothing.
    int code = 0;
    if (flags & platform::kShiftKeyMask) code += 4;
    if (flags & platform::kOptionKeyMask) code += 8;
    if (flags & platform::kControlKeyMask) code += 16;
    return code;
}

// The sign of `times` is ignored, so a negative wheel count still repeats the piece. A three-byte
// piece with times -2 gives six bytes, and zero gives an empty string.
std::string repeated(std::string_view piece, long times) {
    std::string out;
    out.reserve(piece.size() * static_cast<std::size_t>(std::labs(times)));
    for (long i = 0; i < std::labs(times); ++i)
        out += piece;
    return out;
}

}  // namespace

// ---- geometry ----

std::optional<ViewportCell> GridGeometry::cell_at(platform::Point p) const {
    // With no positive cell size, or a grid with no columns or rows, no cell exists. The negated
    // comparisons also reject NaN sizes.
    if (!(cell_width > 0) || !(cell_height > 0) || cols == 0 || rows == 0) return std::nullopt;
    const double col = std::floor((p.x - pad_x) / cell_width);
    // Rows count from the grid's first row. Points over the tab bar's kBarRows rows come out
    // negative and are rejected below.
    const double row = std::floor((p.y - pad_y) / cell_height) - kBarRows;
    // Comparisons false for NaN keep a position the window system could not tell out.
    if (!(col >= 0 && col < cols && row >= 0 && row < rows)) return std::nullopt;
    return ViewportCell{static_cast<std::uint16_t>(col), static_cast<std::uint16_t>(row)};
}

std::optional<ViewportCell> GridGeometry::nearest_cell(platform::Point p) const {
    if (!(cell_width > 0) || !(cell_height > 0) || cols == 0 || rows == 0) return std::nullopt;
    // Unlike cell_at, this clamps a finite point outside the grid to the edge. A non-finite
    // coordinate gives nothing instead of being clamped.
    if (!std::isfinite(p.x) || !std::isfinite(p.y)) return std::nullopt;
    const double col = std::floor((p.x - pad_x) / cell_width);
    const double row = std::floor((p.y - pad_y) / cell_height) - kBarRows;
    // Clamping before the cast keeps each value inside uint16 and inside the grid. A point three
    // columns left of the grid gives column 0.
    return ViewportCell{static_cast<std::uint16_t>(std::clamp(col, 0.0, cols - 1.0)),
                        static_cast<std::uint16_t>(std::clamp(row, 0.0, rows - 1.0))};
}

std::optional<SelectionPoint> GridGeometry::selection_point(platform::Point p) const {
    const double x = p.x - pad_x;
    const double y = p.y - pad_y;
    // A point left of or above the padded origin gives nothing, and NaN fails these checks too. A
    // point right of or below the grid still clamps to the nearest cell.
    if (!(x >= 0) || !(y >= 0)) return std::nullopt;
    const auto cell = nearest_cell(p);
    if (!cell) return std::nullopt;
    // The side is measured from the chosen cell's left edge. With cell_width 8 and x 13 in column
    // 1, the point is 5 past the edge, at least 4, so it is the right side. A point past the
    // grid's right edge always counts as right.
    const bool right = x - cell_width * cell->col >= cell_width / 2.0;
    return SelectionPoint{*cell, right ? vt::Side::right : vt::Side::left};
}

PointerModes PointerModes::of(const kestrum_term::Terminal& t) {
    PointerModes m;
    // The highest mouse mode that is set wins. With both drag and motion on, the level is 3.
    m.mouse_level = t.mode(vt::Mode::mouse_motion)  ? 3
                    : t.mode(vt::Mode::mouse_drag)  ? 2
                    : t.mode(vt::Mode::mouse_click) ? 1
                                                    : 0;
    m.sgr = t.mode(vt::Mode::sgr_mouse);
    m.alt_screen = t.alt_screen();
    m.alternate_scroll = t.mode(vt::Mode::alternate_scroll);
    m.app_cursor = t.mode(vt::Mode::app_cursor);
    return m;
}

// ---- the input method ----

bool GridInput::set_marked_text(std::string_view text) {
    // Unchanged text returns false so the caller can skip a redraw.
    if (text == marked_) return false;
    marked_ = text;
    return true;
}

void overlay_marked_text(kestrum_term::Frame& frame, std::string_view marked_text) {
    auto& cursor = frame.cursor;
    if (marked_text.empty() || !cursor.visible) return;
    const std::uint16_t row = cursor.row;
    const std::uint16_t start = cursor.col;
    // This relies on cells being in row-then-column order. The cursor's row is then one run
    // [row_begin, row_end), and at_cursor is its first cell at or after the cursor's column.
    auto row_begin = std::find_if(frame.cells.begin(), frame.cells.end(),
                                  [&](const auto& c) { return c.row >= row; });
    auto row_end =
        std::find_if(row_begin, frame.cells.end(), [&](const auto& c) { return c.row > row; });
    auto at_cursor =
        std::find_if(row_begin, row_end, [&](const auto& c) { return c.col >= start; });
    // The composition takes the colours of a cell sitting exactly at the cursor's column. When
    // there is none, it uses the cursor's colour on the frame's background.
    kestrum_term::FrameCell style;
    style.fg = cursor.color;
    style.bg = frame.background;
    if (at_cursor != row_end && at_cursor->col == start) {
        style.fg = at_cursor->fg;
        style.bg = at_cursor->bg;
    }
    std::vector<kestrum_term::FrameCell> marked;
    std::uint16_t col = start;
    for (char32_t c : kestrum::core::decode_utf8(marked_text)) {
        const int width = kestrum::vt::char_width(c);
        // A zero-width character joins the previous composed cell. One that leads the text has no
        // cell to join and is dropped.
        if (width == 0) {
            if (!marked.empty()) marked.back().zerowidth.push_back(c);
            continue;
        }
        // A character that would pass the last column stops the composition. With 80 columns and
        // col at 79, a wide character needs 79 + 2 > 80 columns, so it ends here.
        if (col + width > frame.cols) break;
        kestrum_term::FrameCell cell = style;
        cell.c = c;
        cell.col = col;
        cell.row = row;
        cell.wide = width == 2;
        cell.underline = kestrum_term::UnderlineStyle::Single;
        marked.push_back(std::move(cell));
        col = static_cast<std::uint16_t>(col + width);
    }
    // The composed text covers the cells it spans, a wide one reaching in included.
    auto covered_end =
        std::find_if(at_cursor, row_end, [&](const auto& c) { return c.col >= col; });
    auto covered_begin = at_cursor;
    if (covered_begin != row_begin) {
        auto before = std::prev(covered_begin);
        // A wide cell starting one column before the cursor spans the cursor's column, so it is
        // removed as well. Its col + 1 equals start, which passes the test.
        if (before->wide && before->col + 1 >= start) covered_begin = before;
    }
    // Inserting at the iterator erase returns keeps the row-then-column order that later lookups
    // rely on.
    auto at = frame.cells.erase(covered_begin, covered_end);
    frame.cells.insert(at, std::make_move_iterator(marked.begin()),
                       std::make_move_iterator(marked.end()));
    // The cursor goes after the composition, clamped to the last column. Two narrow characters at
    // column 78 of 80 leave col at 80, so the cursor ends at 79.
    cursor.col = std::min<std::uint16_t>(col, frame.cols > 0 ? frame.cols - 1 : 0);
}

// ---- the hovered hyperlink ----

bool GridInput::track_pointer(std::optional<platform::Point> location, bool command) {
    // This is captured before the update, so releasing Command or leaving the view still asks for
    // the redraw that removes the underline.
    const bool was = command_held_ && pointer_;
    pointer_ = location;
    command_held_ = command;
    // Redrawn while the underline may show or may just have gone; the renderer
    // skips a frame that came out the same.
    return was || (command_held_ && pointer_);
}

std::optional<ViewportCell> GridInput::hovered_cell(const GridGeometry& grid) const {
    // With Command up or the pointer out of the view there is no hovered cell. Off the grid,
    // cell_at gives nothing as well.
    if (!command_held_ || !pointer_) return std::nullopt;
    return grid.cell_at(*pointer_);
}

// ---- mouse reports ----

std::optional<std::string> GridInput::report_button(const platform::MouseEvent& event, Phase phase,
                                                    const PointerModes& modes,
                                                    const GridGeometry& grid) {
    const auto button = event.button_number;
    // Only the first three buttons are reported.
    if (button < 0 || button > 2) return std::nullopt;
    // Left 0, middle 1, right 2 in reports; the window system numbers right 1, middle 2.
    const int report_button = button == 0 ? 0 : button == 1 ? 2 : 1;
    const auto bit = static_cast<std::uint8_t>(1 << report_button);
    const int level = modes.mouse_level;
    // A release always clears its bit, even with reporting off, so a mode turned off mid-press
    // leaves no stale button. The release is reported only when its press was.
    if (phase == Phase::release) {
        const bool was = reported_buttons_ & bit;
        reported_buttons_ = static_cast<std::uint8_t>(reported_buttons_ & ~bit);
        if (!was || level == 0) return std::nullopt;
    } else if (level == 0 || (phase == Phase::drag && (level < 2 || !(reported_buttons_ & bit)))) {
        return std::nullopt;
    }
    // A press must land inside the grid, while drags and releases clamp to the nearest cell. A
    // gesture begun inside the grid therefore ends with a report even outside it.
    const auto cell =
        phase == Phase::press ? grid.cell_at(event.location) : grid.nearest_cell(event.location);
    if (!cell) return std::nullopt;
    int code = report_button + modifier_code(event.modifier_flags);
    // A drag adds 32, so a left drag with Shift gives 0 + 4 + 32 = 36.
    if (phase == Phase::drag) code += 32;
    auto bytes = input::encode_mouse(level, modes.sgr, static_cast<std::uint8_t>(code), cell->col,
                                     cell->row, phase != Phase::release);
    // Only a press that produced bytes is remembered, so only its drags and release are reported.
    if (bytes && phase == Phase::press) reported_buttons_ |= bit;
    return bytes;
}

// ---- the selection gesture ----

std::optional<std::string> GridInput::press_to_select(kestrum_term::Terminal& t,
                                                      std::optional<SelectionPoint> where,
                                                      std::int64_t clicks) {
    // Any press ends the earlier gesture. With no point, the selection is cleared and no new
    // gesture starts.
    selecting_ = false;
    if (!where) {
        t.clear_selection();
        return std::nullopt;
    }
    const ViewportCell cell = where->cell;
    // A double click on a URL selects exactly that URL and returns its text at once without
    // starting a gesture, so later drags do not extend it.
    if (clicks == 2 && t.select_url_at(cell.col, cell.row)) return t.selection_text();
    // A click count of 1 or less selects by characters, 2 selects a word, and 3 or more selects
    // lines.
    const vt::SelectionKind kind = clicks <= 1   ? vt::SelectionKind::simple
                                   : clicks == 2 ? vt::SelectionKind::word
                                                 : vt::SelectionKind::line;
    t.begin_selection(kind, cell.col, cell.row, where->side);
    selecting_ = true;
    return std::nullopt;
}

bool GridInput::drag_selection(kestrum_term::Terminal& t, SelectionPoint where) {
    // Drags outside a gesture change nothing. Otherwise the terminal reports whether the
    // selection's end moved.
    return selecting_ && t.extend_selection(where.cell.col, where.cell.row, where.side);
}

bool GridInput::end_selection() {
    const bool was = selecting_;
    selecting_ = false;
    return was;
}

// ---- the wheel ----

// Far more than a touchpad's fling moves in one event.
constexpr double kMostWheelLines = 1000;

std::optional<double> wheel_lines(const platform::ScrollEvent& event, double cell_height) {
    const double dy = event.scrolling_delta_y;
    // A delta no device could mean: one line each may become a report or an arrow key,
    // and a count must fit its integer.
    if (!std::isfinite(dy)) return std::nullopt;
    // Precise deltas are in points, so 45 points with 15-point cells gives 3 lines. When the cell
    // height is not positive, the delta is divided by 1 instead.
    if (event.has_precise_scrolling_deltas)
        return std::clamp(dy / (cell_height > 0 ? cell_height : 1.0), -kMostWheelLines,
                          kMostWheelLines);
    // A notch moves a fixed 3 lines in the direction of its sign.
    if (dy == 0) return std::nullopt;
    return dy > 0 ? 3 : -3;
}

long GridInput::whole_lines(double amount, bool precise) {
    // A notch's amount is already whole, and it leaves the stored remainder untouched.
    if (!precise) return static_cast<long>(amount);
    // The fraction carries between events. 0.6 and then 0.6 give 0 and then 1, with 0.2 kept.
    // trunc rounds toward zero, so a negative total keeps a negative remainder.
    const double total = amount + wheel_remainder_;
    const long n = static_cast<long>(std::trunc(total));
    wheel_remainder_ = total - static_cast<double>(n);
    return n;
}

std::optional<std::string> GridInput::wheel_to_program(const platform::ScrollEvent& event,
                                                       double lines, const PointerModes& modes,
                                                       const GridGeometry& grid) {
    // The fraction waits here, not in the session's scroll fraction: that one shifts
    // the drawn view, and nothing scrolls the view here.
    const bool precise = event.has_precise_scrolling_deltas;
    // In a mouse mode, each whole line becomes a report at the pointer's cell. Code 64 means
    // positive (older output) and 65 negative, plus the modifier bits, and the report is repeated
    // |n| times.
    if (modes.reporting()) {
        const long n = whole_lines(lines, precise);
        const auto cell = grid.cell_at(event.location);
        // An empty string, rather than nothing, tells the caller that the program took the event
        // and the history must not scroll.
        if (n == 0 || !cell) return std::string();
        const int code = (n > 0 ? 64 : 65) + modifier_code(event.modifier_flags);
        const auto report =
            input::encode_mouse(modes.mouse_level, modes.sgr, static_cast<std::uint8_t>(code),
                                cell->col, cell->row, true);
        return repeated(report.value_or(""), n);
    }
    // On the normal screen without reporting, the history scrolls instead, which nothing signals.
    if (!modes.alt_screen) return std::nullopt;
    const long n = whole_lines(lines, precise);
    // On the alternate screen the event is taken even with alternate scroll off or with less than
    // a whole line.
    if (!modes.alternate_scroll || n == 0) return std::string();
    // Positive lines send up arrows and negative ones send down arrows, in application form when
    // app_cursor is set.
    const std::string arrow =
        std::string(modes.app_cursor ? "\x1bO" : "\x1b[") + (n > 0 ? "A" : "B");
    return repeated(arrow, n);
}

}  // namespace kestrum_app
