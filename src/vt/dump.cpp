/*
 * Builds text renderings of an Engine's grid without changing it. line_text turns one grid line
 * into UTF-8: it emits each cell's character followed by its zero-width marks, skips wide spacers,
 * emits a space for a leading spacer and trims trailing spaces. screen_text and all_text join such
 * lines with '\n', over the visible rows or over every line from top_line to bottom_line.
 * attribute_dump reads the screen cells directly and writes one descriptive line per non-default
 * cell, naming colours through color_name.
 */
#include "vt/dump.hpp"

#include <fmt/format.h>

#include "core/utf8.hpp"

namespace kestrum::vt {

namespace {

// A wide spacer adds nothing because the wide cell before it already produced the character. A
// leading spacer sits in the last column, so its space is normally removed again by the trim
// below: "ab", then blanks, then a leading spacer, comes out as "ab".
std::string line_text(const Engine& term, std::int32_t l) {
    const Row& row = term.line(l);
    std::string s;
    for (std::uint16_t x = 0; x < term.cols(); ++x) {
        const Cell& c = row[x];
        if (c.is_spacer()) {
            if (c.has(flag::leading_spacer)) s.push_back(' ');
            continue;
        }
        core::append_utf8(s, c.ch);
        for (char32_t z : row.zerowidth(x))
            core::append_utf8(s, z);
    }
    // Printed spaces and blank cells are trimmed alike, so a line holding only spaces becomes an
    // empty string.
    while (!s.empty() && s.back() == ' ')
        s.pop_back();
    return s;
}

// The kind is printed along with the number, so SGR 31 ("named:1") and SGR 38;5;1 ("idx:1") stay
// distinct. Only named colours are compared with default_index; an indexed colour's index() is at
// most 255 and could never match 256 or 257.
std::string color_name(Color c, std::uint16_t default_index) {
    switch (c.kind) {
        case Color::Kind::named:
            if (c.index() == default_index) return "default";
            return fmt::format("named:{}", c.index());
        case Color::Kind::indexed:
            return fmt::format("idx:{}", c.index());
        case Color::Kind::rgb:
            return fmt::format("#{:02x}{:02x}{:02x}", c.a, c.b, c.c);
    }
    // Reached only if kind holds a value outside the three enumerators, because every case of the
    // switch returns.
    return "?";
}

}  // namespace

std::string screen_text(const Engine& term) {
    std::string out;
    for (std::int32_t l = 0; l < term.rows(); ++l) {
        if (l) out.push_back('\n');
        out += line_text(term, l);
    }
    return out;
}

// top_line can be negative for history lines. The newline goes before every line except the first,
// so the result has no trailing newline.
std::string all_text(const Engine& term) {
    std::string out;
    for (std::int32_t l = term.top_line(); l <= term.bottom_line(); ++l) {
        if (l != term.top_line()) out.push_back('\n');
        out += line_text(term, l);
    }
    return out;
}

std::string attribute_dump(const Engine& term) {
    // Indexed by the Underline value. Entry 0 is never printed, because Underline::none is skipped
    // below.
    static constexpr const char* underline_names[] = {"",      "single", "double",
                                                      "curly", "dotted", "dashed"};
    std::string out;
    for (std::int32_t l = 0; l < term.rows(); ++l) {
        const Row& row = term.line(l);
        for (std::uint16_t x = 0; x < term.cols(); ++x) {
            const Cell& c = row[x];
            // A leading spacer has its width bits set, so it is not a default blank; it is listed
            // and reported with " leading-spacer".
            if (c.is_default_blank() || c.has(flag::wide_spacer)) continue;
            std::string ch;
            core::append_utf8(ch, c.ch);
            out += fmt::format(
                "{}:{} U+{:04X} \"{}\" fg={} bg={}", l, x, static_cast<std::uint32_t>(c.ch), ch,
                color_name(c.fg(), named::foreground), color_name(c.bg(), named::background));
            if (c.has(flag::bold)) out += " bold";
            if (c.has(flag::dim)) out += " dim";
            if (c.has(flag::italic)) out += " italic";
            if (c.underline() != Underline::none)
                out +=
                    fmt::format(" underline={}", underline_names[static_cast<int>(c.underline())]);
            // The underline colour comes from the row's side table, not from the cell. It is
            // compared against the foreground's named index to decide whether it is "default".
            if (auto u = row.underline_color(x))
                out += fmt::format(" underline-color={}", color_name(*u, named::foreground));
            if (c.has(flag::blink)) out += " blink";
            if (c.has(flag::inverse)) out += " inverse";
            if (c.has(flag::hidden)) out += " hidden";
            if (c.has(flag::strikeout)) out += " strike";
            if (c.has(flag::wide)) out += " wide";
            if (c.has(flag::leading_spacer)) out += " leading-spacer";
            auto zw = row.zerowidth(x);
            for (std::size_t i = 0; i < zw.size(); ++i) {
                out += fmt::format("{}U+{:04X}", i == 0 ? " zw=" : ",",
                                   static_cast<std::uint32_t>(zw[i]));
            }
            out.push_back('\n');
        }
        // Printed even when every cell of the row was skipped, so an otherwise empty wrapped row
        // still shows up.
        if (row.wrapped) out += fmt::format("wrapped {}\n", l);
    }
    return out;
}

}  // namespace kestrum::vt
