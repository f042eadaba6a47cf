// Copy, paste (text and images), drops, clearing the scrollback and the two
// context menus with their actions, driven through the view on the fake window
// system; what reaches the child is read back from its record.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "app/paste.hpp"
#include "view_fixture.hpp"

namespace kestrum_app {
namespace {

namespace platform = kestrum::platform;
using platform::Action;
using Bytes = std::vector<std::uint8_t>;

// Turns on bracketed paste (mode 2004) when fed to the child's terminal.
constexpr std::string_view kBracketOn = "\x1b[?2004h";
// The OSC 133 A and B prompt marks around "$ ". They let the view tell what was typed after the
// prompt from output, which the Cut and Edit-menu tests rely on.
const std::string kPrompt = "\x1b]133;A\x07$ \x1b]133;B\x07";
constexpr std::string_view kImageFailed =
    "image paste failed: the clipboard holds an image, but it could not be materialized as a "
    "temp PNG";

// The paste wrapped in the bracketed-paste start and end markers, as the child should receive it
// with mode 2004 on.
std::string bracketed(const std::string& text) {
    return "\x1b[200~" + text + "\x1b[201~";
}

std::string contents(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

class ClipboardTest : public RecordingViewTest {
  protected:
    void SetUp() override {
        RecordingViewTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        // A temporary folder whose name needs quoting.
        std::filesystem::create_directories(dir_ / "my tmp");
        env_.set("TMPDIR", (dir_ / "my tmp").c_str());
    }

    // Selects from `from` to `to` (fractional columns) on viewport row `row`.
    void select(double from, double to, int row = 0) {
        // A press, a drag and a release on one row. Fractional columns place the pointer inside a
        // cell: 5.2 to 6.8 covers cells 5 and 6.
        view_->mouse_down(at_cell(from, row));
        view_->mouse_dragged(at_cell(to, row));
        view_->mouse_up(at_cell(to, row));
    }

    // The number N of the paste-N.png whose quoted path `typed` is, if it is one.
    std::optional<std::uint64_t> image_number(const std::string& typed) {
        // The text must start with the opening quote, the paste folder and "paste-", and end with
        // ".png'". For "'<dir>/paste-7.png'" the digits between are "7".
        const std::string head = "'" + (paste_dir() / "paste-").string();
        const std::string tail = ".png'";
        if (!typed.starts_with(head) || !typed.ends_with(tail)) return std::nullopt;
        std::string digits = typed.substr(head.size(), typed.size() - head.size() - tail.size());
        if (digits.empty() || digits.find_first_not_of("0123456789") != std::string::npos)
            return std::nullopt;
        return std::stoull(digits);
    }

    // The menu of the most recent context menu the fake window recorded.
    const platform::Menu& last_menu() { return window_->context_menus.back().first; }
};

TEST_F(ClipboardTest, CopyTakesTheSelectionAndKeepsThePasteboardOtherwise) {
    launch();
    feed("copy me please");
    app_.board.text = "before";
    view_->copy_selection();
    // With no selection, copying leaves the pasteboard alone.
    EXPECT_EQ(app_.board.text, "before") << "no selection replaced the pasteboard";
    // Cells 5 and 6 of "copy me please" hold "me".
    select(5.2, 6.8);
    view_->perform_action(Action::ctx_copy);
    EXPECT_EQ(app_.board.text, "me");
    // Copying types nothing into the child.
    EXPECT_EQ(sent(), "");
}

TEST_F(ClipboardTest, PasteTypesTextOrTheQuotedPathOfAnImage) {
    launch();
    struct Case {
        const char* what;
        bool bracketing;
        std::optional<std::string> text;
        std::optional<Bytes> png, tiff;
        bool convertible, unreadable;
        std::string typed;                // for text
        std::optional<std::string> file;  // for an image: what the PNG file holds
        bool warned;
    };
    const Bytes png{0x89, 'P', 'N', 'G'};
    const Bytes tiff{'I', 'I', '*', 0};
    // Line endings become CR: "one\r\ntwo\n" is typed as "one\rtwo\r". Any text, even empty, is
    // preferred to an image. A TIFF is converted to PNG, so the file holds the fake board's
    // conversion output. A failed conversion or an unreadable image types nothing and warns; an
    // empty board just types nothing.
    const Case cases[] = {
        {"text", false, "one\r\ntwo\n", {}, {}, true, false, "one\rtwo\r", {}, false},
        {"text, bracketed", true, "one", {}, {}, true, false, bracketed("one"), {}, false},
        {"text wins over an image", false, "words", png, {}, true, false, "words", {}, false},
        {"empty text wins too", true, "", png, {}, true, false, bracketed(""), {}, false},
        {"a PNG", false, {}, png, {}, true, false, {}, "\x89PNG", false},
        {"a PNG, bracketed", true, {}, png, {}, true, false, {}, "\x89PNG", false},
        {"a TIFF becomes a PNG",
         false,
         {},
         {},
         tiff,
         true,
         false,
         {},
         "PNG:II*" + std::string(1, '\0'),
         false},
        {"a TIFF that cannot be converted", false, {}, {}, tiff, false, false, "", {}, true},
        {"an image that cannot be read", false, {}, {}, {}, true, true, "", {}, true},
        {"an empty pasteboard", false, {}, {}, {}, true, false, "", {}, false},
    };
    // Each image paste that succeeds takes the next paste number, across cases.
    std::optional<std::uint64_t> last_number;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        reset(c.bracketing ? std::string(kBracketOn) : std::string());
        // Cleared first, so nothing from the previous case stays on the board.
        app_.board = {};
        app_.board.text = c.text;
        app_.board.png = c.png;
        app_.board.tiff = c.tiff;
        app_.board.convert_images = c.convertible;
        app_.board.unreadable_image = c.unreadable;
        const int beeps = app_.beeps;
        kestrum::testing::LogCapture log;
        view_->paste_from_clipboard();
        std::string typed = sent();
        if (c.file) {
            if (c.bracketing) {
                ASSERT_TRUE(typed.starts_with("\x1b[200~") && typed.ends_with("\x1b[201~"))
                    << typed;
                // Strips the six-byte start and end markers from both ends, leaving just the
                // quoted path.
                typed = typed.substr(6, typed.size() - 12);
            }
            auto number = image_number(typed);
            ASSERT_TRUE(number.has_value()) << typed;
            if (last_number) {
                EXPECT_EQ(*number, *last_number + 1);
            }
            last_number = number;
            // The numbered file holds the image's PNG bytes.
            EXPECT_EQ(contents(paste_dir() / ("paste-" + std::to_string(*number) + ".png")),
                      *c.file);
        } else {
            EXPECT_EQ(typed, c.typed);
        }
        const bool warned = logged(log.text(), "WARN", "kestrum_app::terminal_view", kImageFailed);
        EXPECT_EQ(warned, c.warned) << log.text();
        // Each warned failure also beeps exactly once.
        EXPECT_EQ(app_.beeps - beeps, c.warned ? 1 : 0);
    }
}

TEST_F(ClipboardTest, AnImageWithoutAPasteFolderWarnsAndBeeps) {
    // TMPDIR names a regular file, so creating the paste folder under it fails with "Not a
    // directory".
    std::ofstream(dir_ / "not a folder") << "x";
    env_.set("TMPDIR", (dir_ / "not a folder").c_str());
    launch();
    app_.board.png = Bytes{1, 2, 3};
    kestrum::testing::LogCapture log;
    view_->paste_from_clipboard();
    // No file could be written, so nothing is typed. Both warnings are logged, and one beep
    // follows.
    EXPECT_EQ(sent(), "");
    EXPECT_TRUE(
        logged(log.text(), "WARN", "kestrum_app::terminal_view",
               "could not create paste temp dir " + paste_dir().string() + ": Not a directory"))
        << log.text();
    EXPECT_TRUE(logged(log.text(), "WARN", "kestrum_app::terminal_view", kImageFailed));
    EXPECT_EQ(app_.beeps, 1);
}

TEST_F(ClipboardTest, PastingReturnsToTheBottomAndDropsTheFraction) {
    launch();
    fill_history();
    // Seven lines into history plus 0.4 of a row; the paste must undo both.
    active().with_terminal([&](auto& t) { t.scroll_lines(7); });
    active().scroll_fraction = 0.4;
    app_.board.text = "x";
    view_->perform_action(Action::ctx_paste);
    EXPECT_EQ(sent(), "x");
    EXPECT_EQ(display_offset(), 0u);
    EXPECT_EQ(active().scroll_fraction, 0.0);
}

// The data of a paste arrives later; it goes to the tab the paste was made in, and
// nowhere when that tab (or the whole view) is gone by then.
TEST_F(ClipboardTest, APasteArrivesInItsOwnTabOrNowhere) {
    launch();
    auto& tabs = view_->tab_manager();
    view_->new_tab();
    wait_recording(active());
    auto* first = tabs.sessions[0].get();
    auto* second = tabs.sessions[1].get();
    // Board reads wait until complete_reads, so the view can change between a paste and its data.
    app_.board.defer_reads = true;
    app_.board.text = "late";

    // Made in the second tab, which is left before the data arrives.
    view_->paste_from_clipboard();
    // The paste was made in the newly active second tab, and switching away from it does not
    // redirect the data.
    view_->select_tab(0);
    EXPECT_EQ(sent(*second), "") << "written before the data arrived";
    app_.board.complete_reads();
    EXPECT_EQ(sent(*second), "late");
    EXPECT_EQ(sent(*first), "");

    // Made in the second tab, which is closed before the data arrives.
    view_->select_tab(1);
    // Command-V starts a paste the same way, here in tab 1, which closes before its data arrives.
    view_->key_down({"v", "v", {}, platform::kCommandKeyMask, false});
    view_->close_tab(1);
    kestrum::testing::LogCapture log;
    app_.board.complete_reads();
    EXPECT_EQ(sent(*first), "");
    EXPECT_TRUE(logged(log.text(), "DEBUG", "kestrum_app::terminal_view",
                       "a paste arrived after its tab was closed; dropped"))
        << log.text();

    // The view itself is gone.
    view_->paste_from_clipboard();
    delegate_.reset();
    app_.board.complete_reads();
    // Three reads were made in all. The last one completes after the delegate is gone, and only
    // the count is checked.
    EXPECT_EQ(app_.board.reads, 3);
}

TEST_F(ClipboardTest, AMouseSelectionIsThePrimarySelectionAndTheMiddleButtonPastesIt) {
    launch();
    feed("hello world");
    app_.board.text = "clipboard";
    // The report expected below, "1;4;5", is this cell one-based.
    auto middle = [&](std::uint64_t flags = 0) {
        const auto e = at_cell(3.5, 4, 1, flags, 2);
        view_->other_mouse_down(e);
        view_->other_mouse_up(e);
    };

    select(0.2, 4.8);
    // A drag selection becomes the primary selection and leaves the clipboard untouched.
    EXPECT_EQ(app_.primary.text, "hello");
    EXPECT_EQ(app_.board.text, "clipboard") << "a selection went to the clipboard";
    view_->mouse_down(at_cell(7.5, 0, 2));
    view_->mouse_up(at_cell(7.5, 0, 2));
    // The double click selects the word under the pointer, replacing the primary selection.
    EXPECT_EQ(app_.primary.text, "world") << "a double click";
    EXPECT_EQ(sent(), "");

    // Pasted in another tab, bracketed when asked, with the clipboard left alone.
    view_->new_tab();
    wait_recording(active());
    struct Case {
        const char* what;
        const char* modes;
        std::uint64_t flags;
        std::string typed;
    };
    // With mouse reporting on, the middle press and release go to the program as SGR reports;
    // holding shift pastes anyway.
    const Case cases[] = {
        {"plain", "", 0, "world"},
        {"bracketed", "\x1b[?2004h", 0, bracketed("world")},
        {"reporting mouse: the press is the program's", "\x1b[?1000h\x1b[?1006h", 0,
         "\x1b[<1;4;5M\x1b[<1;4;5m"},
        {"reporting mouse, with shift", "\x1b[?1000h\x1b[?1006h", platform::kShiftKeyMask, "world"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        reset(c.modes);
        middle(c.flags);
        EXPECT_EQ(sent(), c.typed);
    }

    // Another program's selection stays theirs when ours is cleared.
    view_->select_tab(0);
    app_.primary.text = "theirs";
    app_.primary.owned = false;
    // A click far left of the text clears our selection, but the primary selection belongs to
    // another program and is left alone.
    view_->mouse_down(at_cell(-5, 0));
    view_->mouse_up(at_cell(-5, 0));
    EXPECT_EQ(app_.primary.text, "theirs");
    // Ours is taken back when the selection is cleared, and Select All offers nothing.
    select(0.2, 4.8);
    ASSERT_EQ(app_.primary.text, "hello");
    view_->mouse_down(at_cell(-5, 0));
    view_->mouse_up(at_cell(-5, 0));
    // Clearing our own selection withdraws the offer, and Select All does not offer one again.
    EXPECT_EQ(app_.primary.text, std::nullopt);
    view_->select_all();
    EXPECT_EQ(app_.primary.text, std::nullopt);
    reset();
    // With nothing offered, the middle button types nothing and does not fall back to the
    // clipboard.
    middle();
    EXPECT_EQ(sent(), "") << "nothing offered, nothing pasted";
    EXPECT_EQ(app_.board.text, "clipboard");

    // Output that clears the selection ends the offer once the tab is drawn, and so
    // does closing the tab; another tab's drawing leaves it alone.
    feed("hello");
    select(0.2, 4.8);
    ASSERT_EQ(app_.primary.text, "hello");
    view_->select_tab(1);
    // Drawing tab 1 leaves tab 0's offer in place.
    tick();
    EXPECT_EQ(app_.primary.text, "hello");
    view_->select_tab(0);
    feed(
        "\x1b"
        "c");
    tick();
    EXPECT_EQ(app_.primary.text, std::nullopt);
    view_->select_tab(1);
    reset("hello");
    select(0.2, 4.8);
    ASSERT_EQ(app_.primary.text, "hello");
    // Closing the tab that holds the selection ends the offer once drawn.
    view_->close_tab(1);
    tick();
    EXPECT_EQ(app_.primary.text, std::nullopt);
}

// A size or scale reported again without a new grid (a window's first frame drawn
// after the user already dragged, a scale notice) keeps the drag, the selection and
// the primary selection; a new grid moves the text and ends them.
TEST_F(ClipboardTest, ASelectionOutlivesASizeThatKeepsTheGrid) {
    launch();
    feed("hello world");
    const platform::Extent size = window_->content_size();
    view_->mouse_down(at_cell(0.2, 0));
    // The same size again, mid-drag: the grid is unchanged, so the drag carries on to 4.8.
    view_->set_frame_size(size);
    view_->mouse_dragged(at_cell(2.8, 0));
    view_->backing_changed();
    view_->mouse_dragged(at_cell(4.8, 0));
    view_->mouse_up(at_cell(4.8, 0));
    EXPECT_EQ(app_.primary.text, "hello") << "the drag in progress was lost";
    view_->set_frame_size(size);
    view_->backing_changed();
    tick();
    EXPECT_EQ(selected(), "hello");
    EXPECT_EQ(app_.primary.text, "hello");

    // Half the width makes a new grid, which ends the selection and the offer without typing
    // anything.
    view_->set_frame_size({size.width / 2, size.height});
    tick();
    EXPECT_EQ(selected(), std::nullopt);
    EXPECT_EQ(app_.primary.text, std::nullopt);
    EXPECT_EQ(sent(), "");
}

TEST_F(ClipboardTest, DropsPasteQuotedPathsOrText) {
    launch();
    const Path a = dir_ / "a b";
    const Path c_path = dir_ / "c";
    struct Case {
        const char* what;
        std::vector<Path> files;
        std::optional<std::string> text;
        platform::DragOperation operation;
        bool performed;
        std::string typed;  // with bracketed paste on
        bool warned;
    };
    // Files win over text and are never bracketed: each path is followed by a space, and only "a
    // b" needs quotes. Dropped text is bracketed with LF turned into CR. Empty text is accepted as
    // a copy but performs nothing. A path with a control character is skipped with a warning. A
    // path that is not UTF-8 is skipped with no warning.
    const Case cases[] = {
        {"two files, never bracketed",
         {a, c_path},
         "ignored",
         platform::DragOperation::copy,
         true,
         "'" + a.string() + "' " + c_path.string() + " ",
         false},
        {"text, bracketed",
         {},
         "one\ntwo",
         platform::DragOperation::copy,
         true,
         bracketed("one\rtwo"),
         false},
        {"empty text", {}, "", platform::DragOperation::copy, false, "", false},
        {"nothing", {}, {}, platform::DragOperation::none, false, "", false},
        {"a path with a line feed is skipped",
         {dir_ / "evil\nrm -rf ~", c_path},
         {},
         platform::DragOperation::copy,
         true,
         c_path.string() + " ",
         true},
        {"a path with DEL only",
         {dir_ / "x\x7fy"},
         {},
         platform::DragOperation::copy,
         false,
         "",
         true},
        {"a path that is not UTF-8",
         {dir_ / "\xff\xfe", c_path},
         {},
         platform::DragOperation::copy,
         true,
         c_path.string() + " ",
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Bracketed paste is on for every case, so only dropped text can show the markers.
        reset(std::string(kBracketOn));
        platform::DragInfo drag{at_cell(3.5, 3).location, c.files, c.text};
        EXPECT_EQ(view_->dragging_entered(drag), c.operation);
        EXPECT_EQ(view_->dragging_updated(drag), c.operation);
        kestrum::testing::LogCapture log;
        EXPECT_EQ(view_->perform_drag_operation(drag), c.performed);
        EXPECT_EQ(sent(), c.typed);
        const bool warned = logged(log.text(), "WARN", "kestrum_app::terminal_view",
                                   "skipping a dropped path with a control character: ");
        EXPECT_EQ(warned, c.warned) << log.text();
        // The log shows the control character escaped, never raw.
        EXPECT_EQ(log.text().find("evil\n"), std::string::npos);
    }
}

TEST_F(ClipboardTest, ClearScrollbackKeepsTheScreen) {
    launch();
    fill_history();
    feed("last words");
    // Five lines into history plus a fractional 0.3 of a row.
    active().with_terminal([&](auto& t) { t.scroll_lines(5); });
    active().scroll_fraction = 0.3;
    // Cleared here, so the check below shows that clear_scrollback itself marked the session
    // dirty.
    active().dirty->store(false);
    view_->clear_scrollback();
    EXPECT_EQ(history_size(), 0u);
    EXPECT_EQ(display_offset(), 0u);
    EXPECT_EQ(active().scroll_fraction, 0.0);
    EXPECT_TRUE(active().dirty->load());
    // The visible screen survives: its last row still reads "last words".
    EXPECT_EQ(line_text(active().rows() - 1), "last words");
}

TEST_F(ClipboardTest, TabMenuOffersCloseOthersOnlyWithOtherTabs) {
    launch();
    struct Item {
        const char* title;
        std::optional<Action> action;
    };
    const std::vector<Item> one_tab = {
        {"New Tab", Action::ctx_new_tab},
        {"Rename Tab\u2026", Action::ctx_rename_tab},
        {nullptr, std::nullopt},
        {"Close Tab", Action::ctx_close_tab},
    };
    auto two_tabs = one_tab;
    two_tabs.push_back({"Close Other Tabs", Action::ctx_close_other_tabs});
    // A null title marks a separator, and every item is enabled.
    auto check = [&](const std::vector<Item>& expected) {
        ASSERT_FALSE(window_->context_menus.empty());
        const auto& items = last_menu().items;
        ASSERT_EQ(items.size(), expected.size());
        for (std::size_t i = 0; i < items.size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(items[i].separator, expected[i].title == nullptr);
            if (expected[i].title) {
                EXPECT_EQ(items[i].title, expected[i].title);
            }
            EXPECT_EQ(items[i].action, expected[i].action);
            EXPECT_TRUE(items[i].enabled);
        }
    };
    // A right click on tab 0 opens its menu and remembers tab 0 for the menu's actions.
    view_->right_mouse_down(on_tab(0, 1, 1));
    check(one_tab);
    EXPECT_EQ(view_->tab_strip().context_tab(), 0u);

    view_->new_tab();
    view_->right_mouse_down(on_tab(1, 1, 1));
    check(two_tabs);
    EXPECT_EQ(view_->tab_strip().context_tab(), 1u);

    // The new-tab button and the bar's background have no menu.
    const auto menus = window_->context_menus.size();
    // Neither click opens a menu, and the remembered tab stays 1.
    view_->right_mouse_down(on_new_tab_button(1));
    view_->right_mouse_down(in_bar(10, 1, 1));
    EXPECT_EQ(window_->context_menus.size(), menus);
    EXPECT_EQ(view_->tab_strip().context_tab(), 1u);
}

TEST_F(ClipboardTest, EditMenuEnablesWhatCanBeDone) {
    launch();
    struct Case {
        const char* what;
        std::string output;
        struct Span {
            int row;
            double from, to;
        };
        std::optional<Span> selection;
        std::optional<std::string> text;
        std::optional<Bytes> png;
        bool unreadable;
        bool cut, copy, paste;
    };
    // A selection in output can only be copied. Typed input selected up to the cursor can also be
    // cut. Paste is enabled by text or an image on the board, even an image that cannot be read.
    const Case cases[] = {
        {"nothing to do", "$ ", {}, {}, {}, false, false, false, false},
        {"text to paste", "$ ", {}, "t", {}, false, false, false, true},
        {"only an image to paste", "$ ", {}, {}, Bytes{1}, false, false, false, true},
        {"an image offered but unreadable", "$ ", {}, {}, {}, true, false, false, true},
        {"a selection in the output",
         "output\r\n" + kPrompt + "ls -l",
         {{0, 0.2, 3.8}},
         {},
         {},
         false,
         false,
         true,
         false},
        {"typed input selected up to the cursor",
         "output\r\n" + kPrompt + "ls -l",
         {{1, 2.2, 6.8}},
         {},
         {},
         false,
         true,
         true,
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        reset(c.output);
        // Selected before the board is set, so the selection alone cannot change the board.
        if (c.selection) select(c.selection->from, c.selection->to, c.selection->row);
        app_.board = {};
        app_.board.text = c.text;
        app_.board.png = c.png;
        app_.board.unreadable_image = c.unreadable;
        // A right click inside the terminal opens the Edit menu rather than the tab menu.
        view_->right_mouse_down(at_cell(4.5, 5, 1, 0, 1));
        ASSERT_FALSE(window_->context_menus.empty());
        const auto& items = last_menu().items;
        ASSERT_EQ(items.size(), 3u);
        EXPECT_EQ(items[0].title, "Cut");
        EXPECT_EQ(items[0].action, Action::ctx_cut);
        EXPECT_EQ(items[0].enabled, c.cut);
        EXPECT_EQ(items[1].title, "Copy");
        EXPECT_EQ(items[1].action, Action::ctx_copy);
        EXPECT_EQ(items[1].enabled, c.copy);
        EXPECT_EQ(items[2].title, "Paste");
        EXPECT_EQ(items[2].action, Action::ctx_paste);
        EXPECT_EQ(items[2].enabled, c.paste);
        // Cleared after each case, so the next case's last_menu is its own menu.
        window_->context_menus.clear();
    }
    // Opening the Edit menu types nothing in any case.
    EXPECT_EQ(sent(), "");
}

TEST_F(ClipboardTest, CutCopiesThenErasesThePromptText) {
    launch();
    feed(kPrompt + "git status");
    // After "$ " in columns 0–1, "git " takes columns 2–5 and "status" columns 6–11, ending at the
    // cursor in column 12.
    select(6.2, 11.8);  // "status", up to the cursor
    view_->perform_action(Action::ctx_cut);
    EXPECT_EQ(app_.board.text, "status");
    // Erasing sends one DEL per selected character, six in all, and the selection ends.
    EXPECT_EQ(sent(), std::string(6, '\x7f'));
    EXPECT_EQ(selected(), std::nullopt);
}

TEST_F(ClipboardTest, TabMenuActionsUseTheTabTheMenuWasOpenedOn) {
    launch();
    auto& tabs = view_->tab_manager();
    // Without a menu having been opened they do nothing.
    for (Action a : {Action::ctx_rename_tab, Action::ctx_close_tab, Action::ctx_close_other_tabs})
        view_->perform_action(a);
    EXPECT_FALSE(view_->tab_strip().renaming().has_value());
    EXPECT_EQ(tabs.sessions.size(), 1u);

    view_->perform_action(Action::ctx_new_tab);
    view_->perform_action(Action::ctx_new_tab);
    // Each new tab becomes the active one, so the third, index 2, is active.
    ASSERT_EQ(tabs.sessions.size(), 3u);
    EXPECT_EQ(tabs.active, 2u);
    tabs.rename(0, "zero");
    tabs.rename(1, "one");
    tabs.rename(2, "two");

    view_->right_mouse_down(on_tab(1, 1, 1));
    view_->perform_action(Action::ctx_rename_tab);
    EXPECT_EQ(view_->tab_strip().renaming(), 1u);
    // The open rename field is drawn with the caret after the tab's name.
    EXPECT_EQ(view_->compose_tab_bar(kestrum::core::Clock::now()).tabs.at(1).title, "one\u258F");

    // Close others: the rename and the search end, tab 1 alone stays, active.
    view_->menu_find();
    view_->begin_rename(1);
    auto* kept = tabs.sessions[1].get();
    cursor_drawn_at(3);
    view_->perform_action(Action::ctx_close_other_tabs);
    EXPECT_FALSE(view_->tab_strip().renaming().has_value());
    EXPECT_FALSE(view_->search_bar().is_open());
    ASSERT_EQ(tabs.sessions.size(), 1u);
    EXPECT_EQ(tabs.sessions[0].get(), kept);
    EXPECT_EQ(tabs.active, 0u);
    tick();
    EXPECT_TRUE(view_->pacer().glide_settled()) << "glided from the last tab's cursor";

    // A remembered tab that no longer exists closes nothing.
    view_->perform_action(Action::ctx_close_tab);  // the menu's tab is still 1
    view_->perform_action(Action::ctx_close_other_tabs);
    EXPECT_EQ(tabs.sessions.size(), 1u);
    EXPECT_FALSE(window_->closed);

    view_->right_mouse_down(on_tab(0, 1, 1));
    // Closing the only tab from its own menu closes the window.
    view_->perform_action(Action::ctx_close_tab);
    EXPECT_TRUE(window_->closed) << "closing the last tab leaves the window open";
}

}  // namespace
}  // namespace kestrum_app
