/*
 * Checks sanitize_title against a table and a length limit. Control characters, C1 controls and
 * the invisible or direction-changing format characters listed are removed, while the zero-width
 * joiner inside an emoji sequence and the other characters marked kept stay. Input that is empty
 * after removal gives nullopt, not an empty title. An invalid byte becomes the three-byte
 * replacement character.
 */
#include "tabs/title.hpp"

#include <gtest/gtest.h>

namespace kestrum_tabs {
namespace {

TEST(SanitizeTitle, Table) {
    struct Case {
        std::string in;
        std::optional<std::string> out;
    };
    const std::string zwj = "\xE2\x80\x8D";
    const Case cases[] = {
        {"build\tlog\n", "buildlog"},
        {"", std::nullopt},
        {"\x1b", std::nullopt},
        {"\x1b]0;x\x07", "]0;x"},
        {"  spaced  ", "  spaced  "},
        {"\xC2\x85"
         "c1\xC2\x9F",
         "c1"},  // C1 controls
        {"a\xE2\x80\x8B"
         "b\xE2\x80\x8E\xE2\x80\x8F"
         "c",
         "abc"},  // ZWSP, LRM, RLM
        {"\xF0\x9F\x91\xA9" + zwj + "\xF0\x9F\x92\xBB",
         "\xF0\x9F\x91\xA9" + zwj + "\xF0\x9F\x92\xBB"},
        {"evil\xE2\x80\xAEtxt.exe", "eviltxt.exe"},  // RLO
        {"\xE2\x81\xA6x\xE2\x81\xA9", "x"},          // isolates
        {"\xD8\x9C"
         "a\xEF\xBB\xBF",
         "a"},  // ALM, BOM
        {"\xE2\x80\x90\xE2\x80\xA7\xE2\x80\x8C", "\xE2\x80\x90\xE2\x80\xA7\xE2\x80\x8C"},  // kept
        {"bad\xFF", "bad\xEF\xBF\xBD"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(sanitize_title(c.in), c.out) << c.in;
}

TEST(SanitizeTitle, KeepsAtMost256Characters) {
    EXPECT_EQ(sanitize_title(std::string(300, 'a')), std::string(256, 'a'));
    // Counted in characters, not bytes; removed ones do not count.
    std::string wide;
    for (int i = 0; i < 300; ++i)
        wide += "\xE2\x94\x80\x07";
    auto out = sanitize_title(wide);
    ASSERT_TRUE(out.has_value());
    // Each repeated unit is a three-byte character followed by BEL. The BEL is removed, so 256
    // kept characters come to 768 bytes.
    EXPECT_EQ(out->size(), 256u * 3);
}

}  // namespace
}  // namespace kestrum_tabs
