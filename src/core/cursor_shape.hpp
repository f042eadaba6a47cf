// The cursor's shape, one type from the configuration through the engine to the
// renderer. The first three are the ones a user or a program may choose.
#pragma once

#include <cstdint>

namespace kestrum::core {

enum class CursorShape : std::uint8_t {
    block = 0,
    underline = 1,
    beam = 2,
    hollow_block = 3,
    hidden = 4
};

}  // namespace kestrum::core
