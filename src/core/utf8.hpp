// The one UTF-8 codec: checks, decoding with repair, and encoding, for every text
// that crosses a boundary (files, names, titles, the window's text, separators).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace kestrum::core {

// What a byte starts: the continuation bytes it needs (0 when it cannot lead a
// sequence of two or more), its payload bits, and the range its first
// continuation byte must fall in, narrower after E0, ED, F0 and F4 so that
// overlong forms, surrogates and values past U+10FFFF fail at that byte.
struct Utf8Lead {
    std::uint8_t need = 0;
    char32_t bits = 0;
    std::uint8_t lo = 0x80;
    std::uint8_t hi = 0xBF;
};

constexpr Utf8Lead utf8_lead(std::uint8_t b) {
    if (b >= 0xC2 && b <= 0xDF) return {1, b & 0x1Fu};
    if (b >= 0xE0 && b <= 0xEF)
        return {2, b & 0x0Fu, std::uint8_t(b == 0xE0 ? 0xA0 : 0x80),
                std::uint8_t(b == 0xED ? 0x9F : 0xBF)};
    if (b >= 0xF0 && b <= 0xF4)
        return {3, b & 0x07u, std::uint8_t(b == 0xF0 ? 0x90 : 0x80),
                std::uint8_t(b == 0xF4 ? 0x8F : 0xBF)};
    return {};
}

bool is_valid_utf8(std::string_view s);
// Each ill-formed piece becomes one U+FFFD: a lead byte with as many of its
// continuation bytes as may still follow it, or a lone byte otherwise. An
// overlong form, a surrogate or a value past U+10FFFF is therefore one U+FFFD
// per byte, as the terminal's parser replaces them.
std::u32string decode_utf8(std::string_view s);
// The same repair, kept as UTF-8: valid input comes back unchanged.
std::string to_valid_utf8(std::string_view s);

// Writes `c` to `out`, which has room for 4 bytes; returns the byte count.
// A surrogate or a value past U+10FFFF is written as U+FFFD.
std::size_t encode_utf8(char32_t c, char* out);
void append_utf8(std::string& out, char32_t c);

}  // namespace kestrum::core
