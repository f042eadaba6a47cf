// Deterministic generator of plausible and implausible terminal output.
#pragma once

#include <fmt/format.h>

#include <random>
#include <string>

namespace kestrum::vt::testing {

// Each instance owns its own Mersenne Twister seeded once in the constructor. The same seed
// therefore gives the same sequence of picks and chunks, so a failing run can be repeated from its
// seed alone.
class RandomOutput {
  public:
    explicit RandomOutput(std::uint32_t seed) : rng_(seed) {}

    // Returns a uniform value from 0 to n - 1, so n must be at least 1. The distribution is built
    // anew on each call, which lets consecutive calls use different ranges on the same engine.
    int pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng_); }

    // Appends whole pieces until the size reaches approx_size. The result can therefore overshoot
    // by up to one piece, and an approx_size of 0 returns an empty string.
    std::string chunk(std::size_t approx_size) {
        std::string out;
        while (out.size() < approx_size)
            piece(out);
        return out;
    }

  private:
    void piece(std::string& out) {
        static const char* texts[] = {"hello",        " ",
                                      "\xe4\xb8\xad", "\xf0\x9f\x98\x80",
                                      "e\xcc\x81",    "\xef\xb8\x8f",
                                      "\xe2\x80\x8d", "\xc3\xa9",
                                      "abc def ghi"};
        static const char* controls[] = {"\r",   "\n",   "\t",   "\b",   "\x07",
                                         "\x0b", "\x0c", "\x0e", "\x0f", "\r\n"};
        // This is a string literal, so sizeof counts its terminating NUL. The pick below subtracts
        // one so that the NUL is never used as a final byte.
        static const char finals[] = "@ABCDEFGHIJKLMPSTXZ`abcdefghlmnrstu";
        static const char* escs[] = {"7",  "8",  "D",  "E",  "H", "M", "c",
                                     "#8", "(0", "(B", ")0", "=", ">", "Z"};
        static const int modes[] = {1,    4,    6,    7,    12,   20,   25,   47,
                                    1000, 1002, 1006, 1047, 1048, 1049, 2004, 2026};
        // There are twelve outcomes. Cases 0 to 2 (a quarter of all pieces) give text and 3 a
        // control. Cases 4 and 5 give a generic CSI, 6 a private mode set or reset, and 7 a
        // two-byte escape. Case 8 gives a cursor position, 9 an OSC, 10 an SGR with an extended
        // colour, and the default case a run of arbitrary bytes.
        switch (pick(12)) {
            case 0:
            case 1:
            case 2:
                out += texts[pick(std::size(texts))];
                break;
            case 3:
                out += controls[pick(std::size(controls))];
                break;
            case 4:
            case 5: {
                out += "\x1b[";
                // In one CSI out of four, a '?' or '>' is put before the parameters.
                if (pick(4) == 0) out += "?>"[pick(2)];
                // A CSI gets zero to three parameters. After the first, each separator is ':' one
                // time in five and ';' otherwise.
                int n = pick(4);
                for (int i = 0; i < n; ++i) {
                    if (i) out += pick(5) == 0 ? ":" : ";";
                    // One parameter in three comes from 0..69999, a range that passes 65535. The
                    // others stay below 30.
                    out += std::to_string(pick(3) == 0 ? pick(70000) : pick(30));
                }
                // One CSI in ten gets an intermediate byte: a space, '$' or '!'.
                if (pick(10) == 0) out += " $!"[pick(3)];
                out += finals[pick(sizeof(finals) - 1)];
                break;
            }
            case 6:
                out += fmt::format("\x1b[?{}{}", modes[pick(std::size(modes))], "hl"[pick(2)]);
                break;
            case 7:
                out += "\x1b";
                out += escs[pick(std::size(escs))];
                break;
            case 8:
                // Row and column can be 0, or larger than a small screen.
                out += fmt::format("\x1b[{};{}H", pick(40), pick(120));
                break;
            case 9: {
                static const char* oscs[] = {"0;title",
                                             "4;1;#ff0000",
                                             "4;3;?",
                                             "10;?",
                                             "104",
                                             "52;c;aGk=",
                                             "2;\xff\xfe",
                                             "8;;http://a/",
                                             "8;id=x;http://b/",
                                             "8;;",
                                             "8;id=x:q;file:///c"};
                out += "\x1b]";
                out += oscs[pick(std::size(oscs))];
                // The OSC ends with BEL or with ESC backslash, at even odds.
                out += pick(2) ? "\x07" : "\x1b\\";
                break;
            }
            case 10:
                // The first parameter runs from 0 to 107. A 38 or 48 colour introducer follows,
                // with either a "5;index" tail or a "2;r;g;b" tail.
                out += fmt::format("\x1b[{};{};{}m", pick(108), pick(2) ? 38 : 48,
                                   pick(2) ? "5;200" : "2;1;2;3");
                break;
            default: {
                // One to eight arbitrary bytes, which can include ESC and NUL. They may land
                // inside a sequence started by an earlier piece.
                int n = 1 + pick(8);
                for (int i = 0; i < n; ++i)
                    out += static_cast<char>(pick(256));
                break;
            }
        }
    }

    std::mt19937 rng_;
};

}  // namespace kestrum::vt::testing
