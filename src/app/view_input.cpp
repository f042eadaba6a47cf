// The input method's composition, mouse, wheel, selection gestures and the context
// menus; the clipboard's and drops' events handed to their part.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>

#include "app/input.hpp"
#include "app/terminal_view.hpp"
#include "core/log.hpp"
#include "core/utf8.hpp"

namespace kestrum_app {

namespace {

using kestrum::core::Clock;
namespace platform = kestrum::platform;
namespace vt = kestrum::vt;

constexpr std::string_view kTarget = "kestrum_app::terminal_view";

int mouse_level(const kestrum_term::Terminal& t) {
    if (t.mode(vt::Mode::mouse_motion)) return 3;
    if (t.mode(vt::Mode::mouse_drag)) return 2;
    if (t.mode(vt::Mode::mouse_click)) return 1;
    return 0;
}

}  // namespace

void TerminalView::write_input(std::string_view bytes) {
    if (auto* s = active()) s->write(bytes);
}

// ---- the input method ----

void TerminalView::set_marked_text(const std::string& text) {
    if (text == marked_text) return;
    marked_text = text;
    mark_active_dirty();
}

std::optional<platform::Rect> TerminalView::text_input_rect() {
    auto* s = active();
    if (!s || !renderer_) return std::nullopt;
    const double cw = renderer_->cell_width() / scale_;
    const double ch = renderer_->cell_height() / scale_;
    std::int64_t row;
    std::uint32_t col;
    s->with_terminal([&](const kestrum_term::Terminal& t) {
        auto cursor = t.cursor();
        row = cursor.point.line + static_cast<std::int64_t>(t.display_offset());
        col = cursor.point.col;
    });
    const double top = config_.padding.y + static_cast<double>(row + kBarRows) * ch;
    return platform::Rect{{config_.padding.x + col * cw, top}, {cw, ch}};
}

void TerminalView::overlay_marked_text(kestrum_term::Frame& frame) const {
    kestrum_app::overlay_marked_text(frame, marked_text);
}

// ---- pointer geometry ----

TerminalView::Cell TerminalView::event_cell(platform::Point p, bool clamp) const {
    Cell out{false, 0, 0};
    auto* s = const_cast<TerminalView*>(this)->active();
    float cw = renderer_->cell_width() / static_cast<float>(scale_);
    float ch = renderer_->cell_height() / static_cast<float>(scale_);
    if (!s || !(cw > 0) || !(ch > 0) || s->cols() == 0 || s->rows() == 0) return out;
    double x = p.x - config_.padding.x;
    double y = p.y - config_.padding.y;
    long col = static_cast<long>(std::floor(x / cw));
    long row = static_cast<long>(std::floor(y / ch)) - kBarRows;
    if (clamp) {
        out.inside = true;
        out.col = static_cast<std::uint16_t>(std::clamp<long>(col, 0, s->cols() - 1));
        out.row = static_cast<std::uint16_t>(std::clamp<long>(row, 0, s->rows() - 1));
        return out;
    }
    out.inside = x >= 0 && y >= 0 && col >= 0 && col < s->cols() && row >= 0 && row < s->rows();
    if (out.inside) {
        out.col = static_cast<std::uint16_t>(col);
        out.row = static_cast<std::uint16_t>(row);
    }
    return out;
}

std::optional<std::pair<TerminalView::Cell, vt::Side>> TerminalView::selection_cell(
    platform::Point p) const {
    auto* s = const_cast<TerminalView*>(this)->active();
    float cw = renderer_->cell_width() / static_cast<float>(scale_);
    float ch = renderer_->cell_height() / static_cast<float>(scale_);
    double x = p.x - config_.padding.x;
    double y = p.y - config_.padding.y;
    if (!s || x < 0 || y < 0 || !(cw > 0) || !(ch > 0)) return std::nullopt;
    long col = std::clamp<long>(static_cast<long>(std::floor(x / cw)), 0, s->cols() - 1);
    long row = std::clamp<long>(static_cast<long>(std::floor(y / ch)) - kBarRows, 0, s->rows() - 1);
    vt::Side side =
        x - cw * static_cast<double>(col) >= cw / 2.0 ? vt::Side::right : vt::Side::left;
    return std::pair{Cell{true, static_cast<std::uint16_t>(col), static_cast<std::uint16_t>(row)},
                     side};
}

void TerminalView::handle_mouse_button(const platform::MouseEvent& event, bool pressed,
                                       bool motion) {
    auto* s = active();
    if (!s) return;
    int level = 0;
    bool sgr = false;
    s->with_terminal([&](const kestrum_term::Terminal& t) {
        level = mouse_level(t);
        sgr = t.mode(vt::Mode::sgr_mouse);
    });
    const auto button = event.button_number;
    if (button < 0 || button > 2) return;
    // Left 0, middle 1, right 2 in reports; the window system numbers right 1, middle 2.
    const int report_button = button == 0 ? 0 : button == 1 ? 2 : 1;
    const std::uint8_t bit = static_cast<std::uint8_t>(1 << report_button);
    if (!pressed && !motion) {
        bool was = reported_buttons & bit;
        reported_buttons = static_cast<std::uint8_t>(reported_buttons & ~bit);
        if (!was || level == 0) return;
    } else {
        if (level == 0) return;
        if (motion && level < 2) return;
        if (motion && !(reported_buttons & bit)) return;
    }
    Cell cell = event_cell(event.location, !(pressed && !motion));
    if (!cell.inside) return;
    int code = report_button;
    if (event.modifier_flags & platform::kShiftKeyMask) code += 4;
    if (event.modifier_flags & platform::kOptionKeyMask) code += 8;
    if (event.modifier_flags & platform::kControlKeyMask) code += 16;
    if (motion) code += 32;
    auto bytes = input::encode_mouse(level, sgr, static_cast<std::uint8_t>(code), cell.col,
                                     cell.row, pressed || motion);
    if (!bytes) return;
    s->write(*bytes);
    if (pressed && !motion) reported_buttons |= bit;
}

bool TerminalView::reveal_path_at(const platform::MouseEvent& event) {
    Cell cell = event_cell(event.location, false);
    auto* s = active();
    if (!cell.inside || !s) return false;
    std::optional<std::string> token;
    std::optional<std::string> cwd;
    s->with_terminal([&](const kestrum_term::Terminal& t) {
        token = t.path_token_at(cell.col, cell.row);
        cwd = t.cwd();
    });
    if (!token) return false;
    std::filesystem::path path;
    const char* home = std::getenv("HOME");
    if (*token == "~" || token->starts_with("~/")) {
        if (!home || !*home) return false;
        path = *token == "~" ? std::filesystem::path(home)
                             : std::filesystem::path(home) / token->substr(2);
    } else if (token->starts_with("/")) {
        path = *token;
    } else {
        if (!cwd) return false;
        path = std::filesystem::path(*cwd) / *token;
    }
    std::error_code ec;
    if (!std::filesystem::exists(path, ec) || ec) return false;
    app_.reveal_in_file_manager(path);
    return true;
}

// ---- buttons ----

void TerminalView::mouse_down(const platform::MouseEvent& event) {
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
    if ((event.modifier_flags & platform::kCommandKeyMask) &&
        (open_link_at(event) || reveal_path_at(event)))
        return;
    if (event.button_number != 0) return handle_mouse_button(event, true, false);
    auto* s = active();
    if (!s) return;
    const bool mouse_mode =
        s->with_terminal([](const kestrum_term::Terminal& t) { return mouse_level(t) > 0; });
    if (mouse_mode && !(event.modifier_flags & platform::kShiftKeyMask))
        return handle_mouse_button(event, true, false);

    auto where = selection_cell(event.location);
    std::optional<std::string> url;
    s->with_terminal([&](kestrum_term::Terminal& t) {
        if (!where) {
            t.clear_selection();
        } else if (event.click_count == 2 && t.select_url_at(where->first.col, where->first.row)) {
            selecting = false;
            url = t.selection_text();
        } else {
            vt::SelectionKind kind = event.click_count <= 1   ? vt::SelectionKind::simple
                                     : event.click_count == 2 ? vt::SelectionKind::word
                                                              : vt::SelectionKind::line;
            t.begin_selection(kind, where->first.col, where->first.row, where->second);
            selecting = true;
        }
    });
    // A URL selected by a double click is finished at once; a click that cleared the
    // selection takes back what it offered.
    if (url) clipboard_.offer_primary(*s, *url);
    if (!where) clipboard_.withdraw_primary();
    mark_active_dirty();
}

void TerminalView::mouse_dragged(const platform::MouseEvent& event) {
    if (!selecting) return handle_mouse_button(event, false, true);
    auto* s = active();
    auto where = selection_cell(event.location);
    if (!s || !where) return;
    if (s->with_terminal([&](kestrum_term::Terminal& t) {
            return t.extend_selection(where->first.col, where->first.row, where->second);
        }))
        mark_active_dirty();
}

void TerminalView::mouse_up(const platform::MouseEvent& event) {
    if (selecting) {
        selecting = false;
        if (auto* s = active()) {
            const auto text = s->with_terminal(
                [](const kestrum_term::Terminal& t) { return t.selection_text(); });
            clipboard_.offer_primary(*s, text.value_or(""));
        }
        return;
    }
    handle_mouse_button(event, false, false);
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
        if (tabs_->sessions.size() > 1)
            menu.items.push_back(platform::MenuItem::item(
                "Close Other Tabs", platform::Action::ctx_close_other_tabs, "", 0));
        if (window_) window_->pop_up_context_menu(menu, event.location);
        return;
    }
    if (hit.kind != BarHit::Kind::None) return;
    auto* s = active();
    if (!s) return;
    bool reporting;
    std::optional<std::string> text;
    std::optional<std::size_t> deletable;
    const Cell cell = event_cell(event.location, false);
    context_link.reset();
    s->with_terminal([&](const kestrum_term::Terminal& t) {
        reporting = mouse_level(t) > 0;
        if (!reporting) {
            text = t.selection_text();
            deletable = t.selection_deletable_len();
            if (cell.inside) context_link = t.link_at(cell.col, cell.row);
        }
    });
    // A program that asked for mouse reports gets the press instead of a menu.
    if (reporting) return handle_mouse_button(event, true, false);
    auto& board = app_.pasteboard();
    bool can_paste = board.has_string() || board.has_image();
    auto cut = platform::MenuItem::item("Cut", platform::Action::ctx_cut, "", 0);
    cut.enabled = deletable.has_value();
    auto copy = platform::MenuItem::item("Copy", platform::Action::ctx_copy, "", 0);
    copy.enabled = text && !text->empty();
    auto paste = platform::MenuItem::item("Paste", platform::Action::ctx_paste, "", 0);
    paste.enabled = can_paste;
    platform::Menu menu{"", {cut, copy, paste}};
    if (context_link) {
        menu.items.push_back(platform::MenuItem::separator_item());
        menu.items.push_back(
            platform::MenuItem::item("Copy Link", platform::Action::ctx_copy_link, "", 0));
    }
    if (window_) window_->pop_up_context_menu(menu, event.location);
}

void TerminalView::right_mouse_up(const platform::MouseEvent& event) {
    handle_mouse_button(event, false, false);
}
void TerminalView::right_mouse_dragged(const platform::MouseEvent& event) {
    handle_mouse_button(event, false, true);
}
void TerminalView::other_mouse_down(const platform::MouseEvent& event) {
    // The middle button pastes the primary selection unless the program takes the
    // press; Shift keeps it for pasting then, as Shift+click keeps selecting.
    auto* s = active();
    if (s && event.button_number == 2 && bar_event(event.location).kind == BarHit::Kind::None) {
        const bool reporting =
            s->with_terminal([](const kestrum_term::Terminal& t) { return mouse_level(t) > 0; });
        if (!reporting || (event.modifier_flags & platform::kShiftKeyMask))
            return paste_from(app_.primary_selection(), false);
    }
    handle_mouse_button(event, true, false);
}
void TerminalView::other_mouse_up(const platform::MouseEvent& event) {
    handle_mouse_button(event, false, false);
}
void TerminalView::other_mouse_dragged(const platform::MouseEvent& event) {
    handle_mouse_button(event, false, true);
}

void TerminalView::mouse_moved(const platform::MouseEvent& event) {
    set_hover(bar_event(event.location));
    track_pointer(event.location, (event.modifier_flags & platform::kCommandKeyMask) != 0);
}
void TerminalView::mouse_exited(const platform::MouseEvent& event) {
    set_hover(BarHit::none());
    track_pointer(std::nullopt, (event.modifier_flags & platform::kCommandKeyMask) != 0);
}

// ---- wheel ----

void TerminalView::scroll_wheel(const platform::ScrollEvent& event) {
    note_activity();
    if (bar_event(event.location).kind == BarHit::Kind::None) return wheel_on_grid(event);
    if (strip_.wheel(event, titles(), strip_measures())) mark_active_dirty();
}

void TerminalView::wheel_on_grid(const platform::ScrollEvent& event) {
    auto* s = active();
    if (!s) return;
    const bool precise = event.has_precise_scrolling_deltas;
    const double dy = event.scrolling_delta_y;
    double ch_points = renderer_->cell_height() / scale_;
    double lines;
    if (precise) {
        lines = dy / (ch_points > 0 ? ch_points : 1.0);
    } else {
        if (dy == 0) return;
        lines = dy > 0 ? 3 : -3;
    }
    int level = 0;
    bool sgr = false, alt = false, alt_scroll = false, app_cursor = false;
    s->with_terminal([&](const kestrum_term::Terminal& t) {
        level = mouse_level(t);
        sgr = t.mode(vt::Mode::sgr_mouse);
        alt = t.alt_screen();
        alt_scroll = t.mode(vt::Mode::alternate_scroll);
        app_cursor = t.mode(vt::Mode::app_cursor);
    });
    // Whole lines for the program (reports or arrow keys). The remainder waits in
    // `wheel_remainder`, not in the session's `scroll_fraction`: that one shifts the
    // drawn view, and nothing scrolls the view here.
    auto whole = [&](double amount) {
        if (!precise) return static_cast<long>(amount);
        double total = amount + wheel_remainder;
        long n = static_cast<long>(std::trunc(total));
        wheel_remainder = total - static_cast<double>(n);
        return n;
    };
    if (level > 0) {
        long n = whole(lines);
        if (n == 0) return;
        Cell cell = event_cell(event.location, false);
        if (!cell.inside) return;
        int code = n > 0 ? 64 : 65;
        if (event.modifier_flags & platform::kShiftKeyMask) code += 4;
        if (event.modifier_flags & platform::kOptionKeyMask) code += 8;
        if (event.modifier_flags & platform::kControlKeyMask) code += 16;
        std::string bytes;
        for (long i = 0; i < std::labs(n); ++i)
            bytes += *input::encode_mouse(level, sgr, static_cast<std::uint8_t>(code), cell.col,
                                          cell.row, true);
        s->write(bytes);
        return;
    }
    if (alt) {
        long n = whole(lines);
        if (!alt_scroll || n == 0) return;
        std::string seq = std::string(app_cursor ? "\x1bO" : "\x1b[") + (n > 0 ? "A" : "B");
        std::string bytes;
        for (long i = 0; i < std::labs(n); ++i)
            bytes += seq;
        s->write(bytes);
        return;
    }
    double total = precise ? lines + s->scroll_fraction : lines;
    long step = precise ? static_cast<long>(std::floor(total)) : (lines > 0 ? 3 : -3);
    double old_fraction = s->scroll_fraction;
    std::size_t before = 0, after = 0, history = 0;
    s->with_terminal([&](kestrum_term::Terminal& t) {
        before = t.display_offset();
        if (step != 0) t.scroll_lines(static_cast<std::int32_t>(step));
        after = t.display_offset();
        history = t.history_size();
    });
    bool moved_exactly = static_cast<long>(after) - static_cast<long>(before) == step;
    s->scroll_fraction =
        precise && after < history && moved_exactly ? total - std::floor(total) : 0.0;
    if (after != before || std::abs(s->scroll_fraction - old_fraction) > 0.0001) scrolled();
}

// ---- selection and prompt editing ----

void TerminalView::select_all() {
    auto* s = active();
    if (!s) return;
    s->with_terminal([](kestrum_term::Terminal& t) { t.select_all(); });
    mark_active_dirty();
}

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
    s->dirty->store(true);
    return true;
}

void TerminalView::wipe_input() {
    auto* s = active();
    if (!s) return;
    std::size_t count = 0;
    bool had_selection = false;
    const bool alt = s->with_terminal([&](kestrum_term::Terminal& t) {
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

void TerminalView::paste_from(platform::Pasteboard& board, bool images) {
    restart_blink();
    if (auto* s = active()) clipboard_.paste(board, images, *s);
}

void TerminalView::clear_scrollback() {
    auto* s = active();
    if (!s) return;
    s->with_terminal([](kestrum_term::Terminal& t) {
        t.clear_history();
        t.scroll_to_bottom();
    });
    s->scroll_fraction = 0;
    mark_active_dirty();
}

platform::DragOperation TerminalView::dragging_entered(const platform::DragInfo& info) {
    return drag_operation(info);
}

platform::DragOperation TerminalView::dragging_updated(const platform::DragInfo& info) {
    return drag_operation(info);
}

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
