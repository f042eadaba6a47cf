// Operating system commands: titles, colour overrides and queries, clipboard.
#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <vector>

#include "core/hex.hpp"
#include "core/log.hpp"
#include "core/utf8.hpp"
#include "vt/color_spec.hpp"
#include "vt/engine.hpp"

namespace kestrum::vt {

namespace {
constexpr const char* log_target = "kestrum_vt::osc";

// Takes 1 to 4 hex digits, so the value fits in 16 bits; anything else gives nullopt.
std::optional<unsigned> parse_hex(std::string_view s) {
    if (s.empty() || s.size() > 4) return std::nullopt;
    unsigned v = 0;
    for (char c : s) {
        int d = core::hex_digit(c);
        if (d < 0) return std::nullopt;
        v = v * 16 + static_cast<unsigned>(d);
    }
    return v;
}

std::optional<std::uint16_t> parse_number(std::string_view s) {
    std::uint16_t v = 0;
    // from_chars rejects an empty string, a sign and values above 65535; the end check rejects
    // trailing text such as "4x".
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
    return v;
}

constexpr char base64_chars[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Gathers 6 bits per character and emits a byte whenever 8 are held; bits left over at the end are
// dropped, and '=' ends the input wherever it stands.
std::optional<std::string> base64_decode(std::string_view in) {
    std::string out;
    unsigned acc = 0;
    int bits = 0;
    for (char c : in) {
        if (c == '=') break;
        // Only the 64 alphabet characters are searched, so a NUL byte in the input is rejected
        // too.
        const char* pos = std::char_traits<char>::find(base64_chars, 64, c);
        if (!pos) return std::nullopt;
        acc = (acc << 6) | static_cast<unsigned>(pos - base64_chars);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out.push_back(static_cast<char>((acc >> bits) & 0xff));
        }
    }
    return out;
}

// Emits one character per 6 bits. A partial last group is padded with zero bits, then '=' fills
// out to a multiple of 4. Example: one byte gives two characters with 2 bits to spare, then "==".
std::string base64_encode(std::string_view in) {
    std::string out;
    unsigned acc = 0;
    int bits = 0;
    for (unsigned char c : in) {
        acc = (acc << 8) | c;
        bits += 8;
        while (bits >= 6) {
            bits -= 6;
            out.push_back(base64_chars[(acc >> bits) & 63]);
        }
    }
    if (bits > 0) out.push_back(base64_chars[(acc << (6 - bits)) & 63]);
    while (out.size() % 4)
        out.push_back('=');
    return out;
}

}  // namespace

std::optional<core::Rgb> parse_color_spec(std::string_view spec) {
    // Stretches n hex digits onto 0..255. Examples: "8" gives 8*255/15 = 136, "80" gives 128,
    // "ffff" gives 255.
    auto scale = [](std::string_view s) -> std::optional<std::uint8_t> {
        auto v = parse_hex(s);
        if (!v) return std::nullopt;
        unsigned max = (1u << (4 * s.size())) - 1;
        return static_cast<std::uint8_t>(*v * 255 / max);
    };
    // Three fields split at the first two '/'. Another '/' in the last field makes parse_hex fail.
    if (spec.starts_with("rgb:")) {
        spec.remove_prefix(4);
        auto s1 = spec.find('/');
        if (s1 == std::string_view::npos) return std::nullopt;
        auto s2 = spec.find('/', s1 + 1);
        if (s2 == std::string_view::npos) return std::nullopt;
        auto r = scale(spec.substr(0, s1));
        auto g = scale(spec.substr(s1 + 1, s2 - s1 - 1));
        auto b = scale(spec.substr(s2 + 1));
        if (!r || !g || !b) return std::nullopt;
        return core::Rgb{*r, *g, *b};
    }
    if (spec.starts_with('#')) {
        spec.remove_prefix(1);
        // 3, 6, 9 or 12 digits, n per component.
        if (spec.empty() || spec.size() % 3 != 0 || spec.size() > 12) return std::nullopt;
        const std::size_t n = spec.size() / 3;
        // "#rgb" forms give the high bits of each component.
        auto high = [&](std::string_view s) -> std::optional<std::uint8_t> {
            auto v = parse_hex(s);
            if (!v) return std::nullopt;
            // Keeps the top 8 bits of each component. Examples: n=1, "f" gives 0xf0; n=3, 0xabc
            // gives 0xab; n=4, 0xabcd gives 0xab.
            return static_cast<std::uint8_t>((*v << 4) >> (4 * (n - 1)));
        };
        auto r = high(spec.substr(0, n));
        auto g = high(spec.substr(n, n));
        auto b = high(spec.substr(2 * n, n));
        if (!r || !g || !b) return std::nullopt;
        return core::Rgb{*r, *g, *b};
    }
    return std::nullopt;
}

std::string ColorFormatter::operator()(core::Rgb c) const {
    // Only OSC 4 echoes the palette index.
    std::string index = osc4_index >= 0 ? fmt::format("{};", osc4_index) : std::string();
    // Each 8-bit component is written twice as four hex digits (0x1a becomes "1a1a"), and the
    // reply ends with BEL or ST, as the query did.
    return fmt::format("\x1b]{};{}rgb:{:02x}{:02x}/{:02x}{:02x}/{:02x}{:02x}{}", osc, index, c.r,
                       c.r, c.g, c.g, c.b, c.b, bel ? "\x07" : "\x1b\\");
}

std::string ClipboardFormatter::operator()(std::string_view text) const {
    return fmt::format("\x1b]52;{};{}{}", clipboard, base64_encode(text), bel ? "\x07" : "\x1b\\");
}

void Engine::osc_discarded(std::size_t length) {
    KLOG_WARN(log_target, "discarded an OSC sequence of {} bytes (limit {})", length,
              osc_max_payload);
}

// The listener is told before title_ changes; a nullopt title sends ResetTitle.
void Engine::set_title(std::optional<std::string> title) {
    if (title) {
        send(event::Title{*title});
    } else {
        send(event::ResetTitle{});
    }
    title_ = std::move(title);
}

void Engine::push_title() {
    // The stack is bounded: when it is full, the oldest entry goes. A nullopt entry stands for the
    // default title.
    if (title_stack_.size() == max_title_stack) title_stack_.erase(title_stack_.begin());
    title_stack_.push_back(title_);
}

void Engine::pop_title() {
    if (title_stack_.empty()) return;
    std::optional<std::string> title = std::move(title_stack_.back());
    title_stack_.pop_back();
    // Going through set_title makes the listener hear the restored title.
    set_title(std::move(title));
}

void Engine::set_color(std::uint16_t index, std::optional<core::Rgb> rgb) {
    // Indices past the colour table are ignored.
    if (index < colors_.size()) colors_[index] = rgb;
}

void Engine::osc_dispatch(std::span<const std::uint8_t> payload, bool bel) {
    std::string_view text(reinterpret_cast<const char*>(payload.data()), payload.size());
    // Splits on every ';', keeping empty fields. The push comes before the break, so args always
    // holds at least one field. Example: "4;1;?" gives "4", "1", "?".
    std::vector<std::string_view> args;
    for (std::size_t start = 0;;) {
        std::size_t semi = text.find(';', start);
        args.push_back(text.substr(start, semi - start));
        if (semi == std::string_view::npos) break;
        start = semi + 1;
    }
    auto number = parse_number(args[0]);
    if (!number) {
        KLOG_DEBUG(log_target, "malformed OSC ({} bytes)", payload.size());
        return;
    }
    std::span<const std::string_view> rest(args.data() + 1, args.size() - 1);
    switch (*number) {
        case 0:
        case 2: {
            // The title is everything after the first ';', semicolons included.
            std::size_t semi = text.find(';');
            // "0" or "2" with no ';' gives an empty title, which resets it.
            std::string title = semi == std::string_view::npos
                                    ? std::string()
                                    : core::to_valid_utf8(text.substr(semi + 1));
            // An empty title asks for the default one back.
            if (title.empty()) return set_title(std::nullopt);
            return set_title(std::move(title));
        }
        case 1:  // icon name: nothing shows it
            return;
        case 4:
        case 10:
        case 11:
        case 12:
            return osc_colors(*number, rest, bel);
        case 104:
        case 110:
        case 111:
        case 112:
            return osc_reset_colors(*number, rest);
        case 52:
            return osc_clipboard(rest, bel);
        case 7: {
            std::size_t semi = text.find(';');
            // Everything after the number is kept, semicolons included.
            std::string uri =
                semi == std::string_view::npos ? std::string() : std::string(text.substr(semi + 1));
            return send(event::WorkingDirectory{std::move(uri)});
        }
        case 133: {
            // Only the first character of the first field is read. Example: "133;D;0" gives 'D';
            // later fields are ignored.
            const char kind = rest.empty() || rest[0].empty() ? '\0' : rest[0][0];
            if (kind < 'A' || kind > 'D') return;
            return send(event::PromptMark{kind, pin(renderable_cursor().point)});
        }
        case 8: {
            // "8;params;uri": the URI is everything after the second ';'.
            const std::size_t first = text.find(';');
            const std::size_t second =
                first == std::string_view::npos ? first : text.find(';', first + 1);
            if (second == std::string_view::npos) {
                KLOG_DEBUG(log_target, "OSC 8 without its two parameters; ignored");
                return;
            }
            // The parameters lie between the first two ';'; the URI may hold more of them.
            return set_hyperlink(text.substr(first + 1, second - first - 1),
                                 text.substr(second + 1));
        }
        default:
            KLOG_DEBUG(log_target, "unhandled OSC {}", *number);
    }
}

std::uint16_t Engine::intern_link() {
    // An empty uri means no link is open, and 0 is the no-link index.
    if (active_link_.uri.empty()) return 0;
    HyperlinkTable& table = grid_->links();
    std::uint16_t index = table.intern(active_link_.uri, active_link_.id);
    // The retry happens only when a sweep is due, so repeated refusals don't walk every row each
    // time. cur_.link is kept so that the index cells are being written with survives.
    if (index == 0 && table.sweep_due()) {
        grid_->sweep_links(cur_.link);
        index = table.intern(active_link_.uri, active_link_.id);
    }
    if (index == 0) {
        KLOG_DEBUG(log_target, "hyperlink not kept: this screen holds {} bytes of links already",
                   table.text_bytes());
    }
    return index;
}

void Engine::set_hyperlink(std::string_view params, std::string_view uri) {
    // Whatever follows is not part of the link that was open, even if the new one is refused.
    cur_.link = 0;
    active_link_ = Hyperlink{};
    // An empty URI closes the open link.
    if (uri.empty()) return;  // the link ends
    if (uri.size() > max_link_uri) {
        KLOG_WARN(log_target, "refused a hyperlink of {} bytes (limit {})", uri.size(),
                  max_link_uri);
        return;
    }
    // URIs are text without controls; anything else would reach a desktop handler.
    auto clean = [](std::string_view s) {
        return core::is_valid_utf8(s) && std::none_of(s.begin(), s.end(), [](char c) {
                   return static_cast<unsigned char>(c) < 0x20 || c == 0x7f;
               });
    };
    if (!clean(uri)) {
        KLOG_WARN(log_target, "refused a hyperlink whose URI holds control bytes or bad UTF-8");
        return;
    }
    // Parameters are key=value pairs separated by ':'; only the id is used.
    std::string_view id;
    // The `<=` bound makes an empty or trailing parameter run once. A later "id=" wins. Example:
    // "a=1:id=x" gives id "x".
    for (std::size_t start = 0; start <= params.size();) {
        std::size_t colon = params.find(':', start);
        if (colon == std::string_view::npos) colon = params.size();
        std::string_view param = params.substr(start, colon - start);
        if (param.starts_with("id=")) id = param.substr(3);
        start = colon + 1;
    }
    if (id.size() > max_link_id || !clean(id)) {
        KLOG_WARN(log_target, "refused a hyperlink with a bad id ({} bytes)", id.size());
        return;
    }
    // Stored before interning, so intern_link can retry after a sweep.
    active_link_ = Hyperlink{std::string(uri), std::string(id)};
    cur_.link = intern_link();
}

void Engine::osc_colors(std::uint16_t osc, std::span<const std::string_view> args, bool bel) {
    // A "?" asks the owner for the colour; a bad string is logged and skipped while the other
    // fields still apply.
    auto apply = [&](std::uint16_t index, std::string_view spec, ColorFormatter format) {
        if (spec == "?") {
            send(event::ColorRequest{index, format});
        } else if (auto rgb = parse_color_spec(spec)) {
            set_color(index, *rgb);
        } else {
            KLOG_DEBUG(log_target, "bad colour string for OSC {}", osc);
        }
    };
    if (osc == 4) {
        // Pairs of index and colour string.
        for (std::size_t i = 0; i + 1 < args.size(); i += 2) {
            auto index = parse_number(args[i]);
            if (!index || *index > 255) {
                KLOG_DEBUG(log_target, "bad palette index in OSC 4");
                return;
            }
            apply(*index, args[i + 1], ColorFormatter{4, *index, bel});
        }
        return;
    }
    // OSC 10 may carry the foreground, background and cursor in turn; 11 starts
    // at the background, 12 at the cursor.
    for (std::size_t i = 0; i < args.size() && osc + i <= 12; ++i) {
        const auto which = static_cast<std::uint16_t>(osc + i);
        apply(static_cast<std::uint16_t>(named::foreground + (which - 10)), args[i],
              ColorFormatter{which, -1, bel});
    }
}

void Engine::osc_reset_colors(std::uint16_t osc, std::span<const std::string_view> args) {
    // 110, 111 and 112 reset one named colour each, and their fields are ignored.
    if (osc != 104) {
        set_color(static_cast<std::uint16_t>(named::foreground + (osc - 110)), std::nullopt);
        return;
    }
    // When every field is empty ("104" or "104;"), the whole palette is reset. A field that
    // doesn't parse still counts, so "104;x" resets nothing.
    bool any = false;
    for (std::string_view a : args) {
        if (a.empty()) continue;
        any = true;
        auto index = parse_number(a);
        if (index && *index <= 255) set_color(*index, std::nullopt);
    }
    if (!any) {
        // Only palette entries 0-255 are reset; the named colours keep their overrides.
        for (std::size_t i = 0; i < 256; ++i)
            colors_[i].reset();
    }
}

void Engine::osc_clipboard(std::span<const std::string_view> args, bool bel) {
    // A target field and a data field are needed.
    if (args.size() < 2) return;
    char clipboard = 'c';
    // The first of 'c', 'p', 's' wins, and other letters are skipped. Example: "pc" gives 'p';
    // none of them gives 'c'.
    for (char c : args[0]) {
        if (c == 'c' || c == 'p' || c == 's') {
            clipboard = c;
            break;
        }
    }
    if (args[1] == "?") {
        // Under any other policy a query gets no reply at all.
        if (config_.clipboard == ClipboardPolicy::read_write) {
            send(event::ClipboardLoad{clipboard, ClipboardFormatter{clipboard, bel}});
        }
        return;
    }
    // Writing is allowed under every policy except disabled.
    if (config_.clipboard == ClipboardPolicy::disabled) return;
    auto decoded = base64_decode(args[1]);
    if (!decoded) {
        KLOG_DEBUG(log_target, "OSC 52 with invalid base64");
        return;
    }
    // Decoded bytes are made valid UTF-8 before they reach the owner.
    send(event::ClipboardStore{clipboard, core::to_valid_utf8(*decoded)});
}

}  // namespace kestrum::vt
