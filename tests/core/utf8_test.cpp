#include "core/utf8.hpp"

#include <gtest/gtest.h>

namespace kestrum::core {
namespace {

// Every decoding and repair of one input agrees: the repaired text is the decoded
// characters encoded again.
TEST(Utf8, ValidityDecodingAndRepair) {
    struct Case {
        std::string in;
        bool valid;
        std::u32string decoded;
    };
    const char32_t r = U'\uFFFD';
    const Case cases[] = {
        {"", true, U""},
        {"plain", true, U"plain"},
        {"\xC3\xA9\xE2\x94\x80\xF0\x9F\x98\x80", true, U"\u00E9\u2500\U0001F600"},
        {"\x7F\xC2\x80\xDF\xBF\xE0\xA0\x80\xEF\xBF\xBF\xF0\x90\x80\x80\xF4\x8F\xBF\xBF", true,
         U"\u007F\u0080\u07FF\u0800\uFFFF\U00010000\U0010FFFF"},  // each length's bounds
        {"a\xFF"
         "b",
         false,
         {U'a', r, U'b'}},
        {"a\xFE\xFF", false, {U'a', r, r}},                   // bytes never used
        {"\xE2\x94", false, {r}},                             // truncated at the end
        {"\xE2\x94x", false, {r, U'x'}},                      // truncated before text
        {"\xF0\x9F\x98\xE2\x94\x80", false, {r, U'\u2500'}},  // truncated before a character
        {"\xC0\xAF", false, {r, r}},                          // overlong, two bytes
        {"\xE0\x80\xAF", false, {r, r, r}},                   // overlong, three bytes
        {"\xED\xA0\x80", false, {r, r, r}},                   // surrogate
        {"\xF4\x90\x80\x80", false, {r, r, r, r}},            // above U+10FFFF
        {"\x80\x80z", false, {r, r, U'z'}},                   // stray continuation bytes
    };
    for (const auto& c : cases) {
        EXPECT_EQ(is_valid_utf8(c.in), c.valid) << c.in;
        EXPECT_EQ(decode_utf8(c.in), c.decoded) << c.in;
        std::string encoded;
        for (char32_t ch : c.decoded)
            append_utf8(encoded, ch);
        EXPECT_EQ(to_valid_utf8(c.in), encoded) << c.in;
        if (c.valid) {
            EXPECT_EQ(encoded, c.in);
        }
    }
}

// Characters that UTF-8 cannot carry are written as the replacement character,
// so encoding never produces text that fails the check.
TEST(Utf8, EncodingUnencodableCharacters) {
    for (char32_t c :
         {char32_t{0xD800}, char32_t{0xDFFF}, char32_t{0x110000}, char32_t{0xFFFFFFFF}}) {
        char out[4];
        ASSERT_EQ(encode_utf8(c, out), 3u) << static_cast<std::uint32_t>(c);
        EXPECT_EQ(std::string_view(out, 3), "\xEF\xBF\xBD");
    }
}

}  // namespace
}  // namespace kestrum::core
