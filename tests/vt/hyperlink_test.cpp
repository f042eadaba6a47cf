// Hyperlinks (OSC 8): what cells carry, how long they keep it, and input that
// must be refused without harm.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "vt_fixture.hpp"

namespace kestrum::vt {
namespace {

using testing::Vt;

// One character per cell of grid line `line`: '.' for no link, else the last
// character of the cell's URI (the tests' URIs end in a distinct letter).
std::string link_map(const Vt& vt, std::int32_t line) {
    std::string out;
    for (std::uint32_t col = 0; col < vt.term.cols(); ++col) {
        // The cell's link index is looked up in the terminal's link table. The tests expect an
        // unlinked cell to give a null entry, which shows as '.'.
        const Hyperlink* link = vt.term.hyperlink(vt.term.link_index({line, col}));
        // back() needs a non-empty URI. Every linked cell in these tests has a URI ending in a
        // letter, so each map character names its link.
        out += link ? link->uri.back() : '.';
    }
    return out;
}

std::string open(std::string_view uri, std::string_view params = "") {
    return fmt::format("\x1b]8;{};{}\x1b\\", params, uri);
}
// Empty parameters and an empty URI end whatever link is open, so text after it is unlinked.
const std::string close_link = "\x1b]8;;\x1b\\";

TEST(Hyperlink, CellsCarryTheOpenLink) {
    struct Case {
        const char* name;
        std::string input;
        const char* text;
        const char* links;
    };
    const std::string long_uri = "http://x/" + std::string(max_link_uri, 'a');
    // The link strings have one character per column of the 10-column screen. In the first case,
    // "1" lands in column 0 unlinked, "23" in columns 1-2 under link 'a', and "4" after the close
    // is unlinked, giving ".aa.......".
    const std::vector<Case> cases = {
        {"terminated by ST", "1" + open("http://x/a") + "23" + close_link + "4", "1234",
         ".aa......."},
        {"terminated by BEL", "\x1b]8;;http://x/b\x07xy\x1b]8;;\x07z", "xyz", "bb........"},
        {"semicolons belong to the URI", open("http://x/p;q;r") + "ab" + close_link, "ab",
         "rr........"},
        {"parameters besides the id are skipped", open("http://x/c", "foo=1:id=7:bar") + "ab", "ab",
         "cc........"},
        {"a new link ends the previous one", open("http://x/a") + "ab" + open("http://x/b") + "cd",
         "abcd", "aabb......"},
        {"a link printed past the end of the line wraps with it",
         open("http://x/w") + "abcdefghijkl", "abcdefghij\nkl", "wwwwwwwwww"},
        {"wide characters carry it in both halves", open("http://x/z") + "\xe4\xb8\x80!",
         "\xe4\xb8\x80!", "zzz......."},
        // Refused or malformed: nothing is linked, nothing breaks.
        {"no parameters at all", "\x1b]8\x1b\\ab", "ab", ".........."},
        {"one parameter only", open("http://x/a") + "a\x1b]8;http://x/b\x1b\\b", "ab",
         "aa........"},
        {"an oversized URI is refused and ends the open link",
         open("http://x/a") + "a" + open(long_uri) + "b", "ab", "a........."},
        {"a control byte in the URI",
         open("http://x/\x7f"
              "a") +
             "ab",
         "ab", ".........."},
        {"invalid UTF-8 in the URI",
         open("http://x/\xff"
              "a") +
             "ab",
         "ab", ".........."},
        {"an oversized id", open("http://x/a", "id=" + std::string(max_link_id + 1, 'i')) + "ab",
         "ab", ".........."},
        {"an unterminated sequence is dropped at the next escape",
         "\x1b]8;;http://x/a"
         "ab\x1b[1mcd",
         "cd", ".........."},
        {"cancelled by CAN",
         "\x1b]8;;http://x/a\x18"
         "ab",
         "ab", ".........."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // 10 columns, 3 rows and 10 lines of history, as the history lookups in
        // ReflowAndHistoryKeepLinks show for this size.
        Vt whole(10, 3, 10);
        whole.feed(c.input);
        std::string screen = whole.screen();
        // screen() ends with line breaks for the empty rows. Stripping them lets each expectation
        // list only the written text.
        while (screen.ends_with('\n'))
            screen.pop_back();
        EXPECT_EQ(screen, c.text);
        EXPECT_EQ(link_map(whole, 0), c.links);
        // Any split of the output gives the same cells.
        Vt bytes(10, 3, 10);
        // Feeding one byte per call forces the terminal to keep a half-read OSC 8 sequence between
        // feeds. The resulting cells must match the whole feed.
        for (char b : c.input)
            bytes.feed(std::string_view(&b, 1));
        EXPECT_EQ(link_map(bytes, 0), c.links);
    }
}

TEST(Hyperlink, TheSameLinkAndIdShareAnIndex) {
    Vt vt(20, 2, 10);
    // The cells are laid out as: col 0 'a' (id 1), col 2 'b' (id 1), col 4 'c' (id 2), col 6 'd'
    // (no id), col 8 'e' (no id, still open). The odd columns are unlinked spaces.
    vt.feed(open("http://x/a", "id=1") + "a" + close_link + " " + open("http://x/a", "id=1") + "b" +
            close_link + " " + open("http://x/a", "id=2") + "c" + close_link + " " +
            open("http://x/a") + "d" + close_link + " " + open("http://x/a") + "e");
    auto index = [&](std::uint32_t col) { return vt.term.link_index({0, col}); };
    EXPECT_NE(index(0), 0);
    EXPECT_EQ(index(0), index(2)) << "one id, one link, wherever it is printed";
    EXPECT_NE(index(0), index(4)) << "another id is another link";
    // Columns 6 and 0 share a URI and differ only in having an id, yet must get different indices.
    EXPECT_NE(index(6), index(0)) << "no id is not the same as an id";
    EXPECT_EQ(index(6), index(8)) << "id-less links of one URI share their text";
    EXPECT_EQ(vt.term.hyperlink(index(0))->id, "1");
    EXPECT_EQ(vt.term.hyperlink(index(6))->id, "");
}

TEST(Hyperlink, EditsMoveAndDropLinksWithTheirCells) {
    struct Case {
        const char* name;
        std::string edit;
        const char* links;
    };
    // "abcdef" linked in columns 2-7 of a 10-column line, the cursor at column 4.
    const std::string start = "xx" + open("http://x/l") + "abcdef" + close_link + "\x1b[5G";
    // A worked case: inserting two blanks at column 4 leaves "ab" in columns 2-3, blanks in 4-5,
    // and pushes "cdef" to 6-9. That gives "..ll..llll"; "ef" stays linked even though its cells
    // moved.
    const std::vector<Case> cases = {
        {"insert characters split the run", "\x1b[2@", "..ll..llll"},
        {"delete characters pull it left", "\x1b[2P", "..llll...."},
        {"erase characters", "\x1b[2X", "..ll..ll.."},
        {"erase to the end of the line", "\x1b[K", "..ll......"},
        {"plain text overwrites it", "QQ", "..ll..ll.."},
        {"linked text extends it", open("http://x/m") + "QQ", "..llmmll.."},
        {"a whole-line erase", "\x1b[2K", ".........."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh terminal per case so each edit starts from the same run.
        Vt vt(10, 3, 10);
        vt.feed(start + c.edit);
        EXPECT_EQ(link_map(vt, 0), c.links);
    }
}

TEST(Hyperlink, ReflowAndHistoryKeepLinks) {
    Vt vt(10, 3, 10);
    // "ab" is unlinked in columns 0-1 and "cdefghij" is linked in columns 2-9. The line break
    // before "next" keeps that line apart during reflow.
    vt.feed("ab" + open("http://x/r") + "cdefghij" + close_link + "\r\nnext");
    // At 5 columns the 10-cell line rewraps into "abcde" and "fghij". The link must follow "cde"
    // and "fghij" onto both rows.
    vt.term.resize(5, 3);
    EXPECT_EQ(vt.all(), "abcde\nfghij\nnext");
    EXPECT_EQ(link_map(vt, vt.term.top_line()), "..rrr");
    EXPECT_EQ(link_map(vt, vt.term.top_line() + 1), "rrrrr");
    // Widening back joins the wrapped rows into one line, and the run is whole again in columns
    // 2-9.
    vt.term.resize(10, 3);
    EXPECT_EQ(link_map(vt, 0), "..rrrrrrrr");
    // Into the history and still there.
    vt.feed("\r\n1\r\n2\r\n3");
    // Five lines ("ab…", "next", "1", "2", "3") on 3 rows put two into history. The linked line is
    // therefore grid line -2, confirmed by its first character before checking links.
    ASSERT_EQ(vt.term.line(-2)[0].ch, U'a');
    EXPECT_EQ(link_map(vt, -2), "..rrrrrrrr");
}

TEST(Hyperlink, EachScreenInternsItsOwnAndAnOpenLinkCrossesTheSwitch) {
    Vt vt(10, 3, 10);
    // The link opened on the main screen stays open across both switches. "cd" on the alternate
    // screen and "ef" back on the main screen at column 2, where the cursor returns, are both
    // linked.
    vt.feed(open("http://x/s") + "ab\x1b[?1049hcd\x1b[?1049l" + "ef");
    EXPECT_EQ(link_map(vt, 0), "ssss......");
    // Re-entering the alternate screen clears it, so the "cd" cells and their link are gone.
    vt.feed("\x1b[?1049h");
    EXPECT_EQ(link_map(vt, 0), "..........") << "cleared on entry";
    // ESC[H homes the cursor. "gh" is printed with the link that was never closed, so it is still
    // linked.
    vt.feed("\x1b[Hgh");
    EXPECT_EQ(link_map(vt, 0), "ss........");
}

TEST(Hyperlink, EachScreenHoldsABoundedAmountOfLinkText) {
    // No history, so every link's cells stay on the 4-row screen and none can age out.
    Vt vt(80, 4, 0);
    const std::size_t size = 2000;
    auto uri = [&](int i) {
        std::string u = fmt::format("http://x/{}/", i);
        return u + std::string(size - u.size(), 'q');
    };
    // Every link stays on screen, so none can be forgotten to make room.
    const std::size_t fit = link_text_budget / size;
    // Cell i is addressed with CUP, which counts from 1: row 1 + i / 80, column 1 + i % 80. Each
    // link gets a single cell of its own.
    for (std::size_t i = 0; i < fit + 8; ++i)
        vt.feed(fmt::format("\x1b[{};{}H", 1 + i / 80, 1 + i % 80) +
                open(uri(static_cast<int>(i))) + "x");
    for (std::size_t i = 0; i < fit + 8; ++i) {
        const Point p{static_cast<std::int32_t>(i / 80), static_cast<std::uint32_t>(i % 80)};
        // Only the first fit cells carry a link. Later openers find no room, and their cells stay
        // unlinked.
        EXPECT_EQ(vt.term.link_index(p) != 0, i < fit) << i;
    }
    // Once their cells are gone, new links find room again.
    vt.feed(close_link + "\x1b[2J\x1b[H" + open(uri(1000)) + "y");
    const Hyperlink* link = vt.term.hyperlink(vt.term.link_index({0, 0}));
    ASSERT_NE(link, nullptr);
    EXPECT_EQ(link->uri, uri(1000));
    // Index 1 belonged to the first link interned. With its cells erased, that entry no longer
    // resolves.
    EXPECT_EQ(vt.term.hyperlink(1), nullptr) << "the first link's cells were erased";
}

TEST(Hyperlink, WhenFullTheNewestLinksWinOverTheOldest) {
    // 40 columns, 4 rows and up to 1000 lines of history, so all 100 lines are kept as text.
    Vt vt(40, 4, 1000);
    auto uri = [](int i) {
        std::string u = fmt::format("http://x/{}/", i);
        return u + std::string(1000 - u.size(), 'q');
    };
    // A hundred lines, each a link of its own: far more text than a screen may hold.
    for (int i = 0; i < 100; ++i)
        vt.feed(open(uri(i)) + "x" + close_link + "\r\n");
    // 100 linked lines plus the empty line opened by the last CRLF make 101 lines. With 4 on
    // screen, 97 are in history, so the top is -97.
    ASSERT_EQ(vt.term.top_line(), -97);
    auto uri_on = [&](int i) {
        const Hyperlink* link = vt.term.hyperlink(vt.term.link_index({i - 97, 0}));
        return link ? link->uri : std::string("none");
    };
    for (int i = 70; i < 100; ++i)
        EXPECT_EQ(uri_on(i), uri(i)) << "line " << i;
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(uri_on(i), "none") << "line " << i;
    // Dropping the oldest links leaves their characters in place.
    EXPECT_EQ(vt.all().substr(0, 5), "x\nx\nx") << "the text stays";
}

TEST(Hyperlink, FullResetForgetsLinks) {
    Vt vt(10, 3, 10);
    // ESC c is a full reset. It forgets the open link too, so "cd" printed after it is unlinked
    // and index 1 no longer resolves.
    vt.feed(open("http://x/a") +
            "ab\x1b"
            "c"
            "cd");
    EXPECT_EQ(link_map(vt, 0), "..........");
    EXPECT_EQ(vt.term.hyperlink(1), nullptr);
}

}  // namespace
}  // namespace kestrum::vt
