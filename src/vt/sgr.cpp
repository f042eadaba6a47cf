// SGR: character attributes and colours of the cursor template.
#include <optional>

#include "vt/engine.hpp"

namespace kestrum::vt {

namespace {

// Reads an extended colour (38, 48, 58) starting at values[i]. The colon form
// keeps everything in sub-parameters (38:2:r:g:b or 38:2:cs:r:g:b, 38:5:n);
// the semicolon form takes the following parameters. `next` is set to the
// first parameter after the colour.
std::optional<Color> extended_color(const Params& p, int i, int& next) {
    // The scan stops at the first parameter not marked as a sub-parameter, so for 38:5:196
    // starting at i the loop leaves end at i + 3, one past the index.
    int end = i + 1;
    while (end < p.count && p.is_sub(end))
        ++end;
    // Colon form: `next` is set before any check, so even a rejected colour uses up all of its
    // sub-parameters and the caller resumes after them.
    if (end > i + 1) {
        next = end;
        // n counts the sub-parameters after the code, the kind included: 38:5:196 gives n = 2.
        const int n = end - i - 1;
        const int kind = p.values[i + 1];
        // The index must fit in a byte; 256 or more rejects the colour instead of letting the cast
        // wrap it.
        if (kind == 5 && n >= 2) {
            if (p.values[i + 2] > 255) return std::nullopt;
            return Color::make_indexed(static_cast<std::uint8_t>(p.values[i + 2]));
        }
        if (kind == 2 && n >= 4) {
            // With five or more sub-parameters the one after the kind is skipped: 38:2:0:10:20:30
            // has n = 5, so first = i + 3 and r = 10; 38:2:10:20:30 has n = 4, so first = i + 2
            // and r is again 10.
            const int first = n >= 5 ? i + 3 : i + 2;  // skip the colour-space id
            const auto r = p.values[first], g = p.values[first + 1], b = p.values[first + 2];
            if (r > 255 || g > 255 || b > 255) return std::nullopt;
            return Color::make_rgb({static_cast<std::uint8_t>(r), static_cast<std::uint8_t>(g),
                                    static_cast<std::uint8_t>(b)});
        }
        // An unknown kind or too few sub-parameters gives no colour, but `next` is already past
        // them, so the parameters that follow still apply.
        return std::nullopt;
    }
    // Semicolon form: the kind is the next plain parameter and the colour takes the parameters
    // after it.
    const int kind = p.at(i + 1);
    // 38;5;n uses three parameters in all, so `next` skips the code, the 5 and the index.
    if (kind == 5 && i + 2 < p.count) {
        next = i + 3;
        if (p.values[i + 2] > 255) return std::nullopt;
        return Color::make_indexed(static_cast<std::uint8_t>(p.values[i + 2]));
    }
    // 38;2;r;g;b has no colour-space slot in this form and uses five parameters, so `next` is i +
    // 5.
    if (kind == 2 && i + 4 < p.count) {
        next = i + 5;
        const auto r = p.values[i + 2], g = p.values[i + 3], b = p.values[i + 4];
        if (r > 255 || g > 255 || b > 255) return std::nullopt;
        return Color::make_rgb({static_cast<std::uint8_t>(r), static_cast<std::uint8_t>(g),
                                static_cast<std::uint8_t>(b)});
    }
    // Malformed: nothing after it can be trusted.
    next = p.count;
    // Because `next` equals count, the loop in set_attributes ends here and the rest of the
    // sequence is dropped.
    return std::nullopt;
}

}  // namespace

// Parameters are applied left to right to the cursor template, so later ones override earlier
// ones: "1;22" leaves bold off.
void Engine::set_attributes(const Params& p) {
    Cell& t = cur_.tmpl;
    // A sequence with no parameters acts like a single 0.
    if (p.count == 0) {
        t = Cell{};
        // The underline colour is kept on the cursor state rather than in the template cell, so
        // every reset clears it separately.
        cur_.underline_color.reset();
        return;
    }
    int i = 0;
    while (i < p.count) {
        const int v = p.values[i];
        // `next` starts past any sub-parameters of v, so codes that read none (1:3, say) skip them
        // as a unit; the colour cases move `next` themselves.
        int next = i + 1;
        while (next < p.count && p.is_sub(next))
            ++next;  // sub-parameters we do not read
        switch (v) {
            case 0:
                t = Cell{};
                cur_.underline_color.reset();
                break;
            case 1:
                t.flags |= flag::bold;
                break;
            case 2:
                t.flags |= flag::dim;
                break;
            case 3:
                t.flags |= flag::italic;
                break;
            case 4:
                // 4:n takes the style from the first sub-parameter, and a style above 5 leaves the
                // underline as it was; a bare 4 gives a single underline.
                if (p.is_sub(i + 1)) {
                    const int style = p.values[i + 1];
                    if (style <= 5) t.set_underline(static_cast<Underline>(style));
                } else {
                    t.set_underline(Underline::single);
                }
                break;
            case 5:
            case 6:
                t.flags |= flag::blink;
                break;
            case 7:
                t.flags |= flag::inverse;
                break;
            case 8:
                t.flags |= flag::hidden;
                break;
            case 9:
                t.flags |= flag::strikeout;
                break;
            case 21:
                t.set_underline(Underline::double_);
                break;
            case 22:
                // 22 turns off both bold and dim.
                t.flags &= ~(flag::bold | flag::dim);
                break;
            case 23:
                t.flags &= ~flag::italic;
                break;
            case 24:
                t.set_underline(Underline::none);
                break;
            case 25:
                t.flags &= ~flag::blink;
                break;
            case 27:
                t.flags &= ~flag::inverse;
                break;
            case 28:
                t.flags &= ~flag::hidden;
                break;
            case 29:
                t.flags &= ~flag::strikeout;
                break;
            case 38:
            case 48:
            case 58: {
                // Both colour forms go through extended_color, which moves `next`; a rejected
                // colour leaves the attribute unchanged.
                auto c = extended_color(p, i, next);
                if (c && v == 38) t.set_fg(*c);
                if (c && v == 48) t.set_bg(*c);
                if (c && v == 58) cur_.underline_color = *c;
                break;
            }
            case 39:
                // 39 and 49 set the named default colours rather than clearing the colour.
                t.set_fg(Color::make_named(named::foreground));
                break;
            case 49:
                t.set_bg(Color::make_named(named::background));
                break;
            case 59:
                cur_.underline_color.reset();
                break;
            default:
                // Basic and bright codes map to named 0-7 and 8-15: 93 gives 93 - 90 + 8 = 11. Any
                // other code is ignored.
                if (v >= 30 && v <= 37) {
                    t.set_fg(Color::make_named(static_cast<std::uint16_t>(v - 30)));
                } else if (v >= 40 && v <= 47) {
                    t.set_bg(Color::make_named(static_cast<std::uint16_t>(v - 40)));
                } else if (v >= 90 && v <= 97) {
                    t.set_fg(Color::make_named(static_cast<std::uint16_t>(v - 90 + 8)));
                } else if (v >= 100 && v <= 107) {
                    t.set_bg(Color::make_named(static_cast<std::uint16_t>(v - 100 + 8)));
                }
                break;
        }
        // Resumes at the parameter after this one and all of its sub-parameters.
        i = next;
    }
}

}  // namespace kestrum::vt
