// The tab bar (hover, clicks, wheel), the tab operations, the open-folder command,
// renaming and the search bar, driven through the view on the fake window system.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/paste.hpp"
#include "view_fixture.hpp"

namespace kestrum_app {
namespace {

namespace fs = std::filesystem;
namespace platform = kestrum::platform;
using namespace std::chrono_literals;
using kestrum::core::Clock;
using platform::Action;

// Runs its tests on RecordingViewTest, with helpers for many tabs, busy UI state, drawn titles and
// the strip's settled scroll.
class TabsTest : public RecordingViewTest {
  protected:
    auto& tabs() { return view_->tab_manager(); }

    // Opens tabs until there are `n`, each recording.
    void open_tabs(std::size_t n) {
        // Only adds tabs: if there are already `n` or more, it opens none. Each new tab becomes
        // the active one, so the last tab opened is active afterwards.
        while (tabs().sessions.size() < n) {
            view_->new_tab();
            wait_recording(active());
        }
    }

    // The folder a tab's child runs in.
    Path cwd_of(kestrum_tabs::Session& s) {
        // Reads the child's current directory from the /proc symlink, which ties these checks to
        // Linux.
        return fs::read_symlink("/proc/" + std::to_string(s.pid().value_or(0)) + "/cwd");
    }

    // Search bar open with a query and a rename going on, as before a tab operation.
    void busy() {
        // The "q" is typed while only the search bar is open, so it lands in the query. The rename
        // begins afterwards.
        view_->menu_find();
        view_->key_down({"q", "q", {}, 0, false});
        view_->begin_rename(0);
        // Cleared so that a later operation can be seen setting it again.
        tabs().tabs_changed->store(false);
    }

    // The titles the bar draws: a rename field shows with its caret.
    std::vector<std::string> drawn_titles() {
        std::vector<std::string> out;
        for (const auto& tab : view_->compose_tab_bar(Clock::now()).tabs)
            out.push_back(tab.title);
        return out;
    }

    // The strip's scroll once its easing has settled.
    float settled_scroll() {
        // The cap of 200 ticks keeps a test from hanging if the easing never settles.
        for (int i = 0; i < 200 && view_->tab_strip().animating(Clock::now()); ++i)
            tick();
        return view_->compose_tab_bar(Clock::now()).scroll;
    }

    platform::ScrollEvent bar_wheel(double dx, double dy, bool precise) {
        platform::ScrollEvent e;
        // Placed just inside the first pill, so the view sends the wheel to the strip.
        e.location = in_bar(bar().tabs.at(0).rect.x + 1).location;
        e.scrolling_delta_x = dx;
        e.scrolling_delta_y = dy;
        e.has_precise_scrolling_deltas = precise;
        return e;
    }
};

// The cases run in order on shared state. `highlighted` keeps the last real target while `hovered`
// goes to none, whether that comes from the pointer leaving or from resting on the active tab.
TEST_F(TabsTest, HoverFollowsThePointerButNeverTheActiveTab) {
    launch();
    open_tabs(2);  // tab 1 active
    struct Case {
        const char* what;
        platform::MouseEvent at;
        BarHit hover;
        BarHit previous;  // the element drawn highlighted
    };
    const Case cases[] = {
        {"an inactive tab", on_tab(0), BarHit::tab(0), BarHit::tab(0)},
        {"the active tab", on_tab(1), BarHit::none(), BarHit::tab(0)},
        {"the new-tab button", on_new_tab_button(), BarHit::new_tab_button(),
         BarHit::new_tab_button()},
        {"the bar's background", in_bar(10), BarHit::none(), BarHit::new_tab_button()},
        {"the terminal", at_cell(3.5, 3), BarHit::none(), BarHit::new_tab_button()},
    };
    const TabStrip& strip = view_->tab_strip();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        view_->mouse_moved(c.at);
        EXPECT_EQ(strip.hovered(), c.hover);
        EXPECT_EQ(strip.highlighted(), c.previous);
    }
    view_->mouse_moved(on_tab(0));
    const TabBar drawn = view_->compose_tab_bar(Clock::now());
    EXPECT_EQ(drawn.hovered, 0u);
    EXPECT_FALSE(drawn.new_tab_hovered);
    active().dirty->store(false);
    // Moving onto the target that is already drawn must not request another frame.
    view_->mouse_moved(on_tab(0));
    EXPECT_FALSE(active().dirty->load()) << "the same target was drawn again";
    // Leaving the view clears the hover and asks for a frame.
    view_->mouse_exited({});
    EXPECT_EQ(strip.hovered(), BarHit::none());
    EXPECT_EQ(strip.highlighted(), BarHit::tab(0));
    EXPECT_TRUE(active().dirty->load());
}

TEST_F(TabsTest, ClicksOnTheBar) {
    launch();
    open_tabs(2);
    // A double click on an inactive tab: selected by the first click, renamed by the second.
    view_->mouse_down(on_tab(0, 1));
    EXPECT_EQ(tabs().active, 0u);
    EXPECT_FALSE(view_->tab_strip().renaming().has_value());
    view_->mouse_up(on_tab(0, 1));
    view_->mouse_down(on_tab(0, 2));
    EXPECT_EQ(view_->tab_strip().renaming(), 0u);
    view_->mouse_up(on_tab(0, 2));

    // The background does nothing; the button opens a tab.
    view_->key_down({"\x1b", "\x1b", {}, 0, false});
    view_->mouse_down(in_bar(10));
    EXPECT_EQ(tabs().sessions.size(), 2u);
    EXPECT_EQ(tabs().active, 0u);
    // The button opens a tab on mouse down and makes the new tab, index 2, the active one.
    view_->mouse_down(on_new_tab_button());
    EXPECT_EQ(tabs().sessions.size(), 3u);
    EXPECT_EQ(tabs().active, 2u);
    // A bar click starts no selection: a drag over the grid then selects nothing.
    view_->mouse_dragged(at_cell(3.5, 1));
    EXPECT_FALSE(active().with_terminal([](auto& t) { return t.has_selection(); }))
        << "a bar click started a selection";
}

// The wheel's arithmetic is the strip's own (tab_strip_test); here, that the view
// routes the wheel over the bar to the strip and not to the grid.
TEST_F(TabsTest, WheelOverTheBarScrollsAnOverflowingStrip) {
    launch();
    // Nothing to scroll while every tab fits.
    active().dirty->store(false);
    view_->scroll_wheel(bar_wheel(0, -5, true));
    EXPECT_EQ(settled_scroll(), 0.0f);
    EXPECT_FALSE(active().dirty->load());

    // A 200-wide frame with four 22-character titles overflows. launch opened one tab, and
    // open_tabs adds three more.
    view_->set_frame_size({200, 600});
    open_tabs(4);
    for (std::size_t i = 0; i < 4; ++i)
        tabs().rename(i, std::string(22, 'x'));
    const float max = bar().scroll_max;
    ASSERT_GT(max, 200.0f);
    // A positive delta moves toward the strip's start. 1e6 clamps at 0, which gives a known
    // starting point.
    view_->scroll_wheel(bar_wheel(0, 1e6, true));  // back to the start
    settled_scroll();
    active().dirty->store(false);
    view_->scroll_wheel(bar_wheel(0, -10, true));
    EXPECT_TRUE(active().dirty->load());
    // Precise deltas are counted in points, so 10 points become 10 * scale pixels of strip scroll.
    EXPECT_FLOAT_EQ(settled_scroll(), 10 * static_cast<float>(view_->scale()));
    // A huge non-precise delta clamps to the end of the strip.
    view_->scroll_wheel(bar_wheel(0, -1e6, false));
    EXPECT_FLOAT_EQ(settled_scroll(), max);
    // The grid did not scroll.
    EXPECT_EQ(display_offset(), 0u);
}

// The cases share their tabs and run in order: "close a tab" undoes "new tab", and the folder tab
// opened in one case is closed in the next. Each case first makes the UI busy, then checks that
// the operation ended the rename and the search.
TEST_F(TabsTest, TabOperationsEndRenameAndSearch) {
    launch();
    open_tabs(3);
    fs::create_directories(dir_ / "folder");
    struct Case {
        const char* what;
        std::function<void()> operation;
        bool switched;  // a new active tab or tab list
    };
    // In the last case no folder is queued on the fake app.
    const Case cases[] = {
        {"select a tab", [&] { view_->select_tab(0); }, true},
        {"select the active tab", [&] { view_->select_tab(tabs().active); }, true},
        {"next", [&] { view_->select_next_tab(); }, true},
        {"previous", [&] { view_->select_prev_tab(); }, true},
        {"new tab", [&] { view_->new_tab(); }, true},
        {"close a tab", [&] { view_->close_tab(tabs().sessions.size() - 1); }, true},
        {"open a folder", [&] { view_->open_dir(dir_ / "folder"); }, true},
        {"close the new folder tab", [&] { view_->close_tab(tabs().active); }, true},
        {"a cancelled open-folder command", [&] { view_->menu_open_folder(); }, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        busy();
        cursor_drawn_at(3);
        c.operation();
        EXPECT_FALSE(view_->tab_strip().renaming().has_value());
        for (const auto& title : drawn_titles())
            EXPECT_EQ(title.find("\u258F"), std::string::npos) << "a rename field drawn";
        EXPECT_FALSE(view_->search_bar().is_open());
        EXPECT_TRUE(view_->search_bar().query().empty());
        EXPECT_TRUE(tabs().tabs_changed->load());
        // After a switch the cursor must not glide over from the previous tab's cursor position,
        // so a single tick leaves the glide settled.
        if (c.switched) {
            tick();
            EXPECT_TRUE(view_->pacer().glide_settled()) << "glided from the last tab's cursor";
        }
    }
}

TEST_F(TabsTest, SelectingWrapsAndIgnoresIndicesOutOfRange) {
    launch();
    open_tabs(3);
    struct Case {
        const char* what;
        std::size_t from;
        std::function<void()> operation;
        std::size_t to;
    };
    const Case cases[] = {
        {"next from the last wraps", 2, [&] { view_->select_next_tab(); }, 0},
        {"previous from the first wraps", 0, [&] { view_->select_prev_tab(); }, 2},
        {"next", 0, [&] { view_->select_next_tab(); }, 1},
        {"out of range", 1, [&] { view_->select_tab(3); }, 1},
    };
    // Each case starts with a pending scrollbar reveal. A Shift-End from a fractional scroll of
    // 0.5 sets scrolled_at, and the operation must clear it, even when the index is out of range
    // and the active tab stays the same.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        view_->select_tab(c.from);
        // Back to the bottom from a part of a line up: the scrollbar shows.
        active().scroll_fraction = 0.5;
        kestrum::platform::KeyEvent end;
        end.key = kestrum::platform::Key::end;
        end.modifier_flags = kestrum::platform::kShiftKeyMask;
        view_->key_down(end);
        ASSERT_TRUE(view_->pacer().scrolled_at());
        c.operation();
        EXPECT_EQ(tabs().active, c.to);
        EXPECT_FALSE(view_->pacer().scrolled_at());
    }
    // A switch marks the newly active tab for drawing.
    view_->select_tab(0);
    active().dirty->store(false);
    view_->select_tab(2);
    EXPECT_TRUE(active().dirty->load());
}

// With one tab, next and previous both keep that tab, but each still closes the search bar.
TEST_F(TabsTest, OneTabStaysButTheSearchBarCloses) {
    launch();
    auto* only = &active();
    view_->menu_find();
    view_->select_next_tab();
    EXPECT_EQ(&active(), only);
    EXPECT_FALSE(view_->search_bar().is_open());
    view_->menu_find();
    view_->select_prev_tab();
    EXPECT_FALSE(view_->search_bar().is_open());
}

TEST_F(TabsTest, ClosingATabKeepsTheRightOneActive) {
    launch();
    struct Case {
        const char* what;
        std::size_t active, closed;
        std::size_t survivor;  // index, among the three, of the tab active afterwards
    };
    // With the middle tab active, closing index 7 closes nothing and keeps all three tabs.
    const Case cases[] = {
        {"the active first tab", 0, 0, 1},          {"a tab left of the active one", 2, 0, 2},
        {"a tab right of the active one", 0, 2, 0}, {"the active last tab", 2, 2, 1},
        {"an index out of range", 1, 7, 1},
    };
    // open_tabs(3) brings the count back to three after each close. `before` records the sessions
    // by identity, so the survivor is checked as the same object and not just the same index.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        open_tabs(3);
        std::vector<kestrum_tabs::Session*> before;
        for (auto& s : tabs().sessions)
            before.push_back(s.get());
        view_->select_tab(c.active);
        view_->close_tab(c.closed);
        EXPECT_EQ(&active(), before[c.survivor]);
        EXPECT_EQ(tabs().sessions.size(), c.closed < 3 ? 2u : 3u);
        EXPECT_FALSE(window_->closed);
    }
    while (tabs().sessions.size() > 1)
        view_->close_tab(0);
    // Closing the only remaining tab closes the window.
    view_->close_tab(0);
    EXPECT_TRUE(window_->closed);
}

TEST_F(TabsTest, NewTabsStartInTheDefaultFolderAndOpenDirInTheGivenOne) {
    fs::create_directories(dir_ / "elsewhere");
    launch();
    // The path is canonical because the /proc symlink always gives a resolved path.
    const Path home = fs::canonical(dir_);
    EXPECT_EQ(cwd_of(active()), home);
    view_->open_dir(dir_ / "elsewhere");
    wait_recording(active());
    EXPECT_EQ(cwd_of(active()), home / "elsewhere");
    // A new tab starts in the default folder, not in the folder of the tab that was active.
    view_->new_tab();  // not the active tab's folder
    wait_recording(active());
    EXPECT_EQ(cwd_of(active()), home);
    EXPECT_EQ(tabs().sessions.size(), 3u);

    kestrum::testing::LogCapture log;
    // A folder that no longer exists opens no tab and logs the path.
    view_->open_dir(dir_ / "gone");
    EXPECT_EQ(tabs().sessions.size(), 3u);
    EXPECT_NE(log.text().find("ignoring Open-With folder that is no longer a readable directory: " +
                              (dir_ / "gone").string()),
              std::string::npos)
        << log.text();
}

TEST_F(TabsTest, AFailedNewTabIsLoggedAndAlerted) {
    launch();
    fs::create_directories(dir_ / "folder");
    // The shell is gone once the first tab runs it: every later tab fails to start.
    fs::rename(shell_path(), dir_ / "moved.sh");
    struct Case {
        const char* what;
        std::function<void()> operation;
        const char* logged;
    };
    const Case cases[] = {
        {"new tab", [&] { view_->new_tab(); }, "failed to open a new tab: "},
        {"open a folder", [&] { view_->open_dir(dir_ / "folder"); },
         "failed to open a tab for the requested folder: "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Cleared so that each case counts only its own alert.
        app_.alerts.clear();
        kestrum::testing::LogCapture log;
        c.operation();
        EXPECT_EQ(tabs().sessions.size(), 1u);
        EXPECT_TRUE(logged(log.text(), "ERROR", "kestrum_app::terminal_view", c.logged))
            << log.text();
        ASSERT_EQ(app_.alerts.size(), 1u);
        EXPECT_EQ(app_.alerts[0].style, platform::AlertStyle::warning);
        EXPECT_EQ(app_.alerts[0].message, "Kestrum could not open a new tab");
        // The alert's informative text names the shell that could not be started.
        EXPECT_NE(app_.alerts[0].informative.find(shell_path().string()), std::string::npos)
            << app_.alerts[0].informative;
    }
}

TEST_F(TabsTest, OpenFolderChangesDirectoryInPlaceOrOpensATab) {
    fs::create_directories(dir_ / "my dir");
    fs::create_directories(dir_ / "line\nbreak");
    launch();
    auto* first = &active();
    struct Case {
        const char* what;
        const char* output;
        std::optional<Path> chosen;
        std::string typed;               // into the first tab
        std::optional<Path> new_tab_in;  // a tab opened there instead
    };
    // At a prompt the view types Control-E and Control-U to move to the end of the line and erase
    // it, then `cd --` with the path in single quotes. The literal is split after \x15 because
    // "\x15cd" would be read as one longer hex escape. In a full-screen program, or for a name
    // containing a control character, the view opens a new tab there instead of typing.
    const Case cases[] = {
        {"at a prompt",
         "",
         dir_ / "my dir",
         "\x05\x15"
         "cd -- '" +
             (dir_ / "my dir").string() + "'\r",
         {}},
        {"in a full-screen program", "\x1b[?1049h", dir_ / "my dir", "", dir_ / "my dir"},
        {"a folder with a control character", "", dir_ / "line\nbreak", "", dir_ / "line\nbreak"},
        {"cancelled", "", std::nullopt, "", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        view_->select_tab(0);
        // `reset` installs this case's output, such as the escape that switches to the alternate
        // screen.
        reset(c.output);
        fill_history();
        // The view is scrolled three lines up with a fractional offset, so the test can see that
        // typing the cd returns it to the bottom.
        first->with_terminal([&](auto& t) { t.scroll_lines(3); });
        first->scroll_fraction = 0.5;
        const auto count = tabs().sessions.size();
        app_.chosen_folders.push_back(c.chosen);
        view_->perform_action(Action::open_folder_for_tab);
        // The fake app's folder dialog takes one queued answer each time, so an empty queue means
        // the dialog was asked exactly once.
        EXPECT_TRUE(app_.chosen_folders.empty());
        EXPECT_EQ(sent(*first), c.typed);
        if (c.new_tab_in) {
            ASSERT_EQ(tabs().sessions.size(), count + 1);
            wait_recording(active());
            EXPECT_EQ(cwd_of(active()), fs::canonical(*c.new_tab_in));
        } else {
            EXPECT_EQ(tabs().sessions.size(), count);
        }
        if (!c.typed.empty()) {
            EXPECT_EQ(display_offset(), 0u);
            EXPECT_EQ(first->scroll_fraction, 0.0);
        }
    }
}

// With more tabs than fit, a tab made active by a command is eased fully into view
// (the last with the "+" button); the wheel still moves the strip anywhere.
TEST_F(TabsTest, TheActivePillIsScrolledIntoView) {
    launch();
    view_->set_frame_size({500, 600});
    // Converts the settled pill to view coordinates by subtracting the scroll. It must start at or
    // after clip_left and end within the drawable. When the last tab is active, the "+" button
    // must fit as well.
    auto expect_active_visible = [&](const std::string& what) {
        const float scroll = settled_scroll();
        TabBar l = bar();
        const float width = static_cast<float>(view_->layer().drawable_size().width);
        const Rect& pill = l.tabs.at(tabs().active).rect;
        EXPECT_GE(pill.x - scroll, l.clip_left) << what;
        EXPECT_LE(pill.x + pill.width - scroll, width) << what;
        if (tabs().active + 1 == tabs().sessions.size()) {
            EXPECT_LE(l.new_tab_button->x + l.new_tab_button->width - scroll, width)
                << what << ": the + button";
        }
    };
    // Thirteen new tabs plus the first make fourteen, each checked as it becomes active.
    for (int i = 0; i < 13; ++i) {
        view_->perform_action(Action::new_tab);
        expect_active_visible("new tab " + std::to_string(i + 2));
    }
    ASSERT_GT(bar().scroll_max, 0);
    view_->perform_action(Action::select_next_tab);  // wraps to the first
    ASSERT_EQ(tabs().active, 0u);
    expect_active_visible("next tab, wrapping");
    // Tab 0 is visible only with no scroll at all.
    EXPECT_EQ(settled_scroll(), 0);
    view_->perform_action(Action::select_previous_tab);  // wraps to the last
    expect_active_visible("previous tab, wrapping");
    view_->select_tab(6);
    expect_active_visible("tab 7");
    view_->perform_action(Action::close_tab);
    expect_active_visible("closing the active tab");

    // The wheel over the strip is not pulled back to the active pill.
    view_->scroll_wheel(bar_wheel(0, 1e6, true));
    EXPECT_EQ(settled_scroll(), 0);
    // A new frame is requested after the wheel moved the strip. The frame must leave the scroll
    // where the wheel put it.
    view_->mark_active_dirty();
    tick();
    EXPECT_EQ(settled_scroll(), 0);
}

TEST_F(TabsTest, TheWindowTitleFollowsTheActiveTabsTitle) {
    // With no title the window shows only the app name. Otherwise the title is followed by an em
    // dash and the app name.
    EXPECT_EQ(window_title(""), "Kestrum");
    EXPECT_EQ(window_title("build"), "build \u2014 Kestrum");
    launch();
    const std::string first = tabs().sessions[0]->title();
    auto title_after_tick = [&] {
        // The window title is updated during a frame, so each check marks the tab dirty and ticks
        // first.
        view_->mark_active_dirty();
        tick();
        return window_->title;
    };
    EXPECT_EQ(title_after_tick(), first + " \u2014 Kestrum");
    tabs().rename(0, "build");
    EXPECT_EQ(title_after_tick(), "build \u2014 Kestrum");
    view_->perform_action(Action::new_tab);
    EXPECT_EQ(title_after_tick(), tabs().sessions[1]->title() + " \u2014 Kestrum");
    view_->perform_action(Action::select_previous_tab);
    EXPECT_EQ(title_after_tick(), "build \u2014 Kestrum");
    // While renaming, the window keeps the tab's title, not the text being typed.
    view_->begin_rename(0);
    // The typed "x" goes into the rename field and not into the window title.
    view_->key_down({"x", "x", {}, 0, false});
    EXPECT_EQ(title_after_tick(), "build \u2014 Kestrum");
}

TEST_F(TabsTest, RenameStartsFromTheShownTitle) {
    launch();
    tabs().rename(0, "named");
    view_->begin_rename(0);
    EXPECT_EQ(view_->tab_strip().renaming(), 0u);
    // The rename field starts from the current title, with the caret appended.
    EXPECT_EQ(drawn_titles().at(0), "named\u258F");
    EXPECT_TRUE(tabs().tabs_changed->load());
    // An index with no tab is still recorded as being renamed, but no pill shows a field for it.
    view_->begin_rename(5);
    EXPECT_EQ(view_->tab_strip().renaming(), 5u);
    EXPECT_EQ(drawn_titles().at(0), "named");
    // Committing a rename of a tab that does not exist changes nothing.
    view_->key_down({"x\r", "x\r", {}, 0, false});
    EXPECT_FALSE(view_->tab_strip().renaming().has_value());
    EXPECT_EQ(tabs().sessions[0]->title(), "named");
}

TEST_F(TabsTest, SearchBarOpensClosesDebouncesAndSteps) {
    launch();
    feed("find me\r\nand find me\r\n");
    auto search = [&] { return active().with_terminal([](auto& t) { return t.search(); }); };
    // Stepping with the bar closed does nothing.
    view_->perform_action(Action::find_next);
    EXPECT_FALSE(search().has_value());

    view_->perform_action(Action::find_in_terminal);
    const SearchBar& bar = view_->search_bar();
    EXPECT_TRUE(bar.is_open());
    // Each key restarts the debounce, so no search runs while the query is still being typed.
    for (const char* c : {"f", "i", "n"})
        view_->key_down({c, c, {}, 0, false});
    EXPECT_EQ(bar.query(), "fin");
    ASSERT_TRUE(bar.pending());
    EXPECT_FALSE(search().has_value()) << "searched while typing";

    // Once typing pauses a tick searches the whole query, once.
    ASSERT_TRUE(eventually([&] {
        tick();
        return !bar.pending();
    }));
    ASSERT_TRUE(search().has_value());
    EXPECT_EQ(search()->query, "fin");

    view_->perform_action(Action::find_next);
    auto first = search()->focused;
    ASSERT_TRUE(first.has_value());
    view_->perform_action(Action::find_next);
    // Next moves the focus to another match, and previous brings it back to the first one.
    EXPECT_NE(search()->focused, first);
    view_->perform_action(Action::find_previous);
    EXPECT_EQ(search()->focused, first);

    // The command toggles: a second press closes the bar and clears the search.
    active().dirty->store(false);
    view_->perform_action(Action::find_in_terminal);
    EXPECT_FALSE(bar.is_open());
    EXPECT_TRUE(bar.query().empty());
    EXPECT_FALSE(search().has_value());
    EXPECT_TRUE(active().dirty->load());

    // Opening ends a rename and starts empty.
    view_->begin_rename(0);
    view_->perform_action(Action::find_in_terminal);
    EXPECT_FALSE(view_->tab_strip().renaming().has_value());
    EXPECT_TRUE(bar.query().empty());
    EXPECT_FALSE(bar.pending());
    // Nothing typed while renaming or searching reached the shell.
    EXPECT_EQ(sent(), "");
}

TEST_F(TabsTest, MenuCommandsReachTheirOperations) {
    launch();
    open_tabs(3);
    fill_history();
    struct Case {
        Action action;
        std::function<bool()> done;
    };
    // The cases run in order on shared state. Three tabs with the last one active means next wraps
    // to 0 and previous wraps back to 2. fill_history gives select-all text to select. New tab
    // makes four tabs and close brings it back to three.
    const Case cases[] = {
        {Action::select_next_tab, [&] { return tabs().active == 0; }},
        {Action::select_previous_tab, [&] { return tabs().active == 2; }},
        {Action::select_all_text, [&] { return selected().has_value(); }},
        {Action::new_tab, [&] { return tabs().sessions.size() == 4 && tabs().active == 3; }},
        {Action::close_tab, [&] { return tabs().sessions.size() == 3 && tabs().active == 2; }},
        {Action::terminate, [&] { return app_.terminated; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.action));
        view_->perform_action(c.action);
        EXPECT_TRUE(c.done());
    }
}

}  // namespace
}  // namespace kestrum_app
