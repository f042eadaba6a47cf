// The window on X11 desktops: resized from outside (a window manager's maximise,
// xdotool without one) it shows its content at the new size, checked on the screen's
// pixels; translucency only where a compositing manager runs; the window title.
#include "e2e_fixture.hpp"

namespace {

using namespace kestrum_e2e;

// Opaque, and a cursor that does not blink: nothing redraws the window by itself, so
// a resize that is not drawn stays on the screen for the test to see.
constexpr const char* kStill = "[window]\nopacity = 1.0\n[cursor]\nblink = false\n";

class Desktop : public EndToEnd {
  protected:
    // The grid a content area of `box` holds (padding 8 x 6, the bar's two rows).
    std::pair<int, int> grid_for(const Box& box, Cells c) {
        int cols = static_cast<int>((box.width - 2 * kPadX) / c.width);
        int total = static_cast<int>((box.height - 2 * kPadY) / c.height);
        return {total > 3 ? total - 2 : 1, cols};
    }

    // Checks what the screen shows of the window: the text the child printed at
    // row 0 in bright pixels, a dark empty cell row, and nowhere the toolkit's light
    // grey that an undrawn window shows. A frame logged as shown reaches the screen a
    // moment later, so this waits for it; a size never drawn without a further event
    // (the fault this guards against) is never seen however long it waits, as a
    // screenshot is no event for the window.
    void expect_drawn(const Box& box, Cells c, const std::string& what) {
        auto cell_x = [&](int col) { return static_cast<int>(kPadX + col * c.width); };
        auto cell_y = [&](int row) { return static_cast<int>(kPadY + (row + 2) * c.height); };
        bool shot_taken = false;
        int text = 0, empty_row = 0, corner = 0;
        wait_until([&] {
            auto shot = screenshot(box);
            if (!shot) return false;
            shot_taken = true;
            text = shot->bright(cell_x(0), cell_y(0), cell_x(5) - cell_x(0),
                                static_cast<int>(c.height));
            empty_row = shot->bright(cell_x(0), cell_y(4), cell_x(20) - cell_x(0),
                                     static_cast<int>(c.height));
            corner = shot->bright(box.width - 40, box.height - 40, 30, 30);
            return text > 20 && empty_row == 0 && corner == 0;
        });
        ASSERT_TRUE(shot_taken) << what << ": no screenshot";
        EXPECT_GT(text, 20) << what << ": the text at row 0 is not on the screen";
        EXPECT_EQ(empty_row, 0) << what << ": an empty row is not dark";
        EXPECT_EQ(corner, 0) << what << ": the bottom-right corner is not drawn";
    }

    // Until the screen shows the child's text (the first frame takes its time).
    bool wait_drawn(const Box& box, Cells c) {
        return wait_until([&] {
            auto shot = screenshot(box);
            return shot &&
                   shot->bright(static_cast<int>(kPadX), static_cast<int>(kPadY + 2 * c.height),
                                static_cast<int>(5 * c.width), static_cast<int>(c.height)) > 20;
        });
    }

    // Applies `action`, waits until the window has the size it leads to and the
    // program shows a frame of that size, then checks the screen at once. The child
    // learns the settled size exactly once.
    void resize_step(const std::string& window, Cells c, const std::string& what,
                     const std::function<bool()>& action,
                     const std::function<bool(const Box&)>& reached) {
        SCOPED_TRACE(what);
        auto before = window_box(window);
        ASSERT_TRUE(before);
        const std::size_t lines_before = size_lines().size();
        const std::size_t log_before = log().size();
        ASSERT_TRUE(action());
        Box box;
        ASSERT_TRUE(wait_until([&] {
            auto now = window_box(window);
            if (!now || !reached(*now)) return false;
            box = *now;
            return true;
        })) << "the window never took its new size";
        const std::string frame =
            "showing a " + std::to_string(box.width) + "x" + std::to_string(box.height) + " frame";
        ASSERT_TRUE(wait_log(frame, log_before)) << "no frame of the new size: " << frame;
        expect_drawn(box, c, what);

        auto [rows, cols] = grid_for(box, c);
        const std::string expected = "size=" + std::to_string(rows) + " " + std::to_string(cols);
        EXPECT_TRUE(wait_until([&] {
            auto lines = size_lines();
            return lines.size() > lines_before && lines.back() == expected;
        })) << "the child never learnt "
            << expected << "; sizes:\n"
            << read_file(child_dir(1) / "sizes");
        EXPECT_EQ(size_lines().size(), lines_before + 1)
            << "one window-size change per settled size; sizes:\n"
            << read_file(child_dir(1) / "sizes");
    }

    void resize_to(const std::string& window, Cells c, int width, int height) {
        resize_step(
            window, c, "xdotool windowsize " + std::to_string(width) + "x" + std::to_string(height),
            [&] {
                return xdo("windowsize " + window + " " + std::to_string(width) + " " +
                           std::to_string(height))
                    .has_value();
            },
            [&](const Box& b) { return b.width == width && b.height == height; });
    }

    // Starts the program with the child printing a line of text at row 0.
    std::pair<std::string, Cells> start() {
        write_config(std::string(kConfig) + kStill);
        launch(recorder().string(), {}, {kDebugLog});
        std::string window = focused_window();
        auto rec = wait_record();
        if (window.empty() || !rec.count("size")) return {};
        show("\x1b[2J\x1b[Hmark$ ");
        return {window, cells(rec)};
    }
};

TEST_F(Desktop, UnderAWindowManagerEveryNewSizeIsDrawnAtOnce) {
    if (!on_path("openbox") || !on_path("wmctrl"))
        GTEST_SKIP() << "openbox or wmctrl is not installed (scripts/install-deps)";
    ASSERT_TRUE(start_window_manager());
    auto [window, c] = start();
    ASSERT_FALSE(window.empty());
    auto first = window_box(window);
    ASSERT_TRUE(first);
    ASSERT_TRUE(wait_drawn(*first, c)) << "the first frame never showed the text";

    auto wm = [&](const std::string& how) {
        return [this, how, window] {
            return run("DISPLAY=" + display_ + " wmctrl -i -r " + window + " -b " + how +
                       ",maximized_vert,maximized_horz")
                .has_value();
        };
    };
    resize_step(window, c, "maximise", wm("add"),
                [&](const Box& b) { return b.width > first->width && b.height > first->height; });
    resize_step(window, c, "un-maximise", wm("remove"),
                [&](const Box& b) { return b.width == first->width && b.height == first->height; });
    resize_to(window, c, 700, 400);
    resize_to(window, c, 1100, 720);
    resize_to(window, c, 820, 530);
    close_last_tab();
}

TEST_F(Desktop, WithoutAWindowManagerEveryNewSizeIsDrawnAtOnce) {
    auto [window, c] = start();
    ASSERT_FALSE(window.empty());
    resize_to(window, c, 700, 400);
    resize_to(window, c, 1100, 720);
    resize_to(window, c, 820, 530);
    close_last_tab();
}

// Cells of background colour 47 over the window's glass: at full strength where no
// compositing manager runs (translucent pixels would be blended with black), at the
// configured opacity while xcompmgr runs, and back when it stops. Blur is asked for
// only while it can be drawn.
TEST_F(Desktop, TranslucencyFollowsTheCompositingManager) {
    for (const char* tool : {"xcompmgr", "xprop"})
        if (!on_path(tool)) GTEST_SKIP() << tool << " is not installed (scripts/install-deps)";
    write_config(std::string(kConfig) +
                 "[window]\nopacity = 0.5\nblur = true\n[cursor]\nblink = false\n");
    launch(recorder().string(), {}, {kDebugLog});
    std::string window = focused_window();
    ASSERT_FALSE(window.empty());
    auto rec = wait_record();
    ASSERT_TRUE(rec.count("size"));
    Cells c = cells(rec);
    ASSERT_TRUE(show("\x1b[2J\x1b[H\x1b[47m          \x1b[0m"));
    auto box = window_box(window);
    ASSERT_TRUE(box);

    // The middle of cell (4, 0), where colour 47 is drawn.
    const int x = static_cast<int>(kPadX + 4.5 * c.width);
    const int y = static_cast<int>(kPadY + 2.5 * c.height);
    Image::Rgb seen;
    auto wait_cell = [&](const std::function<bool(Image::Rgb)>& wanted) {
        return wait_until([&] {
            auto shot = screenshot(*box);
            if (!shot) return false;
            seen = shot->at(x, y);
            return wanted(seen);
        });
    };
    // Drawn at full strength over black it would be about (96, 95, 96).
    auto full = [](Image::Rgb p) { return p.r > 170 && p.g > 170 && p.b > 170; };
    Image::Rgb opaque;
    auto distance = [&](Image::Rgb p) {
        return std::max(
            {std::abs(p.r - opaque.r), std::abs(p.g - opaque.g), std::abs(p.b - opaque.b)});
    };
    // What shows through the glass changes the colour; without glass it is as before.
    auto translucent = [&](Image::Rgb p) { return distance(p) > 8; };
    auto as_before = [&](Image::Rgb p) { return distance(p) <= 2; };
    auto blur_asked = [&] {
        auto out = run("DISPLAY=" + display_ + " xprop -id " + window +
                       " _KDE_NET_WM_BLUR_BEHIND_REGION 2>&1");
        return out && out->find("not found") == std::string::npos;
    };
    auto rgb = [&] {
        return std::to_string(seen.r) + "," + std::to_string(seen.g) + "," + std::to_string(seen.b);
    };

    EXPECT_TRUE(wait_log("does not composite windows: drawn opaque"));
    ASSERT_TRUE(wait_cell(full)) << "without a compositor colour 47 is drawn at " << rgb();
    opaque = seen;
    EXPECT_FALSE(blur_asked()) << "blur asked for with no compositor to draw it";

    std::size_t from = log().size();
    start_compositor();
    EXPECT_TRUE(wait_log("composites windows: cells drawn at opacity 0.5", from));
    EXPECT_TRUE(wait_cell(translucent)) << "with xcompmgr colour 47 is drawn at " << rgb();
    EXPECT_TRUE(wait_until(blur_asked)) << "no blur asked for under a compositor";

    from = log().size();
    stop_compositor();
    EXPECT_TRUE(wait_log("does not composite windows: drawn opaque", from));
    EXPECT_TRUE(wait_cell(as_before)) << "after xcompmgr left colour 47 is drawn at " << rgb();
    EXPECT_TRUE(wait_until([&] { return !blur_asked(); })) << "the blur request stayed";
    close_last_tab();
}

// What is wrong with the tab strip on the screen, or nothing when the active pill is
// wholly on it (both rounded ends drawn) with, for the last tab, the "+" button after
// it and, for the first, nothing before it. The bar's first rows hold nothing but the
// window's background, which varies across the window: each column is compared with
// its own top pixel.
std::optional<std::string> strip_fault(const Image& shot, double cell_height, bool first,
                                       bool last) {
    const int band = static_cast<int>(2 * cell_height);
    auto differs = [&](int x, int y) {
        Image::Rgb p = shot.at(x, y), bg = shot.at(x, 0);
        return std::max({std::abs(p.r - bg.r), std::abs(p.g - bg.g), std::abs(p.b - bg.b)}) > 16;
    };
    auto drawn = [&](int x) {
        for (int y = 2; y < band; ++y)
            if (differs(x, y)) return true;
        return false;
    };
    // The active pill's red dot.
    long sum_x = 0, sum_y = 0, n = 0;
    for (int y = 0; y < band; ++y)
        for (int x = 0; x < shot.width; ++x) {
            Image::Rgb p = shot.at(x, y);
            if (p.r > 170 && p.g < 100 && p.b < 100) sum_x += x, sum_y += y, ++n;
        }
    if (n == 0) return "no active pill (its red dot) on the screen";
    const int dot_x = static_cast<int>(sum_x / n), dot_y = static_cast<int>(sum_y / n);
    // The pill's fill runs unbroken through the dot's row.
    int left = dot_x, right = dot_x;
    while (left > 0 && differs(left - 1, dot_y))
        --left;
    while (right + 1 < shot.width && differs(right + 1, dot_y))
        ++right;
    int top = dot_y;
    while (top > 1 && differs((left + right) / 2, top - 1))
        --top;
    const std::string at = "the active pill spans x " + std::to_string(left) + ".." +
                           std::to_string(right) + " of " + std::to_string(shot.width);
    // A pill cut by the window's edge or by the strip's clip ends square.
    if (left == 0 || differs(left, top + 1)) return at + ": its left end is cut";
    if (right == shot.width - 1 || differs(right, top + 1)) return at + ": its right end is cut";
    if (first) {
        for (int x = 0; x < left; ++x)
            if (drawn(x)) return at + ": something is drawn before it at x " + std::to_string(x);
    }
    if (last) {
        // The "+" glyph: its arms as long on either side of its upright.
        int plus_left = right + 1;
        while (plus_left < shot.width && !drawn(plus_left))
            ++plus_left;
        if (plus_left == shot.width) return at + ": no + button after it";
        int plus_right = plus_left;
        while (plus_right + 1 < shot.width && drawn(plus_right + 1))
            ++plus_right;
        if (plus_right == shot.width - 1) return at + ": the + button is cut by the edge";
        // Faint edge columns of the glyph are a pixel high.
        std::vector<int> heights;
        for (int x = plus_left; x <= plus_right; ++x) {
            int height = 0;
            for (int y = 2; y < band; ++y)
                height += differs(x, y);
            heights.push_back(height);
        }
        const int tallest = *std::max_element(heights.begin(), heights.end());
        double upright = 0;
        int upright_columns = 0, arm_left = plus_right, arm_right = plus_left;
        for (int x = plus_left; x <= plus_right; ++x) {
            const int height = heights[x - plus_left];
            if (height == tallest) upright += x, ++upright_columns;
            if (height >= 2) arm_left = std::min(arm_left, x), arm_right = x;
        }
        upright /= upright_columns;
        if (std::abs(upright - (arm_left + arm_right) / 2.0) > 1)
            return at + ": the + button's arms span x " + std::to_string(arm_left) + ".." +
                   std::to_string(arm_right) + " around its upright at " + std::to_string(upright);
    }
    return std::nullopt;
}

// With more tabs than the strip holds, a tab made active by a key is brought wholly
// into view: each new tab with the "+" button after it, and the first again after
// Ctrl+PgUp back to it.
TEST_F(Desktop, TheActivePillOfAnOverfullStripIsOnTheScreen) {
    auto [window, c] = start();
    ASSERT_FALSE(window.empty());
    auto box = window_box(window);
    ASSERT_TRUE(box);
    ASSERT_TRUE(wait_drawn(*box, c));
    std::optional<std::string> fault;
    auto in_view = [&](bool first, bool last) {
        return wait_until([&] {
            auto shot = screenshot(*box);
            fault = shot ? strip_fault(*shot, c.height, first, last) : "no screenshot";
            return !fault;
        });
    };
    ASSERT_TRUE(in_view(true, true)) << *fault;
    for (int n = 2; n <= 14; ++n) {
        ASSERT_TRUE(xdo("key ctrl+shift+t"));
        wait_record(n);
        EXPECT_TRUE(in_view(false, true)) << "tab " << n << ": " << *fault;
    }
    for (int n = 13; n >= 1; --n) {
        ASSERT_TRUE(xdo("key ctrl+Prior"));
        // Halfway, and at the first.
        if (n == 7 || n == 1) {
            EXPECT_TRUE(in_view(n == 1, false)) << "tab " << n << ": " << *fault;
        }
    }
    ASSERT_TRUE(xdo("key z"));
    EXPECT_TRUE(expect_input("z", "the first tab is active", 1));
}

// Task bars and window switchers read the window's title: the active tab's title.
TEST_F(Desktop, TheWindowTitleFollowsTheTabsTitle) {
    if (!on_path("xprop")) GTEST_SKIP() << "xprop is not installed (scripts/install-deps)";
    write_config(kConfig);
    launch(recorder().string());
    std::string window = focused_window();
    ASSERT_FALSE(window.empty());
    wait_record();
    std::string title;
    auto title_is = [&](const std::string& wanted) {
        return wait_until([&] {
            title =
                run("DISPLAY=" + display_ + " xprop -id " + window + " _NET_WM_NAME").value_or("");
            return title.find("\"" + wanted + "\"") != std::string::npos;
        });
    };
    EXPECT_TRUE(title_is("shell \u2014 Kestrum")) << title;
    ASSERT_TRUE(show("\x1b]2;build\x07"));
    EXPECT_TRUE(title_is("build \u2014 Kestrum")) << title;
    close_last_tab();
}

}  // namespace
