// Tab operations, the tab bar's hover and hit test, and the search bar.
#include <algorithm>
#include <filesystem>
#include <functional>

#include "app/app.hpp"
#include "app/paste.hpp"
#include "app/terminal_view.hpp"
#include "core/log.hpp"

namespace kestrum_app {

namespace {

using kestrum::core::Clock;
using kestrum::core::since;
namespace platform = kestrum::platform;

constexpr std::string_view kTarget = "kestrum_app::terminal_view";

bool directory_now(const std::filesystem::path& p) {
    std::error_code ec;
    return std::filesystem::is_directory(p, ec);
}

// Where the search bar's query landed (line:column, lines counted from the top of the
// screen, negative in the history).
void log_search_result(const kestrum_term::Terminal& t) {
    if (const auto focused = t.focused_match()) {
        const auto& m = *focused;
        KLOG_DEBUG(kTarget, "search match {}:{}-{}:{}", m.start.line, m.start.col, m.end.line,
                   m.end.col);
    } else {
        KLOG_DEBUG(kTarget, "search found no match");
    }
}

}  // namespace

std::string window_title(std::string_view tab_title) {
    if (tab_title.empty()) return "Kestrum";
    return std::string(tab_title) + " \u2014 Kestrum";
}

void TerminalView::sync_window_title(const std::string& tab_title) {
    std::string title = window_title(tab_title);
    if (!window_ || title == window_title_) return;
    window_->set_title(title);
    window_title_ = std::move(title);
}

std::vector<std::string> TerminalView::titles() const {
    std::vector<std::string> out;
    if (!tabs) return out;
    out.reserve(tabs->sessions.size());
    for (const auto& s : tabs->sessions)
        out.push_back(s->title());
    return out;
}

TabLayout TerminalView::layout() const {
    return tab_layout(titles(), static_cast<float>(layer_->drawable_size().width),
                      renderer->cell_width(), renderer->cell_height(), clip_left());
}

BarHit TerminalView::bar_event(platform::Point location) const {
    std::vector<std::string> shown = titles();
    // While renaming, the tab is laid out with the text it draws.
    if (renaming && *renaming < shown.size()) shown[*renaming] = rename_buffer + "\u258F";
    const float width = static_cast<float>(layer_->drawable_size().width);
    TabLayout l =
        tab_layout(shown, width, renderer->cell_width(), renderer->cell_height(), clip_left());
    return bar_hit(l, location.x, location.y, scale, renderer->cell_height(), width, tab_scroll);
}

void TerminalView::set_hover(BarHit hit) {
    BarHit target = hit;
    if (hit.kind == BarHit::Kind::Background) target = BarHit::none();
    if (hit.kind == BarHit::Kind::Tab && tabs && hit.index == tabs->active) target = BarHit::none();
    if (target == hover) return;
    Instant now = Clock::now();
    double t =
        std::min(std::chrono::duration<double>(since(now, hover_changed_at)).count() / 0.15, 1.0);
    float old = hover.kind != BarHit::Kind::None ? 1.0f : 0.0f;
    hover_alpha += (old - hover_alpha) * static_cast<float>(t * t * (3 - 2 * t));
    hover_changed_at = now;
    if (target.kind != BarHit::Kind::None) hover_previous = target;
    hover = target;
    mark_active_dirty();
}

void TerminalView::cancel_rename() {
    renaming.reset();
    rename_buffer.clear();
    if (tabs) tabs->tabs_changed->store(true);
}

void TerminalView::switched_tabs() {
    cursor_cell_col = 0xFFFF;
    cursor_cell_row = 0xFFFF;
    glide_settled = true;
    wheel_remainder = 0;
    reveal_active_tab();
}

// The strip eases (as after the wheel) until the active pill is wholly in view; the
// last one brings the new-tab button along.
void TerminalView::reveal_active_tab() {
    if (!tabs) return;
    const TabLayout l = layout();
    if (tabs->active >= l.pills.size()) return;
    const Rect& pill = l.pills[tabs->active];
    const float right = tabs->active + 1 == l.pills.size() ? l.new_tab_rect.x + l.new_tab_rect.width
                                                           : pill.x + pill.width;
    const float visible_right = static_cast<float>(layer_->drawable_size().width) -
                                std::min(2.0f * cell_width(), l.clip_left);
    float target = tab_scroll_target;
    if (right - target > visible_right) target = right - visible_right;
    if (pill.x - target < l.clip_left) target = pill.x - l.clip_left;
    tab_scroll_target = std::clamp(target, 0.0f, l.scroll_max);
}

void TerminalView::switch_tab(const std::function<void()>& change) {
    cancel_rename();
    end_search();
    change();
    last_scroll_at.reset();
    switched_tabs();
    // During a live resize only the active tab followed the size.
    if (live_resize) reconfigure_grid();
}

void TerminalView::select_tab(std::size_t index) {
    switch_tab([&] { tabs->select(index); });
}

void TerminalView::select_next_tab() {
    switch_tab([&] { tabs->select_next(); });
}

void TerminalView::select_prev_tab() {
    switch_tab([&] { tabs->select_previous(); });
}

void TerminalView::open_tab(kestrum_pty::PtyConfig pty, std::string_view failure_log) {
    cancel_rename();
    end_search();
    auto* s = active();
    std::uint16_t cols = s ? s->cols() : 80;
    std::uint16_t rows = s ? s->rows() : 24;
    auto opened = tabs->open(cols, rows, std::move(pty), cell_width(), cell_height());
    if (!opened) {
        std::string text = opened.error().chained();
        KLOG_ERROR(kTarget, "{}{}", failure_log, text);
        show_error_alert(app_, "Kestrum could not open a new tab", text, false);
        return;
    }
    switched_tabs();
    reconfigure_grid();
}

void TerminalView::new_tab() {
    open_tab(pty_config(config), "failed to open a new tab: ");
}

void TerminalView::open_dir(const std::filesystem::path& path) {
    if (!directory_now(path)) {
        KLOG_WARN("kestrum_app::app_delegate",
                  "ignoring Open-With folder that is no longer a readable directory: {}",
                  path.string());
        return;
    }
    kestrum_pty::PtyConfig pty = pty_config(config);
    pty.cwd = path;
    open_tab(std::move(pty), "failed to open a tab for the requested folder: ");
}

void TerminalView::close_tab(std::size_t index) {
    cancel_rename();
    end_search();
    tabs->remove(index);
    if (tabs->sessions.empty()) {
        if (window_) window_->close();
        return;
    }
    switched_tabs();
    reconfigure_grid();
}

void TerminalView::begin_rename(std::size_t index) {
    std::vector<std::string> shown = titles();
    renaming = index;
    rename_buffer = index < shown.size() ? shown[index] : std::string();
    tabs->tabs_changed->store(true);
}

void TerminalView::menu_open_folder() {
    cancel_rename();
    end_search();
    auto folder = app_.choose_folder();
    if (!folder) return;
    std::string path = folder->string();
    bool control = has_control_byte(path);
    auto* s = active();
    if (!s) return;
    const bool alt_screen = s->with_terminal([&](kestrum_term::Terminal& t) {
        if (!control && !t.alt_screen()) t.scroll_to_bottom();
        return t.alt_screen();
    });
    if (control || alt_screen) {
        open_dir(*folder);
        return;
    }
    s->scroll_fraction = 0;
    s->write(
        "\x05\x15"
        "cd -- " +
        shell_quote_path(path) + "\r");
    s->dirty->store(true);
}

void TerminalView::menu_find() {
    if (search_open) {
        end_search();
        return;
    }
    cancel_rename();
    set_search_open(true);
}

void TerminalView::apply_search() {
    search_edited_at.reset();
    std::string query = search_query;
    if (auto* s = active()) {
        s->with_terminal([&](kestrum_term::Terminal& t) {
            t.search_set(query);
            log_search_result(t);
        });
    }
    mark_active_dirty();
}

void TerminalView::search_step(bool forward) {
    if (!search_open) return;
    if (search_edited_at) apply_search();
    if (auto* s = active()) {
        s->with_terminal([&](kestrum_term::Terminal& t) {
            t.search_advance(forward);
            log_search_result(t);
        });
    }
    mark_active_dirty();
}

void TerminalView::end_search() {
    if (search_open) set_search_open(false);
}

// Opening and closing both start from an empty query and no search in the terminal.
void TerminalView::set_search_open(bool open) {
    search_open = open;
    search_query.clear();
    search_edited_at.reset();
    if (auto* s = active()) {
        s->with_terminal([](kestrum_term::Terminal& t) { t.search().reset(); });
        mark_active_dirty();
    }
}

void TerminalView::perform_action(platform::Action action) {
    using A = platform::Action;
    if (!tabs) return;
    switch (action) {
        case A::terminate:
            app_.terminate();
            break;
        case A::select_all_text:
            select_all();
            break;
        case A::find_in_terminal:
            menu_find();
            break;
        case A::find_next:
            search_step(true);
            break;
        case A::find_previous:
            search_step(false);
            break;
        case A::new_tab:
        case A::ctx_new_tab:
            new_tab();
            break;
        case A::close_tab:
            close_tab(tabs->active);
            break;
        case A::open_folder_for_tab:
            menu_open_folder();
            break;
        case A::select_next_tab:
            select_next_tab();
            break;
        case A::select_previous_tab:
            select_prev_tab();
            break;
        case A::ctx_rename_tab:
            if (context_tab) begin_rename(*context_tab);
            break;
        case A::ctx_close_tab:
            if (context_tab) close_tab(*context_tab);
            break;
        case A::ctx_close_other_tabs:
            if (!context_tab) break;
            cancel_rename();
            end_search();
            if (tabs->close_others(*context_tab)) {
                switched_tabs();
                reconfigure_grid();
            } else if (window_) {
                window_->close();
            }
            break;
        case A::ctx_copy:
            copy_selection();
            break;
        case A::ctx_cut:
            copy_selection();
            erase_selection();
            break;
        case A::ctx_paste:
            paste_from_clipboard();
            break;
        case A::ctx_copy_link:
            if (context_link) app_.pasteboard().set_string(*context_link);
            break;
    }
}

}  // namespace kestrum_app
