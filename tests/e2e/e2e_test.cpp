// The real executable on a virtual display of its own, driven with xdotool and a
// real X clipboard (xclip): the window, the child's start-up, keys, mouse reports,
// selections, copy and paste, the edit menu, tabs, the search bar, closing, and a
// shell that fails.
// The child is tests/e2e/recorder.cpp: it switches terminal modes when told to and
// records every byte it reads. Every wait is for an event (a file, a byte, a window,
// a log line, an exit) with a generous limit.
#include <cstdio>

#include "e2e_fixture.hpp"

namespace {

using namespace kestrum_e2e;

TEST_F(EndToEnd, ChildStartsTypesResizesAndClosingEndsCleanly) {
    write_config(kConfig);
    launch(recorder().string());
    std::string window = focused_window();
    ASSERT_FALSE(window.empty());

    auto rec = wait_record();
    EXPECT_EQ(rec["argv0"], "-" + recorder().filename().string());
    EXPECT_EQ(rec["env:TERM"], "xterm-256color");
    EXPECT_EQ(rec["env:COLORTERM"], "truecolor");
    EXPECT_EQ(rec["env:SHELL"], recorder().string());
    EXPECT_EQ(fs::path(rec["cwd"]), home_);
    // 900 x 600 points at scale 1 with the bundled 14 px face and 8/6 padding.
    const std::string initial = rec["size"];
    EXPECT_EQ(initial, "34 98");

    ASSERT_TRUE(xdo("type --delay 15 'hello e2e'"));
    ASSERT_TRUE(xdo("key Return"));
    EXPECT_TRUE(expect_input("hello e2e\r", "typed text"));

    // The child learns the new size once the burst of size changes has settled.
    ASSERT_TRUE(xdo("windowsize " + window + " 700 400"));
    EXPECT_TRUE(wait_until([&] {
        std::string sizes = read_file(child_dir(1) / "sizes");
        return sizes.find("size=22 76\n") != std::string::npos;
    })) << "sizes: "
        << read_file(child_dir(1) / "sizes");

    close_last_tab();
    pid_t child = std::stoi(rec["pid"]);
    EXPECT_TRUE(wait_until([&] { return process_gone(child); })) << "the shell survived";
}

TEST_F(EndToEnd, ZoomKeysGrowTheCellsAndTheChildLearnsTheSize) {
    write_config(kConfig);
    launch(recorder().string());
    ASSERT_FALSE(focused_window().empty());
    auto rec = wait_record();
    ASSERT_EQ(rec["size"], "34 98");

    // Larger cells in the same window: fewer rows and columns, reported by SIGWINCH.
    ASSERT_TRUE(xdo("key ctrl+equal"));
    auto smaller = [&] {
        std::istringstream lines(read_file(child_dir(1) / "sizes"));
        for (std::string line; std::getline(lines, line);) {
            int rows = 0, cols = 0;
            // At 15 points the bundled face's cells are as wide as at 14, one pixel taller.
            if (std::sscanf(line.c_str(), "size=%d %d", &rows, &cols) == 2 && cols <= 98 &&
                rows < 34)
                return true;
        }
        return false;
    };
    ASSERT_TRUE(wait_until(smaller)) << "sizes: " << read_file(child_dir(1) / "sizes");
    const std::size_t seen = read_file(child_dir(1) / "sizes").size();

    // Back to the configured size.
    ASSERT_TRUE(xdo("key ctrl+0"));
    EXPECT_TRUE(wait_until([&] {
        const std::string sizes = read_file(child_dir(1) / "sizes");
        return sizes.find("size=34 98\n", seen) != std::string::npos;
    })) << "sizes: "
        << read_file(child_dir(1) / "sizes");
}

TEST_F(EndToEnd, SuperWClosesTheLastTabAndTheProgram) {
    write_config(kConfig);
    launch(recorder().string());
    ASSERT_FALSE(focused_window().empty());
    auto rec = wait_record();
    ASSERT_TRUE(rec.count("pid"));
    ASSERT_TRUE(xdo("key super+w"));
    auto status = wait_exit(kestrum_);
    ASSERT_TRUE(status) << "kestrum did not exit";
    kestrum_ = -1;
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << "status " << *status;
    pid_t child = std::stoi(rec["pid"]);
    EXPECT_TRUE(wait_until([&] { return process_gone(child); })) << "the shell survived";
}

// What a file manager's "Open With Kestrum" does: the folder as a file argument.
TEST_F(EndToEnd, AFolderFromTheDesktopIsTheFirstTabsDirectory) {
    write_config(kConfig);
    fs::path folder = dir_ / "project dir";
    fs::create_directories(folder);
    launch(recorder().string(), {folder.string()});
    ASSERT_FALSE(focused_window().empty());
    auto rec = wait_record();
    EXPECT_EQ(fs::path(rec["cwd"]), folder);
    close_last_tab();
}

// A translucent window asks the compositor for a blurred background; the request is a
// property on the X window, which a compositor that blurs reads. (Without a compositor
// none is asked for: desktop_test.cpp.)
TEST_F(EndToEnd, ATranslucentWindowWithBlurAsksTheCompositorForIt) {
    for (const char* tool : {"xprop", "xcompmgr"})
        if (!on_path(tool)) GTEST_SKIP() << tool << " is not installed (scripts/install-deps)";
    start_compositor();
    struct Case {
        const char* what;
        const char* window;
        bool asked;
    };
    const Case cases[] = {
        {"translucent with blur (the defaults)", "", true},
        {"translucent without blur", "[window]\nblur = false\n", false},
        {"opaque with blur", "[window]\nopacity = 1.0\nblur = true\n", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        write_config(std::string(kConfig) + c.window);
        launch(recorder().string());
        std::string window = focused_window();
        ASSERT_FALSE(window.empty());
        auto rec = wait_record();
        ASSERT_TRUE(rec.count("pid"));
        std::string out;
        auto asked = [&] {
            out = run("DISPLAY=" + display_ + " xprop -id " + window +
                      " _KDE_NET_WM_BLUR_BEHIND_REGION 2>&1")
                      .value_or("");
            return out.find("not found") == std::string::npos;
        };
        // Asked for once the program knows the compositor runs; the others never ask.
        if (c.asked) {
            EXPECT_TRUE(wait_until(asked)) << out;
        } else {
            EXPECT_FALSE(asked()) << out;
        }
        close_last_tab();
        if (HasFatalFailure()) return;
        // The next launch's shell takes the first record folder again.
        pid_t child = std::stoi(rec["pid"]);
        ASSERT_TRUE(wait_until([&] { return process_gone(child); })) << "the shell survived";
        fs::remove_all(child_dir(1));
    }
}

TEST_F(EndToEnd, AShellThatCannotStartGivesTheCriticalAlertAndStatusOne) {
    write_config(kConfig);
    launch((dir_ / "missing-shell").string());
    // The alert is the only window shown; answering it ends the program.
    std::string alert = focused_window();
    ASSERT_FALSE(alert.empty());
    ASSERT_TRUE(xdo("key Return"));
    auto status = wait_exit(kestrum_);
    ASSERT_TRUE(status) << "kestrum did not exit after the alert";
    kestrum_ = -1;
    EXPECT_TRUE(WIFEXITED(*status)) << "status " << *status;
    EXPECT_EQ(WEXITSTATUS(*status), 1);
    EXPECT_NE(log().find("failed to start terminal session: failed to spawn shell"),
              std::string::npos)
        << log();
}

// Keys pressed on the real keyboard reach the child as the bytes terminal programs
// expect; the child's application-cursor mode changes the unmodified cursor keys.
TEST_F(EndToEnd, KeysArriveAsTheSequencesProgramsExpect) {
    write_config(std::string(kConfig) +
                 "[keyboard]\noption_as_meta = true\nshift_enter = \"csi-u\"\n");
    launch(recorder().string());
    ASSERT_FALSE(focused_window().empty());
    wait_record();

    struct Key {
        const char* keys;  // as xdotool names them
        std::string_view normal;
        std::string_view app_cursor;
    };
    const Key kKeys[] = {
        {"Up", "\x1b[A", "\x1bOA"},
        {"Down", "\x1b[B", "\x1bOB"},
        {"Right", "\x1b[C", "\x1bOC"},
        {"Left", "\x1b[D", "\x1bOD"},
        {"Home", "\x1b[H", "\x1bOH"},
        {"End", "\x1b[F", "\x1bOF"},
        {"KP_Up", "\x1b[A", "\x1bOA"},
        {"shift+Up", "\x1b[1;2A", "\x1b[1;2A"},
        {"ctrl+alt+Right", "\x1b[1;7C", "\x1b[1;7C"},
        {"ctrl+End", "\x1b[1;5F", "\x1b[1;5F"},
        {"F1", "\x1bOP", "\x1bOP"},
        {"F4", "\x1bOS", "\x1bOS"},
        {"shift+F1", "\x1b[1;2P", "\x1b[1;2P"},
        {"F5", "\x1b[15~", "\x1b[15~"},
        {"shift+F5", "\x1b[15;2~", "\x1b[15;2~"},
        {"F12", "\x1b[24~", "\x1b[24~"},
        {"Insert", "\x1b[2~", "\x1b[2~"},
        {"Delete", "\x1b[3~", "\x1b[3~"},
        {"Prior", "\x1b[5~", "\x1b[5~"},
        // Ctrl+PgDn switches tabs here (input_e2e_test).
        {"alt+Next", "\x1b[6;3~", "\x1b[6;3~"},
        {"F13", "", ""},
        {"Return", "\r", "\r"},
        {"KP_Enter", "\r", "\r"},
        {"shift+Return", "\x1b[13;2u", "\x1b[13;2u"},
        {"Tab", "\t", "\t"},
        {"shift+Tab", "\x1b[Z", "\x1b[Z"},
        {"BackSpace", "\x7f", "\x7f"},
        {"Escape", "\x1b", "\x1b"},
        {"ctrl+a", "\x01", "\x01"},
        {"ctrl+space", std::string_view("\0", 1), std::string_view("\0", 1)},
        {"ctrl+2", std::string_view("\0", 1), std::string_view("\0", 1)},
        {"ctrl+slash", "\x1f", "\x1f"},
        {"ctrl+bracketleft", "\x1b", "\x1b"},
        // Octal: a hex escape would take the letter after it as a digit.
        {"alt+b", "\033b", "\033b"},
        {"alt+B", "\033B", "\033B"},
        {"alt+Left", "\x1b[1;3D", "\x1b[1;3D"},
        {"eacute", "\xc3\xa9", "\xc3\xa9"},
    };

    for (bool app_cursor : {false, true}) {
        if (app_cursor) {
            ASSERT_TRUE(show("\x1b[?1h"));
        }
        for (const auto& key : kKeys) {
            ASSERT_TRUE(xdo(std::string("key ") + key.keys));
            ASSERT_TRUE(
                expect_input(app_cursor ? key.app_cursor : key.normal,
                             std::string(key.keys) + (app_cursor ? " (application cursor)" : "")));
        }
        // Keys that send nothing leave nothing behind before this one.
        ASSERT_TRUE(xdo("key z"));
        ASSERT_TRUE(expect_input("z", "z after the table"));
    }
}

// Pointer events become the reports the child asked for, at the cell under the pointer.
TEST_F(EndToEnd, MouseReportsFollowTheModesTheChildAskedFor) {
    write_config(kConfig);
    launch(recorder().string());
    std::string window = focused_window();
    ASSERT_FALSE(window.empty());
    auto rec = wait_record();
    auto at = [&](int col, int row) {
        return "mousemove --window " + window + " " + cell_point(rec, col, row);
    };

    struct Step {
        const char* what;
        std::string_view modes;  // written by the child first, when not empty
        std::string xdotool;
        std::string_view expected;
    };
    const Step kSteps[] = {
        {"left click", "\x1b[?1000h\x1b[?1006h", at(5, 2) + " click 1", "\x1b[<0;6;3M\x1b[<0;6;3m"},
        {"right click", "", at(20, 4) + " click 3", "\x1b[<2;21;5M\x1b[<2;21;5m"},
        {"middle click", "", at(40, 6) + " click 2", "\x1b[<1;41;7M\x1b[<1;41;7m"},
        {"control click", "", at(5, 8) + " keydown ctrl click 1 keyup ctrl",
         "\x1b[<16;6;9M\x1b[<16;6;9m"},
        // A wheel notch is three lines.
        {"wheel up", "", at(7, 3) + " click 4", "\x1b[<64;8;4M\x1b[<64;8;4M\x1b[<64;8;4M"},
        {"wheel down", "", at(7, 3) + " click 5", "\x1b[<65;8;4M\x1b[<65;8;4M\x1b[<65;8;4M"},
        // Shift keeps the pointer for selecting text: nothing is reported.
        {"shift click", "", at(30, 2) + " keydown shift click 1 keyup shift", ""},
        // Click tracking alone reports no motion.
        {"drag, clicks only", "", at(2, 1) + " mousedown 1 " + at(12, 1) + " mouseup 1",
         "\x1b[<0;3;2M\x1b[<0;13;2m"},
        {"drag, button motion", "\x1b[?1002h",
         at(2, 1) + " mousedown 1 " + at(12, 1) + " mouseup 1",
         "\x1b[<0;3;2M\x1b[<32;13;2M\x1b[<0;13;2m"},
        {"normal encoding", "\x1b[?1006l", at(5, 2) + " click 1",
         "\x1b[M\x20\x26\x23\x1b[M\x23\x26\x23"},
        {"reporting off", "\x1b[?1002l\x1b[?1000l", at(5, 2) + " click 1", ""},
    };
    for (const auto& step : kSteps) {
        if (!step.modes.empty()) {
            ASSERT_TRUE(show(step.modes)) << step.what;
        }
        ASSERT_TRUE(xdo(step.xdotool)) << step.what;
        ASSERT_TRUE(expect_input(step.expected, step.what));
    }
    ASSERT_TRUE(xdo("key z"));
    ASSERT_TRUE(expect_input("z", "z after the pointer steps"));
}

// Text from another program's clipboard arrives as typed, bracketed when the child
// enabled bracketed paste, and never with an end marker of its own inside the bracket.
TEST_F(EndToEnd, ClipboardTextIsPastedAndBracketedWhenTheChildAsks) {
    if (!on_path("xclip")) GTEST_SKIP() << "xclip is not installed";
    write_config(kConfig);
    launch(recorder().string(), {}, {kDebugLog});
    ASSERT_FALSE(focused_window().empty());
    wait_record();

    struct Paste {
        const char* what;
        std::string_view modes;
        std::string_view text;
        const char* keys;
        std::string_view expected;
    };
    const Paste kPastes[] = {
        {"plain", "", "one\ntwo\r\n", "ctrl+shift+v", "one\rtwo\r"},
        {"bracketed", "\x1b[?2004h", "one\ntwo", "ctrl+shift+v", "\x1b[200~one\rtwo\x1b[201~"},
        {"end marker inside", "", "a\x1b[201~b", "super+v", "\x1b[200~ab\x1b[201~"},
        {"bracketing off again", "\x1b[?2004l", "caf\xc3\xa9", "ctrl+shift+v", "caf\xc3\xa9"},
    };
    for (const auto& paste : kPastes) {
        if (!paste.modes.empty()) {
            ASSERT_TRUE(show(paste.modes)) << paste.what;
        }
        ASSERT_TRUE(set_clipboard("UTF8_STRING", "text/plain;charset=utf-8", paste.text))
            << paste.what;
        ASSERT_TRUE(xdo(std::string("key ") + paste.keys));
        ASSERT_TRUE(expect_input(paste.expected, paste.what));
    }
}

// A picture on the clipboard becomes a PNG file in the paste folder, and its quoted
// path is pasted; the folder goes when the program ends.
TEST_F(EndToEnd, AClipboardImageIsPastedAsTheQuotedPathOfAPngFile) {
    if (!on_path("xclip")) GTEST_SKIP() << "xclip is not installed";
    write_config(kConfig);
    const fs::path tmp = dir_ / "tmp dir";
    fs::create_directories(tmp);
    launch(recorder().string(), {}, {kDebugLog, "TMPDIR=" + tmp.string()});
    ASSERT_FALSE(focused_window().empty());
    wait_record();
    const fs::path folder = tmp / ("kestrum-paste-" + std::to_string(kestrum_));

    ASSERT_TRUE(show("\x1b[?2004h"));
    ASSERT_TRUE(set_clipboard("image/png", "image/png", kPng));
    ASSERT_TRUE(xdo("key ctrl+shift+v"));
    const fs::path first = folder / "paste-0.png";
    ASSERT_TRUE(expect_input("\x1b[200~'" + first.string() + "'\x1b[201~", "first image"));
    EXPECT_EQ(read_file(first), kPng);
    EXPECT_EQ(fs::status(folder).permissions() & fs::perms::all, fs::perms::owner_all);

    // The next paste is a new file, even of the same picture.
    ASSERT_TRUE(show("\x1b[?2004l"));
    ASSERT_TRUE(xdo("key super+v"));
    const fs::path second = folder / "paste-1.png";
    ASSERT_TRUE(expect_input("'" + second.string() + "'", "second image"));
    EXPECT_EQ(read_file(second), kPng);

    close_last_tab();
    EXPECT_FALSE(fs::exists(folder)) << "the paste folder outlived the program";
}

// Clicks select a word, a URL or a line, and copy puts the selection on the clipboard
// where other programs read it.
TEST_F(EndToEnd, ClicksSelectAndCopyPutsTheSelectionOnTheClipboard) {
    if (!on_path("xclip")) GTEST_SKIP() << "xclip is not installed";
    write_config(kConfig);
    launch(recorder().string(), {}, {kDebugLog});
    std::string window = focused_window();
    ASSERT_FALSE(window.empty());
    auto rec = wait_record();
    ASSERT_TRUE(
        show("\x1b[2J\x1b[H"
             "open https://example.com/a/b?c=1&d=2 now\r\n"
             "second line here\r\n"
             "third: words to pick\r\n"));

    auto at = [&](int col, int row) {
        return "mousemove --window " + window + " " + cell_point(rec, col, row);
    };
    struct Selection {
        const char* what;
        std::string clicks;  // xdotool steps
        const char* copy_keys;
        std::string_view expected;
    };
    // Each at a different place, so the clicks of one row never count as more of the
    // last row's. Clicks of one row follow each other within the double-click time.
    const Selection kSelections[] = {
        {"double click on a URL", at(16, 0) + " click --repeat 2 --delay 80 1", "ctrl+shift+c",
         "https://example.com/a/b?c=1&d=2"},
        {"double click on a word right after a click elsewhere",
         at(0, 1) + " click 1 " + at(9, 2) + " click --repeat 2 --delay 80 1", "super+c", "words"},
        {"triple click", at(3, 1) + " click --repeat 3 --delay 80 1", "ctrl+shift+c",
         "second line here"},
        // From the middle of "h" to the middle of "d": a cell counts from its right half
        // at the end, not at the start.
        {"drag", at(1, 2) + " mousedown 1 " + at(4, 2) + " mouseup 1", "ctrl+shift+c", "ird"},
    };
    for (const auto& s : kSelections) {
        ASSERT_TRUE(xdo(s.clicks)) << s.what;
        ASSERT_TRUE(xdo(std::string("key ") + s.copy_keys)) << s.what;
        std::optional<std::string> copied;
        bool arrived = wait_until([&] {
            copied = clipboard_text();
            return copied == s.expected;
        });
        ASSERT_TRUE(arrived) << s.what << ": the clipboard holds \"" << copied.value_or("(nothing)")
                             << "\"";
    }
    // Selecting and copying write nothing to the child.
    ASSERT_TRUE(xdo("key z"));
    ASSERT_TRUE(expect_input("z", "z after the selections"));
}

// The edit menu on the right button copies the selection and pastes the clipboard.
TEST_F(EndToEnd, TheEditMenuCopiesAndPastes) {
    if (!on_path("xclip")) GTEST_SKIP() << "xclip is not installed";
    write_config(kConfig);
    launch(recorder().string(), {}, {kDebugLog});
    std::string window = focused_window();
    ASSERT_FALSE(window.empty());
    auto rec = wait_record();
    ASSERT_TRUE(show("\x1b[2J\x1b[Hpick this word\r\n"));
    auto at = [&](int col, int row) {
        return "mousemove --window " + window + " " + cell_point(rec, col, row);
    };
    ASSERT_TRUE(xdo(at(6, 0) + " click --repeat 2 --delay 80 1"));

    // Cut, Copy, Paste: the middle one, then the last one.
    struct Choice {
        const char* what;
        double from_top;  // where in the menu's height
    };
    const Choice kCopy{"Copy", 0.5};
    const Choice kPaste{"Paste", 5.0 / 6.0};
    auto choose = [&](const Choice& choice) {
        if (!xdo(at(40, 12) + " click 3")) return false;
        auto menu = wait_popup(window);
        if (!menu) return false;
        int x = menu->x + menu->width / 2;
        int y = menu->y + static_cast<int>(menu->height * choice.from_top);
        return xdo("mousemove " + std::to_string(x) + " " + std::to_string(y) + " click 1") &&
               popup_gone(window);
    };
    ASSERT_TRUE(choose(kCopy)) << kCopy.what;
    std::optional<std::string> copied;
    ASSERT_TRUE(wait_until([&] {
        copied = clipboard_text();
        return copied == "this";
    })) << "the clipboard holds \""
        << copied.value_or("(nothing)") << "\"";
    ASSERT_TRUE(choose(kPaste)) << kPaste.what;
    ASSERT_TRUE(expect_input("this", "pasted from the menu"));
    ASSERT_TRUE(xdo("key z"));
    ASSERT_TRUE(expect_input("z", "z after the menu closed"));
}

// New tab starts a second shell, the tab shortcuts move typing between the shells,
// and closing a tab ends its shell.
TEST_F(EndToEnd, TabsOpenSwitchAndCloseWithTheirShortcuts) {
    write_config(kConfig);
    launch(recorder().string());
    ASSERT_FALSE(focused_window().empty());
    auto first = wait_record(1);
    ASSERT_TRUE(xdo("key a"));
    ASSERT_TRUE(expect_input("a", "first tab", 1));

    ASSERT_TRUE(xdo("key ctrl+shift+t"));
    auto second = wait_record(2);
    ASSERT_TRUE(second.count("pid"));
    EXPECT_EQ(second["size"], first["size"]) << "a new tab starts at the window's grid size";
    EXPECT_EQ(fs::path(second["cwd"]), home_);

    struct Step {
        const char* keys;
        int child;  // the shell whose tab is active afterwards
    };
    const Step kSteps[] = {
        {"", 2},                          // the new tab is active
        {"super+shift+bracketright", 1},  // next wraps around
        {"super+shift+bracketleft", 2},   // previous wraps around
        {"super+1", 1},
        {"super+9", 2},  // the last tab
        {"super+t", 3},  // a third, through Super
        {"super+2", 2},
    };
    char letter = 'b';
    for (const auto& step : kSteps) {
        if (*step.keys) {
            ASSERT_TRUE(xdo(std::string("key ") + step.keys));
        }
        if (step.child == 3) wait_record(3);
        std::string typed(1, letter++);
        ASSERT_TRUE(xdo("key " + typed));
        ASSERT_TRUE(expect_input(typed, std::string("after '") + step.keys + "'", step.child));
    }

    // Closing the active second tab ends its shell; the one after it becomes active.
    pid_t second_pid = std::stoi(second["pid"]);
    ASSERT_TRUE(xdo("key ctrl+shift+w"));
    EXPECT_TRUE(wait_until([&] { return process_gone(second_pid); }))
        << "the closed tab's shell survived";
    ASSERT_TRUE(xdo("key x"));
    ASSERT_TRUE(expect_input("x", "after closing the second tab", 3));

    // The others saw nothing of what was typed elsewhere.
    EXPECT_EQ(input(1), "ace");
    EXPECT_EQ(input(2), "bdfh");

    ASSERT_TRUE(xdo("key ctrl+shift+w"));
    auto third = parse_record(read_file(child_dir(3) / "record"));
    EXPECT_TRUE(wait_until([&] { return process_gone(std::stoi(third["pid"])); }));
    close_last_tab();
    EXPECT_TRUE(wait_until([&] { return process_gone(std::stoi(first["pid"])); }))
        << "the first shell survived";
}

// The search bar takes the typed query, finds the match nearest the bottom, and
// Return and Shift+Return step between matches; Escape gives the keys back to the
// shell, which never saw the query.
TEST_F(EndToEnd, TheSearchBarFindsAndStepsThroughMatches) {
    write_config(kConfig);
    launch(recorder().string(), {}, {kDebugLog});
    ASSERT_FALSE(focused_window().empty());
    wait_record();
    ASSERT_TRUE(
        show("\x1b[2J\x1b[H"
             "alpha needle one\r\n"
             "beta\r\n"
             "gamma needle two\r\n"));

    ASSERT_TRUE(xdo("key ctrl+shift+f"));
    ASSERT_TRUE(xdo("type --delay 15 needle"));
    // The debug log names the focused match; lines must appear in this order.
    std::size_t from = 0;
    auto expect_log = [&](const std::string& line, const std::string& what) {
        bool found = wait_until([&] {
            auto at = log().find(line, from);
            if (at == std::string::npos) return false;
            from = at + line.size();
            return true;
        });
        EXPECT_TRUE(found) << what << ": no \"" << line << "\" in the log";
        return found;
    };
    ASSERT_TRUE(expect_log("search match 2:6-2:11", "typing the query"));
    ASSERT_TRUE(xdo("key Return"));
    ASSERT_TRUE(expect_log("search match 0:6-0:11", "Return wraps to the top"));
    ASSERT_TRUE(xdo("key Return"));
    ASSERT_TRUE(expect_log("search match 2:6-2:11", "Return again"));
    ASSERT_TRUE(xdo("key shift+Return"));
    ASSERT_TRUE(expect_log("search match 0:6-0:11", "Shift+Return"));
    // One more letter gives a query without a match, and none on the way to it.
    ASSERT_TRUE(xdo("key x"));
    ASSERT_TRUE(expect_log("search found no match", "a query with no match"));

    ASSERT_TRUE(xdo("key Escape"));
    ASSERT_TRUE(xdo("key z"));
    ASSERT_TRUE(expect_input("z", "z after closing the search bar"));
}

}  // namespace
