// Drops on X11: a file dragged from another window (drag_source) onto the real
// executable on a virtual X display of its own, driven with xdotool.
#include "e2e_fixture.hpp"

namespace {

using namespace kestrum_e2e;

class Drop : public EndToEnd {
  protected:
    void TearDown() override {
        stop_helper(drag_source_);
        if (HasFailure())
            std::fprintf(stderr, "drag source log:\n%s\n", read_file(dir_ / "drag.log").c_str());
        EndToEnd::TearDown();
    }

    pid_t drag_source_ = -1;
};

// A file dragged from another window and dropped on the program is typed as its path,
// also when the button is let go before the dragged data has reached the program.
TEST_F(Drop, AFileDraggedFromAnotherWindowIsDroppedAsItsPath) {
    write_config(kConfig);
    launch(recorder().string());
    const std::string window = focused_window();
    ASSERT_FALSE(window.empty());
    ASSERT_TRUE(wait_record().count("size"));
    auto target = window_box(window);
    ASSERT_TRUE(target);

    const fs::path file = home_ / "dropped.txt";
    write_file(file, "x");
    const fs::path marks = dir_ / "drag";
    fs::create_directories(marks);
    drag_source_ = spawn({KESTRUM_DRAG_SOURCE, file.string(), marks.string()}, display_env(),
                         dir_ / "drag.log");
    ASSERT_TRUE(wait_until([&] { return fs::exists(marks / "mapped"); }));
    std::string source;
    ASSERT_TRUE(wait_until([&] {
        auto out = xdo("search --onlyvisible --name '^drag source$'");
        if (!out || out->empty()) return false;
        source = out->substr(0, out->find('\n'));
        return true;
    }));
    // Beside the program (no window manager places it).
    const int x = target->x + target->width + 100;
    const int y = target->y + 100;
    ASSERT_TRUE(
        xdo("windowmove --sync " + source + " " + std::to_string(x) + " " + std::to_string(y)));
    int nudge = 0;
    ASSERT_TRUE(wait_until([&] {
        xdo("mousemove " + std::to_string(x + 150 + nudge++ % 2) + " " + std::to_string(y + 100));
        return wait_until([&] { return fs::exists(marks / "pointed"); }, 500ms);
    })) << "the pointer never reached the drag source";
    ASSERT_TRUE(xdo("mousedown 1"));
    // Past the toolkit's drag threshold, inside the source.
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(xdo("mousemove_relative -- -10 0"));
    ASSERT_TRUE(wait_until([&] { return fs::exists(marks / "begun"); })) << "no drag began";
    // To the middle of the program, step by step: it takes the drag there.
    const int steps = (x + 120 - (target->x + target->width / 2)) / 40;
    for (int i = 0; i < steps; ++i)
        ASSERT_TRUE(xdo("mousemove_relative -- -40 0"));
    EXPECT_TRUE(wait_until([&] { return fs::exists(marks / "accepted"); }))
        << "the program never took the drag";
    ASSERT_TRUE(xdo("mouseup 1"));
    EXPECT_TRUE(expect_input(file.string() + " ", "the dropped file"));
}

}  // namespace
