// What the pointer, the wheel and the input method do over the grid, and the state
// they keep between events: the composition, the hovered hyperlink, buttons reported
// to the program, the wheel's fraction of a line, the selection gesture and the
// context menu's link. No window here: the view hands in events, the grid's geometry
// and the terminal, and writes what comes back to the child.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/ui.hpp"
#include "term/terminal.hpp"
#include "vt/point.hpp"

namespace kestrum_app {

// A viewport cell (column, row).
struct ViewportCell {
    std::uint16_t col = 0;
    std::uint16_t row = 0;
    friend bool operator==(const ViewportCell&, const ViewportCell&) = default;
};

// A cell to select from, and which half of it the pointer was over.
struct SelectionPoint {
    ViewportCell cell;
    kestrum::vt::Side side = kestrum::vt::Side::left;
};

// Where the grid lies in the view, in points; its first row is below the tab bar.
struct GridGeometry {
    double cell_width = 0;
    double cell_height = 0;
    double pad_x = 0;
    double pad_y = 0;  // above the tab bar
    std::uint16_t cols = 0;
    std::uint16_t rows = 0;

    // The cell under `p`; nothing outside the grid or without one.
    std::optional<ViewportCell> cell_at(kestrum::platform::Point p) const;
    // The cell nearest `p`, outside the grid too; nothing without a grid.
    std::optional<ViewportCell> nearest_cell(kestrum::platform::Point p) const;
    // The cell nearest `p` for a selection; nothing left of or above the grid's
    // padded area, where a click clears the selection.
    std::optional<SelectionPoint> selection_point(kestrum::platform::Point p) const;
};

// The terminal's modes that decide what buttons and the wheel send.
struct PointerModes {
    int mouse_level = 0;  // 0 no reports, 1 clicks, 2 drags too, 3 any motion
    bool sgr = false;
    bool alt_screen = false;
    bool alternate_scroll = false;
    bool app_cursor = false;

    static PointerModes of(const kestrum_term::Terminal& t);
    bool reporting() const { return mouse_level > 0; }
};

// Draws `marked` over the cells at the cursor, underlined, the cursor after it; a
// wide character that would cross the last column ends it. Nothing without a
// visible cursor.
void overlay_marked_text(kestrum_term::Frame& frame, std::string_view marked);

// Lines a wheel event moves (positive towards older output): precise deltas in rows
// of `cell_height` points (at most 1000 lines), a notch three lines; nothing for a
// notch that moved nothing or a delta that is not a number.
std::optional<double> wheel_lines(const kestrum::platform::ScrollEvent& event, double cell_height);

class GridInput {
  public:
    enum class Phase : std::uint8_t { press, release, drag };

    // ---- the input method ----
    // The text in composition, empty when none; true when it changed.
    bool set_marked_text(std::string_view text);
    const std::string& marked_text() const { return marked_; }

    // ---- the hovered hyperlink ----
    // The pointer is at `location` (nothing: it left the view) with Command held or
    // not; true when the underline may have appeared or gone.
    bool track_pointer(std::optional<kestrum::platform::Point> location, bool command);
    // Command went down or up with the pointer where it was.
    bool command_changed(bool command) { return track_pointer(pointer_, command); }
    // The cell whose hyperlink is underlined: under the pointer while Command is held.
    std::optional<ViewportCell> hovered_cell(const GridGeometry& grid) const;

    // ---- mouse reports ----
    // The report of a button's press, release or drag for a program in a mouse mode;
    // nothing when it gets none. A release or drag is reported only for a press that
    // was; drags and releases past the edges go to the nearest cell.
    std::optional<std::string> report_button(const kestrum::platform::MouseEvent& event,
                                             Phase phase, const PointerModes& modes,
                                             const GridGeometry& grid);

    // ---- the selection gesture ----
    // A press that selects: by characters, a word (or exactly a URL, then finished at
    // once, its text returned) or a line for one, two or three clicks; `where`
    // nothing clears the selection.
    std::optional<std::string> press_to_select(kestrum_term::Terminal& t,
                                               std::optional<SelectionPoint> where,
                                               std::int64_t clicks);
    // Whether drags move a selection's end rather than go to the program.
    bool selecting() const { return selecting_; }
    // Moves the selection's end while selecting; true when it moved.
    bool drag_selection(kestrum_term::Terminal& t, SelectionPoint where);
    // The gesture ends (the button went up, or the grid changed under it); true
    // when one was in progress.
    bool end_selection();

    // ---- the wheel ----
    // What the wheel sends the program: reports in a mouse mode, arrow keys on the
    // alternate screen (none with alternate scroll off); precise parts add up across
    // events to whole lines. Nothing when the wheel scrolls the history instead.
    std::optional<std::string> wheel_to_program(const kestrum::platform::ScrollEvent& event,
                                                double lines, const PointerModes& modes,
                                                const GridGeometry& grid);
    // Another tab shows: its wheel starts from whole lines.
    void forget_wheel() { wheel_remainder_ = 0; }

    // ---- the context menu ----
    // The hyperlink under the menu's press, for "Copy Link".
    void set_context_link(std::optional<std::string> uri) { context_link_ = std::move(uri); }
    const std::optional<std::string>& context_link() const { return context_link_; }

  private:
    // Whole lines of `amount`, a precise one's fraction kept for the next event.
    long whole_lines(double amount, bool precise);

    std::string marked_;
    std::optional<kestrum::platform::Point> pointer_;
    bool command_held_ = false;
    std::optional<std::string> context_link_;
    bool selecting_ = false;
    std::uint8_t reported_buttons_ = 0;  // bit 0 left, 1 middle, 2 right, as reported
    double wheel_remainder_ = 0;
};

}  // namespace kestrum_app
