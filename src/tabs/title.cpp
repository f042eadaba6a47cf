/*
 * Cleans a title for display: decodes the UTF-8, drops C0 and C1 controls, DEL and the listed
 * zero-width, separator and bidirectional marks, and keeps at most kMaxTitleChars code points,
 * giving nullopt when nothing is left.
 */
#include "tabs/title.hpp"

#include "core/utf8.hpp"

namespace kestrum_tabs {

namespace {

bool removed(char32_t c) {
    return c <= 0x1F || (c >= 0x7F && c <= 0x9F) || c == 0x200B || c == 0x200E || c == 0x200F ||
           (c >= 0x2028 && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069) || c == 0x061C ||
           c == 0xFEFF;
}

}  // namespace

std::optional<std::string> sanitize_title(std::string_view text) {
    std::string out;
    size_t kept = 0;
    // Invalid UTF-8 decodes to U+FFFD, which is kept.
    for (char32_t c : kestrum::core::decode_utf8(text)) {
        // The cap counts kept code points, so dropped ones do not use it up.
        if (kept == kMaxTitleChars) break;
        if (removed(c)) continue;
        kestrum::core::append_utf8(out, c);
        ++kept;
    }
    if (out.empty()) return std::nullopt;
    return out;
}

}  // namespace kestrum_tabs
