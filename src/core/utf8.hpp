// The one UTF-8 codec: checks, decoding with repair, and encoding, for every text
// that crosses a boundary (files, names, titles, the window's text, separators).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace kestrum::core {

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
