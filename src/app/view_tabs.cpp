// Tab operations, the routes to the tab strip and the search bar, and the menu commands.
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

// Uses the error_code overload, so a missing or unreadable path gives false instead of throwing.
bool directory_now(const std::filesystem::path& p) {
    std::error_code ec;
    return std::filesystem::is_directory(p, ec);
}

}  // namespace

std::string window_title(std::string_view tab_title) {
    // An empty tab title gives the bare application name. For example, "vim" becomes "vim —
    // Kestrum".
    if (tab_title.empty()) return "Kestrum";
    return std::string(tab_title) + " \u2014 Kestrum";
}

void TerminalView::sync_window_title(const std::string& tab_title) {
    std::string title = window_title(tab_title);
    // Nothing is sent when there is no window or the text matches the cached title. The cache is
    // updated only after the window has taken the new title.
    if (!window_ || title == window_title_) return;
    window_->set_title(title);
    window_title_ = std::move(title);
}

std::vector<std::string> TerminalView::titles() const {
    std::vector<std::string> out;
    // Without a tab set the list is empty. Otherwise it holds one title per session, in tab order.
    if (!tabs_) return out;
    out.reserve(tabs_->sessions.size());
    for (const auto& s : tabs_->sessions)
        out.push_back(s->title());
    return out;
}

TabStrip::Measures TerminalView::strip_measures() const {
    // Drawing (compose) and hit-testing (hit) both take these measures, so a hit maps to the tab
    // as it was laid out.
    return {static_cast<float>(layer_->drawable_size().width), renderer_->cell_width(),
            renderer_->cell_height(), clip_left(), scale_};
}

TabBar TerminalView::compose_tab_bar(Instant now) {
    // Falls back to tab 0 as active when there is no tab set.
    return strip_.compose(titles(), tabs_ ? tabs_->active : 0, strip_measures(), now);
}

BarHit TerminalView::bar_event(platform::Point location) const {
    return strip_.hit(location, titles(), strip_measures());
}

void TerminalView::set_hover(BarHit hit) {
    if (strip_.set_hover(hit, tabs_ ? tabs_->active : 0, Clock::now())) mark_active_dirty();
}

void TerminalView::cancel_rename() {
    strip_.end_rename();
    // The rename field is closed in the strip, and the tab set is flagged as changed so the bar is
    // rebuilt.
    if (tabs_) tabs_->tabs_changed->store(true);
}

void TerminalView::switched_tabs() {
    // Cursor and wheel state belong to the tab just left. Afterwards the strip is scrolled so the
    // active tab is in view.
    pacer_.forget_cursor();
    input_.forget_wheel();
    reveal_active_tab();
}

void TerminalView::reveal_active_tab() {
    if (tabs_) strip_.reveal(tabs_->active, titles(), strip_measures());
}

void TerminalView::switch_tab(const std::function<void()>& change) {
    // Rename and search end before `change` runs, so set_search_open(false) still acts on the
    // terminal of the tab being left.
    cancel_rename();
    end_search();
    change();
    pacer_.forget_scroll();
    switched_tabs();
    // During a live resize only the active tab followed the size.
    if (live_resize_) reconfigure_grid();
}

void TerminalView::select_tab(std::size_t index) {
    switch_tab([&] { tabs_->select(index); });
}

void TerminalView::select_next_tab() {
    switch_tab([&] { tabs_->select_next(); });
}

void TerminalView::select_prev_tab() {
    switch_tab([&] { tabs_->select_previous(); });
}

void TerminalView::open_tab(kestrum_pty::PtyConfig pty, std::string_view failure_log) {
    cancel_rename();
    end_search();
    auto* s = active();
    // A new tab takes the active tab's grid size, or 80 by 24 when no tab is active.
    std::uint16_t cols = s ? s->cols() : 80;
    std::uint16_t rows = s ? s->rows() : 24;
    auto opened = tabs_->open(cols, rows, std::move(pty), cell_width(), cell_height());
    if (!opened) {
        // On failure the error is logged after `failure_log` and shown in an alert. The method
        // then returns without switching tabs or reconfiguring the grid.
        std::string text = opened.error().chained();
        KLOG_ERROR(kTarget, "{}{}", failure_log, text);
        show_error_alert(app_, "Kestrum could not open a new tab", text, false);
        return;
    }
    switched_tabs();
    reconfigure_grid();
}

void TerminalView::new_tab() {
    open_tab(pty_config(config_), "failed to open a new tab: ");
}

void TerminalView::open_dir(const std::filesystem::path& path) {
    // Re-checks the folder at the moment of opening and logs under the application delegate's
    // target when it is no longer a directory.
    if (!directory_now(path)) {
        KLOG_WARN("kestrum_app::app_delegate",
                  "ignoring Open-With folder that is no longer a readable directory: {}",
                  path.string());
        return;
    }
    kestrum_pty::PtyConfig pty = pty_config(config_);
    pty.cwd = path;
    open_tab(std::move(pty), "failed to open a tab for the requested folder: ");
}

void TerminalView::close_tab(std::size_t index) {
    cancel_rename();
    end_search();
    tabs_->remove(index);
    // Removing the last tab closes the window. Otherwise the view follows whichever tab is now
    // active.
    if (tabs_->sessions.empty()) {
        if (window_) window_->close();
        return;
    }
    switched_tabs();
    reconfigure_grid();
}

void TerminalView::begin_rename(std::size_t index) {
    std::vector<std::string> shown = titles();
    // An index past the titles starts the rename field empty.
    strip_.begin_rename(index, index < shown.size() ? shown[index] : std::string());
    tabs_->tabs_changed->store(true);
}

void TerminalView::menu_open_folder() {
    cancel_rename();
    end_search();
    auto folder = app_.choose_folder();
    if (!folder) return;
    std::string path = folder->string();
    // A path with a control byte is never typed into the shell. It opens in a new tab instead, as
    // it also does while the alternate screen is active.
    bool control = has_control_byte(path);
    auto* s = active();
    if (!s) return;
    const bool alt_screen = s->with_terminal([&](kestrum_term::Terminal& t) {
        // Scrolls to the bottom only when the command will be typed, so the user sees it arrive.
        if (!control && !t.alt_screen()) t.scroll_to_bottom();
        return t.alt_screen();
    });
    if (control || alt_screen) {
        open_dir(*folder);
        return;
    }
    s->scroll_fraction = 0;
    // `--` stops cd from reading a path that begins with "-" as an option. The carriage return
    // submits the line.
    s->write(
        "\x05\x15"
        "cd -- " +
        shell_quote_path(path) + "\r");
    s->dirty->store(true);
}

void TerminalView::menu_find() {
    // Acts as a toggle: a second Find closes the open search.
    if (search_.is_open()) {
        end_search();
        return;
    }
    cancel_rename();
    set_search_open(true);
}

void TerminalView::apply_search() {
    if (auto* s = active()) s->with_terminal([&](kestrum_term::Terminal& t) { search_.apply(t); });
    mark_active_dirty();
}

void TerminalView::search_step(bool forward) {
    if (!search_.is_open()) return;
    if (auto* s = active())
        s->with_terminal([&](kestrum_term::Terminal& t) { search_.step(t, forward); });
    mark_active_dirty();
}

void TerminalView::end_search() {
    if (search_.is_open()) set_search_open(false);
}

void TerminalView::set_search_open(bool open) {
    auto* s = active();
    // Without a session, search opens or closes with no terminal attached, and no redraw is
    // marked.
    if (!s) return search_.set_open(open, nullptr);
    s->with_terminal([&](kestrum_term::Terminal& t) { search_.set_open(open, &t); });
    mark_active_dirty();
}

void TerminalView::perform_action(platform::Action action) {
    using A = platform::Action;
    if (!tabs_) return;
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
            close_tab(tabs_->active);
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
            if (auto tab = strip_.context_tab()) begin_rename(*tab);
            break;
        case A::ctx_close_tab:
            if (auto tab = strip_.context_tab()) close_tab(*tab);
            break;
        case A::ctx_close_other_tabs:
            if (!strip_.context_tab()) break;
            cancel_rename();
            end_search();
            // close_others returning false leads to the window being closed rather than to a tab
            // switch.
            if (tabs_->close_others(*strip_.context_tab())) {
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
            // Cut is a copy followed by erasing the selection, so the text reaches the pasteboard
            // before it is removed.
            copy_selection();
            erase_selection();
            break;
        case A::ctx_paste:
            paste_from_clipboard();
            break;
        case A::ctx_copy_link:
            if (const auto& link = input_.context_link()) app_.pasteboard().set_string(*link);
            break;
    }
}

}  // namespace kestrum_app
