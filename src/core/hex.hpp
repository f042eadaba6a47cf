// Reading hexadecimal digits, for colours given in escape sequences and percent-encoded paths.
#pragma once

namespace kestrum::core {

// The digit's value, or -1 when `c` is not a hexadecimal digit (either case).
constexpr int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace kestrum::core
