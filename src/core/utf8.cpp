/*
 * Implements the UTF-8 codec on one walker. each_sequence steps through the text with decode_at
 * and hands each sequence, valid or not, to a callback. Validation stops at the first invalid
 * sequence, while decoding and repair visit every one. encode_utf8 writes one code point into up
 * to four bytes, and append_utf8 builds on it.
 */
#include "core/utf8.hpp"

namespace kestrum::core {

namespace {

struct Decoded {
    char32_t c;
    std::size_t length;  // bytes taken, at least 1
    bool valid;
};

// Decodes the sequence at s[i]; an ill-formed one ends at its first byte that
// cannot belong to it.
Decoded decode_at(std::string_view s, std::size_t i) {
    const auto b = static_cast<unsigned char>(s[i]);
    // ASCII is taken whole without consulting the lead table.
    if (b < 0x80) return {b, 1, true};
    const Utf8Lead lead = utf8_lead(b);
    if (lead.need == 0) return {U'\uFFFD', 1, false};
    char32_t c = lead.bits;
    unsigned lo = lead.lo, hi = lead.hi;
    std::size_t n = 1;
    for (int k = 0; k < lead.need; ++k, ++n) {
        // Text that ends mid-sequence yields one U+FFFD covering the bytes seen. For example, a
        // trailing E2 82 has length 2.
        if (i + n >= s.size()) return {U'\uFFFD', n, false};
        const auto t = static_cast<unsigned char>(s[i + n]);
        // The offending byte is not consumed and starts the next sequence. For example, E0 80: E0
        // needs A0 to BF first, so it fails with length 1, and 80 then decodes alone, giving two
        // U+FFFD.
        if (t < lo || t > hi) return {U'\uFFFD', n, false};
        // Only the first continuation byte has a narrowed range. Later ones accept any 80 to BF.
        lo = 0x80, hi = 0xBF;
        c = (c << 6) | (t & 0x3F);
    }
    return {c, n, true};
}

// Calls `f(offset, decoded)` for each sequence in turn while it returns true;
// returns false when `f` stopped it.
template <class F>
bool each_sequence(std::string_view s, F&& f) {
    for (std::size_t i = 0; i < s.size();) {
        const Decoded d = decode_at(s, i);
        if (!f(i, d)) return false;
        i += d.length;
    }
    return true;
}

}  // namespace

bool is_valid_utf8(std::string_view s) {
    return each_sequence(s, [](std::size_t, const Decoded& d) { return d.valid; });
}

std::u32string decode_utf8(std::string_view s) {
    std::u32string out;
    out.reserve(s.size());
    each_sequence(s, [&](std::size_t, const Decoded& d) {
        out.push_back(d.c);
        return true;
    });
    return out;
}

std::string to_valid_utf8(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    each_sequence(s, [&](std::size_t i, const Decoded& d) {
        if (d.valid)
            out.append(s.substr(i, d.length));
        else
            out += "\xEF\xBF\xBD";
        return true;
    });
    return out;
}

std::size_t encode_utf8(char32_t c, char* out) {
    // Surrogates and values past U+10FFFF are replaced before the length is chosen, so they always
    // take three bytes.
    if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) c = U'\uFFFD';
    if (c < 0x80) {
        out[0] = static_cast<char>(c);
        return 1;
    }
    if (c < 0x800) {
        out[0] = static_cast<char>(0xC0 | (c >> 6));
        out[1] = static_cast<char>(0x80 | (c & 0x3F));
        return 2;
    }
    if (c < 0x10000) {
        out[0] = static_cast<char>(0xE0 | (c >> 12));
        out[1] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out[2] = static_cast<char>(0x80 | (c & 0x3F));
        return 3;
    }
    out[0] = static_cast<char>(0xF0 | (c >> 18));
    out[1] = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out[2] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out[3] = static_cast<char>(0x80 | (c & 0x3F));
    return 4;
}

void append_utf8(std::string& out, char32_t c) {
    char buf[4];
    out.append(buf, encode_utf8(c, buf));
}

}  // namespace kestrum::core
