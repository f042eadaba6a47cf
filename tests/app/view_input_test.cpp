// Keys, mouse buttons, the wheel and the prompt-editing actions driven through the
// view's handlers, checked by what the child reads and by the terminal's state.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <string>

#include "core/utf8.hpp"
#include "view_fixture.hpp"

namespace kestrum_app {
namespace {

namespace platform = kestrum::platform;
using kestrum::core::Clock;

// Modifier masks as the platform reports them in a key event's flags; cases combine them with |,
// as in kShift | kControl.
constexpr std::uint64_t kShift = platform::kShiftKeyMask;
constexpr std::uint64_t kControl = platform::kControlKeyMask;
constexpr std::uint64_t kOption = platform::kOptionKeyMask;
constexpr std::uint64_t kCommand = platform::kCommandKeyMask;

using platform::Key;

// A key whose text is the same with and without modifiers.
platform::KeyEvent key(std::string text, std::uint64_t flags = 0, Key named = Key::none) {
    // Both text fields get the same string, so the key types the same thing with or without its
    // modifiers; the named key defaults to none, which marks an ordinary text key.
    return {text, text, named, flags, false};
}

// The second string is what the key would type without its modifiers; the option-as-meta cases
// below expect ESC followed by this string rather than by the composed text.
platform::KeyEvent key(std::string text, std::string ignoring, std::uint64_t flags) {
    return {std::move(text), std::move(ignoring), Key::none, flags, false};
}

// A key that types no text.
platform::KeyEvent named(Key k, std::uint64_t flags = 0) {
    // Both text fields are empty, so only the named key and the flags decide what, if anything, is
    // sent.
    return {"", "", k, flags, false};
}

// Shared base for the mouse and wheel fixtures below, which derive from it to reuse its launch,
// feed and sent helpers and add their own gestures.
class KeyTest : public RecordingViewTest {
  protected:
    // The title the tab bar draws for tab `index`: a rename field shows with its caret.
    std::string drawn_title(std::size_t index) {
        // at() throws on an index past the last tab, which fails the test rather than reading out
        // of range.
        return view_->compose_tab_bar(Clock::now()).tabs.at(index).title;
    }
};

// Each case is one key on a freshly reset terminal, so a mode turned on by one case's setup, such
// as application cursor or the alternate screen, cannot reach the next case.
TEST_F(KeyTest, KeysReachTheShellEncodedForTheTerminalsModes) {
    // With option_as_meta off, the option case must send the composed text itself, not ESC plus
    // the plain letter.
    write_config("[keyboard]\noption_as_meta = false\n");
    launch();
    struct Case {
        const char* what;
        const char* setup;  // output before the key
        platform::KeyEvent event;
        std::string bytes;
    };
    // Modified arrows use the xterm parameter 1 plus the modifier bits: Shift alone gives 1+1=2,
    // hence ESC [1;2A even in application cursor mode, where the unmodified key is ESC O A.
    const Case cases[] = {
        {"text", "", key("h\xC3\xA9"), "h\xC3\xA9"},
        {"up", "", named(Key::up), "\x1b[A"},
        {"up in application cursor mode", "\x1b[?1h", named(Key::up), "\x1bOA"},
        {"shift up in application cursor mode", "\x1b[?1h", named(Key::up, kShift), "\x1b[1;2A"},
        {"keypad enter", "", key("\r", 0, Key::keypad_enter), "\r"},
        {"back-tab", "", key("\t", kShift, Key::tab), "\x1b[Z"},
        {"control space", "", key(" ", kControl), std::string(1, '\0')},
        {"f13", "", named(platform::function_key(13)), ""},
        {"dead key", "", key(""), ""},
        {"option composes without meta", "", key("\xE2\x88\xAB", "b", kOption), "\xE2\x88\xAB"},
        {"command keys never reach the shell", "", key("x", kCommand), ""},
        {"shift return at a prompt", "", key("\r", kShift), "\x1b\r"},
        {"shift keypad enter at a prompt", "", key("\r", kShift, Key::keypad_enter), "\x1b\r"},
        {"shift return in a full-screen program", "\x1b[?1049h", key("\r", kShift), "\r"},
        {"control shift return", "", key("\r", kShift | kControl), "\r"},
        {"backspace without a selection", "", key("\x7f"), "\x7f"},
    };
    // SCOPED_TRACE names the failing case in gtest's output, since all cases share one EXPECT.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        reset(c.setup);
        view_->key_down(c.event);
        // sent() yields only what the child read since its previous call, which is why an empty
        // expectation works as "this key sent nothing".
        EXPECT_EQ(sent(), c.bytes);
    }
}

// Each setting is written to the config and the view relaunched, because shift_enter is read at
// launch.
TEST_F(KeyTest, ShiftReturnSendsTheConfiguredSequence) {
    struct Case {
        const char* setting;
        std::string bytes;
    };
    const Case cases[] = {
        {"esc-cr", "\x1b\r"},
        {"newline", "\n"},
        {"csi-u", "\x1b[13;2u"},
        {"cr", "\r"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.setting);
        write_config(std::string("[keyboard]\nshift_enter = \"") + c.setting + "\"\n");
        launch();
        view_->key_down(key("\r", kShift));
        view_->key_down(key("\r", kShift, Key::keypad_enter));
        // Shift+Return and Shift+keypad Enter were both pressed, so the configured sequence must
        // arrive twice in a row.
        EXPECT_EQ(sent(), c.bytes + c.bytes);
        // On the alternate screen the setting no longer applies: Shift+Return falls back to a
        // plain carriage return.
        feed("\x1b[?1049h");
        view_->key_down(key("\r", kShift));
        EXPECT_EQ(sent(), "\r");
        delegate_.reset();
    }
}

// Option acts as meta only for keys that type text; named keys still go through the modifier
// encoding, and Control with Option keeps the control character.
TEST_F(KeyTest, OptionAsMetaPrefixesEscapeToTheUnmodifiedText) {
    write_config("[keyboard]\noption_as_meta = true\n");
    launch();
    struct Case {
        const char* what;
        platform::KeyEvent event;
        std::string bytes;
    };
    // Option+Left is ESC [1;3D: parameter 1 plus 2 for Option; Option+Shift+b prefixes ESC to the
    // shifted unmodified text B.
    const Case cases[] = {
        {"option b", key("\xE2\x88\xAB", "b", kOption),
         "\x1b"
         "b"},
        {"option shift b", key("\xC4\xB1", "B", kOption | kShift),
         "\x1b"
         "B"},
        {"function keys encode as usual", named(Key::left, kOption), "\x1b[1;3D"},
        {"control option is not meta", key("\x02", "b", kOption | kControl), "\x02"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        view_->key_down(c.event);
        EXPECT_EQ(sent(), c.bytes);
    }
}

// Every kind of typing, including a dead key that sends nothing and a commit from the input
// method, must snap the view back to the live screen.
TEST_F(KeyTest, TypingScrollsToTheBottomAndDropsTheScrollFraction) {
    write_config("[keyboard]\noption_as_meta = true\n");
    launch();
    fill_history();
    struct Case {
        const char* what;
        std::function<void()> type;
    };
    const Case cases[] = {
        {"dead key", [&] { view_->key_down(key("")); }},
        {"letter", [&] { view_->key_down(key("a")); }},
        {"meta", [&] { view_->key_down(key("\xE2\x88\xAB", "b", kOption)); }},
        {"shift return", [&] { view_->key_down(key("\r", kShift)); }},
        {"the input method's commit", [&] { view_->insert_text("\xC3\xA9"); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts five lines into the history with half a line of scroll fraction and the
        // dirty flag cleared, so each expectation below can only be met by the typing itself.
        active().with_terminal([&](auto& t) { t.scroll_lines(5); });
        active().scroll_fraction = 0.5;
        active().dirty->store(false);
        c.type();
        EXPECT_EQ(display_offset(), 0u);
        EXPECT_EQ(active().scroll_fraction, 0.0);
        // Drawn again even when the program echoes nothing.
        EXPECT_TRUE(active().dirty->load());
    }
}

// What the input method commits is typed; what it is composing is drawn over the
// cells at the cursor, underlined, with the cursor after it, and sends nothing.
TEST_F(KeyTest, TheInputMethodsTextIsTypedAndItsCompositionDrawnAtTheCursor) {
    // After "ab" the cursor sits in the third column, which is where the composition is overlaid.
    launch();
    reset("ab");
    active().dirty->store(false);
    // Setting marked text alone must request a redraw, since nothing comes back from the child
    // while composing.
    view_->set_marked_text("e\xCC\x81\xE6\xBC\xA2");  // e, a combining acute, a wide character
    EXPECT_TRUE(active().dirty->load());
    // The frame is taken from the terminal, which does not hold the composition;
    // overlay_marked_text below adds it the way the view draws it.
    kestrum_term::Frame frame = active().with_terminal([](auto& t) { return t.frame(); });
    ASSERT_TRUE(frame.cursor.visible);
    // Candidate windows open over the cursor cell: the third column of the first row,
    // below the tab bar's two rows.
    const double cw = view_->cell_width() / view_->scale();
    // Cell size divided by the scale gives it in the same units as the padding and the returned
    // rectangle.
    const double ch = view_->cell_height() / view_->scale();
    auto rect = view_->text_input_rect();
    ASSERT_TRUE(rect.has_value());
    EXPECT_NEAR(rect->origin.x, view_->config().padding.x + 2 * cw, 1e-9);
    EXPECT_NEAR(rect->origin.y, view_->config().padding.y + 2 * ch, 1e-9);
    EXPECT_NEAR(rect->size.width, cw, 1e-9);
    EXPECT_NEAR(rect->size.height, ch, 1e-9);
    // The overlay places the composed text from the cursor column onward, without touching the
    // terminal's own cells.
    overlay_marked_text(frame, view_->grid_input().marked_text());
    std::vector<const kestrum_term::FrameCell*> row;
    // The wide character's second column has no cell of its own here, so columns 0 through 5 yield
    // five cells: 0, 1, 2, 3 and 5.
    for (const auto& cell : frame.cells)
        if (cell.row == 0 && cell.col < 6) row.push_back(&cell);
    ASSERT_EQ(row.size(), 5u) << "a, b, e, the wide character and the cell after it";
    EXPECT_EQ(row[1]->c, U'b');
    EXPECT_EQ(row[1]->underline, kestrum_term::UnderlineStyle::None);
    // The base e takes column 2 and carries the combining acute as a zero-width mark instead of a
    // cell of its own.
    EXPECT_EQ(row[2]->c, U'e');
    EXPECT_EQ(row[2]->col, 2);
    EXPECT_EQ(row[2]->zerowidth, std::vector<char32_t>{0x301});
    EXPECT_EQ(row[2]->underline, kestrum_term::UnderlineStyle::Single);
    // The wide character starts at column 3 and spans columns 3 and 4, so the next cell and the
    // cursor are at column 5: 2 + 1 + 2.
    EXPECT_EQ(row[3]->c, U'\u6F22');
    EXPECT_EQ(row[3]->col, 3);
    EXPECT_TRUE(row[3]->wide);
    EXPECT_EQ(row[3]->underline, kestrum_term::UnderlineStyle::Single);
    EXPECT_EQ(row[4]->col, 5);
    EXPECT_EQ(frame.cursor.col, 5);
    EXPECT_EQ(sent(), "") << "composing sent something";

    // The commit is typed and ends the composition; scrolled back, it returns to the bottom.
    fill_history();
    // Four lines up in the history, so the commit must also bring the view back to the bottom.
    active().with_terminal([&](auto& t) { t.scroll_lines(4); });
    view_->insert_text("\xC3\xA9");
    EXPECT_EQ(sent(), "\xC3\xA9");
    EXPECT_EQ(view_->grid_input().marked_text(), "");
    EXPECT_EQ(display_offset(), 0u);

    // The search bar and the rename field take committed text too.
    view_->menu_find();
    // With the search bar open, the commit becomes part of the query and is not sent to the child.
    view_->insert_text("\xC3\xB8");
    EXPECT_EQ(view_->search_bar().query(), "\xC3\xB8");
    view_->end_search();
    // The tab is renamed to "ab" first so the rename field starts from a known title and the
    // commit appends to it.
    view_->tab_manager().rename(0, "ab");
    view_->begin_rename(0);
    view_->insert_text("\xC3\xB8");
    // Return commits the field, giving "ab" followed by the committed character, and no byte
    // reaches the child.
    view_->key_down(key("\r"));
    EXPECT_EQ(view_->tab_manager().sessions[0]->title(), "ab\xC3\xB8");
    EXPECT_EQ(sent(), "");
}

// Desktop input methods (IBus, Fcitx) revise a composition as candidates are chosen
// and end it with a commit or a cancel: each revision is what is drawn at the cursor,
// only commits reach the child, and an ended composition leaves nothing to draw.
TEST_F(KeyTest, InputMethodCompositionsEndInACommitOrInNothing) {
    launch();
    struct Step {
        bool commit;
        std::string text;
    };
    struct Case {
        const char* what;
        std::vector<Step> steps;
        std::string typed;
    };
    // Each step either replaces the composition (commit false) or commits text; an empty
    // composition step ends the composition without sending anything.
    const Case cases[] = {
        {"a dead key", {{false, "\xC2\xB4"}, {true, "\xC3\xA9"}}, "\xC3\xA9"},
        {"candidates revised, then chosen",
         {{false, "n"},
          {false, "\xE3\x81\xAB"},
          {false, "\xE3\x81\xAB\xE3\x81\xBB"},
          {false, "\xE6\x97\xA5\xE6\x9C\xAC"},
          {true, "\xE6\x97\xA5\xE6\x9C\xAC"},
          {false, ""}},
         "\xE6\x97\xA5\xE6\x9C\xAC"},
        {"cancelled", {{false, "abc"}, {false, ""}}, ""},
        {"committed with nothing composed", {{true, "\xC3\xBC"}}, "\xC3\xBC"},
    };
    // The overlay is rebuilt for each step, so every revision is checked on its own, not combined
    // with the previous one.
    auto overlaid = [&] {
        kestrum_term::Frame frame = active().with_terminal([](auto& t) { return t.frame(); });
        overlay_marked_text(frame, view_->grid_input().marked_text());
        return frame;
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // An empty reset returns the cursor to the first column of the first row, where each
        // composition must start.
        reset();
        for (const auto& step : c.steps) {
            if (step.commit) {
                view_->insert_text(step.text);
                continue;
            }
            view_->set_marked_text(step.text);
            // An empty composition has nothing to draw, so only the end-of-case checks apply to
            // it.
            if (step.text.empty()) continue;
            const kestrum_term::Frame frame = overlaid();
            // The first code point of the composition is what must appear, underlined, in the cell
            // at the cursor.
            const char32_t first = kestrum::core::decode_utf8(step.text).front();
            const auto at =
                std::find_if(frame.cells.begin(), frame.cells.end(),
                             [](const auto& cell) { return cell.row == 0 && cell.col == 0; });
            ASSERT_NE(at, frame.cells.end());
            EXPECT_EQ(at->c, first) << step.text;
            EXPECT_EQ(at->underline, kestrum_term::UnderlineStyle::Single) << step.text;
            // The cursor is drawn after the composition, so it moves off column 0 whenever
            // something is composed.
            EXPECT_GT(frame.cursor.col, 0) << step.text;
        }
        EXPECT_EQ(sent(), c.typed);
        // After a commit or a cancel no marked text remains, so later frames draw nothing over the
        // cursor cells.
        EXPECT_EQ(view_->grid_input().marked_text(), "") << "still drawn after the end";
    }
}

TEST_F(KeyTest, ShiftPageKeysMoveThroughTheScrollbackOfThePrimaryScreen) {
    launch();
    fill_history();
    const std::size_t history = history_size();
    // A page is one row less than the screen; with 24 rows Shift+Page Up from 10 lines up goes to
    // min(10 + 23, history) and Shift+Page Down goes to 0, since 10 is not more than 23.
    const std::size_t page = active().rows() - 1u;
    struct Case {
        const char* what;
        platform::KeyEvent event;
        std::size_t offset;  // from 10 lines up
    };
    const Case cases[] = {
        {"shift page up: a screen less a line", named(Key::page_up, kShift),
         std::min(10 + page, history)},
        {"shift page down", named(Key::page_down, kShift), 10 > page ? 10 - page : 0},
        {"shift home: the oldest line", named(Key::home, kShift), history},
        {"shift end: the bottom", named(Key::end, kShift), 0},
        {"control shift up: a line", named(Key::up, kShift | kControl), 11},
        {"control shift down", named(Key::down, kShift | kControl), 9},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts exactly 10 lines up from the bottom, the reference point of the
        // expected offsets.
        active().with_terminal([&](auto& t) {
            t.scroll_to_bottom();
            t.scroll_lines(10);
        });
        // A leftover fraction is set so each case can check that a whole-line move drops it.
        active().scroll_fraction = 0.5;
        const auto before = Clock::now();
        view_->key_down(c.event);
        EXPECT_EQ(display_offset(), c.offset);
        EXPECT_EQ(active().scroll_fraction, 0.0);
        // scrolled_at is stamped at or after the press, so the scrollbar is shown for the move.
        EXPECT_GE(view_->pacer().scrolled_at(), before) << "the scrollbar stays hidden";
        EXPECT_EQ(sent(), "");
    }

    // Other modifiers keep the keys for the program, and typing returns to the bottom.
    view_->key_down(named(Key::page_up, kShift | kOption));
    EXPECT_EQ(sent(), "\x1b[5;4~");
    EXPECT_EQ(display_offset(), 0u);

    // A full-screen program gets them all.
    feed("\x1b[?1049h");
    // On the alternate screen the scrollback keys are encoded for the program instead: Shift gives
    // parameter 2, and Control+Shift gives 1 + 1 + 4 = 6.
    view_->key_down(named(Key::page_up, kShift));
    view_->key_down(named(Key::home, kShift));
    view_->key_down(named(Key::up, kShift | kControl));
    EXPECT_EQ(sent(), "\x1b[5;2~\x1b[1;2H\x1b[1;6A");
}

TEST_F(KeyTest, BackspaceErasesASelectionThatEndsAtTheCursor) {
    launch();
    struct Case {
        const char* what;
        const char* setup;
        // A fraction below .5 picks the cell's left half and above .5 its right half, so 3.2
        // starts at column 3 and 7.8 takes column 7.
        double from, to;  // columns, fractions pick the cell's half
        std::string bytes;
    };
    // "$ ab表cd": the wide character takes columns 4 and 5; the cursor is at 8.
    const Case cases[] = {
        {"up to the cursor, a wide character counts once", "", 3.2, 7.8, std::string(4, '\x7f')},
        {"ending before the cursor's neighbour", "", 3.2, 5.8, "\x7f"},
        {"in a full-screen program", "\x1b[?1049h", 3.2, 7.8, "\x7f"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        reset(std::string(c.setup) +
              "$ ab\xE8\xA1\xA8"
              "cd");
        // A plain press, drag and release selects the text locally, since no mouse tracking mode
        // is on.
        view_->mouse_down(at_cell(c.from, 0));
        view_->mouse_dragged(at_cell(c.to, 0));
        view_->mouse_up(at_cell(c.to, 0));
        ASSERT_TRUE(selected().has_value());
        view_->key_down(key("\x7f"));
        EXPECT_EQ(sent(), c.bytes);
        // Only an erased selection is checked for removal; when just one DEL is sent the key was
        // typed normally.
        if (c.bytes.size() > 1) {
            EXPECT_FALSE(selected().has_value()) << "selection kept";
        }
    }
}

TEST_F(KeyTest, CommandShortcutsActOnTheViewAndSendNothing) {
    launch();
    auto& tabs = view_->tab_manager();
    // Two new tabs make three, so index 2 is the last one for the switching cases below.
    for (int i = 0; i < 2; ++i) {
        view_->new_tab();
        wait_recording(active());
    }
    ASSERT_EQ(tabs.sessions.size(), 3u);
    struct Case {
        const char* what;
        std::size_t active;
        const char* text;  // without modifiers
        std::uint64_t flags;
        std::size_t selected;
    };
    // With three tabs, Command+9 goes to the last, Command+8 has no tab and changes nothing, and
    // the bracket keys with Shift step and wrap around.
    const Case switches[] = {
        {"9 is the last tab", 0, "9", kCommand, 2},
        {"2 is the second", 0, "2", kCommand, 1},
        {"8 beyond the tabs does nothing", 0, "8", kCommand, 0},
        {"shift ] is the next, wrapping", 2, "]", kCommand | kShift, 0},
        {"shift { is the previous, wrapping", 0, "{", kCommand | kShift, 2},
        {"[ without shift does nothing", 1, "[", kCommand, 1},
    };
    for (const auto& c : switches) {
        SCOPED_TRACE(c.what);
        view_->select_tab(c.active);
        // The text without modifiers is the same as the text, so the shortcut is matched on the
        // key itself.
        view_->key_down(key(c.text, c.text, c.flags));
        EXPECT_EQ(tabs.active, c.selected);
    }
    view_->select_tab(0);

    // a selects (whatever the case), c copies, k clears the scrollback.
    fill_history();
    // Uppercase A with Shift still selects all, checked by finding the first history line in the
    // selection.
    view_->key_down(key("A", "A", kCommand | kShift));
    auto all = selected();
    ASSERT_TRUE(all.has_value());
    EXPECT_NE(all->find("line 0"), std::string::npos);
    view_->key_down(key("c", "c", kCommand));
    // The clipboard must hold exactly the selected text after Command+C.
    EXPECT_EQ(app_.board.text, all);
    view_->key_down(key("k", "k", kCommand));
    EXPECT_EQ(history_size(), 0u);
    // None of the shortcuts above reached any session's child.
    for (auto& s : tabs.sessions)
        EXPECT_EQ(sent(*s), "");

    // v pastes; Backspace wipes the input line (no prompt marks: 4096 deletes).
    app_.board.text = "pasted";
    view_->key_down(key("v", "v", kCommand));
    EXPECT_EQ(sent(), "pasted");
    // Command+Backspace wipes the input; with no prompt marks it falls back to a fixed 4096 DELs.
    view_->key_down(key("\x7f", "\x7f", kCommand));
    EXPECT_EQ(sent(), std::string(4096, '\x7f'));

    // t opens a tab, w closes the active one.
    view_->key_down(key("t", "t", kCommand));
    EXPECT_EQ(tabs.sessions.size(), 4u);
    EXPECT_EQ(tabs.active, 3u);
    // Closing the last tab makes its left neighbour, index 2, active.
    view_->key_down(key("w", "w", kCommand));
    EXPECT_EQ(tabs.sessions.size(), 3u);
    EXPECT_EQ(tabs.active, 2u);
}

TEST_F(KeyTest, RenameFieldEditsCommitsAndCancels) {
    launch();
    auto& tabs = view_->tab_manager();
    const std::string original = tabs.sessions[0]->title();
    struct Case {
        const char* what;
        std::vector<platform::KeyEvent> typed;
        std::string title;
    };
    // The field trims spaces; a title that trims to nothing keeps the previous one; Backspace
    // removes a whole UTF-8 character; text after a Return in the same event is dropped.
    const Case cases[] = {
        {"trimmed", {key("  build  "), key("\r")}, "build"},
        {"only spaces keep the title", {key("   "), key("\r")}, original},
        {"escape cancels", {key("abc"), key("\x1b")}, original},
        {"backspace removes a whole character", {key("a\xC3\xA9"), key("\x7f"), key("\r")}, "a"},
        {"keypad enter commits", {key("k"), key("\r", 0, Key::keypad_enter)}, "k"},
        {"controls and arrows are ignored", {key("x\x01"), named(Key::up), key("y\r")}, "xy"},
        {"text after the commit is dropped", {key("one\rtwo")}, "one"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The title is restored before each case, so every case starts from the same field
        // content.
        tabs.sessions[0]->set_manual_title(original);
        // Opening the search bar here lets the case check that ending the rename also closes it.
        view_->menu_find();  // a commit or cancel also closes the search bar
        view_->begin_rename(0);
        // The rename field draws its text followed by the caret glyph U+258F.
        EXPECT_EQ(drawn_title(0), original + "\u258F") << "the field starts from the title";
        // Emptied with Backspace, one character at a time.
        for (std::size_t i = char_count(original); i > 0; --i)
            view_->key_down(key("\x7f"));
        EXPECT_EQ(drawn_title(0), "\u258F");
        // Keys in the rename field must not restart the cursor blink, so its start time is
        // compared after typing.
        const auto blink_started = view_->pacer().blink_started();
        for (const auto& e : c.typed)
            view_->key_down(e);
        EXPECT_FALSE(view_->tab_strip().renaming().has_value());
        EXPECT_EQ(drawn_title(0), tabs.sessions[0]->title()) << "a rename field drawn";
        EXPECT_FALSE(view_->search_bar().is_open());
        EXPECT_EQ(tabs.sessions[0]->title(), c.title);
        EXPECT_EQ(view_->pacer().blink_started(), blink_started)
            << "rename keys restarted the blink";
    }
    EXPECT_EQ(sent(), "");
}

TEST_F(KeyTest, SearchBarTakesTheKeysWhileOpen) {
    launch();
    feed("alpha one\r\nbeta\r\nalpha two\r\n");
    // search() reads the terminal's search state, which is empty until the bar actually runs a
    // search.
    auto search = [&] { return active().with_terminal([](auto& t) { return t.search(); }); };
    view_->menu_find();
    const SearchBar& bar = view_->search_bar();
    view_->key_down(key("alp"));
    EXPECT_EQ(bar.query(), "alp");
    // Typing only marks the search pending; it runs after a pause, so no search state exists yet.
    EXPECT_TRUE(bar.pending());
    EXPECT_FALSE(search().has_value()) << "searched before the pause";
    // An arrow is ignored by the bar, and Backspace removes the last query character, giving "al".
    view_->key_down(named(Key::up));
    view_->key_down(key("\x7f"));
    EXPECT_EQ(bar.query(), "al");

    // Return runs the pending search first, then steps forward; Shift+Return back.
    view_->key_down(key("\r"));
    EXPECT_FALSE(bar.pending());
    auto first = search();
    ASSERT_TRUE(first && first->focused);
    EXPECT_EQ(first->query, "al");
    view_->key_down(key("\r"));
    auto second = search();
    ASSERT_TRUE(second && second->focused);
    // A second Return steps to a different match; Shift+Return steps back to the first one.
    EXPECT_NE(second->focused->start, first->focused->start);
    view_->key_down(key("\r", kShift));
    EXPECT_EQ(search()->focused->start, first->focused->start);

    // Escape closes the bar, clears the query and removes the terminal's search state.
    view_->key_down(key("\x1b"));
    EXPECT_FALSE(bar.is_open());
    EXPECT_TRUE(bar.query().empty());
    EXPECT_FALSE(search().has_value());
    EXPECT_EQ(sent(), "");
}

TEST_F(KeyTest, LatencyProbeTimesTheFirstPressToTheFrameShowingItsAnswer) {
    // The environment variable turns the latency probe on and must be set before launch.
    env_.set("KESTRUM_LATENCY", "1");
    launch();
    const auto& probe = view_->pacer().latency();
    // The first frame compiles pipelines and rasterises glyphs: under a sanitizer
    // on a loaded machine that alone can pass the one-second limit.
    view_->render();
    // F13 sends nothing, so it must not start the probe.
    view_->key_down(named(platform::function_key(13)));  // sends nothing
    EXPECT_FALSE(probe.waiting());

    // The byte count at the press is the mark; only output read past it answers the press.
    active().bytes_read->store(1234);
    view_->key_down(key("a"));
    ASSERT_TRUE(probe.waiting());
    // A frame that differs from the last, drawn before any answer: still waiting.
    view_->tab_manager().rename(0, "unanswered");
    view_->render();
    EXPECT_TRUE(probe.waiting());

    // A press while one waits does not take its place: output past the first
    // press's mark answers it.
    active().bytes_read->store(2000);
    view_->key_down(key("b"));
    view_->tab_manager().rename(0, "answered");
    view_->render();
    EXPECT_FALSE(probe.waiting());
    EXPECT_EQ(probe.samples().size(), 1u);
    EXPECT_EQ(sent(), "ab");
}

// ---- mouse buttons ----

class MouseTest : public KeyTest {
  protected:
    // Press and release of window-system button `button` (0 left, 1 right, 2 middle).
    void press(std::int64_t button, const platform::MouseEvent& e) {
        // Buttons 0 and 1 have their own handlers; any other number goes to the other-button
        // handlers, where button 3 shows up in the tests below.
        if (button == 0) return view_->mouse_down(e);
        if (button == 1) return view_->right_mouse_down(e);
        view_->other_mouse_down(e);
    }
    void release(std::int64_t button, const platform::MouseEvent& e) {
        if (button == 0) return view_->mouse_up(e);
        if (button == 1) return view_->right_mouse_up(e);
        view_->other_mouse_up(e);
    }
    void drag(std::int64_t button, const platform::MouseEvent& e) {
        if (button == 0) return view_->mouse_dragged(e);
        if (button == 1) return view_->right_mouse_dragged(e);
        view_->other_mouse_dragged(e);
    }
    bool has_selection() {
        return active().with_terminal([](auto& t) { return t.has_selection(); });
    }
    // A point left of the grid, in the padding.
    platform::MouseEvent in_padding(std::int64_t button = 0) {
        // at_cell takes column, row, click count, modifier flags and button, as the calls below
        // use it; the x coordinate is then moved to 1 so the point lies left of the grid.
        auto e = at_cell(0, 1, 1, 0, button);
        e.location.x = 1;
        return e;
    }
};

TEST_F(MouseTest, ButtonsAreReportedWithTheirCodesAndBits) {
    launch();
    struct Case {
        const char* what;
        const char* modes;
        std::int64_t button;
        double col, row;
        std::uint64_t flags;
        std::string pressed, released;
    };
    // Columns and rows are reported 1-based: SGR right at column 3, row 4 gives 4;5. Control adds
    // 16 to the button code, and a release ends with a lowercase m.
    const Case cases[] = {
        {"sgr left", "\x1b[?1000h\x1b[?1006h", 0, 0, 0, 0, "\x1b[<0;1;1M", "\x1b[<0;1;1m"},
        {"sgr left with control", "\x1b[?1000h\x1b[?1006h", 0, 0, 0, kControl, "\x1b[<16;1;1M",
         "\x1b[<16;1;1m"},
        {"sgr right is code 2", "\x1b[?1000h\x1b[?1006h", 1, 3, 4, 0, "\x1b[<2;4;5M",
         "\x1b[<2;4;5m"},
        {"sgr middle is code 1", "\x1b[?1000h\x1b[?1006h", 2, 3, 4, 0, "\x1b[<1;4;5M",
         "\x1b[<1;4;5m"},
        {"normal left", "\x1b[?1000h", 0, 5, 2, 0, "\x1b[M\x20\x26\x23", "\x1b[M\x23\x26\x23"},
        {"normal right", "\x1b[?1000h", 1, 5, 2, 0, "\x1b[M\x22\x26\x23", "\x1b[M\x23\x26\x23"},
        // Shift+middle pastes the primary selection instead (ClipboardTest).
        {"normal right with shift and option", "\x1b[?1000h", 1, 5, 2, kShift | kOption,
         "\x1b[M\x2e\x26\x23", "\x1b[M\x2f\x26\x23"},
        {"normal middle with control and option", "\x1b[?1000h", 2, 5, 2, kControl | kOption,
         "\x1b[M\x39\x26\x23", "\x1b[M\x3b\x26\x23"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        reset(c.modes);
        // The column is shifted half a cell to the middle of the cell, so rounding cannot move the
        // report to a neighbouring column.
        const auto e = at_cell(c.col + 0.5, c.row, 1, c.flags, c.button);
        press(c.button, e);
        EXPECT_EQ(sent(), c.pressed);
        // The report must replace any context menu a right click would open.
        EXPECT_TRUE(app_.windows[0]->context_menus.empty()) << "a menu instead of the report";
        release(c.button, e);
        EXPECT_EQ(sent(), c.released);
        // Released once, the button is no longer down for the program.
        release(c.button, e);
        EXPECT_EQ(sent(), "") << "a second release was reported";
    }
}

TEST_F(MouseTest, DragsFollowTheTrackingMode) {
    launch();
    const auto cols = active().cols();
    const auto rows = active().rows();
    struct Case {
        const char* what;
        const char* modes;
        std::function<void()> gesture;
        std::string bytes;
    };
    // Mode 1000 reports only presses and releases; 1002 also reports drags with 32 added to the
    // button code: 0 + 32 for left and 2 + 32 for right.
    const Case cases[] = {
        {"click tracking drops drags", "\x1b[?1000h\x1b[?1006h",
         [&] {
             press(0, at_cell(1.5, 1));
             drag(0, at_cell(2.5, 1));
             release(0, at_cell(2.5, 1));
         },
         "\x1b[<0;2;2M\x1b[<0;3;2m"},
        {"button tracking reports drags with the motion bit", "\x1b[?1002h\x1b[?1006h",
         [&] {
             press(0, at_cell(1.5, 1));
             drag(0, at_cell(2.5, 1));
             release(0, at_cell(2.5, 1));
         },
         "\x1b[<0;2;2M\x1b[<32;3;2M\x1b[<0;3;2m"},
        {"a right-button drag", "\x1b[?1002h\x1b[?1006h",
         [&] {
             press(1, at_cell(1.5, 1, 1, 0, 1));
             drag(1, at_cell(2.5, 1, 1, 0, 1));
             release(1, at_cell(2.5, 1, 1, 0, 1));
         },
         "\x1b[<2;2;2M\x1b[<34;3;2M\x1b[<2;3;2m"},
        {"drags and releases past the grid are clamped", "\x1b[?1002h\x1b[?1006h",
         [&] {
             press(0, at_cell(1.5, 1));
             // A drag past the grid is reported at the last column and row, and a release above it
             // at row 1.
             drag(0, at_cell(cols + 5, rows + 5));
             release(0, at_cell(cols + 5, -1.5));
         },
         "\x1b[<0;2;2M\x1b[<32;" + std::to_string(cols) + ";" + std::to_string(rows) + "M" +
             "\x1b[<0;" + std::to_string(cols) + ";1m"},
        {"motion tracking ignores plain movement", "\x1b[?1003h\x1b[?1006h",
         [&] { view_->mouse_moved(at_cell(2.5, 2)); }, ""},
        {"no drag without a reported press", "\x1b[?1002h\x1b[?1006h",
         [&] { drag(2, at_cell(2.5, 2, 1, 0, 2)); }, ""},
        {"a press outside the grid is not reported, nor its release", "\x1b[?1000h\x1b[?1006h",
         [&] {
             // The press starts in the padding, so neither it nor its release inside the grid is
             // reported.
             press(2, in_padding(2));
             release(2, at_cell(1.5, 1, 1, 0, 2));
         },
         ""},
        {"buttons past the middle are ignored", "\x1b[?1000h\x1b[?1006h",
         [&] {
             press(2, at_cell(1.5, 1, 1, 0, 3));
             release(2, at_cell(1.5, 1, 1, 0, 3));
         },
         ""},
        {"a release after the mode ended is dropped", "\x1b[?1000h\x1b[?1006h",
         [&] {
             // Turning the mode off during the press drops the release that would have followed.
             press(0, at_cell(1.5, 1));
             feed("\x1b[?1000l");
             release(0, at_cell(1.5, 1));
         },
         "\x1b[<0;2;2M"},
        {"shift selects locally instead", "\x1b[?1000h\x1b[?1006h",
         [&] {
             // Shift keeps the press for a local selection even while the program tracks the
             // mouse.
             press(0, at_cell(1.5, 1, 1, kShift));
             EXPECT_TRUE(has_selection());
             release(0, at_cell(3.5, 1, 1, kShift));
         },
         ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        reset(c.modes);
        c.gesture();
        EXPECT_EQ(sent(), c.bytes);
        // No button is left down for the program: releases now report nothing, the
        // mode asked for again in case the gesture ended it.
        feed(c.modes);
        for (std::int64_t button = 0; button < 3; ++button)
            release(button, at_cell(1.5, 1, 1, 0, button));
        EXPECT_EQ(sent(), "") << "a released button is still marked";
    }
}

TEST_F(MouseTest, ClicksSelectCharactersWordsUrlsAndLines) {
    launch();
    // Row 0 holds the URL starting at column 4 after "see "; row 1 holds "word line here".
    feed("see https://example.com/a?b=1, now\r\nword line here");
    struct Case {
        const char* what;
        double col;
        int row;
        std::int64_t clicks;
        std::optional<double> drag_to;
        std::optional<std::string> text;
        bool selecting;  // until the button goes up; a URL is taken at once
    };
    const Case cases[] = {
        {"a drag selects characters", 0.2, 1, 1, 6.8, "word li", true},
        // Finished at once: a drag does not move it.
        {"a double click on a URL selects exactly it", 10.5, 0, 2, 1.5, "https://example.com/a?b=1",
         false},
        {"a double click elsewhere selects a word", 6.5, 1, 2, {}, "line", true},
        {"a triple click selects the line", 6.5, 1, 3, {}, "word line here", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The clipboard is set to a marker so each case can check that selecting does not copy.
        app_.board.text = "kept";
        app_.primary.text.reset();
        view_->mouse_down(at_cell(c.col, c.row, c.clicks));
        if (c.drag_to) view_->mouse_dragged(at_cell(*c.drag_to, c.row));
        // A selection in progress is offered as the primary selection once it ends.
        EXPECT_EQ(app_.primary.text.has_value(), !c.selecting);
        view_->mouse_up(at_cell(c.drag_to.value_or(c.col), c.row));
        EXPECT_EQ(app_.primary.text, c.text);
        // A drag after release must leave the selection as it was.
        view_->mouse_dragged(at_cell(0.2, 0));
        EXPECT_EQ(selected(), c.text) << "a drag after the release moved the selection";
        EXPECT_EQ(app_.board.text, "kept") << "a selection was copied";
    }
    // A click in the padding clears the selection.
    view_->mouse_down(in_padding());
    view_->mouse_up(in_padding());
    EXPECT_EQ(selected(), std::nullopt);

    // Scrolled back, a click selects in the history it shows.
    fill_history();
    active().with_terminal([&](auto& t) { t.scroll_lines(3); });
    // With the view three lines up, a triple click on the top visible row selects the history line
    // three above the screen.
    view_->mouse_down(at_cell(0.2, 0, 3));
    view_->mouse_up(at_cell(0.2, 0));
    auto line = selected();
    ASSERT_TRUE(line.has_value());
    EXPECT_EQ(*line, line_text(-3));
}

TEST_F(MouseTest, CommandClickRevealsAnExistingPath) {
    std::filesystem::create_directories(dir_ / "work");
    // Both files must exist, since only existing paths are revealed.
    std::ofstream(dir_ / "notes.txt") << "n";
    std::ofstream(dir_ / "work/a.txt") << "a";
    launch();
    struct Case {
        const char* what;
        std::string output;
        const char* home;
        std::optional<Path> revealed;
    };
    // An OSC 7 sequence reports the work folder as the shell's current directory, so relative
    // paths resolve against it.
    const std::string cwd = "\x1b]7;file://host" + (dir_ / "work").string() + "\x07";
    // A trailing :12 after a path is not part of the file name; the cases cover a relative path
    // with no folder reported, a missing file and an empty HOME.
    const Case cases[] = {
        {"home-relative", "~/notes.txt", dir_.c_str(), dir_ / "notes.txt"},
        {"absolute", (dir_ / "work/a.txt").string() + ":12", dir_.c_str(), dir_ / "work/a.txt"},
        {"relative to the reported folder", cwd + "a.txt", dir_.c_str(), dir_ / "work/a.txt"},
        {"relative without a reported folder", "notes.txt", dir_.c_str(), std::nullopt},
        {"missing", "~/missing.txt", dir_.c_str(), std::nullopt},
        {"home unset", "~/notes.txt", "", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh tab: the reported folder is kept for the tab's life.
        view_->new_tab();
        wait_recording(active());
        feed(c.output);
        // HOME is set after the output is fed, so tilde paths are resolved when clicked.
        env_.set("HOME", c.home);
        app_.revealed.clear();
        // Column 1 of row 0 lies inside the path printed at the start of the line.
        const auto click = at_cell(1.5, 0, 1, kCommand);
        view_->mouse_down(click);
        if (c.revealed) {
            EXPECT_EQ(app_.revealed, std::vector<Path>{*c.revealed});
            EXPECT_FALSE(has_selection()) << "a reveal also selected";
        } else {
            EXPECT_TRUE(app_.revealed.empty());
            // When nothing is revealed, the Command click falls through to a plain click and
            // starts a selection.
            EXPECT_TRUE(has_selection()) << "not handled as a plain click";
        }
        view_->mouse_up(click);
    }
}

// ---- the wheel ----

class WheelTest : public KeyTest {
  protected:
    // A wheel event over a grid cell; `lines` of a precise scroll are in rows.
    platform::ScrollEvent wheel(double lines, bool precise, double col = 2.5, double row = 3,
                                std::uint64_t flags = 0) {
        // Point size of a row, so precise deltas in rows become the pixel deltas the platform
        // would send.
        const double ch = view_->cell_height() / view_->scale();
        platform::ScrollEvent e;
        e.location = at_cell(col, row).location;
        e.modifier_flags = flags;
        // A non-precise delta is a count of notches, passed through unscaled.
        e.scrolling_delta_y = precise ? lines * ch : lines;
        e.has_precise_scrolling_deltas = precise;
        return e;
    }
    std::size_t history() { return history_size(); }
};

TEST_F(WheelTest, ScrollbackScrollsWholeLinesAndKeepsTheFraction) {
    launch();
    fill_history();
    const std::size_t top = history();
    // More than 10 history lines are needed so the steps below are not clamped at the top.
    ASSERT_GT(top, 10u);

    // Two precise steps of 0.4 and 0.7 lines: one line, about 0.1 left over.
    const auto before = Clock::now();
    view_->scroll_wheel(wheel(0.4, true));
    EXPECT_EQ(display_offset(), 0u);
    EXPECT_NEAR(active().scroll_fraction, 0.4, 1e-9);
    // scrolled_at is stamped even though the first step moves no whole line.
    ASSERT_GE(view_->pacer().scrolled_at(), before) << "a fraction alone shows the scrollbar";
    // 0.4 + 0.7 = 1.1 lines: one whole line scrolled and 0.1 kept as the fraction.
    view_->scroll_wheel(wheel(0.7, true));
    EXPECT_EQ(display_offset(), 1u);
    EXPECT_NEAR(active().scroll_fraction, 0.1, 1e-9);

    // A notch is three lines, and drops the fraction.
    view_->scroll_wheel(wheel(1, false));
    EXPECT_EQ(display_offset(), 4u);
    EXPECT_EQ(active().scroll_fraction, 0.0);
    view_->scroll_wheel(wheel(-1, false));
    EXPECT_EQ(display_offset(), 1u);

    // Half a line down from one line up is half a line above the bottom.
    view_->scroll_wheel(wheel(-0.5, true));
    EXPECT_EQ(display_offset(), 0u);
    EXPECT_NEAR(active().scroll_fraction, 0.5, 1e-9);
    // A step clamped at the bottom leaves no fraction; past it nothing changes.
    view_->scroll_wheel(wheel(-1, true));
    EXPECT_EQ(display_offset(), 0u);
    EXPECT_EQ(active().scroll_fraction, 0.0);
    // From here nothing can move, so the dirty flag and scrolled_at must stay untouched by the
    // next two events.
    active().dirty->store(false);
    const auto last_scroll = view_->pacer().scrolled_at();
    view_->scroll_wheel(wheel(-0.5, true));
    view_->scroll_wheel(wheel(0, false));
    EXPECT_EQ(display_offset(), 0u);
    EXPECT_EQ(active().scroll_fraction, 0.0);
    EXPECT_EQ(view_->pacer().scrolled_at(), last_scroll);
    EXPECT_FALSE(active().dirty->load());

    // At the top of the history no fraction survives.
    active().with_terminal([&](auto& t) { t.scroll_lines(static_cast<std::int32_t>(top)); });
    view_->scroll_wheel(wheel(0.4, true));
    view_->scroll_wheel(wheel(0.7, true));
    EXPECT_EQ(display_offset(), top);
    EXPECT_EQ(active().scroll_fraction, 0.0);
}

// In a full-screen program (alternate scroll) and in a mouse mode the wheel
// speaks to the program; the view itself does not move.
TEST_F(WheelTest, ProgramsGetArrowsOrReportsAndTheViewStaysPut) {
    launch();
    struct Case {
        const char* what;
        const char* modes;
        std::vector<platform::ScrollEvent> events;
        std::string bytes;
    };
    // A wheel-up report in SGR: button code 64, at the default column 2.5 and row 3 of wheel(),
    // reported 1-based as 3;4.
    const std::string up = "\x1b[<64;3;4M";
    // A notch becomes three arrows; three precise steps of 0.6 add up to 1.8 lines, one arrow,
    // with the remainder kept out of the view's own fraction.
    const Case cases[] = {
        {"alternate scroll, a notch up", "\x1b[?1049h", {wheel(1, false)}, "\x1b[A\x1b[A\x1b[A"},
        {"alternate scroll, a notch down in application cursor mode",
         "\x1b[?1049h\x1b[?1h",
         {wheel(-1, false)},
         "\x1bOB\x1bOB\x1bOB"},
        {"alternate scroll, precise parts add up",
         "\x1b[?1049h",
         {wheel(0.6, true), wheel(0.6, true), wheel(0.6, true)},
         "\x1b[A"},
        {"alternate scroll turned off",
         "\x1b[?1049h\x1b[?1007l",
         {wheel(1, false), wheel(2.5, true)},
         ""},
        {"a mouse mode, a notch up", "\x1b[?1000h\x1b[?1006h", {wheel(1, false)}, up + up + up},
        {"a mouse mode, a notch down with control",
         "\x1b[?1000h\x1b[?1006h",
         {wheel(-1, false, 2.5, 3, kControl)},
         "\x1b[<81;3;4M\x1b[<81;3;4M\x1b[<81;3;4M"},
        {"a mouse mode, normal encoding",
         "\x1b[?1000h",
         {wheel(1, false, 0.5, 0)},
         "\x1b[M\x60\x21\x21\x1b[M\x60\x21\x21\x1b[M\x60\x21\x21"},
        {"a mouse mode, precise parts add up",
         "\x1b[?1000h\x1b[?1006h",
         {wheel(0.6, true), wheel(0.6, true), wheel(-0.3, true)},
         up},
        {"a mouse mode wins over alternate scroll",
         "\x1b[?1049h\x1b[?1000h\x1b[?1006h",
         {wheel(1, false)},
         up + up + up},
        {"a mouse mode, outside the grid",
         "\x1b[?1000h\x1b[?1006h",
         {wheel(1, false, -0.5, 3)},
         ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        reset(c.modes);
        // Selecting the tab again clears its leftover wheel fraction, so each case starts from
        // whole lines.
        view_->select_tab(0);  // the tab shown again: its wheel starts from whole lines
        for (const auto& e : c.events) {
            view_->scroll_wheel(e);
            // The wheel goes to the program, so no scroll fraction may be kept that would draw the
            // view shifted.
            EXPECT_EQ(active().scroll_fraction, 0.0) << "the view would be drawn shifted";
        }
        EXPECT_EQ(sent(), c.bytes);
        EXPECT_EQ(display_offset(), 0u);
    }
}

// A fraction of a line left over in one tab does not add to the next tab's wheel.
TEST_F(WheelTest, AnotherTabsWheelStartsFromWholeLines) {
    launch();
    const std::string modes = "\x1b[?1000h\x1b[?1006h";
    reset(modes);
    // 0.6 of a line is too little for a report, so the first tab keeps it as a leftover.
    view_->scroll_wheel(wheel(0.6, true));
    EXPECT_EQ(sent(), "");
    view_->new_tab();
    wait_recording(active());
    reset(modes);
    // The new tab starts again from zero, so 0.6 sends nothing; its second 0.6 makes 1.2 and sends
    // one report.
    view_->scroll_wheel(wheel(0.6, true));
    EXPECT_EQ(sent(), "") << "the first tab's fraction carried over";
    view_->scroll_wheel(wheel(0.6, true));
    EXPECT_EQ(sent(), "\x1b[<64;3;4M");
}

// ---- prompt editing ----

TEST_F(KeyTest, SelectAllTakesTheTypedInputAtAPrompt) {
    launch();
    const std::uint16_t cols = active().cols();
    // OSC 133 A and B mark where the prompt starts and where typed input begins.
    const std::string prompt = "\x1b]133;A\x07$ \x1b]133;B\x07";
    struct Case {
        const char* what;
        std::string output;
        std::optional<std::string> text;  // none: everything
    };
    // Select All takes the typed input only when prompt marks exist, something was typed and no
    // full-screen program runs; otherwise it selects all text.
    const Case cases[] = {
        {"typed input", "old\r\n" + prompt + "echo hi", "echo hi"},
        {"input up to the last column", prompt + std::string(cols - 2u, 'x'),
         std::string(cols - 2u, 'x')},
        {"no prompt marks", "old\r\necho hi", std::nullopt},
        {"nothing typed yet", "old\r\n" + prompt, std::nullopt},
        {"a full-screen program", prompt + "echo hi\x1b[?1049hvi", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        reset(c.output);
        view_->select_all();
        auto got = selected();
        if (c.text) {
            EXPECT_EQ(got, c.text);
        } else {
            EXPECT_EQ(got, active().with_terminal([](auto& t) { return t.all_text(); }));
        }
    }
}

TEST_F(KeyTest, WipeInputDeletesWhatWasTypedAtThePrompt) {
    launch();
    const std::string prompt = "\x1b]133;A\x07$ \x1b]133;B\x07";
    struct Case {
        const char* what;
        std::string output;
        std::string bytes;
    };
    // One DEL per typed character, a wide character counting once; without prompt marks the fixed
    // 4096 DELs; nothing in a full-screen program.
    const Case cases[] = {
        {"typed input", prompt + "echo hi", std::string(7, '\x7f')},
        {"a wide character counts once", prompt + "\xE8\xA1\xA8x", std::string(2, '\x7f')},
        {"nothing typed", prompt, ""},
        {"no prompt marks", "echo hi", std::string(4096, '\x7f')},
        {"a full-screen program", prompt + "vi\x1b[?1049h", ""},
        {"a full-screen program without prompt marks", "\x1b[?1049h", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        reset(c.output);
        // A leftover fraction is set so the wipe can be seen not to depend on it.
        active().scroll_fraction = 0.5;
        view_->wipe_input();
        EXPECT_EQ(sent(), c.bytes);
    }
    // A selection elsewhere goes; the view returns to the bottom.
    reset();
    fill_history();
    feed(prompt + "ls");
    active().with_terminal([&](auto& t) { t.scroll_lines(4); });
    // A triple click in the history selects a line away from the prompt, which the wipe must
    // clear.
    view_->mouse_down(at_cell(0.5, 0, 3));
    view_->mouse_up(at_cell(0.5, 0, 3));
    ASSERT_TRUE(selected().has_value());
    active().scroll_fraction = 0.5;
    view_->wipe_input();
    // Two DELs erase "ls", and the view returns to the bottom with no fraction.
    EXPECT_EQ(sent(), "\x7f\x7f");
    EXPECT_EQ(selected(), std::nullopt);
    EXPECT_EQ(display_offset(), 0u);
    EXPECT_EQ(active().scroll_fraction, 0.0);
}

TEST_F(KeyTest, ZoomKeysChangeTheFontSizeAndRelayTheGrid) {
    launch();
    const double configured = view_->config().font.size;
    const float cw = view_->cell_width();
    const auto cols = active().cols();
    // The drawable size is kept to check that zooming relays the grid without resizing the window.
    const auto drawable = view_->layer().drawable_size();

    // Control with = steps the font size up one point; larger cells give fewer columns in the same
    // window.
    view_->key_down(key("=", kControl));
    EXPECT_EQ(view_->font_points(), configured + 1);
    EXPECT_GT(view_->cell_width(), cw);
    EXPECT_LT(active().cols(), cols) << "the grid is laid out for the larger cells";
    EXPECT_EQ(view_->layer().drawable_size().width, drawable.width) << "the window keeps its size";

    // Control+Shift++ and Command+= each add a point, making three in all; Control+- takes one
    // back.
    view_->key_down(key("+", "+", kControl | kShift));
    view_->key_down(key("=", kCommand));
    EXPECT_EQ(view_->font_points(), configured + 3);
    view_->key_down(key("-", kControl));
    EXPECT_EQ(view_->font_points(), configured + 2);
    // Command+0 restores the configured size, and the cell width and columns come back exactly.
    view_->key_down(key("0", kCommand));
    EXPECT_EQ(view_->font_points(), configured);
    EXPECT_EQ(view_->cell_width(), cw);
    EXPECT_EQ(active().cols(), cols);

    // The size stays between 6 and 72 points.
    view_->zoom(-100);
    EXPECT_EQ(view_->font_points(), TerminalView::kMinFontPoints);
    view_->zoom(1000);
    EXPECT_EQ(view_->font_points(), TerminalView::kMaxFontPoints);
    // Control+0 also restores the configured size, even from the clamped maximum.
    view_->key_down(key("0", kControl));
    EXPECT_EQ(view_->font_points(), configured);
    EXPECT_EQ(sent(active()), "") << "zoom keys type nothing";
}

}  // namespace
}  // namespace kestrum_app
