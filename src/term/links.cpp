// URLs and path-like tokens in the text of one row around a clicked cell.
#include <algorithm>

#include "core/utf8.hpp"
#include "term/terminal.hpp"

namespace kestrum_term {

namespace {

// Column of a drawn character in the grid; once spacers are skipped, an entry's index and its
// column can differ.
struct Entry {
    std::uint32_t col;
    char32_t c;
};

bool ascii_letter(char32_t c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}
bool ascii_digit(char32_t c) {
    return c >= '0' && c <= '9';
}

bool scheme_char(char32_t c) {
    return ascii_letter(c) || ascii_digit(c) || c == '+' || c == '-' || c == '.';
}

// Letters, digits and the listed ASCII symbols; a space or any non-ASCII character ends a URL.
bool url_char(char32_t c) {
    static constexpr std::u32string_view kExtra = U"-._~:/?#[]@!$&'()*+,;=%";
    return ascii_letter(c) || ascii_digit(c) || kExtra.find(c) != std::u32string_view::npos;
}

bool trailing_punctuation(char32_t c) {
    static constexpr std::u32string_view kPunct = U"!\"',.:;>?";
    return kPunct.find(c) != std::u32string_view::npos;
}

// Returns 0 for anything that is not a closing bracket, which trim_end takes as "stop trimming".
char32_t opener_of(char32_t closer) {
    switch (closer) {
        case U')':
            return U'(';
        case U']':
            return U'[';
        case U'}':
            return U'{';
        default:
            return 0;
    }
}

// Controls, ASCII and Unicode spaces (U+2000..U+200A among them) and the three quote marks end a
// path token.
bool path_stop(char32_t c) {
    if (c <= 0x20 || (c >= 0x7f && c <= 0x9f)) return true;
    switch (c) {
        case 0x85:
        case 0xA0:
        case 0x1680:
        case 0x2028:
        case 0x2029:
        case 0x202F:
        case 0x205F:
        case 0x3000:
        case U'"':
        case U'\'':
        case U'`':
            return true;
        default:
            return c >= 0x2000 && c <= 0x200A;
    }
}

bool leading_opener(char32_t c) {
    return c == U'"' || c == U'\'' || c == U'(' || c == U'<' || c == U'[' || c == U'{';
}

// The row's characters, one entry per drawn character (spacers left out).
std::vector<Entry> row_text(const kestrum::vt::Engine& term, std::int32_t line) {
    std::vector<Entry> out;
    const kestrum::vt::Row& row = term.line(line);
    out.reserve(term.cols());
    for (std::uint32_t col = 0; col < term.cols(); ++col) {
        const kestrum::vt::Cell& cell = row[col];
        if (cell.is_spacer()) continue;
        out.push_back({col, cell.ch});
    }
    return out;
}

// Linear search by column; nullopt when the column holds a spacer, such as the right half of a
// wide character.
std::optional<size_t> entry_at(const std::vector<Entry>& text, std::uint32_t col) {
    for (size_t i = 0; i < text.size(); ++i)
        if (text[i].col == col) return i;
    return std::nullopt;
}

// Drops trailing punctuation and unbalanced closers from [s, e); stops at any
// other character and never before `floor`.
size_t trim_end(const std::vector<Entry>& text, size_t s, size_t e, size_t floor) {
    while (e > floor) {
        char32_t c = text[e - 1].c;
        if (trailing_punctuation(c)) {
            --e;
            continue;
        }
        char32_t opener = opener_of(c);
        if (opener == 0) break;
        // Counts are redone after each removal, since dropping a closer changes the balance.
        size_t closers = 0, openers = 0;
        for (size_t i = s; i < e; ++i) {
            if (text[i].c == c) ++closers;
            if (text[i].c == opener) ++openers;
        }
        if (closers <= openers) break;
        --e;
    }
    return e;
}

}  // namespace

// Selects the URL on the clicked cell: each "://" is found in turn, its scheme taken from the
// letters, digits and '+-.' before it, and its body from the url_char run after it, trimmed by
// trim_end. Returns true only when a selection was made.
bool Terminal::select_url_at(std::uint16_t col, std::uint16_t viewport_row) {
    if (viewport_row >= term_.rows()) return false;
    const std::int32_t line =
        static_cast<std::int32_t>(viewport_row) - static_cast<std::int32_t>(term_.display_offset());
    // A click past the last column counts as the last column.
    std::uint32_t clicked = std::min<std::uint32_t>(col, term_.cols() - 1u);
    std::vector<Entry> text = row_text(term_, line);
    auto v = entry_at(text, clicked);
    // At least three drawn characters are needed to hold "://".
    if (!v || text.size() < 3) return false;

    size_t from = 0;
    while (from + 3 <= text.size()) {
        size_t k = from;
        while (k + 3 <= text.size() &&
               !(text[k].c == U':' && text[k + 1].c == U'/' && text[k + 2].c == U'/'))
            ++k;
        if (k + 3 > text.size()) break;
        size_t s = k;
        while (s > 0 && scheme_char(text[s - 1].c))
            --s;
        while (s < k && !ascii_letter(text[s].c))
            ++s;
        // No letter before "://": look for the next "://" after this colon.
        if (s == k) {
            from = k + 1;
            continue;
        }
        size_t e = k + 3;
        while (e < text.size() && url_char(text[e].c))
            ++e;
        // The floor k + 3 keeps "://" itself from being trimmed.
        e = trim_end(text, s, e, k + 3);
        if (s <= *v && *v < e) {
            // Left side of the first cell to right side of the last, so both end characters are
            // selected.
            term_.selection = kestrum::vt::Selection(
                kestrum::vt::SelectionKind::simple,
                kestrum::vt::Selection::Anchor{term_.pin({line, text[s].col}),
                                               kestrum::vt::Side::left},
                kestrum::vt::Selection::Anchor{term_.pin({line, text[e - 1].col}),
                                               kestrum::vt::Side::right});
            return true;
        }
        // This URL missed the click; search on after its end.
        from = e;
    }
    return false;
}

// The URI of the hyperlink recorded at the cell, nullopt if the cell has none or lies outside the
// grid.
std::optional<std::string> Terminal::link_at(std::uint16_t col, std::uint16_t viewport_row) const {
    if (viewport_row >= term_.rows() || col >= term_.cols()) return std::nullopt;
    const std::int32_t line =
        static_cast<std::int32_t>(viewport_row) - static_cast<std::int32_t>(term_.display_offset());
    const kestrum::vt::Hyperlink* link = term_.hyperlink(term_.link_index({line, col}));
    if (!link) return std::nullopt;
    return link->uri;
}

// Spans covering the hyperlink under the cell, as viewport rows with [from, to) columns, in row
// then column order.
std::vector<LinkSpan> Terminal::link_spans_at(std::uint16_t col, std::uint16_t viewport_row) const {
    std::vector<LinkSpan> spans;
    if (viewport_row >= term_.rows() || col >= term_.cols()) return spans;
    const auto offset = static_cast<std::int32_t>(term_.display_offset());
    const std::int32_t line = static_cast<std::int32_t>(viewport_row) - offset;
    const std::uint16_t index = term_.link_index({line, col});
    const kestrum::vt::Hyperlink* link = term_.hyperlink(index);
    if (!link) return spans;
    const std::uint16_t cols = term_.cols();
    auto span_of = [&](std::int32_t l, std::uint16_t from, std::uint16_t to) {
        return LinkSpan{static_cast<std::uint16_t>(l + offset), from, to};
    };
    if (!link->id.empty()) {
        // A link the program named may be printed in pieces: all of them.
        for (std::int32_t l = -offset; l < term_.rows() - offset; ++l) {
            for (const kestrum::vt::LinkRun& run : term_.line(l).links())
                if (run.link == index) spans.push_back(span_of(l, run.from, run.to));
        }
        std::sort(spans.begin(), spans.end(), [](const LinkSpan& a, const LinkSpan& b) {
            return a.row != b.row ? a.row < b.row : a.from < b.from;
        });
        return spans;
    }
    auto same = [&](std::int32_t l, std::uint16_t c) { return term_.link_index({l, c}) == index; };
    // Back to where the run starts, over line ends a wrap joined.
    std::int32_t first_line = line;
    std::uint16_t first_col = col;
    while (true) {
        while (first_col > 0 && same(first_line, first_col - 1u))
            --first_col;
        // The run stops going back when it starts past column 0, reaches the top of the view, or
        // the line above did not wrap or does not end in this link.
        if (first_col > 0 || first_line <= -offset || !term_.line(first_line - 1).wrapped ||
            !same(first_line - 1, cols - 1u))
            break;
        --first_line;
        first_col = cols - 1u;
    }
    // And forward to its end.
    for (std::int32_t l = first_line; l < term_.rows() - offset; ++l) {
        std::uint16_t from = l == first_line ? first_col : 0;
        std::uint16_t to = from;
        while (to < cols && same(l, to))
            ++to;
        if (to > from) spans.push_back(span_of(l, from, to));
        // Go to the next line only when the run reaches the last column and this line wrapped onto
        // it.
        if (to < cols || !term_.line(l).wrapped || to == from) break;
    }
    return spans;
}

// The path-like token under the cell: the run of characters between stops, with leading openers
// and trailing punctuation or unbalanced closers removed, and any trailing ":line" or ":line:col"
// dropped.
std::optional<std::string> Terminal::path_token_at(std::uint16_t col,
                                                   std::uint16_t viewport_row) const {
    if (viewport_row >= term_.rows()) return std::nullopt;
    const std::int32_t line =
        static_cast<std::int32_t>(viewport_row) - static_cast<std::int32_t>(term_.display_offset());
    std::uint32_t clicked = std::min<std::uint32_t>(col, term_.cols() - 1u);
    std::vector<Entry> text = row_text(term_, line);
    auto v = entry_at(text, clicked);
    // A click on a space or a quote gives nothing.
    if (!v || path_stop(text[*v].c)) return std::nullopt;

    size_t s = *v, e = *v + 1;
    while (s > 0 && !path_stop(text[s - 1].c))
        --s;
    while (e < text.size() && !path_stop(text[e].c))
        ++e;
    while (s < e && leading_opener(text[s].c))
        ++s;
    // The floor s lets trimming consume the whole token, which then gives nullopt.
    e = trim_end(text, s, e, s);

    std::u32string token;
    for (size_t i = s; i < e; ++i)
        token += text[i].c;
    // "name:12" and "name:12:7" give the bare name.
    auto all_digits = [](std::u32string_view part) {
        return !part.empty() && std::all_of(part.begin(), part.end(), ascii_digit);
    };
    // Example: "src/a.cpp:12:7" has digits after the last ':' and between the last two, so it is
    // cut at the earlier one to "src/a.cpp"; "a:b:7" is cut only to "a:b".
    size_t last = token.rfind(U':');
    if (last != std::u32string::npos && all_digits(std::u32string_view(token).substr(last + 1))) {
        size_t cut = last;
        if (last > 0) {
            size_t prev = token.rfind(U':', last - 1);
            if (prev != std::u32string::npos &&
                all_digits(std::u32string_view(token).substr(prev + 1, last - prev - 1)))
                cut = prev;
        }
        token.resize(cut);
    }
    // A token such as ":12" is empty after the cut.
    if (token.empty()) return std::nullopt;
    std::string out;
    for (char32_t c : token)
        kestrum::core::append_utf8(out, c);
    return out;
}

}  // namespace kestrum_term
