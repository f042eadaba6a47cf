// Random output, resizes, scrolling and selections, with the invariants
// checked after every step. Seeded, so every run is the same run.
#include <gtest/gtest.h>

#include "invariants.hpp"
#include "random_input.hpp"
#include "vt/search.hpp"
#include "vt_fixture.hpp"

namespace kestrum::vt {
namespace {

using testing::RandomOutput;
using testing::Vt;

// Each of 300 seeds drives a terminal of random size through 200 random steps, and the invariants
// are checked after every step. SCOPED_TRACE labels a failure with its seed. ASSERT_EQ returns
// from the test, so the first broken step ends the whole run.
TEST(RandomInput, InvariantsHold) {
    auto search = RegexSearch::compile("[a-z]+", false);
    ASSERT_TRUE(search);
    for (std::uint32_t seed = 1; seed <= 300; ++seed) {
        SCOPED_TRACE(seed);
        RandomOutput gen(seed);
        // Columns range over 1..30, rows over 1..12 and scrollback over 0..49. These are drawn
        // from the same generator as the steps, so the seed fixes the entire run.
        Vt vt(static_cast<std::uint16_t>(1 + gen.pick(30)),
              static_cast<std::uint16_t>(1 + gen.pick(12)), static_cast<std::size_t>(gen.pick(50)));
        for (int step = 0; step < 200; ++step) {
            // Choices 0 to 4 each take one step in ten. The remaining five in ten feed output.
            switch (gen.pick(10)) {
                case 0:
                    // Unlike at construction, zero columns or zero rows can be drawn here, so
                    // resizing to an empty grid is part of the run.
                    vt.term.resize(static_cast<std::uint16_t>(gen.pick(32)),
                                   static_cast<std::uint16_t>(gen.pick(14)));
                    break;
                case 1:
                    // The display scrolls by -10..9 lines.
                    vt.term.scroll_display(gen.pick(20) - 10);
                    break;
                case 2: {
                    const auto kind = static_cast<SelectionKind>(gen.pick(4));
                    // Each selection end can be up to 59 lines below the top and 39 columns in,
                    // which is past the screen on small sizes. The points go to pin() as they are.
                    Point a{vt.term.top_line() + gen.pick(60),
                            static_cast<std::uint32_t>(gen.pick(40))};
                    Point b{vt.term.top_line() + gen.pick(60),
                            static_cast<std::uint32_t>(gen.pick(40))};
                    vt.term.selection =
                        Selection(kind, vt.term.pin(a), gen.pick(2) ? Side::left : Side::right);
                    vt.term.selection->update(vt.term.pin(b),
                                              gen.pick(2) ? Side::left : Side::right);
                    (void)vt.term.selection_text();
                    break;
                }
                case 3: {
                    Point start{vt.term.top_line(), 0};
                    // Together with start, this covers the whole visible area. The direction
                    // decides which corner the search starts from.
                    Point end{vt.term.bottom_line(), vt.term.cols() - 1u};
                    const bool fwd = gen.pick(2);
                    MatchIter it(vt.term, *search, fwd ? start : end, fwd ? end : start,
                                 fwd ? Direction::forward : Direction::backward);
                    // At most 20 matches are drawn, which bounds the time spent on screens full of
                    // letters.
                    for (int i = 0; i < 20 && it.next(); ++i) {
                    }
                    break;
                }
                case 4:
                    vt.processor.stop_sync(vt.term);
                    break;
                default:
                    // Each chunk asks for 1..300 bytes.
                    vt.feed(gen.chunk(static_cast<std::size_t>(1 + gen.pick(300))));
                    break;
            }
            const std::string problem = testing::check_invariants(vt.term);
            ASSERT_EQ(problem, "") << "step " << step;
        }
    }
}

}  // namespace
}  // namespace kestrum::vt
