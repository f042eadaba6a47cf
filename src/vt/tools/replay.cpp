// kestrum-replay: feeds a file of terminal output to the engine and prints the
// final screen as text, or with --attrs one line per cell with its colours and
// attributes (format in vt/dump.hpp).
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <span>
#include <string>
#include <vector>

#include "vt/dump.hpp"
#include "vt/engine.hpp"
#include "vt/processor.hpp"

namespace {

// Shown for -h or --help, after an unknown argument, and when no FILE is given; it goes to
// standard error in every case.
void usage() {
    std::fputs(
        "usage: kestrum-replay [--cols N] [--rows N] [--scrollback N] [--attrs] [--history] FILE\n"
        "  --cols, --rows   screen size (default 80 x 24)\n"
        "  --scrollback     history limit in lines (default 10000)\n"
        "  --attrs          print colours and attributes of every non-blank cell\n"
        "  --history        print the history lines above the screen too\n"
        "  FILE             terminal output; '-' reads standard input\n"
        "\n"
        "--attrs prints one line per screen cell that differs from a default blank:\n"
        "  <row>:<col> U+<hex> \"<char>\" fg=<colour> bg=<colour>[ <attribute>...]\n"
        "<colour> is default, named:<n> (0-15, 256-268), idx:<n> (256-colour table)\n"
        "or #rrggbb; attributes are bold dim italic underline=<single|double|curly|\n"
        "dotted|dashed> blink inverse hidden strike wide leading-spacer and\n"
        "zw=U+<hex>[,U+<hex>...]; \"wrapped <row>\" marks a row continued on the next.\n",
        stderr);
}

// Decimal only. It fails on an empty string, on trailing characters ("80x") and on values above
// max, and leaves `out` untouched on failure.
bool parse_number(const char* s, unsigned long max, unsigned long& out) {
    char* end = nullptr;
    unsigned long v = std::strtoul(s, &end, 10);
    // The end pointer must reach the terminator, so a value is accepted only when the whole
    // argument is digits that strtoul took.
    if (!*s || *end || v > max) return false;
    out = v;
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    kestrum::vt::TerminalConfig config;
    bool attrs = false;
    bool history = false;
    const char* path = nullptr;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        unsigned long v = 0;
        // Consumes the argument after the option. If that argument is missing or invalid, the tool
        // exits with status 2, like every other usage error.
        auto number = [&](unsigned long max) {
            if (i + 1 >= argc || !parse_number(argv[i + 1], max, v)) {
                std::fprintf(stderr, "kestrum-replay: %s needs a number up to %lu\n", arg.c_str(),
                             max);
                std::exit(2);
            }
            ++i;
            return v;
        };
        if (arg == "--cols") {
            // The cast cannot truncate, because number() already capped the value at 65535.
            config.cols = static_cast<std::uint16_t>(number(65535));
        } else if (arg == "--rows") {
            config.rows = static_cast<std::uint16_t>(number(65535));
        } else if (arg == "--scrollback") {
            config.scrollback = number(kestrum::vt::max_history_limit);
        } else if (arg == "--attrs") {
            attrs = true;
        } else if (arg == "--history") {
            history = true;
        } else if (arg == "-h" || arg == "--help") {
            usage();
            return 0;
        } else if (!path && (arg == "-" || arg[0] != '-')) {
            path = argv[i];
        } else {
            std::fprintf(stderr, "kestrum-replay: unknown argument %s\n", arg.c_str());
            usage();
            return 2;
        }
    }
    if (!path) {
        usage();
        return 2;
    }
    // Descriptor 0 is standard input, which "-" uses; only a named file is opened.
    int fd = 0;
    if (std::strcmp(path, "-") != 0) {
        fd = ::open(path, O_RDONLY | O_CLOEXEC);
        if (fd < 0) {
            std::fprintf(stderr, "kestrum-replay: cannot open %s: %s\n", path,
                         std::strerror(errno));
            return 1;
        }
    }
    kestrum::vt::Engine term(config, nullptr);
    kestrum::vt::Processor processor;
    // Fed as the reader feeds a tab: one read of up to 64 KiB at a time.
    std::vector<std::uint8_t> buf(64 * 1024);
    // Reads until end of file. A read interrupted by a signal is retried, and any other read error
    // ends the tool with status 1.
    for (;;) {
        const ssize_t n = ::read(fd, buf.data(), buf.size());
        if (n == 0) break;
        if (n < 0) {
            if (errno == EINTR) continue;
            std::fprintf(stderr, "kestrum-replay: cannot read %s: %s\n", path,
                         std::strerror(errno));
            return 1;
        }
        // Each chunk goes to the processor as soon as it is read, so a sequence split across two
        // reads has to be joined by the processor.
        processor.advance(term,
                          std::span<const std::uint8_t>(buf.data(), static_cast<std::size_t>(n)));
    }
    // Only a file the tool opened is closed; standard input is left alone.
    if (fd != 0) ::close(fd);
    // Called once all input has been fed and before the screen is dumped.
    processor.stop_sync(term);
    // --attrs wins over --history; without either flag, only the visible screen is printed.
    std::string out = attrs     ? kestrum::vt::attribute_dump(term)
                      : history ? kestrum::vt::all_text(term)
                                : kestrum::vt::screen_text(term);
    std::fwrite(out.data(), 1, out.size(), stdout);
    // Only the text dumps get a closing newline.
    if (!attrs) std::fputc('\n', stdout);
    return 0;
}
