// The input method's composition, mouse, wheel, selection gestures and the context
// menus; the clipboard's and drops' events handed to their part.
#include <cmath>
#include <cstdlib>

#include "app/terminal_view.hpp"

namespace kestrum_app {

namespace {

namespace platform = kestrum::platform;

using Phase = GridInput::Phase;

}  // namespace

// With no active tab the bytes are dropped without notice.
void TerminalView::write_input(std::string_view bytes) {
    if (auto* s = active()) s->write(bytes);
}

// ---- the input method ----

void TerminalView::set_marked_text(const std::string& text) {
    // A redraw is marked only when the composition actually changed.
    if (input_.set_marked_text(text)) mark_active_dirty();
}

std::optional<platform::Rect> TerminalView::text_input_rect() {
    auto* s = active();
    if (!s || !renderer_) return std::nullopt;
    const GridGeometry grid = grid_geometry();
    std::int64_t row;
    std::uint32_t col;
    s->with_terminal([&](const kestrum_term::Terminal& t) {
        auto cursor = t.cursor();
        row = cursor.point.line + static_cast<std::int64_t>(t.display_offset());
        col = cursor.point.col;
    });
    // kBarRows pushes the rectangle below the tab bar. With row 5, top = pad_y + (5 + kBarRows) *
    // cell_height, in points.
    const double top = grid.pad_y + static_cast<double>(row + kBarRows) * grid.cell_height;
    return platform::Rect{{grid.pad_x + col * grid.cell_width, top},
                          {grid.cell_width, grid.cell_height}};
}

// ---- pointer geometry ----

GridGeometry TerminalView::grid_geometry() const {
    // The renderer's cell sizes are in device pixels, so dividing by scale_ gives points. The
    // padding is used as configured. cols and rows keep their defaults when there is no active
    // tab.
    GridGeometry grid{renderer_->cell_width() / scale_, renderer_->cell_height() / scale_,
                      config_.padding.x, config_.padding.y};
    if (auto* s = active()) {
        grid.cols = s->cols();
        grid.rows = s->rows();
    }
    return grid;
}

void TerminalView::report_button(const platform::MouseEvent& event, Phase phase) {
    auto* s = active();
    if (!s) return;
    // The pointer modes are read under the terminal's access; the report itself is built outside
    // it.
    const auto modes = s->with_terminal(PointerModes::of);
    if (auto bytes = input_.report_button(event, phase, modes, grid_geometry())) s->write(*bytes);
}

// A path token under the pointer is resolved in one of three ways: "~" or "~/..." against HOME, an
// absolute path as it stands, or anything else against the terminal's working directory. It fails
// when HOME is unset or empty, when there is no cwd, or when the result does not exist.
bool TerminalView::reveal_path_at(const platform::MouseEvent& event) {
    const auto cell = grid_geometry().cell_at(event.location);
    auto* s = active();
    if (!cell || !s) return false;
    std::optional<std::string> token;
    std::optional<std::string> cwd;
    s->with_terminal([&](const kestrum_term::Terminal& t) {
        token = t.path_token_at(cell->col, cell->row);
        cwd = t.cwd();
    });
    if (!token) return false;
    std::filesystem::path path;
    const char* home = std::getenv("HOME");
    if (*token == "~" || token->starts_with("~/")) {
        if (!home || !*home) return false;
        // For example, "~/notes" becomes HOME / "notes", because substr(2) drops the "~/".
        path = *token == "~" ? std::filesystem::path(home)
                             : std::filesystem::path(home) / token->substr(2);
    } else if (token->starts_with("/")) {
        path = *token;
    } else {
        if (!cwd) return false;
        path = std::filesystem::path(*cwd) / *token;
    }
    std::error_code ec;
    // An error while checking existence counts as a missing path.
    if (!std::filesystem::exists(path, ec) || ec) return false;
    app_.reveal_in_file_manager(path);
    return true;
}

// ---- buttons ----

void TerminalView::mouse_down(const platform::MouseEvent& event) {
    // Clicks on the bar are consumed here: one click selects a tab, two or more rename it, and a
    // click on the background does nothing.
    BarHit hit = bar_event(event.location);
    switch (hit.kind) {
        case BarHit::Kind::Tab:
            if (event.click_count >= 2) {
                begin_rename(hit.index);
            } else {
                select_tab(hit.index);
            }
            return;
        case BarHit::Kind::NewTabButton:
            new_tab();
            return;
        case BarHit::Kind::Background:
            return;
        case BarHit::Kind::None:
            break;
    }
    restart_blink();
    // Command+click tries a hyperlink first, then a path. When neither applies, the click goes on
    // as a plain click.
    if ((event.modifier_flags & platform::kCommandKeyMask) &&
        (open_link_at(event) || reveal_path_at(event)))
        return;
    // Buttons other than the primary one only ever become reports.
    if (event.button_number != 0) return report_button(event, Phase::press);
    auto* s = active();
    if (!s) return;
    const bool reporting = s->with_terminal(PointerModes::of).reporting();
    // Holding Shift overrides the program's mouse reporting so the user can still select.
    if (reporting && !(event.modifier_flags & platform::kShiftKeyMask))
        return report_button(event, Phase::press);

    const auto where = grid_geometry().selection_point(event.location);
    const std::optional<std::string> url = s->with_terminal([&](kestrum_term::Terminal& t) {
        return input_.press_to_select(t, where, event.click_count);
    });
    // A URL selected by a double click is finished at once; a click that cleared the
    // selection takes back what it offered.
    if (url) clipboard_.offer_primary(*s, *url);
    // A press outside any selectable point leaves nothing selected, so the primary selection
    // offered earlier is withdrawn.
    if (!where) clipboard_.withdraw_primary();
    mark_active_dirty();
}

void TerminalView::mouse_dragged(const platform::MouseEvent& event) {
    // Without a selection gesture in progress, the drag is a button report.
    if (!input_.selecting()) return report_button(event, Phase::drag);
    auto* s = active();
    const auto where = grid_geometry().selection_point(event.location);
    if (!s || !where) return;
    if (s->with_terminal(
            [&](kestrum_term::Terminal& t) { return input_.drag_selection(t, *where); }))
        mark_active_dirty();
}

void TerminalView::mouse_up(const platform::MouseEvent& event) {
    // When no selection gesture was ending, this is a release report. Otherwise the selected text
    // is offered as the primary selection, or an empty string when nothing was selected.
    if (!input_.end_selection()) return report_button(event, Phase::release);
    if (auto* s = active()) {
        const auto text =
            s->with_terminal([](const kestrum_term::Terminal& t) { return t.selection_text(); });
        clipboard_.offer_primary(*s, text.value_or(""));
    }
}

void TerminalView::right_mouse_down(const platform::MouseEvent& event) {
    BarHit hit = bar_event(event.location);
    if (hit.kind == BarHit::Kind::Tab) {
        strip_.set_context_tab(hit.index);
        platform::Menu menu;
        menu.items.push_back(
            platform::MenuItem::item("New Tab", platform::Action::ctx_new_tab, "", 0));
        menu.items.push_back(
            platform::MenuItem::item("Rename Tab\u2026", platform::Action::ctx_rename_tab, "", 0));
        menu.items.push_back(platform::MenuItem::separator_item());
        menu.items.push_back(
            platform::MenuItem::item("Close Tab", platform::Action::ctx_close_tab, "", 0));
        // "Close Other Tabs" is offered only when there is more than one tab.
        if (tabs_->sessions.size() > 1)
            menu.items.push_back(platform::MenuItem::item(
                "Close Other Tabs", platform::Action::ctx_close_other_tabs, "", 0));
        if (window_) window_->pop_up_context_menu(menu, event.location);
        return;
    }
    // A right click on the new-tab button or the bar's background shows no menu.
    if (hit.kind != BarHit::Kind::None) return;
    auto* s = active();
    if (!s) return;
    bool reporting;
    std::optional<std::string> text;
    std::optional<std::size_t> deletable;
    std::optional<std::string> link;
    const auto cell = grid_geometry().cell_at(event.location);
    // The selection and the link are read only when the program is not reporting. The reporting
    // flag is kept so the decision can be made after the access ends.
    s->with_terminal([&](const kestrum_term::Terminal& t) {
        reporting = PointerModes::of(t).reporting();
        if (!reporting) {
            text = t.selection_text();
            deletable = t.selection_deletable_len();
            if (cell) link = t.link_at(cell->col, cell->row);
        }
    });
    // This is set before any menu appears; with no link under the pointer, or while reporting, it
    // is set to nothing.
    input_.set_context_link(link);
    // A program that asked for mouse reports gets the press instead of a menu.
    if (reporting) return report_button(event, Phase::press);
    auto& board = app_.pasteboard();
    bool can_paste = board.has_string() || board.has_image();
    auto cut = platform::MenuItem::item("Cut", platform::Action::ctx_cut, "", 0);
    // Cut needs a deletable selection, Copy needs non-empty selected text, and Paste needs a
    // string or an image on the pasteboard.
    cut.enabled = deletable.has_value();
    auto copy = platform::MenuItem::item("Copy", platform::Action::ctx_copy, "", 0);
    copy.enabled = text && !text->empty();
    auto paste = platform::MenuItem::item("Paste", platform::Action::ctx_paste, "", 0);
    paste.enabled = can_paste;
    platform::Menu menu{"", {cut, copy, paste}};
    if (link) {
        menu.items.push_back(platform::MenuItem::separator_item());
        menu.items.push_back(
            platform::MenuItem::item("Copy Link", platform::Action::ctx_copy_link, "", 0));
    }
    if (window_) window_->pop_up_context_menu(menu, event.location);
}

void TerminalView::right_mouse_up(const platform::MouseEvent& event) {
    report_button(event, Phase::release);
}
void TerminalView::right_mouse_dragged(const platform::MouseEvent& event) {
    report_button(event, Phase::drag);
}
void TerminalView::other_mouse_down(const platform::MouseEvent& event) {
    // The middle button pastes the primary selection unless the program takes the
    // press; Shift keeps it for pasting then, as Shift+click keeps selecting.
    auto* s = active();
    // Only presses over the grid are considered; everything else falls through to a press report.
    if (s && event.button_number == 2 && bar_event(event.location).kind == BarHit::Kind::None) {
        const bool reporting = s->with_terminal(PointerModes::of).reporting();
        if (!reporting || (event.modifier_flags & platform::kShiftKeyMask))
            return paste_from(app_.primary_selection(), false);
    }
    report_button(event, Phase::press);
}
void TerminalView::other_mouse_up(const platform::MouseEvent& event) {
    report_button(event, Phase::release);
}
void TerminalView::other_mouse_dragged(const platform::MouseEvent& event) {
    report_button(event, Phase::drag);
}

void TerminalView::mouse_moved(const platform::MouseEvent& event) {
    set_hover(bar_event(event.location));
    // The hovered hyperlink is followed only while Command is held. On exit there is no location,
    // so the hover is cleared.
    track_pointer(event.location, (event.modifier_flags & platform::kCommandKeyMask) != 0);
}
void TerminalView::mouse_exited(const platform::MouseEvent& event) {
    set_hover(BarHit::none());
    track_pointer(std::nullopt, (event.modifier_flags & platform::kCommandKeyMask) != 0);
}

// ---- wheel ----

void TerminalView::scroll_wheel(const platform::ScrollEvent& event) {
    note_activity();
    // The wheel over the bar scrolls the tab strip; a redraw is marked only when the strip says it
    // moved.
    if (bar_event(event.location).kind == BarHit::Kind::None) return wheel_on_grid(event);
    if (strip_.wheel(event, titles(), strip_measures())) mark_active_dirty();
}

void TerminalView::wheel_on_grid(const platform::ScrollEvent& event) {
    auto* s = active();
    if (!s) return;
    const GridGeometry grid = grid_geometry();
    // wheel_lines yields nothing for an event that moves no lines.
    const auto lines = wheel_lines(event, grid.cell_height);
    if (!lines) return;
    const auto modes = s->with_terminal(PointerModes::of);
    // Reports or arrow keys for the program; else the history scrolls.
    if (auto bytes = input_.wheel_to_program(event, *lines, modes, grid)) {
        if (!bytes->empty()) s->write(*bytes);
        return;
    }
    const bool precise = event.has_precise_scrolling_deltas;
    // Precise deltas add to the fraction left over from before. For example, 0.4 lines on a 0.7
    // fraction gives total 1.1, so step is 1 and 0.1 is kept. Other wheels move a fixed 3 lines in
    // the delta's direction.
    double total = precise ? *lines + s->scroll_fraction : *lines;
    long step = precise ? static_cast<long>(std::floor(total)) : (*lines > 0 ? 3 : -3);
    double old_fraction = s->scroll_fraction;
    std::size_t before = 0, after = 0, history = 0;
    s->with_terminal([&](kestrum_term::Terminal& t) {
        before = t.display_offset();
        if (step != 0) t.scroll_lines(static_cast<std::int32_t>(step));
        after = t.display_offset();
        history = t.history_size();
    });
    // The fraction is kept only when the view moved by the full step and has not reached the top
    // of the history. Otherwise it resets to 0 so that a partial line does not hang at an edge.
    bool moved_exactly = static_cast<long>(after) - static_cast<long>(before) == step;
    s->scroll_fraction =
        precise && after < history && moved_exactly ? total - std::floor(total) : 0.0;
    // A frame is due when the offset changed or the fraction changed by more than a rounding
    // error.
    if (after != before || std::abs(s->scroll_fraction - old_fraction) > 0.0001) scrolled();
}

// ---- selection and prompt editing ----

void TerminalView::select_all() {
    auto* s = active();
    if (!s) return;
    s->with_terminal([](kestrum_term::Terminal& t) { t.select_all(); });
    mark_active_dirty();
}

// The view scrolls to the bottom and the selection is cleared in the same terminal access that
// measures it. Then one DEL (0x7f) is sent for each deletable character. It returns false when the
// selection cannot be deleted, so Backspace is encoded as usual.
bool TerminalView::erase_selection() {
    auto* s = active();
    if (!s) return false;
    const std::optional<std::size_t> count = s->with_terminal([](kestrum_term::Terminal& t) {
        auto len = t.selection_deletable_len();
        if (len) {
            t.scroll_to_bottom();
            t.clear_selection();
        }
        return len;
    });
    if (!count) return false;
    clipboard_.withdraw_primary();
    s->scroll_fraction = 0;
    s->write(std::string(*count, '\x7f'));
    // The session's own dirty flag is set so the cleared selection is drawn before the shell
    // echoes anything.
    s->dirty->store(true);
    return true;
}

void TerminalView::wipe_input() {
    auto* s = active();
    if (!s) return;
    std::size_t count = 0;
    bool had_selection = false;
    const bool alt = s->with_terminal([&](kestrum_term::Terminal& t) {
        // On the alternate screen the prompt belongs to a full-screen program, so nothing is
        // erased.
        if (t.alt_screen()) return true;
        t.scroll_to_bottom();
        had_selection = t.has_selection();
        // Without a marked input nothing says where it starts: erase generously.
        count = t.take_input_len().value_or(4096);
        return false;
    });
    if (alt) return;
    if (had_selection) clipboard_.withdraw_primary();
    s->scroll_fraction = 0;
    // An input marked as empty sends nothing.
    if (count == 0) return;
    s->write(std::string(count, '\x7f'));
    s->dirty->store(true);
}

// ---- clipboard and drops ----

void TerminalView::copy_selection() {
    if (auto* s = active()) clipboard_.copy(*s);
}

void TerminalView::paste_from_clipboard() {
    paste_from(app_.pasteboard(), true);
}

// images is true for the clipboard and false for the primary selection.
void TerminalView::paste_from(platform::Pasteboard& board, bool images) {
    restart_blink();
    if (auto* s = active()) clipboard_.paste(board, images, *s);
}

void TerminalView::clear_scrollback() {
    auto* s = active();
    if (!s) return;
    s->with_terminal([](kestrum_term::Terminal& t) {
        t.clear_history();
        // The history is cleared first, then the view is put back at the bottom so the offset is
        // not left pointing into removed lines.
        t.scroll_to_bottom();
    });
    s->scroll_fraction = 0;
    mark_active_dirty();
}

platform::DragOperation TerminalView::dragging_entered(const platform::DragInfo& info) {
    // Entering and moving over the view give the same answer, taken from what is dragged.
    return drag_operation(info);
}

platform::DragOperation TerminalView::dragging_updated(const platform::DragInfo& info) {
    return drag_operation(info);
}

// A drop is pasted as text, bracketed when drop_text says so. It is refused when there is no
// active tab or nothing usable is dropped.
bool TerminalView::perform_drag_operation(const platform::DragInfo& info) {
    auto* s = active();
    if (!s) return false;
    auto typed = drop_text(info);
    if (!typed) return false;
    restart_blink();
    paste_text(*s, typed->text, typed->bracketed);
    mark_active_dirty();
    return true;
}

}  // namespace kestrum_app
