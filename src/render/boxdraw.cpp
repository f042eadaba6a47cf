// Box drawing: each line character is a set of arms around a centre square, of one
// weight or double lines mixed with light ones; each block element is one
// rectangle. Every edge lands on a whole pixel. Rounding is half away from zero.
#include "render/boxdraw.hpp"

#include <algorithm>
#include <cmath>

namespace kestrum_render {

namespace {

// What an arm of a line character is: absent, a light or heavy stroke, or two
// light strokes with a gap between them.
enum Kind : std::uint8_t { None = 0, Light = 1, Heavy = 2, Double = 3 };

struct LineChar {
    char32_t c;
    Kind up, down, left, right;
};

constexpr Kind N = None, L = Light, H = Heavy, D = Double;

constexpr LineChar kLineChars[] = {
    {U'\u2500', N, N, L, L},  // ─
    {U'\u2501', N, N, H, H},  // ━
    {U'\u2502', L, L, N, N},  // │
    {U'\u2503', H, H, N, N},  // ┃
    {U'\u250C', N, L, N, L},  // ┌
    {U'\u250F', N, H, N, H},  // ┏
    {U'\u2510', N, L, L, N},  // ┐
    {U'\u2513', N, H, H, N},  // ┓
    {U'\u2514', L, N, N, L},  // └
    {U'\u2517', H, N, N, H},  // ┗
    {U'\u2518', L, N, L, N},  // ┘
    {U'\u251B', H, N, H, N},  // ┛
    {U'\u251C', L, L, N, L},  // ├
    {U'\u2523', H, H, N, H},  // ┣
    {U'\u2524', L, L, L, N},  // ┤
    {U'\u252B', H, H, H, N},  // ┫
    {U'\u252C', N, L, L, L},  // ┬
    {U'\u2533', N, H, H, H},  // ┳
    {U'\u2534', L, N, L, L},  // ┴
    {U'\u253B', H, N, H, H},  // ┻
    {U'\u253C', L, L, L, L},  // ┼
    {U'\u254B', H, H, H, H},  // ╋
    {U'\u2550', N, N, D, D},  // ═
    {U'\u2551', D, D, N, N},  // ║
    {U'\u2552', N, L, N, D},  // ╒
    {U'\u2553', N, D, N, L},  // ╓
    {U'\u2554', N, D, N, D},  // ╔
    {U'\u2555', N, L, D, N},  // ╕
    {U'\u2556', N, D, L, N},  // ╖
    {U'\u2557', N, D, D, N},  // ╗
    {U'\u2558', L, N, N, D},  // ╘
    {U'\u2559', D, N, N, L},  // ╙
    {U'\u255A', D, N, N, D},  // ╚
    {U'\u255B', L, N, D, N},  // ╛
    {U'\u255C', D, N, L, N},  // ╜
    {U'\u255D', D, N, D, N},  // ╝
    {U'\u255E', L, L, N, D},  // ╞
    {U'\u255F', D, D, N, L},  // ╟
    {U'\u2560', D, D, N, D},  // ╠
    {U'\u2561', L, L, D, N},  // ╡
    {U'\u2562', D, D, L, N},  // ╢
    {U'\u2563', D, D, D, N},  // ╣
    {U'\u2564', N, L, D, D},  // ╤
    {U'\u2565', N, D, L, L},  // ╥
    {U'\u2566', N, D, D, D},  // ╦
    {U'\u2567', L, N, D, D},  // ╧
    {U'\u2568', D, N, L, L},  // ╨
    {U'\u2569', D, N, D, D},  // ╩
    {U'\u256A', L, L, D, D},  // ╪
    {U'\u256B', D, D, L, L},  // ╫
    {U'\u256C', D, D, D, D},  // ╬
};

constexpr char32_t kLineFirst = U'\u2500';
constexpr char32_t kLineLast = U'\u256C';

// Index by code point - kLineFirst; all arms None means the font draws it.
struct LineSlot {
    Kind up = None, down = None, left = None, right = None;
    bool empty() const { return up == None && down == None && left == None && right == None; }
    bool any_double() const {
        return up == Double || down == Double || left == Double || right == Double;
    }
};

constexpr auto kLineTable = [] {
    std::array<LineSlot, kLineLast - kLineFirst + 1> table{};
    for (const auto& l : kLineChars)
        table[l.c - kLineFirst] = {l.up, l.down, l.left, l.right};
    return table;
}();

float round_half_away(float x) {
    return std::round(x);
}

Segments one(Rect r) {
    Segments s;
    s.rects[0] = r;
    s.count = 1;
    return s;
}

float light_thickness(const CellMetrics& m) {
    return std::max(round_half_away(m.line_thickness), 1.0f);
}

// Light and heavy lines of one weight.
Segments line(LineSlot slot, const CellMetrics& m) {
    const float cw = m.cell_width;
    const float ch = m.cell_height;
    const float light = light_thickness(m);
    const float heavy =
        std::min(round_half_away(2.0f * light), std::max(std::min(cw, ch) * 0.5f, light));
    const bool is_heavy =
        slot.up == Heavy || slot.down == Heavy || slot.left == Heavy || slot.right == Heavy;
    const float t = is_heavy ? heavy : light;
    const float ox = std::max(round_half_away((cw - t) * 0.5f), 0.0f);
    const float oy = std::max(round_half_away((ch - t) * 0.5f), 0.0f);
    // Every arm covers the centre square, so arms join without gaps.
    Segments s;
    if (slot.up) s.rects[s.count++] = {ox, 0.0f, t, oy + t};
    if (slot.down) s.rects[s.count++] = {ox, oy, t, ch - oy};
    if (slot.left) s.rects[s.count++] = {0.0f, oy, ox + t, t};
    if (slot.right) s.rects[s.count++] = {ox, oy, cw - ox, t};
    return s;
}

// Where the strokes of one direction lie across a cell of `extent` pixels: a single
// stroke at `single`, a double line's strokes at `first` and `second`, each `t` thick.
// All whole pixels: the double line's gap is as thick as a stroke, and never less
// than a pixel.
struct Lanes {
    float single = 0, first = 0, second = 0;
};

Lanes lanes(float extent, float t) {
    const float band = 3.0f * t;
    Lanes l;
    l.single = std::max(round_half_away((extent - t) * 0.5f), 0.0f);
    l.first = std::max(round_half_away((extent - band) * 0.5f), 0.0f);
    l.second = std::min(l.first + 2.0f * t, std::max(extent - t, 0.0f));
    return l;
}

// Lines with double arms, mixed with light ones. An arm runs from the cell edge
// towards the centre; where each of its strokes stops depends on the crossing arms
// (`before` on the side of its first stroke, `after` on the other) and on the arm
// opposite it. The same rule serves both axes, so every stroke of a cell lands where
// the matching stroke of its neighbour does.
//
// Returns the span of one stroke along its axis: from 0 to the stop for the arm
// before the centre (up, left), from the stop to `extent` for the arm after it.
// `lane` 0 is a double arm's stroke on the `before` side, 1 the other.
struct Span {
    float from, to;
};

Span arm_span(Kind arm, Kind opposite, Kind before, Kind after, const Lanes& across, float t,
              float extent, bool after_centre, int lane) {
    // Stop at the crossing lanes' first stroke, second stroke or single stroke,
    // covering that stroke.
    auto stop_at = [&](float lane_x) { return after_centre ? lane_x : lane_x + t; };
    const float near_double = after_centre ? across.second : across.first;
    const float far_double = after_centre ? across.first : across.second;
    float at;
    if (arm == Light) {
        if (opposite == Light) {
            at = after_centre ? 0.0f : extent;  // a light line straight through crosses all
        } else if (before == Double && after == Double) {
            at = stop_at(near_double);  // meets the nearer stroke of a double line
        } else if (before == Double || after == Double) {
            at = stop_at(far_double);  // a corner or tee closes on both strokes
        } else {
            at = stop_at(across.single);
        }
    } else {
        const Kind side = lane == 0 ? before : after;
        const Kind other = lane == 0 ? after : before;
        if (side == Double) {
            at = stop_at(near_double);  // the inner corner with the crossing arm
        } else if (side == None && other == Double) {
            at = stop_at(far_double);  // the outer corner round the crossing arm
        } else {
            at = stop_at(across.single);  // to a light crossing line or the centre
        }
    }
    return after_centre ? Span{at, extent} : Span{0.0f, at};
}

Segments double_line(LineSlot slot, const CellMetrics& m) {
    const float cw = m.cell_width;
    const float ch = m.cell_height;
    const float t = light_thickness(m);
    const Lanes xs = lanes(cw, t);  // where vertical strokes lie
    const Lanes ys = lanes(ch, t);  // where horizontal strokes lie
    Segments s;
    auto add = [&](Rect r) {
        if (r.width > 0 && r.height > 0 && s.count < s.rects.size()) s.rects[s.count++] = r;
    };
    // Vertical arms run along y and are crossed by the left (before) and right arms.
    auto vertical_arm = [&](Kind arm, Kind opposite, bool after_centre) {
        if (arm == None) return;
        // A light line straight through is one stroke, emitted with the up arm.
        if (arm == Light && opposite == Light && after_centre) return;
        const int lanes_used = arm == Double ? 2 : 1;
        for (int lane = 0; lane < lanes_used; ++lane) {
            const Span sp =
                arm_span(arm, opposite, slot.left, slot.right, ys, t, ch, after_centre, lane);
            const float x = arm == Light ? xs.single : lane == 0 ? xs.first : xs.second;
            add({x, sp.from, t, sp.to - sp.from});
        }
    };
    auto horizontal_arm = [&](Kind arm, Kind opposite, bool after_centre) {
        if (arm == None) return;
        if (arm == Light && opposite == Light && after_centre) return;
        const int lanes_used = arm == Double ? 2 : 1;
        for (int lane = 0; lane < lanes_used; ++lane) {
            const Span sp =
                arm_span(arm, opposite, slot.up, slot.down, xs, t, cw, after_centre, lane);
            const float y = arm == Light ? ys.single : lane == 0 ? ys.first : ys.second;
            add({sp.from, y, sp.to - sp.from, t});
        }
    };
    vertical_arm(slot.up, slot.down, false);
    vertical_arm(slot.down, slot.up, true);
    horizontal_arm(slot.left, slot.right, false);
    horizontal_arm(slot.right, slot.left, true);
    return s;
}

}  // namespace

Segments segments(char32_t c, const CellMetrics& m) {
    if (!maybe_box_drawn(c)) return {};
    const float cw = m.cell_width;
    const float ch = m.cell_height;
    if (c <= kLineLast) {
        const LineSlot slot = kLineTable[c - kLineFirst];
        if (slot.empty()) return {};
        return slot.any_double() ? double_line(slot, m) : line(slot, m);
    }
    if (c == U'\u2580') return one({0.0f, 0.0f, cw, round_half_away(ch * 4.0f / 8.0f)});
    if (c >= U'\u2581' && c <= U'\u2587') {
        const float n = static_cast<float>(c - U'\u2580');  // lower n eighths
        const float h = round_half_away(ch * n * 0.125f);
        return one({0.0f, ch - h, cw, h});
    }
    if (c == U'\u2588') return one({0.0f, 0.0f, cw, ch});
    if (c >= U'\u2589' && c <= U'\u258F') {
        const float n = static_cast<float>(U'\u2590' - c);  // left n eighths
        return one({0.0f, 0.0f, round_half_away(cw * n * 0.125f), ch});
    }
    if (c == U'\u2590') {
        const float w = round_half_away(cw * 4.0f * 0.125f);
        return one({cw - w, 0.0f, w, ch});
    }
    if (c == U'\u2594') return one({0.0f, 0.0f, cw, round_half_away(ch * 0.125f)});
    if (c == U'\u2595') {
        const float w = round_half_away(cw * 0.125f);
        return one({cw - w, 0.0f, w, ch});
    }
    return {};
}

}  // namespace kestrum_render
