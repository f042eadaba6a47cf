// The window on Wayland: weston's headless compositor (with --debug, which lets
// weston-screenshooter take the screen) hosts the real executable.
#include "e2e_fixture.hpp"

namespace {

using namespace kestrum_e2e;

class Weston : public EndToEnd {
  protected:
    void SetUp() override {
        for (const char* tool : {"weston", "weston-screenshooter"})
            if (!on_path(tool)) GTEST_SKIP() << tool << " is not installed (scripts/install-deps)";
        EndToEnd::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        shots_ = dir_ / "shots";
        fs::create_directories(shots_);
        if (!start_weston(1))
            GTEST_SKIP() << "weston cannot start here: " << read_file(dir_ / "weston.log");
    }

    bool start_weston(int scale) {
        stop_helper(weston_);
        std::error_code ec;
        fs::remove(dir_ / "run" / kSocket, ec);
        std::vector<std::string> env = display_env();
        env.push_back("XDG_RUNTIME_DIR=" + (dir_ / "run").string());
        weston_ = spawn({"weston", "--backend=headless-backend.so", "--use-pixman",
                         "--socket=" + std::string(kSocket), "--idle-time=0", "--debug",
                         "--width=1200", "--height=800", "--scale=" + std::to_string(scale)},
                        env, dir_ / "weston.log");
        bool up =
            wait_until([&] { return fs::exists(dir_ / "run" / kSocket) || process_gone(weston_); });
        return up && !process_gone(weston_);
    }

    void TearDown() override {
        if (kestrum_ > 0) {
            ::kill(kestrum_, SIGKILL);
            ::waitpid(kestrum_, nullptr, 0);
            kestrum_ = -1;
        }
        stop_helper(weston_);
        if (HasFailure())
            std::fprintf(stderr, "weston log:\n%s\n", read_file(dir_ / "weston.log").c_str());
        EndToEnd::TearDown();
    }

    void launch_on_wayland() {
        launch(recorder().string(), {},
               {kDebugLog, "DISPLAY=", "GDK_BACKEND=wayland",
                "WAYLAND_DISPLAY=" + std::string(kSocket)});
    }

    // The whole screen, through the compositor's screenshot protocol.
    std::optional<Image> screenshot() {
        for (const auto& e : fs::directory_iterator(shots_))
            fs::remove(e.path());
        if (!run("cd " + shell_quote(shots_.string()) + " && XDG_RUNTIME_DIR=" +
                 shell_quote((dir_ / "run").string()) + " WAYLAND_DISPLAY=" + kSocket +
                 " timeout 60 weston-screenshooter >/dev/null 2>&1"))
            return std::nullopt;
        for (const auto& e : fs::directory_iterator(shots_)) {
            const fs::path ppm = dir_ / "screen.ppm";
            if (!run("convert " + shell_quote(e.path().string()) + " -depth 8 " +
                     shell_quote("ppm:" + ppm.string())))
                return std::nullopt;
            return Image::read_ppm(ppm);
        }
        return std::nullopt;
    }

    static constexpr const char* kSocket = "wayland-kestrum";
    fs::path shots_;
    pid_t weston_ = -1;
};

// The child's text on the window's dark glass: a block of the screen far darker than
// weston's light background, with the text's bright pixels inside it.
TEST_F(Weston, TheFirstFrameIsDrawn) {
    write_config(std::string(kConfig) + "[window]\nopacity = 1.0\n[cursor]\nblink = false\n");
    launch_on_wayland();
    auto rec = wait_record();
    ASSERT_TRUE(rec.count("size"));
    ASSERT_TRUE(show("\x1b[2J\x1b[Hmark$ mark$ mark$ mark$"));
    ASSERT_TRUE(wait_log("showing a ")) << log();
    int dark = 0;
    bool drawn = wait_until([&] {
        auto shot = screenshot();
        if (!shot) return false;
        dark = 0;
        for (int y = 0; y < shot->height; ++y)
            for (int x = 0; x < shot->width; ++x) {
                Image::Rgb p = shot->at(x, y);
                dark += p.r < 40 && p.g < 40 && p.b < 50;
            }
        // Most of a 900 x 600 window, and some text on it.
        return dark > 300000 && shot->bright(0, 0, shot->width, shot->height, 200) > 50;
    });
    EXPECT_TRUE(drawn) << "dark pixels: " << dark << "\n" << log();
}

// At scale 2 the drawable has two pixels per point, and what is shown is drawn at it.
TEST_F(Weston, AtScaleTwoFramesHaveTwoPixelsPerPoint) {
    ASSERT_TRUE(start_weston(2)) << read_file(dir_ / "weston.log");
    write_config(std::string(kConfig) + "[window]\nopacity = 1.0\n");
    launch_on_wayland();
    auto rec = wait_record();
    ASSERT_TRUE(rec.count("pixels"));
    // 900 points wide: about 1,800 pixels at scale 2.
    int width = 0;
    std::istringstream(rec["pixels"]) >> width;
    EXPECT_GT(width, 1400) << rec["pixels"];
    // With the font drawn at twice the pixels, not twice the cells.
    int rows = 0, cols = 0;
    std::istringstream(rec["size"]) >> rows >> cols;
    EXPECT_LT(cols, 110) << rec["size"];
    ASSERT_TRUE(wait_log("showing a ")) << log();
    std::string text = log();
    auto at = text.find("showing a ");
    EXPECT_GT(std::atoi(text.c_str() + at + 10), 1600) << text.substr(at, 60);
}

}  // namespace

namespace {

// sway refuses to run as root: it runs as the unprivileged user "nobody" in a folder
// of its own; the program (and grim, wtype, wl-copy) reach its socket by path.
class Sway : public EndToEnd {
  protected:
    void SetUp() override {
        for (const char* tool : {"sway", "grim", "wtype", "wl-copy", "runuser"})
            if (!on_path(tool)) GTEST_SKIP() << tool << " is not installed (scripts/install-deps)";
        EndToEnd::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        runtime_ = dir_ / "sway";
        fs::create_directories(runtime_);
        std::ofstream(runtime_ / "config") << "output HEADLESS-1 resolution 1200x800\n"
                                           << "xwayland disable\n"
                                           << "default_border none\n";
        std::vector<std::string> cmd;
        if (::geteuid() == 0) {
            if (!run("chown -R nobody " + shell_quote(runtime_.string())))
                GTEST_SKIP() << "sway refuses root and the user nobody cannot be given a folder";
            // Our own folder must be passable for nobody to reach its own below it.
            fs::permissions(dir_, fs::perms::others_exec, fs::perm_options::add);
            cmd = {"runuser", "-u", "nobody", "--"};
        }
        const std::vector<std::string> sway = {"env",
                                               "XDG_RUNTIME_DIR=" + runtime_.string(),
                                               "HOME=" + runtime_.string(),
                                               "WLR_BACKENDS=headless",
                                               "WLR_RENDERER=pixman",
                                               "WLR_LIBINPUT_NO_DEVICES=1",
                                               "sway",
                                               "-c",
                                               (runtime_ / "config").string()};
        cmd.insert(cmd.end(), sway.begin(), sway.end());
        sway_ = spawn(cmd, display_env(), dir_ / "sway.log");
        bool up = wait_until([&] {
            if (process_gone(sway_)) return true;
            for (const auto& e : fs::directory_iterator(runtime_)) {
                std::string name = e.path().filename().string();
                if (name.starts_with("wayland-") && !name.ends_with(".lock")) {
                    socket_ = e.path();
                    return true;
                }
            }
            return false;
        });
        if (!up || socket_.empty())
            GTEST_SKIP() << "sway cannot start here: " << read_file(dir_ / "sway.log");
    }

    void TearDown() override {
        if (kestrum_ > 0) {
            ::kill(kestrum_, SIGKILL);
            ::waitpid(kestrum_, nullptr, 0);
            kestrum_ = -1;
        }
        if (sway_ > 0) {
            // runuser passes the signal on to sway.
            stop_helper(sway_);
        }
        if (HasFailure())
            std::fprintf(stderr, "sway log:\n%s\n", read_file(dir_ / "sway.log").c_str());
        EndToEnd::TearDown();
    }

    std::string wayland(const std::string& tool_and_args) {
        return "WAYLAND_DISPLAY=" + shell_quote(socket_.string()) +
               " XDG_RUNTIME_DIR=" + shell_quote((dir_ / "run").string()) + " timeout 60 " +
               tool_and_args;
    }

    std::optional<Image> screenshot() {
        const fs::path ppm = dir_ / "screen.ppm";
        std::error_code ec;
        fs::remove(ppm, ec);
        if (!run(wayland("grim -t ppm " + shell_quote(ppm.string()) + " >/dev/null 2>&1")))
            return std::nullopt;
        return Image::read_ppm(ppm);
    }

    fs::path runtime_, socket_;
    pid_t sway_ = -1;
};

// Drawn at the size sway tiles it to before its first frame; keys from sway's
// virtual keyboard (wtype) and a paste of wl-copy's text reach the child.
TEST_F(Sway, DrawsTypesAndPastes) {
    write_config(std::string(kConfig) + "[window]\nopacity = 1.0\n[cursor]\nblink = false\n");
    launch(recorder().string(), {},
           {kDebugLog, "DISPLAY=", "GDK_BACKEND=wayland", "WAYLAND_DISPLAY=" + socket_.string()});
    auto rec = wait_record();
    ASSERT_TRUE(rec.count("size"));
    ASSERT_TRUE(show("\x1b[2J\x1b[Hmark$ mark$ mark$ mark$"));
    int bright = 0;
    EXPECT_TRUE(wait_until([&] {
        auto shot = screenshot();
        bright = shot ? shot->bright(0, 0, shot->width, 200) : 0;
        return bright > 50;
    })) << "the child's text never showed; bright pixels: "
        << bright << "\n"
        << log();

    // Every wtype run brings a new virtual keyboard, and keys sent before the client
    // has taken in its keymap are lost: wtype waits a moment before its keys.
    ASSERT_TRUE(run(wayland("wtype -s 1000 hello")));
    EXPECT_TRUE(expect_input("hello", "typed through wtype"));
    ASSERT_TRUE(run(wayland("wl-copy pasted-text")));
    ASSERT_TRUE(run(wayland("wtype -s 1000 -M ctrl -M shift v -m shift -m ctrl")));
    EXPECT_TRUE(expect_input("pasted-text", "Ctrl+Shift+V of wl-copy's text"));
}

}  // namespace
