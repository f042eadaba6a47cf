/*
 * Sorts a hyperlink's URI by its scheme. http, https and mailto open as they are, and any other
 * scheme but file is refused, as is text with no colon at all. A file URI opens when it has no
 * authority, when its host is empty or "localhost", or when its host is this machine's name; any
 * other host is foreign. Schemes and hosts are compared one byte at a time, ignoring case.
 */
#include "app/hyperlinks.hpp"

#include <algorithm>
#include <cctype>

namespace kestrum_app {

namespace {

bool same_text(std::string_view a, std::string_view b) {
    return std::ranges::equal(a, b, [](char x, char y) {
        return std::tolower(static_cast<unsigned char>(x)) ==
               std::tolower(static_cast<unsigned char>(y));
    });
}

}  // namespace

LinkVerdict judge_link(std::string_view uri, std::string_view host_name) {
    const std::size_t colon = uri.find(':');
    if (colon == std::string_view::npos) return LinkVerdict::unsupported_scheme;
    const std::string_view scheme = uri.substr(0, colon);
    if (same_text(scheme, "http") || same_text(scheme, "https") || same_text(scheme, "mailto"))
        return LinkVerdict::open;
    if (!same_text(scheme, "file")) return LinkVerdict::unsupported_scheme;
    std::string_view rest = uri.substr(colon + 1);
    // "file:/path" has no authority at all.
    if (!rest.starts_with("//")) return LinkVerdict::open;
    rest.remove_prefix(2);
    std::string_view host = rest.substr(0, rest.find('/'));
    if (host.empty() || same_text(host, "localhost") ||
        (!host_name.empty() && same_text(host, host_name)))
        return LinkVerdict::open;
    return LinkVerdict::foreign_host;
}

}  // namespace kestrum_app
