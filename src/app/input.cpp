/*
 * Turns keys, mouse events and pastes into the bytes a program in the terminal reads. key_bytes
 * checks back-tab first, then looks sequence keys up in kSpecialKeys and builds a cursor, SS3 or
 * tilde form. When Shift, Option or Control is held it adds modifier_param's number. Other keys
 * type their characters, with some Control combinations mapped to control bytes. encode_mouse
 * writes either the SGR report or the older byte-packed one, and paste_bytes turns line ends into
 * CR and strips bracket markers before it wraps the text.
 */
#include "app/input.hpp"

#include <fmt/format.h>

#include "platform/ui.hpp"

namespace kestrum_app::input {

namespace {

using namespace kestrum::platform;

// Keys with sequences: how each is built.
struct SpecialKey {
    Key key;
    enum class Kind { cursor, ss3, tilde } kind;
    char letter;
    int number;
};

// key_bytes scans this table in order for the key. Only the cursor and ss3 kinds read `letter`,
// and only the tilde kind reads `number`.
constexpr SpecialKey kSpecialKeys[] = {
    {Key::up, SpecialKey::Kind::cursor, 'A', 0},
    {Key::down, SpecialKey::Kind::cursor, 'B', 0},
    {Key::right, SpecialKey::Kind::cursor, 'C', 0},
    {Key::left, SpecialKey::Kind::cursor, 'D', 0},
    {Key::home, SpecialKey::Kind::cursor, 'H', 0},
    {Key::end, SpecialKey::Kind::cursor, 'F', 0},
    {function_key(1), SpecialKey::Kind::ss3, 'P', 0},
    {function_key(2), SpecialKey::Kind::ss3, 'Q', 0},
    {function_key(3), SpecialKey::Kind::ss3, 'R', 0},
    {function_key(4), SpecialKey::Kind::ss3, 'S', 0},
    {Key::insert, SpecialKey::Kind::tilde, 0, 2},
    {Key::forward_delete, SpecialKey::Kind::tilde, 0, 3},
    {Key::page_up, SpecialKey::Kind::tilde, 0, 5},
    {Key::page_down, SpecialKey::Kind::tilde, 0, 6},
    {function_key(5), SpecialKey::Kind::tilde, 0, 15},
    {function_key(6), SpecialKey::Kind::tilde, 0, 17},
    {function_key(7), SpecialKey::Kind::tilde, 0, 18},
    {function_key(8), SpecialKey::Kind::tilde, 0, 19},
    {function_key(9), SpecialKey::Kind::tilde, 0, 20},
    {function_key(10), SpecialKey::Kind::tilde, 0, 21},
    {function_key(11), SpecialKey::Kind::tilde, 0, 23},
    {function_key(12), SpecialKey::Kind::tilde, 0, 24},
};

// The keys that type no text: arrows, Home/End, PgUp/PgDn, Insert, Delete, F1-F24.
bool sequence_key(Key key) {
    // Every key not excluded here counts, including keys with no table entry, which then send
    // nothing.
    return key != Key::none && key != Key::tab && key != Key::return_key &&
           key != Key::keypad_enter && key != Key::escape && key != Key::backspace;
}

constexpr std::string_view kBracketStart = "\x1b[200~";
constexpr std::string_view kBracketEnd = "\x1b[201~";

bool erase_all(std::string& s, std::string_view marker) {
    bool removed = false;
    // The search resumes at the erased spot. A marker formed by joining text before that spot to
    // text after it is therefore left for paste_bytes's next pass.
    for (size_t at = s.find(marker); at != std::string::npos; at = s.find(marker, at)) {
        s.erase(at, marker.size());
        removed = true;
    }
    return removed;
}

}  // namespace

// The number is 1 plus Shift 1, Option 2 and Control 4, so Shift with Control gives 6. A result of
// 1 means no modifier was held.
int modifier_param(std::uint64_t flags) {
    return 1 + ((flags & kShiftKeyMask) ? 1 : 0) + ((flags & kOptionKeyMask) ? 2 : 0) +
           ((flags & kControlKeyMask) ? 4 : 0);
}

std::string cursor_sequence(char letter, bool has_modifiers, int m, bool app_cursor) {
    // With modifiers, the "1;m" form is sent whatever the application cursor mode, so Shift with
    // an arrow carries parameter 2.
    if (has_modifiers) return fmt::format("\x1b[1;{}{}", m, letter);
    return std::string(app_cursor ? "\x1bO" : "\x1b[") + letter;
}

std::string ss3_sequence(char letter, bool has_modifiers, int m) {
    if (has_modifiers) return fmt::format("\x1b[1;{}{}", m, letter);
    return fmt::format("\x1bO{}", letter);
}

std::string tilde_sequence(int n, bool has_modifiers, int m) {
    if (has_modifiers) return fmt::format("\x1b[{};{}~", n, m);
    return fmt::format("\x1b[{}~", n);
}

std::string key_bytes(Key key, std::string_view characters, std::uint64_t flags, bool app_cursor) {
    const bool shift = flags & kShiftKeyMask;
    const bool control = flags & kControlKeyMask;
    // Shift-Tab without Control sends back-tab before any other handling, since Tab is not a
    // sequence key.
    if (shift && !control && key == Key::tab) return "\x1b[Z";
    if (sequence_key(key)) {
        const int m = modifier_param(flags);
        const bool has_modifiers = m > 1;
        for (const auto& special : kSpecialKeys) {
            if (special.key != key) continue;
            switch (special.kind) {
                case SpecialKey::Kind::cursor:
                    return cursor_sequence(special.letter, has_modifiers, m, app_cursor);
                case SpecialKey::Kind::ss3:
                    return ss3_sequence(special.letter, has_modifiers, m);
                case SpecialKey::Kind::tilde:
                    return tilde_sequence(special.number, has_modifiers, m);
            }
        }
        return {};  // F13 and above
    }
    if (characters.empty()) return {};
    // Control with a single character maps these characters to control bytes: space, 2 and @ give
    // NUL; 3 through 7 give consecutive codes; 8 and ? give DEL. Any other character is sent as
    // the platform gave it.
    if (control && characters.size() == 1) {
        switch (characters[0]) {
            case ' ':
            case '2':
            case '@':
                return std::string(1, '\0');
            case '3':
                return "\x1b";
            case '4':
                return "\x1c";
            case '5':
                return "\x1d";
            case '6':
                return "\x1e";
            case '/':
            case '7':
                return "\x1f";
            case '8':
            case '?':
                return "\x7f";
            default:
                break;
        }
    }
    return std::string(characters);
}

std::optional<std::string> meta_bytes(Key key, std::string_view text) {
    // Option as meta puts ESC before the text. Empty text and sequence keys get nothing, so the
    // caller falls back to other handling.
    if (text.empty() || sequence_key(key)) return std::nullopt;
    return "\x1b" + std::string(text);
}

std::string_view shift_enter_bytes(std::uint8_t choice) {
    static constexpr std::string_view kTable[] = {"\x1b\r", "\n", "\x1b[13;2u", "\r"};
    // A choice past the table's end falls back to the first entry.
    return kTable[choice < std::size(kTable) ? choice : 0];
}

std::optional<std::string> encode_mouse(int level, bool sgr, std::uint8_t code, std::uint16_t col,
                                        std::uint16_t row, bool pressed) {
    if (level == 0) return std::nullopt;
    if (sgr) {
        // SGR coordinates are 1-based and capped at 65535 so they fit the unsigned arithmetic.
        unsigned x = std::min<unsigned>(col + 1u, 65535u);
        unsigned y = std::min<unsigned>(row + 1u, 65535u);
        return fmt::format("\x1b[<{};{};{}{}", code, x, y, pressed ? 'M' : 'm');
    }
    std::string out = "\x1b[M";
    // The older form cannot name the released button, so a release sets the low two bits to 3.
    std::uint8_t c = pressed ? code : static_cast<std::uint8_t>(code | 3);
    out += static_cast<char>(32 + c);
    // Each coordinate byte is 33 plus the 0-based value. Column 222 already reaches 255, the
    // largest byte, so 255 is sent for it and for every column past it.
    out += static_cast<char>(col >= 222 ? 255 : 33 + col);
    out += static_cast<char>(row >= 222 ? 255 : 33 + row);
    return out;
}

std::string paste_bytes(std::string_view text, bool bracketed) {
    std::string s;
    // The extra 12 bytes leave room for the two six-byte bracket markers.
    s.reserve(text.size() + 12);
    for (size_t i = 0; i < text.size(); ++i) {
        // A CR LF pair and a lone LF both become one CR, so pasted Windows line ends do not
        // double.
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
            s += '\r';
            ++i;
        } else if (text[i] == '\n') {
            s += '\r';
        } else {
            s += text[i];
        }
    }
    // Markers inside the text could end the bracket early; removing one can
    // assemble another, so repeat until a pass removes nothing.
    if (s.size() >= kBracketEnd.size()) {
        bool again = true;
        while (again) {
            bool end = erase_all(s, kBracketEnd);
            bool start = erase_all(s, kBracketStart);
            again = end || start;
        }
    }
    if (!bracketed) return s;
    return std::string(kBracketStart) + s + std::string(kBracketEnd);
}

}  // namespace kestrum_app::input
