// Typing as on a Linux desktop, on the real executable and a virtual X display of its
// own: keyboard layouts with dead keys, Compose and AltGr (setxkbmap), Alt as Meta,
// the primary selection and the middle button (xclip), keyboard scrollback, the tab
// keys, and Super+click revealing a file through a stand-in file manager on a private
// session bus (dbus-run-session).
#include "e2e_fixture.hpp"

namespace {

using namespace kestrum_e2e;

class InputEndToEnd : public EndToEnd {
  protected:
    // Switches the display's keyboard layout; the program follows the change.
    void layout(const std::string& args) {
        ASSERT_TRUE(on_path("setxkbmap")) << "setxkbmap is not installed (scripts/install-deps)";
        ASSERT_TRUE(run("DISPLAY=" + display_ + " setxkbmap " + args + " 2>&1"))
            << "setxkbmap " << args;
    }

    std::optional<std::string> primary() {
        return run("DISPLAY=" + display_ + " timeout 60 xclip -o -selection primary 2>/dev/null");
    }
};

// Dead keys and Compose through GTK's own input method, with no daemon; Alt is Meta
// without any configuration, and AltGr still types the layout's characters.
TEST_F(InputEndToEnd, DeadKeysComposeAltAndAltGrTypeWhatTheLayoutSays) {
    ASSERT_NO_FATAL_FAILURE(layout("-layout us -variant intl -option compose:ralt"));
    write_config(kConfig);
    launch(recorder().string());
    const std::string window = focused_window();
    ASSERT_FALSE(window.empty());
    auto rec = wait_record();

    struct Key {
        const char* keys;
        std::string_view bytes;
    };
    const Key kKeys[] = {
        {"dead_acute e", "\xc3\xa9"},      {"dead_grave a", "\xc3\xa0"},
        {"Multi_key o slash", "\xc3\xb8"}, {"alt+b", "\033b"},
        {"alt+shift+b", "\033B"},          {"z", "z"},
    };
    for (const auto& key : kKeys) {
        ASSERT_TRUE(xdo(std::string("key ") + key.keys));
        ASSERT_TRUE(expect_input(key.bytes, key.keys));
    }

    // A click ends a composition: the dead key is dropped, the letter typed plain.
    ASSERT_TRUE(xdo("key dead_acute mousemove --window " + window + " " + cell_point(rec, 30, 10) +
                    " click 1 key e"));
    ASSERT_TRUE(expect_input("e", "dead_acute, a click, e"));

    ASSERT_NO_FATAL_FAILURE(layout("-layout de"));
    const Key kGerman[] = {
        {"ISO_Level3_Shift+q", "@"},
        {"ISO_Level3_Shift+e", "\xe2\x82\xac"},
        {"alt+b", "\033b"},
        {"z", "z"},
    };
    for (const auto& key : kGerman) {
        ASSERT_TRUE(xdo(std::string("key ") + key.keys));
        ASSERT_TRUE(expect_input(key.bytes, key.keys));
    }
}

// What the input method is composing is drawn at the cursor, underlined, with the
// cursor after it, and reaches the child only when committed; a cancelled composition
// leaves nothing behind.
TEST_F(InputEndToEnd, TheCompositionIsDrawnAtTheCursorUntilItIsCommitted) {
    ASSERT_NO_FATAL_FAILURE(layout("-layout us -variant intl -option compose:ralt"));
    write_config(std::string(kConfig) + "[window]\nopacity = 1.0\n[cursor]\nblink = false\n");
    launch(recorder().string());
    const std::string window = focused_window();
    ASSERT_FALSE(window.empty());
    const Cells grid = cells(wait_record());
    const double cw = grid.width;
    const double ch = grid.height;
    auto box = window_box(window);
    ASSERT_TRUE(box);

    // The first row as the screen shows it: the cursor's column (a red block) and
    // whether the first cell is underlined.
    struct Row {
        int cursor = -1;
        bool underlined = false;
        bool operator==(const Row&) const = default;
    };
    auto row = [&]() -> std::optional<Row> {
        auto shot = screenshot(*box);
        if (!shot) return std::nullopt;
        const int top = static_cast<int>(kPadY + 2 * ch);
        Row r;
        for (int col = 0; col < 3 && r.cursor < 0; ++col) {
            const int left = static_cast<int>(kPadX + col * cw);
            int red = 0;
            for (int y = top; y < top + static_cast<int>(ch); ++y)
                for (int x = left; x < left + static_cast<int>(cw); ++x) {
                    Image::Rgb p = shot->at(x, y);
                    red += p.r > 170 && p.g < 100 && p.b < 100;
                }
            if (red > cw * ch / 2) r.cursor = col;
        }
        // The underline: a light line across the cell's lower quarter.
        const int lower = top + static_cast<int>(ch * 3 / 4);
        r.underlined = shot->bright(static_cast<int>(kPadX), lower, static_cast<int>(cw),
                                    static_cast<int>(ch) - (lower - top) - 1) >= cw * 2 / 3;
        return r;
    };
    std::optional<Row> seen;
    auto shows = [&](Row wanted) {
        return wait_until([&] {
            seen = row();
            return seen == wanted;
        });
    };
    auto describe = [&] {
        return seen ? "cursor in column " + std::to_string(seen->cursor) +
                          (seen->underlined ? ", first cell underlined" : ", no underline")
                    : std::string("no screenshot");
    };

    ASSERT_TRUE(shows({0, false})) << "before typing: " << describe();
    struct Step {
        const char* keys;
        Row shown;
        std::string_view typed;  // what the child reads once the step is shown
    };
    const Step kSteps[] = {
        {"dead_acute", {1, true}, ""},  {"e", {0, false}, "\xc3\xa9"},
        {"Multi_key o", {1, true}, ""}, {"slash", {0, false}, "\xc3\xb8"},
        {"dead_grave", {1, true}, ""},  {"Escape", {0, false}, ""},  // cancelled: nothing typed
    };
    for (const auto& step : kSteps) {
        ASSERT_TRUE(xdo(std::string("key ") + step.keys));
        EXPECT_TRUE(shows(step.shown)) << "after " << step.keys << ": " << describe();
        if (!step.typed.empty()) {
            ASSERT_TRUE(expect_input(step.typed, step.keys));
        }
    }
    ASSERT_TRUE(xdo("key z"));
    ASSERT_TRUE(expect_input("z", "nothing but the commits reached the child"));
}

TEST_F(InputEndToEnd, AltSendsThePlainKeyWhenMetaIsTurnedOff) {
    write_config(std::string(kConfig) + "[keyboard]\noption_as_meta = false\n");
    launch(recorder().string());
    ASSERT_FALSE(focused_window().empty());
    wait_record();
    ASSERT_TRUE(xdo("key alt+b"));
    ASSERT_TRUE(xdo("key z"));
    ASSERT_TRUE(expect_input("bz", "alt+b without meta"));
}

// A mouse selection is the primary selection other programs read; the middle button
// pastes it into another tab as a paste, or reports it when the program asks.
TEST_F(InputEndToEnd, ASelectionIsThePrimarySelectionAndTheMiddleButtonPastesIt) {
    if (!on_path("xclip")) GTEST_SKIP() << "xclip is not installed";
    write_config(kConfig);
    launch(recorder().string(), {}, {kDebugLog});
    std::string window = focused_window();
    ASSERT_FALSE(window.empty());
    auto rec = wait_record(1);
    ASSERT_TRUE(show("\x1b[2J\x1b[Hhello world\r\n"));
    ASSERT_TRUE(xdo("mousemove --window " + window + " " + cell_point(rec, 0, 0, true) +
                    " mousedown 1 mousemove --window " + window + " " + cell_point(rec, 4, 0) +
                    " mouseup 1"));
    std::optional<std::string> selected;
    ASSERT_TRUE(wait_until([&] {
        selected = primary();
        return selected == "hello";
    })) << "the primary selection holds \""
        << selected.value_or("(nothing)")
        << "\"; the child's sizes: " << read_file(child_dir(1) / "sizes");

    ASSERT_TRUE(xdo("key ctrl+shift+t"));
    wait_record(2);
    auto middle = [&](const std::string& keys) {
        const std::string at = "mousemove --window " + window + " " + cell_point(rec, 10, 5);
        return xdo(at + (keys.empty() ? "" : " keydown " + keys) + " click 2" +
                   (keys.empty() ? "" : " keyup " + keys));
    };
    struct Step {
        const char* what;
        std::string_view modes;
        const char* keys;
        std::string_view expected;
    };
    const Step kSteps[] = {
        {"middle click", "", "", "hello"},
        {"bracketed", "\x1b[?2004h", "", "\x1b[200~hello\x1b[201~"},
        {"reporting the mouse", "\x1b[?1000h\x1b[?1006h", "", "\x1b[<1;11;6M\x1b[<1;11;6m"},
        {"reporting, with shift", "", "shift", "\x1b[200~hello\x1b[201~"},
    };
    for (const auto& step : kSteps) {
        if (!step.modes.empty()) {
            ASSERT_TRUE(show(step.modes, 2)) << step.what;
        }
        ASSERT_TRUE(middle(step.keys)) << step.what;
        ASSERT_TRUE(expect_input(step.expected, step.what, 2));
    }
    EXPECT_EQ(input(1), "") << "the first tab got a paste";
}

// Shift+PgUp moves the view through the scrollback and sends nothing; in a
// full-screen program the key is the program's.
TEST_F(InputEndToEnd, ShiftPageUpScrollsBackOnlyOnThePrimaryScreen) {
    write_config(std::string(kConfig) + "[window]\nopacity = 1.0\n[cursor]\nblink = false\n");
    launch(recorder().string());
    std::string window = focused_window();
    ASSERT_FALSE(window.empty());
    const Cells grid = cells(wait_record());
    const int rows = grid.rows;
    const double cw = grid.width;
    const double ch = grid.height;
    auto box = window_box(window);
    ASSERT_TRUE(box);
    std::string lines;
    for (int i = 0; i < 100; ++i)
        lines += "history line " + std::to_string(i) + "\r\n";
    ASSERT_TRUE(show(lines));

    // Where cells `from` to `to` of a grid row show text: the bright cores of the
    // glyphs, as the background (and with it the glyphs' edges) varies from row to row.
    auto text_of = [&](const Image& shot, int row, int from, int to) {
        std::vector<bool> out;
        const int top = static_cast<int>(std::lround(kPadY + (row + 2) * ch));
        for (int y = top; y < top + static_cast<int>(ch); ++y)
            for (int x = static_cast<int>(kPadX + from * cw); x < static_cast<int>(kPadX + to * cw);
                 ++x) {
                Image::Rgb p = shot.at(x, y);
                out.push_back(std::min({p.r, p.g, p.b}) > 150);
            }
        return out;
    };
    // The same text in the two rows, give or take a few pixels. By default the cells of
    // the line numbers ("history line 67"), where the lines differ.
    auto same_rows = [&](const Image& a, int row_a, const Image& b, int row_b, int from = 12,
                         int to = 16) {
        auto x = text_of(a, row_a, from, to), y = text_of(b, row_b, from, to);
        const auto lit = std::count(x.begin(), x.end(), true);
        std::size_t differ = 0;
        for (std::size_t i = 0; i < x.size(); ++i)
            differ += x[i] != y[i];
        return differ <= static_cast<std::size_t>(2 + lit / 20);
    };
    // The bottom of the history drawn (its last line above the cursor's empty row),
    // with nothing left to change by itself.
    std::optional<Image> bottom;
    ASSERT_TRUE(wait_until([&] {
        auto a = screenshot(*box);
        bottom = screenshot(*box);
        return a && bottom && a->rgb == bottom->rgb &&
               bottom->bright(static_cast<int>(kPadX),
                              static_cast<int>(kPadY + (rows + 2 - 2) * ch),
                              static_cast<int>(12 * cw), static_cast<int>(ch)) > 20;
    })) << "the history was never drawn";
    auto at_bottom = [&](const Image& now) {
        // The first twenty cells of every row (the scroll bar stays clear of them).
        for (int row = 0; row < rows; ++row)
            if (!same_rows(now, row, *bottom, row, 0, 20)) return false;
        return true;
    };
    struct Step {
        const char* keys;
        const char* what;
        std::function<bool(const Image&)> shown;
    };
    const Step kSteps[] = {
        {"shift+Prior", "a screen less one line back: the top line is now the bottom one",
         [&](const Image& now) { return same_rows(now, rows - 1, *bottom, 0); }},
        {"shift+Next", "back at the bottom", at_bottom},
        {"ctrl+shift+Up", "a line back",
         [&](const Image& now) { return same_rows(now, 1, *bottom, 0); }},
        {"ctrl+shift+Down", "back at the bottom", at_bottom},
        {"shift+Home", "at the oldest line",
         [&](const Image& now) {
             return !same_rows(now, 0, *bottom, 0) && !same_rows(now, rows - 1, *bottom, 0);
         }},
        {"shift+End", "back at the bottom", at_bottom},
        {"shift+Prior", "a screen back again",
         [&](const Image& now) { return same_rows(now, rows - 1, *bottom, 0); }},
        {"z", "typing returns to the bottom", at_bottom},
    };
    for (const auto& step : kSteps) {
        ASSERT_TRUE(xdo(std::string("key ") + step.keys));
        EXPECT_TRUE(wait_until([&] {
            auto now = screenshot(*box);
            return now && step.shown(*now);
        })) << step.keys
            << ": not " << step.what;
    }
    ASSERT_TRUE(expect_input("z", "the scrollback keys sent nothing"));

    ASSERT_TRUE(show("\x1b[?1049h"));
    ASSERT_TRUE(xdo("key shift+Prior ctrl+shift+Up"));
    ASSERT_TRUE(expect_input("\x1b[5;2~\x1b[1;6A", "in a full-screen program"));
}

TEST_F(InputEndToEnd, ControlPageKeysAndControlTabSwitchTabs) {
    write_config(kConfig);
    launch(recorder().string());
    ASSERT_FALSE(focused_window().empty());
    wait_record(1);
    ASSERT_TRUE(xdo("key ctrl+shift+t"));
    wait_record(2);
    ASSERT_TRUE(xdo("key ctrl+shift+t"));
    wait_record(3);
    struct Step {
        const char* keys;
        int child;  // the shell whose tab is active afterwards
    };
    const Step kSteps[] = {
        {"ctrl+Next", 1},                                            // wraps from the last
        {"ctrl+Next", 2}, {"ctrl+Prior", 1},     {"ctrl+Prior", 3},  // wraps from the first
        {"ctrl+Tab", 1},  {"ctrl+shift+Tab", 3}, {"ctrl+shift+ISO_Left_Tab", 2},
    };
    char letter = 'a';
    for (const auto& step : kSteps) {
        ASSERT_TRUE(xdo(std::string("key ") + step.keys));
        std::string typed(1, letter++);
        ASSERT_TRUE(xdo("key " + typed));
        ASSERT_TRUE(expect_input(typed, std::string("after ") + step.keys, step.child));
    }
    EXPECT_EQ(input(1), "ace");
    EXPECT_EQ(input(2), "bg");
    EXPECT_EQ(input(3), "df");
}

// A paste waits for its data without blocking anything; when the tab it was made in
// is closed meanwhile, the data is dropped and no other tab gets it.
TEST_F(InputEndToEnd, APasteForATabClosedBeforeItsTextArrivesIsDropped) {
    write_config(kConfig);
    launch(recorder().string(), {}, {kDebugLog});
    ASSERT_FALSE(focused_window().empty());
    wait_record(1);
    ASSERT_TRUE(xdo("key ctrl+shift+t"));
    auto second = wait_record(2);
    ASSERT_TRUE(second.count("pid"));

    const fs::path owner_dir = dir_ / "slow-clipboard";
    fs::create_directories(owner_dir);
    const std::size_t log_before = log().size();
    pid_t owner = spawn({KESTRUM_SLOW_CLIPBOARD, "late text", owner_dir.string()},
                        {"DISPLAY=" + display_}, dir_ / "slow-clipboard.log");
    ASSERT_TRUE(wait_until([&] { return fs::exists(owner_dir / "owning"); }))
        << read_file(dir_ / "slow-clipboard.log");
    EXPECT_TRUE(wait_until([&] {
        return log().find("clipboard offers", log_before) != std::string::npos &&
               log().find("text/plain;charset=utf-8", log_before) != std::string::npos;
    })) << "the program never saw text on the clipboard";

    ASSERT_TRUE(xdo("key ctrl+shift+v"));
    ASSERT_TRUE(wait_until([&] { return fs::exists(owner_dir / "requested"); }))
        << "the paste never asked for the text";
    // The window still answers while the paste waits: the tab closes.
    ASSERT_TRUE(xdo("key ctrl+shift+w"));
    EXPECT_TRUE(wait_until([&] { return process_gone(std::stoi(second["pid"])); }));
    write_file(owner_dir / "release", "");
    EXPECT_TRUE(wait_until([&] {
        return log().find("a paste arrived after its tab was closed; dropped") != std::string::npos;
    })) << "the late text was not dropped";

    ASSERT_TRUE(xdo("key z"));
    ASSERT_TRUE(expect_input("z", "the remaining tab got nothing but the key", 1));
    EXPECT_EQ(::waitpid(kestrum_, nullptr, WNOHANG), 0) << "the program ended";
    ::kill(owner, SIGTERM);
    ::waitpid(owner, nullptr, 0);
}

// Super+click on a path shows it in the file manager, over the session bus.
TEST_F(InputEndToEnd, SuperClickOnAPathShowsItInTheFileManager) {
    if (!on_path("dbus-run-session")) GTEST_SKIP() << "dbus is not installed";
    const std::string address = start_file_manager(KESTRUM_FILE_MANAGER);
    ASSERT_FALSE(address.empty());
    write_file(home_ / "plain.txt", "p");
    write_config(kConfig);
    launch(recorder().string(), {}, {"DBUS_SESSION_BUS_ADDRESS=" + address});
    std::string window = focused_window();
    ASSERT_FALSE(window.empty());
    auto rec = wait_record();
    ASSERT_TRUE(show("\x1b[2J\x1b[Hsee ~/plain.txt now\r\n"));
    ASSERT_TRUE(xdo("mousemove --window " + window + " " + cell_point(rec, 8, 0) +
                    " keydown super click 1 keyup super"));
    const fs::path shown = dir_ / "file-manager/shown";
    EXPECT_TRUE(wait_until([&] { return fs::exists(shown); })) << "ShowItems was never called";
    EXPECT_EQ(read_file(shown), "file://" + (home_ / "plain.txt").string() + "\n");
    // Nothing reached the child: the click was the reveal, not a selection or report.
    ASSERT_TRUE(xdo("key z"));
    ASSERT_TRUE(expect_input("z", "after the reveal"));
}

}  // namespace
