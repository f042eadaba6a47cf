// Output recorded from real programs, replayed: the screen text and the
// colours they asked for.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>

#include <fmt/format.h>

#include "vt_fixture.hpp"

namespace kestrum::vt {
namespace {

using testing::Vt;

// Reads the whole file from the test-data directory as raw bytes. A failed open is recorded as a
// test failure, but an empty string is still returned, so later comparisons also fail.
std::string read_file(const std::string& name) {
    std::ifstream in(std::string(KESTRUM_VT_TESTDATA) + "/" + name, std::ios::binary);
    EXPECT_TRUE(in) << name;
    return {std::istreambuf_iterator<char>(in), {}};
}

// Only one trailing newline is removed, so a file ending in two blank lines keeps one.
std::string without_final_newline(std::string s) {
    if (!s.empty() && s.back() == '\n') s.pop_back();
    return s;
}

// A single cell expected after replay: its character, its foreground and its SGR flags.
struct CellCheck {
    Point at;
    char32_t ch;
    Color fg;
    std::uint16_t flags;
};

// cells can be empty and cursor can be nullopt when a recording checks only the screen text.
struct Recording {
    const char* name;
    std::vector<CellCheck> cells;
    std::optional<Point> cursor;
};

const Color default_fg = Color::make_named(named::foreground);

const std::vector<Recording> recordings = {
    {"ls_color",
     {{{0, 0}, U'M', Color::make_named(2), flag::bold},
      {{0, 8}, U'*', default_fg, 0},
      {{0, 11}, U'R', default_fg, 0},
      {{0, 22}, U'b', Color::make_named(4), flag::bold},
      {{0, 37}, U'l', Color::make_named(6), flag::bold}},
     Point{1, 0}},
    {"git_log_graph",
     {{{0, 4}, U'5', Color::make_named(3), 0},
      {{0, 13}, U'H', Color::make_named(6), flag::bold},
      {{0, 21}, U'm', Color::make_named(2), flag::bold},
      {{0, 43}, U'D', default_fg, flag::dim},
      {{1, 0}, U'|', Color::make_named(1), 0},
      {{1, 1}, U'\\', Color::make_named(2), 0}},
     std::nullopt},
    {"vim_edit",
     {{{0, 2}, U'1', Color::make_indexed(130), 0},
      {{0, 4}, U'#', Color::make_named(5), 0},
      {{2, 4}, U'i', Color::make_named(2), 0},
      {{3, 15}, U'"', Color::make_named(1), 0},
      {{6, 0}, U'~', Color::make_named(12), 0}},
     Point{3, 35}},
    {"ls_hyperlink", {}, Point{1, 0}},
    {"gcc_diagnostics", {}, Point{4, 0}},
};

// Each recording is fed twice into an 80x24 terminal with 1000 lines of scrollback: once whole and
// once in small pieces. Both must give the expected text, and both must give the same attributes.
TEST(Replay, RealProgramsScreens) {
    for (const Recording& r : recordings) {
        SCOPED_TRACE(r.name);
        const std::string output = read_file(std::string(r.name) + ".out");
        const std::string expected =
            without_final_newline(read_file(std::string(r.name) + ".screen"));
        Vt whole(80, 24, 1000);
        whole.feed(output);
        EXPECT_EQ(whole.screen(), expected);
        for (const CellCheck& c : r.cells) {
            const Cell& cell = whole.term.cell(c.at);
            EXPECT_EQ(cell.ch, c.ch) << c.at.line << ":" << c.at.col;
            EXPECT_EQ(cell.fg(), c.fg) << c.at.line << ":" << c.at.col;
            // The flags are masked with sgr_mask, so other flag bits the cell carries do not
            // affect the comparison.
            EXPECT_EQ(cell.flags & flag::sgr_mask, c.flags) << c.at.line << ":" << c.at.col;
        }
        if (r.cursor) {
            EXPECT_EQ(whole.cursor(), *r.cursor);
        }
        // The same output in small pieces of varying size.
        Vt pieces(80, 24, 1000);
        // Piece sizes cycle 1, 2, ..., 13 and then back to 1, since n % 13 + 1 turns 13 into 1.
        // The first pieces therefore start at offsets 0, 1, 3 and 6. substr shortens the last
        // piece to what is left.
        for (std::size_t i = 0, n = 1; i < output.size(); i += n, n = n % 13 + 1)
            pieces.feed(std::string_view(output).substr(i, n));
        EXPECT_EQ(pieces.screen(), expected);
        // Comparing attribute dumps catches colour or flag differences that screen text alone
        // would not show.
        EXPECT_EQ(attribute_dump(pieces.term), attribute_dump(whole.term));
    }
}

// Real programs' hyperlinks: the linked text, and the URI each link carries.
TEST(Replay, RealProgramsLinks) {
    struct Link {
        const char* name;
        std::int32_t line;
        std::uint32_t col;
        std::uint32_t length;  // cells
        const char* uri;
    };
    const std::vector<Link> links = {
        {"ls_hyperlink", 0, 1, 9, "file://vm/tmp/text_cap/demo/alpha.txt"},
        {"ls_hyperlink", 0, 13, 8, "file://vm/tmp/text_cap/demo/beta%20dir"},
        {"ls_hyperlink", 0, 26, 7, "file://vm/tmp/text_cap/demo/caf%c3%a9.md"},
        {"ls_hyperlink", 0, 36, 8, "file://vm/tmp/text_cap/demo/gamma.sh"},
        {"gcc_diagnostics", 1, 44, 17,
         "https://gcc.gnu.org/onlinedocs/gcc/Warning-Options.html#index-Wunused-variable"},
    };
    for (const Link& l : links) {
        SCOPED_TRACE(fmt::format("{} {}:{}", l.name, l.line, l.col));
        Vt vt(80, 24, 1000);
        vt.feed(read_file(std::string(l.name) + ".out"));
        // The link index is read at the first cell of the expected run. Every cell of the run must
        // carry that same index, and the cells just before and just after it must not. For the
        // first link, columns 1..9 share the index, while columns 0 and 10 differ.
        const std::uint16_t index = vt.term.link_index({l.line, l.col});
        const Hyperlink* link = vt.term.hyperlink(index);
        ASSERT_NE(link, nullptr);
        EXPECT_EQ(link->uri, l.uri);
        for (std::uint32_t c = l.col; c < l.col + l.length; ++c)
            EXPECT_EQ(vt.term.link_index({l.line, c}), index) << c;
        EXPECT_NE(vt.term.link_index({l.line, l.col + l.length}), index) << "past the end";
        if (l.col > 0) {
            EXPECT_NE(vt.term.link_index({l.line, l.col - 1}), index);
        }
    }
}

// status holds pclose's wait status, so 0 means the tool exited with code 0. A value of -1 marks a
// failed popen.
struct ToolRun {
    int status;
    std::string out;  // standard output and error
};

ToolRun run_tool(const std::string& args) {
    // Standard error is merged into the pipe, so error messages can be searched for in out.
    const std::string cmd = std::string(KESTRUM_REPLAY) + " " + args + " 2>&1";
    FILE* p = popen(cmd.c_str(), "r");
    if (!p) return {-1, {}};
    std::string out;
    char buf[4096];
    // The loop reads until fread returns 0, which happens at end of input or on an error.
    for (std::size_t n; (n = fread(buf, 1, sizeof buf, p)) > 0;)
        out.append(buf, n);
    return {pclose(p), out};
}

TEST(Replay, ToolPrintsTheScreen) {
    const ToolRun run =
        run_tool(std::string("--cols 80 --rows 24 ") + KESTRUM_VT_TESTDATA + "/ls_color.out");
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, read_file("ls_color.screen"));
}

// The tool reads in pieces as a tab does: sequences cut at a piece's end must
// come out as when fed whole.
TEST(Replay, ToolFeedsLongOutputInPieces) {
    std::string output;
    // This builds over 300 KiB of lines that mix SGR sequences with non-ASCII bytes. At that size,
    // the tool's pieces are bound to end inside some of these sequences.
    for (int i = 0; output.size() < 300 * 1024; ++i)
        output += fmt::format("\x1b[3{}mline {} \xe4\xb8\xad\x1b[m\r\n", i % 8, i);
    // mkstemp replaces the XXXXXX in the array and creates the file. The descriptor is closed at
    // once, and the file is then written through a stream by its path.
    char path[] = "/tmp/kestrum-replay-test-XXXXXX";
    const int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    close(fd);
    std::ofstream(path, std::ios::binary) << output;
    const ToolRun run = run_tool(std::string("--cols 40 --rows 5 ") + path);
    // The file is removed before any expectation is checked, so it is deleted even when the
    // comparisons fail.
    std::remove(path);
    // The reference terminal has the same 40x5 size as the tool, with 10000 lines of scrollback.
    Vt vt(40, 5, 10000);
    vt.feed(output);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, vt.screen() + "\n");
}

TEST(Replay, ToolFailsOnAPathItCannotRead) {
    struct Case {
        const char* name;
        std::string path;
    };
    const Case cases[] = {
        {"missing", std::string(KESTRUM_VT_TESTDATA) + "/no-such-recording.out"},
        {"a directory", KESTRUM_VT_TESTDATA},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Only a path is passed here, with no size options.
        const ToolRun run = run_tool(c.path);
        EXPECT_NE(run.status, 0);
        // Both cases must exit with a nonzero status and print a message that begins with the
        // tool's name.
        EXPECT_NE(run.out.find("kestrum-replay: cannot"), std::string::npos) << run.out;
    }
}

}  // namespace
}  // namespace kestrum::vt
