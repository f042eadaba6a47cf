/*
 * Decodes typed UTF-8 into code points and applies them one at a time to a one-line field's text.
 * Printable characters are appended again as UTF-8; with key presses, Backspace and Delete remove
 * whole characters, and Return or Escape end the edit at once. Trimming also decodes first, so
 * Unicode spaces outside ASCII are found at both ends.
 */
#include "app/text_field.hpp"

#include "core/utf8.hpp"

namespace kestrum_app {

namespace {

using kestrum::core::append_utf8;
using kestrum::core::decode_utf8;

// Drops bytes until a byte that is not a UTF-8 continuation byte (10xxxxxx) is gone. For "é" (0xC3
// 0xA9) that removes both bytes. An empty string stays empty.
void pop_last_char(std::string& s) {
    while (!s.empty()) {
        const bool continuation = (static_cast<unsigned char>(s.back()) & 0xC0) == 0x80;
        s.pop_back();
        if (!continuation) break;
    }
}

bool is_control(char32_t c) {
    return c < 0x20 || (c >= 0x7F && c <= 0x9F);
}

bool is_unicode_space(char32_t c) {
    return c == ' ' || (c >= 0x09 && c <= 0x0D) || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
           c == 0x205F || c == 0x3000;
}

}  // namespace

FieldEdit edit_field(std::string& text, std::string_view typed, bool keys) {
    FieldEdit edit;
    for (char32_t c : decode_utf8(typed)) {
        if (keys && (c == 0x08 || c == 0x7F)) {
            pop_last_char(text);
            edit.changed = true;
        } else if (keys && (c == '\r' || c == '\n')) {
            edit.end = FieldEdit::End::commit;
            return edit;
        } else if (keys && c == 0x1B) {
            edit.end = FieldEdit::End::cancel;
            return edit;
        } else if (!is_control(c)) {
            append_utf8(text, c);
            edit.changed = true;
        }
    }
    return edit;
}

std::string trim_unicode_space(std::string_view s) {
    const std::u32string cps = decode_utf8(s);
    std::size_t a = 0, b = cps.size();
    while (a < b && is_unicode_space(cps[a]))
        ++a;
    while (b > a && is_unicode_space(cps[b - 1]))
        --b;
    std::string out;
    for (std::size_t i = a; i < b; ++i)
        append_utf8(out, cps[i]);
    return out;
}

}  // namespace kestrum_app
