// Which hyperlinks a Command-click hands to the desktop.
#pragma once

#include <string_view>

namespace kestrum_app {

enum class LinkVerdict {
    open,
    foreign_host,        // a file URI naming another machine
    unsupported_scheme,  // anything but http, https, mailto and file
};

// http, https and mailto open; file opens when its host is empty, "localhost"
// or `host_name` (this machine's name, compared without case).
LinkVerdict judge_link(std::string_view uri, std::string_view host_name);

}  // namespace kestrum_app
