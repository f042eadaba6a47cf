/*
 * Builds six synthetic streams of terminal output, each from its own fixed-seed generator, so
 * every run and every engine sees the same bytes. Each stream grows until it reaches the shared
 * size target, and each public accessor builds its stream once on first call and keeps it in a
 * function-local static. The redraw generator serves both the redraw stream and, in smaller
 * slices, the alternate-screen stream.
 */
#include "inputs.hpp"

#include <fmt/format.h>

#include <random>

namespace kestrum::vt::bench {

namespace {

// 4 << 20 is 4 MiB (4,194,304 bytes); generators only test the size between whole pieces, so each
// stream ends slightly past it.
constexpr std::size_t target_size = 4 << 20;

std::string make_plain() {
    std::mt19937 rng(1);
    std::string out;
    while (out.size() < target_size) {
        // At most 190 printable characters plus CR LF, so no line reaches the 200-column width and
        // nothing wraps.
        int len = std::uniform_int_distribution<int>(0, 190)(rng);
        for (int i = 0; i < len; ++i)
            out += static_cast<char>(' ' + (rng() % 95));
        out += "\r\n";
    }
    return out;
}

std::string make_sgr() {
    std::mt19937 rng(2);
    std::string out;
    int col = 0;
    while (out.size() < target_size) {
        if (rng() % 2) {
            out += fmt::format("\x1b[38;5;{}m", rng() % 256);
        } else {
            out += fmt::format("\x1b[48;2;{};{};{}m", rng() % 256, rng() % 256, rng() % 256);
        }
        int len = 1 + static_cast<int>(rng() % 6);
        for (int i = 0; i < len; ++i)
            out += static_cast<char>('a' + (rng() % 26));
        col += len;
        // Only text counts toward the column, not the escape bytes, so a line ends between 151 and
        // 156 cells and stays inside 200.
        if (col > 150) {
            out += "\x1b[0m\r\n";
            col = 0;
        }
    }
    return out;
}

std::string make_cjk() {
    static const char* pieces[] = {"\xe4\xb8\xad",     "\xe6\x96\x87", "\xe5\xad\x97",
                                   "\xe3\x81\x82",     "\xed\x95\x9c", "\xf0\x9f\x98\x80",
                                   "\xf0\x9f\x9a\x80", "ab",           " "};
    std::mt19937 rng(3);
    std::string out;
    int col = 0;
    while (out.size() < target_size) {
        out += pieces[rng() % std::size(pieces)];
        // Every piece is counted as two columns, the ASCII ones too, so a line breaks after 90
        // pieces whatever their real width.
        col += 2;
        if (col >= 180) {
            out += "\r\n";
            col = 0;
        }
    }
    return out;
}

// Whole frames are appended and the size is checked only between them, so the result can exceed
// `size` by up to one frame.
std::string redraw_frames(std::mt19937& rng, std::size_t size) {
    std::string out;
    while (out.size() < size) {
        out += "\x1b[H";
        for (int y = 1; y <= rows; ++y) {
            out += fmt::format("\x1b[{};1H", y);
            if (y % 3 == 0) out += fmt::format("\x1b[1;3{}m", rng() % 8);
            // Each row writes cols - 20 = 180 characters, then resets attributes and erases to the
            // end of the line.
            for (int x = 0; x < cols - 20; ++x)
                out += static_cast<char>('0' + (rng() % 75));
            out += "\x1b[m\x1b[K";
        }
    }
    return out;
}

std::string make_redraw() {
    std::mt19937 rng(4);
    return redraw_frames(rng, target_size);
}

std::string make_alt() {
    std::mt19937 rng(5);
    std::string out;
    while (out.size() < target_size) {
        out += "\x1b[?1049h\x1b[2J";
        out += redraw_frames(rng, 256 << 10);
        // Sets a scroll region of rows 5 to 45 and puts the cursor on its last row, so the 200
        // line feeds that follow scroll inside it.
        out += "\x1b[5;45r\x1b[45;1H";
        for (int i = 0; i < 200; ++i)
            out += "\nscrolling inside a region of the alternate screen";
        out += "\x1b[r\x1b[?1049l";
    }
    return out;
}

// A long `ls --hyperlink -C` listing: every name a link of its own, so the
// screen's link table fills and is swept as the names scroll away.
std::string make_links() {
    std::mt19937 rng(6);
    std::string out;
    int file = 0;
    while (out.size() < target_size) {
        for (int k = 0; k < 6; ++k, ++file) {
            // The counter is zero-padded to six digits, so file 7 becomes file-000007.txt and
            // every name is unique.
            const std::string name = fmt::format("file-{:06}.txt", file);
            out += fmt::format(
                "\x1b]8;;file://host/home/user/projects/listing/{}\x1b\\{}\x1b]8;;\x1b\\  ", name,
                name);
        }
        // Each line holds six links, 17 visible cells apiece, and ends at random with or without a
        // trailing word.
        out += rng() % 2 ? "\r\n" : "  more\r\n";
    }
    return out;
}

}  // namespace

// Static initialisation runs the generator once, and later calls return the same string.
const std::string& hyperlinks() {
    static const std::string s = make_links();
    return s;
}
const std::string& plain_ascii() {
    static const std::string s = make_plain();
    return s;
}
const std::string& dense_sgr() {
    static const std::string s = make_sgr();
    return s;
}
const std::string& cjk_emoji() {
    static const std::string s = make_cjk();
    return s;
}
const std::string& cursor_redraw() {
    static const std::string s = make_redraw();
    return s;
}
const std::string& alt_screen() {
    static const std::string s = make_alt();
    return s;
}

}  // namespace kestrum::vt::bench
