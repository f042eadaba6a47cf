// Hyperlinks in the view (Command-hover, Command-click, "Copy Link") and the
// jumps between prompts.
#include "app/hyperlinks.hpp"
#include "view_fixture.hpp"

namespace kestrum_app {
namespace {

namespace platform = kestrum::platform;
// The modifier mask that turns a hover or click into a link gesture.
constexpr std::uint64_t kCommand = platform::kCommandKeyMask;

// The local host name given here is "box". File links open when their host is empty, is
// "localhost", or matches that name ignoring case. Any other host, including a longer name that
// merely starts with "box", is reported as foreign. Schemes are matched ignoring case.
TEST(LinkVerdicts, SchemesAndHosts) {
    struct Case {
        const char* uri;
        LinkVerdict verdict;
    };
    const Case cases[] = {
        {"http://example.com/a", LinkVerdict::open},
        {"HTTPS://example.com/", LinkVerdict::open},
        {"mailto:me@example.com", LinkVerdict::open},
        {"file:///etc/hosts", LinkVerdict::open},
        {"file://localhost/etc/hosts", LinkVerdict::open},
        {"file://Box/etc/hosts", LinkVerdict::open},
        {"file:/etc/hosts", LinkVerdict::open},
        {"file://other/etc/hosts", LinkVerdict::foreign_host},
        {"file://box.example/etc", LinkVerdict::foreign_host},
        {"ftp://example.com/", LinkVerdict::unsupported_scheme},
        {"javascript:alert(1)", LinkVerdict::unsupported_scheme},
        {"no scheme at all", LinkVerdict::unsupported_scheme},
    };
    for (const Case& c : cases)
        EXPECT_EQ(judge_link(c.uri, "box"), c.verdict) << c.uri;
    // When no host name is known, even "box" counts as foreign.
    EXPECT_EQ(judge_link("file://box/x", ""), LinkVerdict::foreign_host) << "no host name known";
}

// Adds helpers that lay down an OSC 8 hyperlink and read back which cells a Command-hover
// underlines.
class LinkViewTest : public ViewTest {
  protected:
    // `text` linked to `uri` at the start of a fresh screen.
    void show_link(const std::string& uri, const std::string& text) {
        // OSC 8 with a URI opens the link and OSC 8 with an empty URI closes it, each ended by ESC
        // backslash. The trailing " after" stays outside the link.
        reset("\x1b]8;;" + uri + "\x1b\\" + text + "\x1b]8;;\x1b\\ after");
    }
    kestrum_term::Frame hovered_frame() {
        // The frame is built from the terminal and then given underlines only over the spans of
        // the link under the view's hovered cell, if there is one.
        return active().with_terminal([&](kestrum_term::Terminal& t) {
            kestrum_term::Frame frame = t.frame();
            if (const auto cell = view_->hovered_link_cell())
                underline_spans(frame, t.link_spans_at(cell->col, cell->row));
            return frame;
        });
    }
    // Writes one character per cell of row 0, 'u' for any underline style and '.' for none, and
    // keeps the first 12 columns.
    std::string underlined_cols(const kestrum_term::Frame& frame) {
        std::string out;
        for (const auto& c : frame.cells)
            if (c.row == 0) out += c.underline == kestrum_term::UnderlineStyle::None ? '.' : 'u';
        return out.substr(0, 12);
    }
};

TEST_F(LinkViewTest, CommandClickOpensTheLinkBeforeAnyPathReveal) {
    // notes.txt exists under dir_, and HOME points at dir_, so the linked text "~/notes.txt" names
    // a real file that could be revealed.
    std::ofstream(dir_ / "notes.txt") << "n";
    launch();
    env_.set("HOME", dir_.c_str());
    struct Case {
        const char* what;
        std::string uri;
        std::vector<std::string> opened;
        const char* logged;  // a warning, when one is due
    };
    const Case cases[] = {
        {"http", "http://example.com/x", {"http://example.com/x"}, nullptr},
        {"mailto", "mailto:me@example.com", {"mailto:me@example.com"}, nullptr},
        {"a local file",
         "file://localhost" + (dir_ / "notes.txt").string(),
         {"file://localhost" + (dir_ / "notes.txt").string()},
         nullptr},
        {"a file on another machine",
         "file://elsewhere.invalid/etc/hosts",
         {},
         "not opening file://elsewhere.invalid/etc/hosts: the file is on another machine"},
        {"another scheme", "ssh://example.com", {}, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The linked text is a path that exists: the link wins over the reveal.
        show_link(c.uri, "~/notes.txt");
        // The fake app keeps adding to these lists, so they are cleared before each case.
        app_.opened.clear();
        app_.revealed.clear();
        kestrum::testing::LogCapture log;
        // A single Command-click inside the linked text, with press and release at the same point.
        const auto click = at_cell(2.5, 0, 1, kCommand);
        view_->mouse_down(click);
        view_->mouse_up(click);
        EXPECT_EQ(app_.opened, c.opened);
        // Even when the link is refused, as with a foreign host or another scheme, the path under
        // it is not revealed.
        EXPECT_TRUE(app_.revealed.empty());
        EXPECT_FALSE(active().with_terminal([](auto& t) { return t.has_selection(); }))
            << "the click also selected";
        if (c.logged) {
            EXPECT_TRUE(logged(log.text(), "WARN", "kestrum_app::terminal_view", c.logged));
        }
    }
    // Past the link's end the path is revealed as before; a plain click opens nothing.
    show_link("http://example.com/x", "link");
    // The second row holds the same path without a link, so a Command-click there falls through to
    // revealing it.
    feed("\r\n~/notes.txt");
    app_.opened.clear();
    view_->mouse_down(at_cell(2.5, 1, 1, kCommand));
    view_->mouse_up(at_cell(2.5, 1, 1, kCommand));
    EXPECT_EQ(app_.revealed, std::vector<Path>{dir_ / "notes.txt"});
    // A click without Command on a link opens nothing.
    view_->mouse_down(at_cell(1.5, 0));
    view_->mouse_up(at_cell(1.5, 0));
    EXPECT_TRUE(app_.opened.empty());
}

TEST_F(LinkViewTest, CommandHoverUnderlinesTheWholeLink) {
    launch();
    show_link("http://example.com/x", "a link");
    platform::MouseEvent over = at_cell(3.5, 0);
    view_->mouse_moved(over);
    // Hovering without Command underlines nothing.
    EXPECT_EQ(underlined_cols(hovered_frame()), "............") << "Command not held";
    over.modifier_flags = kCommand;
    view_->mouse_moved(over);
    // The pointer is over a single cell, yet all six cells of "a link" get the underline.
    EXPECT_EQ(underlined_cols(hovered_frame()), "uuuuuu......");
    // Command let go and pressed again without moving.
    view_->flags_changed(0);
    EXPECT_EQ(underlined_cols(hovered_frame()), "............");
    // Clearing dirty first shows that pressing Command is what asks for a new frame.
    active().dirty->store(false);
    view_->flags_changed(kCommand);
    EXPECT_TRUE(active().dirty->load()) << "the underline needs a frame";
    EXPECT_EQ(underlined_cols(hovered_frame()), "uuuuuu......");
    // Off the link, and out of the view.
    view_->mouse_moved(at_cell(8.5, 0, 1, kCommand));
    EXPECT_EQ(underlined_cols(hovered_frame()), "............");
    view_->mouse_moved(over);
    // Leaving the view clears the hover even while Command is still held.
    view_->mouse_exited(at_cell(-5, -5, 1, kCommand));
    EXPECT_EQ(underlined_cols(hovered_frame()), "............");
}

TEST_F(LinkViewTest, ContextMenuCopiesTheLinkUnderThePointer) {
    launch();
    show_link("https://example.com/doc", "doc");
    auto titles = [&] {
        std::vector<std::string> out;
        // Separators show as "-" so the whole menu can be compared as one list.
        for (const auto& item : window_->context_menus.back().first.items)
            out.push_back(item.separator ? "-" : item.title);
        return out;
    };
    view_->right_mouse_down(at_cell(1.5, 0, 1, 0, 1));
    EXPECT_EQ(titles(), (std::vector<std::string>{"Cut", "Copy", "Paste", "-", "Copy Link"}));
    view_->perform_action(platform::Action::ctx_copy_link);
    // The item copies the link's URI, not the text it is shown under.
    EXPECT_EQ(app_.board.text, "https://example.com/doc");
    // Not on the link: no such item, and a stale choice copies nothing.
    app_.board.text = "kept";
    view_->right_mouse_down(at_cell(6.5, 0, 1, 0, 1));
    EXPECT_EQ(titles(), (std::vector<std::string>{"Cut", "Copy", "Paste"}));
    // This choice comes after a menu that had no link, so it has nothing to copy.
    view_->perform_action(platform::Action::ctx_copy_link);
    EXPECT_EQ(app_.board.text, "kept");
}

TEST_F(LinkViewTest, CtrlShiftZAndXJumpBetweenPrompts) {
    launch();
    std::string out;
    for (int i = 0; i < 3; ++i) {
        // OSC 133 A marks where a prompt starts and C marks where its command's output starts.
        // Each of the three prompts is followed by 40 lines, so the earlier prompts scroll into
        // history.
        out += "\x1b]133;A\x07$ cmd " + std::to_string(i) + "\r\n\x1b]133;C\x07";
        for (int k = 0; k < 40; ++k)
            out += "out " + std::to_string(i) + "." + std::to_string(k) + "\r\n";
    }
    reset(out + "\x1b]133;A\x07$ ");
    // Reads the line at the top of the viewport, which lies display_offset lines up in history.
    auto top_text = [&] { return line_text(-static_cast<std::int32_t>(display_offset())); };
    platform::KeyEvent z;
    // Control-Z produces the character 0x1a and Control-X produces 0x18. Both keys are pressed
    // with Shift.
    z.characters = "\x1a";
    z.characters_ignoring_modifiers = "Z";
    z.modifier_flags = platform::kControlKeyMask | platform::kShiftKeyMask;
    platform::KeyEvent x = z;
    x.characters = "\x18";
    x.characters_ignoring_modifiers = "X";
    // Z jumps to the previous prompt and X to the next one. Each jump puts that prompt's line at
    // the top of the view.
    view_->key_down(z);
    EXPECT_EQ(top_text(), "$ cmd 2");
    view_->key_down(z);
    EXPECT_EQ(top_text(), "$ cmd 1");
    view_->key_down(x);
    EXPECT_EQ(top_text(), "$ cmd 2");
    view_->key_down(x);
    // The next prompt after "cmd 2" is the final one, which is already on the screen, so the view
    // returns to the bottom instead.
    EXPECT_EQ(display_offset(), 0u) << "the last prompt is on the screen: to the bottom";
    // Without marks nothing moves.
    reset();
    // fill_history supplies scrollback, so a jump would have somewhere to go if marks existed.
    fill_history();
    kestrum::testing::LogCapture log;
    view_->key_down(z);
    EXPECT_EQ(display_offset(), 0u);
    EXPECT_TRUE(
        logged(log.text(), "DEBUG", "kestrum_app::terminal_view", "no previous prompt to jump to"));
}

}  // namespace
}  // namespace kestrum_app
