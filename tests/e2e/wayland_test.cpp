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
// of its own; the program (and grim, wl-paste, swaymsg) reach its sockets by path. Its
// headless seat has no keyboard and no pointer: wayland_input adds both and types,
// moves and clicks what the test writes to it.
class Sway : public EndToEnd {
  protected:
    // The compositor's one output; a test at another scale says so here.
    virtual std::string output_config() const { return "output HEADLESS-1 resolution 1200x800\n"; }

    void SetUp() override {
        for (const char* tool : {"sway", "swaymsg", "grim", "wl-copy", "wl-paste", "runuser"})
            if (!on_path(tool)) GTEST_SKIP() << tool << " is not installed (scripts/install-deps)";
        EndToEnd::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        runtime_ = dir_ / "sway";
        fs::create_directories(runtime_);
        std::ofstream(runtime_ / "config") << output_config() << "xwayland disable\n"
                                           << "default_border none\n"
                                           << "default_floating_border none\n";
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
                if (name.starts_with("wayland-") && !name.ends_with(".lock")) socket_ = e.path();
                if (name.starts_with("sway-ipc.")) ipc_ = e.path();
            }
            return !socket_.empty() && !ipc_.empty();
        });
        if (!up || socket_.empty() || ipc_.empty())
            GTEST_SKIP() << "sway cannot start here: " << read_file(dir_ / "sway.log");
    }

    void TearDown() override {
        if (kestrum_ > 0) {
            ::kill(kestrum_, SIGKILL);
            ::waitpid(kestrum_, nullptr, 0);
            kestrum_ = -1;
        }
        stop_helper(input_);
        stop_helper(drag_source_);
        if (sway_ > 0) {
            // runuser passes the signal on to sway.
            stop_helper(sway_);
        }
        if (HasFailure())
            std::fprintf(stderr, "sway log:\n%s\nwayland_input log:\n%s\ndrag source log:\n%s\n",
                         read_file(dir_ / "sway.log").c_str(),
                         read_file(dir_ / "input.log").c_str(),
                         read_file(dir_ / "drag.log").c_str());
        EndToEnd::TearDown();
    }

    std::string wayland(const std::string& tool_and_args) {
        return "WAYLAND_DISPLAY=" + shell_quote(socket_.string()) +
               " XDG_RUNTIME_DIR=" + shell_quote((dir_ / "run").string()) + " timeout 60 " +
               tool_and_args;
    }

    bool swaymsg(const std::string& command) {
        return run("SWAYSOCK=" + shell_quote(ipc_.string()) + " timeout 60 swaymsg " +
                   shell_quote(command) + " >/dev/null 2>&1")
            .has_value();
    }

    void launch_on_sway(const std::string& config, const std::vector<std::string>& env = {}) {
        write_config(config);
        std::vector<std::string> all = {kDebugLog, "DISPLAY=", "GDK_BACKEND=wayland",
                                        "WAYLAND_DISPLAY=" + socket_.string()};
        all.insert(all.end(), env.begin(), env.end());
        launch(recorder().string(), {}, all);
    }

    // A window in the compositor's layout (points), as sway's tree has it: the
    // program's, or another process's.
    std::optional<Box> window_rect(pid_t pid = -1) {
        auto tree = run("SWAYSOCK=" + shell_quote(ipc_.string()) +
                        " timeout 60 swaymsg -r -t get_tree 2>/dev/null");
        if (!tree) return std::nullopt;
        auto at = tree->find("\"pid\": " + std::to_string(pid > 0 ? pid : kestrum_) + ",");
        if (at == std::string::npos) return std::nullopt;
        // The view's own rectangle is the last "rect" before its process id.
        auto rect = tree->rfind("\"rect\": {", at);
        if (rect == std::string::npos) return std::nullopt;
        auto number = [&](const std::string& key) {
            auto k = tree->find("\"" + key + "\": ", rect);
            return k == std::string::npos ? -1 : std::atoi(tree->c_str() + k + key.size() + 4);
        };
        Box box{number("x"), number("y"), number("width"), number("height")};
        if (box.width <= 0 || box.height <= 0) return std::nullopt;
        return box;
    }

    // The screen (or a region of it, in points) in pixels.
    std::optional<Image> screenshot(std::optional<Box> region = std::nullopt) {
        const fs::path ppm = dir_ / "screen.ppm";
        std::error_code ec;
        fs::remove(ppm, ec);
        std::string geometry;
        if (region)
            geometry =
                "-g " +
                shell_quote(std::to_string(region->x) + "," + std::to_string(region->y) + " " +
                            std::to_string(region->width) + "x" + std::to_string(region->height)) +
                " ";
        if (!run(wayland("grim -t ppm " + geometry + shell_quote(ppm.string()) +
                         " >/dev/null 2>&1")))
            return std::nullopt;
        return Image::read_ppm(ppm);
    }

    // ---- keyboard and pointer ----

    void start_input() {
        const fs::path fifo = dir_ / "input.fifo";
        ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
        input_ = spawn({KESTRUM_WAYLAND_INPUT, fifo.string(), (dir_ / "input.acks").string()},
                       {"WAYLAND_DISPLAY=" + socket_.string()}, dir_ / "input.log");
        ASSERT_TRUE(wait_until([&] {
            return read_file(dir_ / "input.log").find("ready") != std::string::npos ||
                   process_gone(input_);
        }));
        ASSERT_FALSE(process_gone(input_)) << read_file(dir_ / "input.log");
    }

    // Runs one wayland_input command and waits until the compositor has taken it in.
    bool drive(const std::string& command) {
        const std::size_t before = count_lines(read_file(dir_ / "input.acks"));
        int fd = ::open((dir_ / "input.fifo").c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        const std::string line = command + "\n";
        const bool written =
            fd >= 0 && ::write(fd, line.data(), line.size()) == static_cast<ssize_t>(line.size());
        if (fd >= 0) ::close(fd);
        std::string acks;
        const bool done = written && wait_until([&] {
                              acks = read_file(dir_ / "input.acks");
                              return count_lines(acks) > before || process_gone(input_);
                          });
        const bool ok = done && acks.ends_with("done\n");
        EXPECT_TRUE(ok) << "wayland_input could not do \"" << command
                        << "\": " << read_file(dir_ / "input.log");
        return ok;
    }

    // The program takes keys once it has the keyboard's keymap, a moment after it
    // learns of the keyboard, and keys before that are lost: a probe key is typed
    // until the child reads one, then a last key that the child must read next.
    bool keyboard_ready(int child = 1) {
        // Only what the child reads from here on counts: an earlier probe's bytes (before
        // a keymap change) must not pass for this one's.
        const std::size_t from = consumed_[child];
        std::string got;
        const bool probed = wait_until([&] {
            if (!drive("type .")) return true;
            return wait_until(
                [&] {
                    got = input(child);
                    return got.find('.', from) != std::string::npos;
                },
                1s);
        });
        if (!probed || got.find('.', from) == std::string::npos) {
            ADD_FAILURE() << "the program never read a key from the virtual keyboard";
            return false;
        }
        if (!drive("type #")) return false;
        const bool last = wait_until([&] {
            got = input(child);
            return got.find('#', from) != std::string::npos && got.ends_with("#");
        });
        EXPECT_TRUE(last) << "the child read \"" << visible(got.substr(std::min(from, got.size())))
                          << "\" after the probes";
        consumed_[child] = got.size();
        return last;
    }

    // Puts the pointer on a window point (surface coordinates, points).
    bool pointer_at(double x, double y) {
        auto box = window_rect();
        if (!box) return false;
        return swaymsg("seat - cursor set " + std::to_string(std::lround(box->x + x)) + " " +
                       std::to_string(std::lround(box->y + y)));
    }

    // The middle of a grid cell, and the point just inside its left edge.
    std::pair<double, double> cell_at(const std::map<std::string, std::string>& rec, int col,
                                      int row, bool left_edge = false) {
        double x = 0, y = 0;
        std::istringstream(cell_point(rec, col, row, left_edge)) >> x >> y;
        return {x, y};
    }

    fs::path runtime_, socket_, ipc_;
    pid_t sway_ = -1;
    pid_t input_ = -1;
    pid_t drag_source_ = -1;
};

constexpr const char* kStill = "[window]\nopacity = 1.0\n[cursor]\nblink = false\n";

// Drawn at the size sway tiles it to before its first frame; keys from a virtual
// keyboard and a paste of wl-copy's text reach the child.
TEST_F(Sway, DrawsTypesAndPastes) {
    ASSERT_NO_FATAL_FAILURE(start_input());
    launch_on_sway(std::string(kConfig) + kStill);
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

    ASSERT_TRUE(keyboard_ready());
    ASSERT_TRUE(drive("type hello"));
    EXPECT_TRUE(expect_input("hello", "typed on the virtual keyboard"));
    ASSERT_TRUE(run(wayland("wl-copy pasted-text")));
    ASSERT_TRUE(drive("key ctrl+shift+v"));
    EXPECT_TRUE(expect_input("pasted-text", "Ctrl+Shift+V of wl-copy's text"));
}

// A drag or a double click selects into the primary selection (wl-paste --primary
// reads it) and the middle button pastes it into another tab, bracketed when asked,
// or is reported when the program takes mouse reports, where Shift+middle pastes.
TEST_F(Sway, ASelectionIsThePrimarySelectionAndTheMiddleButtonPastesIt) {
    ASSERT_NO_FATAL_FAILURE(start_input());
    launch_on_sway(std::string(kConfig) + kStill);
    auto rec = wait_record(1);
    ASSERT_TRUE(rec.count("size"));
    ASSERT_TRUE(keyboard_ready(1));
    ASSERT_TRUE(show("\x1b[2J\x1b[Hhello world\r\n"));
    auto [x0, y0] = cell_at(rec, 0, 0, true);
    auto [x1, y1] = cell_at(rec, 4, 0);
    ASSERT_TRUE(pointer_at(x0, y0));
    ASSERT_TRUE(drive("button left down"));
    ASSERT_TRUE(drive("move " + std::to_string(x1 - x0) + " " + std::to_string(y1 - y0)));
    ASSERT_TRUE(drive("button left up"));
    std::optional<std::string> selected;
    EXPECT_TRUE(wait_until([&] {
        selected = run(wayland("wl-paste --primary --no-newline 2>/dev/null"));
        return selected == "hello";
    })) << "the primary selection holds \""
        << selected.value_or("(nothing)") << "\"\n"
        << log();

    // A double click selects a word: presses are counted by the compositor's times.
    auto [wx, wy] = cell_at(rec, 8, 0);
    ASSERT_TRUE(pointer_at(wx, wy));
    for (const char* command :
         {"button left down", "button left up", "button left down", "button left up"})
        ASSERT_TRUE(drive(command));
    EXPECT_TRUE(wait_until([&] {
        selected = run(wayland("wl-paste --primary --no-newline 2>/dev/null"));
        return selected == "world";
    })) << "after a double click the primary selection holds \""
        << selected.value_or("(nothing)") << "\"";

    ASSERT_TRUE(drive("key ctrl+shift+t"));
    ASSERT_TRUE(wait_record(2).count("size"));
    auto [mx, my] = cell_at(rec, 10, 5);
    ASSERT_TRUE(pointer_at(mx, my));
    struct Step {
        const char* what;
        std::string_view modes;
        const char* held;  // a key held over the click
        std::string_view expected;
    };
    const Step kSteps[] = {
        {"middle click", "", "", "world"},
        {"bracketed", "\x1b[?2004h", "", "\x1b[200~world\x1b[201~"},
        {"reporting the mouse", "\x1b[?1000h\x1b[?1006h", "", "\x1b[<1;11;6M\x1b[<1;11;6m"},
        {"reporting, with shift", "", "Shift_L", "\x1b[200~world\x1b[201~"},
    };
    for (const auto& step : kSteps) {
        if (!step.modes.empty()) {
            ASSERT_TRUE(show(step.modes, 2)) << step.what;
        }
        const std::string held = step.held;
        if (!held.empty()) {
            ASSERT_TRUE(drive("down " + held));
        }
        ASSERT_TRUE(drive("button middle down"));
        ASSERT_TRUE(drive("button middle up"));
        if (!held.empty()) {
            ASSERT_TRUE(drive("up " + held));
        }
        ASSERT_TRUE(expect_input(step.expected, step.what, 2));
    }
    EXPECT_EQ(input(1).substr(consumed_[1]), "") << "the first tab got a paste";
}

// Clicks and wheel notches are reported where the pointer is; Alt is Meta; the tab
// keys switch tabs.
TEST_F(Sway, MouseReportsWheelAltAsMetaAndTabKeys) {
    ASSERT_NO_FATAL_FAILURE(start_input());
    launch_on_sway(std::string(kConfig) + kStill);
    auto rec = wait_record(1);
    ASSERT_TRUE(rec.count("size"));
    ASSERT_TRUE(keyboard_ready(1));
    ASSERT_TRUE(show("\x1b[?1000h\x1b[?1006h"));
    auto [x, y] = cell_at(rec, 7, 3);
    ASSERT_TRUE(pointer_at(x, y));
    struct Step {
        const char* what;
        std::vector<std::string> commands;
        std::string_view expected;
    };
    const Step kSteps[] = {
        {"left click", {"button left down", "button left up"}, "\x1b[<0;8;4M\x1b[<0;8;4m"},
        {"right click", {"button right down", "button right up"}, "\x1b[<2;8;4M\x1b[<2;8;4m"},
        // A wheel notch is three lines.
        {"wheel up", {"wheel -1"}, "\x1b[<64;8;4M\x1b[<64;8;4M\x1b[<64;8;4M"},
        {"wheel down", {"wheel 1"}, "\x1b[<65;8;4M\x1b[<65;8;4M\x1b[<65;8;4M"},
        {"control click",
         {"down Control_L", "button left down", "button left up", "up Control_L"},
         "\x1b[<16;8;4M\x1b[<16;8;4m"},
        {"alt+b",
         {"key alt+b"},
         "\x1b"
         "b"},
    };
    for (const auto& step : kSteps) {
        for (const auto& command : step.commands)
            ASSERT_TRUE(drive(command)) << step.what;
        ASSERT_TRUE(expect_input(step.expected, step.what));
    }

    ASSERT_TRUE(drive("key ctrl+shift+t"));
    ASSERT_TRUE(wait_record(2).count("size"));
    struct TabStep {
        const char* keys;
        int child;  // the shell whose tab is active afterwards
    };
    const TabStep kTabSteps[] = {
        {"ctrl+Page_Down", 1}, {"ctrl+Page_Down", 2}, {"ctrl+Page_Up", 1}, {"ctrl+Tab", 2}};
    char letter = 'a';
    for (const auto& step : kTabSteps) {
        ASSERT_TRUE(drive(std::string("key ") + step.keys));
        const std::string typed(1, letter++);
        ASSERT_TRUE(drive("type " + typed));
        ASSERT_TRUE(expect_input(typed, std::string("after ") + step.keys, step.child));
    }
}

// Dead keys and Compose are the input method's, from the keysyms of the keymap the
// compositor passes on; AltGr is that keymap's third level. A key that sits elsewhere
// in the new layout (z on de) shows the program reads keys in the keymap it was sent.
TEST_F(Sway, DeadKeysComposeAndAltGrTypeWhatTheLayoutSays) {
    ASSERT_NO_FATAL_FAILURE(start_input());
    launch_on_sway(std::string(kConfig) + kStill);
    ASSERT_TRUE(wait_record().count("size"));
    ASSERT_TRUE(keyboard_ready());
    struct Case {
        const char* keymap;
        const char* keys;
        std::string_view bytes;
    };
    const Case kCases[] = {
        {"us intl compose:ralt", "dead_acute e", "\xc3\xa9"},
        {"us intl compose:ralt", "dead_grave a", "\xc3\xa0"},
        {"us intl compose:ralt", "Multi_key o slash", "\xc3\xb8"},
        {"us intl compose:ralt", "alt+b", "\033b"},
        {"us intl compose:ralt", "z", "z"},
        {"de", "ISO_Level3_Shift+q", "@"},
        {"de", "ISO_Level3_Shift+e", "\xe2\x82\xac"},
        {"de", "z", "z"},
    };
    std::string keymap;
    for (const auto& c : kCases) {
        if (keymap != c.keymap) {
            // Keys right after a new keymap may be read in the old one or lost: the
            // probe waits until the program reads keys again.
            keymap = c.keymap;
            ASSERT_TRUE(drive("keymap " + keymap));
            ASSERT_TRUE(keyboard_ready()) << keymap;
        }
        ASSERT_TRUE(drive(std::string("key ") + c.keys)) << keymap;
        ASSERT_TRUE(expect_input(c.bytes, keymap + ": " + c.keys));
    }
}

// Super+click on a path shows it in the file manager: on Wayland the pointer's
// modifiers come with the keyboard's state.
TEST_F(Sway, SuperClickOnAPathShowsItInTheFileManager) {
    if (!on_path("dbus-run-session"))
        GTEST_SKIP() << "dbus is not installed (scripts/install-deps)";
    const std::string address = start_file_manager(KESTRUM_FILE_MANAGER);
    ASSERT_FALSE(address.empty());
    write_file(home_ / "plain.txt", "p");
    ASSERT_NO_FATAL_FAILURE(start_input());
    launch_on_sway(std::string(kConfig) + kStill, {"DBUS_SESSION_BUS_ADDRESS=" + address});
    auto rec = wait_record();
    ASSERT_TRUE(rec.count("size"));
    ASSERT_TRUE(keyboard_ready());
    ASSERT_TRUE(show("\x1b[2J\x1b[Hsee ~/plain.txt now\r\n"));
    auto [x, y] = cell_at(rec, 8, 0);
    ASSERT_TRUE(pointer_at(x, y));
    for (const char* command : {"down Super_L", "button left down", "button left up", "up Super_L"})
        ASSERT_TRUE(drive(command));
    const fs::path shown = dir_ / "file-manager/shown";
    EXPECT_TRUE(wait_until([&] { return fs::exists(shown); })) << "ShowItems was never called";
    EXPECT_EQ(read_file(shown), "file://" + (home_ / "plain.txt").string() + "\n");
    // Nothing reached the child: the click was the reveal, not a selection or report.
    ASSERT_TRUE(drive("type z"));
    ASSERT_TRUE(expect_input("z", "after the reveal"));
}

// A file dragged from another window and dropped on the program is typed as its path,
// also when the button is let go before the dragged data has reached the program.
TEST_F(Sway, AFileDraggedFromAnotherWindowIsDroppedAsItsPath) {
    ASSERT_NO_FATAL_FAILURE(start_input());
    launch_on_sway(std::string(kConfig) + kStill);
    ASSERT_TRUE(wait_record().count("size"));
    // On the screen first, so that the source opens beside it.
    ASSERT_TRUE(wait_log("showing a 1200x800 frame")) << log();
    const fs::path file = home_ / "dropped.txt";
    write_file(file, "x");
    const fs::path marks = dir_ / "drag";
    fs::create_directories(marks);
    drag_source_ = spawn({KESTRUM_DRAG_SOURCE, file.string(), marks.string()},
                         {"WAYLAND_DISPLAY=" + socket_.string(), "GDK_BACKEND=wayland",
                          "XDG_RUNTIME_DIR=" + (dir_ / "run").string(), "HOME=" + home_.string()},
                         dir_ / "drag.log");
    ASSERT_TRUE(wait_until([&] { return fs::exists(marks / "mapped"); }))
        << read_file(dir_ / "drag.log");
    // sway tiles the two side by side.
    std::optional<Box> source, target;
    ASSERT_TRUE(wait_until([&] {
        source = window_rect(drag_source_);
        target = window_rect();
        return source && target && source->x >= target->x + target->width;
    })) << "the windows were never side by side";

    // The tree shows the new layout before both windows have drawn at it: the pointer
    // is put over the source again until the source has seen it.
    int nudge = 0;
    ASSERT_TRUE(wait_until([&] {
        swaymsg("seat - cursor set " + std::to_string(source->x + source->width / 2 + nudge++ % 2) +
                " " + std::to_string(source->y + source->height / 2));
        return wait_until([&] { return fs::exists(marks / "pointed"); }, 500ms);
    })) << "the pointer never reached the drag source";
    ASSERT_TRUE(drive("button left down"));
    // Past the toolkit's drag threshold, inside the source.
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(drive("move -10 0"));
    ASSERT_TRUE(wait_until([&] { return fs::exists(marks / "begun"); })) << "no drag began";
    // To the middle of the program, step by step: it takes the drag there.
    const int steps = (source->width / 2 + target->width / 2 - 30) / 40;
    for (int i = 0; i < steps; ++i)
        ASSERT_TRUE(drive("move -40 0"));
    EXPECT_TRUE(wait_until([&] { return fs::exists(marks / "accepted"); }))
        << "the program never took the drag";
    ASSERT_TRUE(drive("button left up"));
    EXPECT_TRUE(expect_input(file.string() + " ", "the dropped file"));
}

class SwayDesktop : public Sway {
  protected:
    // The cells as the terminal has them now, in pixels: it answers the child's
    // requests for the text area's size in cells and in pixels.
    std::optional<Cells> cells_now() {
        const std::size_t from = consumed_[1];
        if (!show("\x1b[18t\x1b[14t")) return std::nullopt;
        const std::string got = input(1).substr(from);
        consumed_[1] = from + got.size();
        int rows = 0, cols = 0, height = 0, width = 0;
        if (std::sscanf(got.c_str(), "\x1b[8;%d;%dt\x1b[4;%d;%dt", &rows, &cols, &height, &width) !=
                4 ||
            rows <= 0 || cols <= 0) {
            ADD_FAILURE() << "no size replies: \"" << visible(got) << "\"";
            return std::nullopt;
        }
        return Cells{static_cast<double>(width) / cols, static_cast<double>(height) / rows};
    }

    // What the screen shows of the window (`box` in points, `scale` pixels a point):
    // the child's text at row 0, a dark empty row, and a drawn bottom-right corner.
    // What is wrong with it, or nothing.
    std::string undrawn(const Box& box, int scale, Cells c) {
        auto shot = screenshot(box);
        if (!shot) return "no screenshot";
        if (shot->width != box.width * scale) return "a screenshot of the wrong size";
        auto cell_x = [&](int col) { return static_cast<int>(kPadX * scale + col * c.width); };
        auto cell_y = [&](int row) {
            return static_cast<int>(kPadY * scale + (row + 2) * c.height);
        };
        const int h = static_cast<int>(c.height);
        if (shot->bright(cell_x(0), cell_y(0), cell_x(5) - cell_x(0), h) <= 20 * scale)
            return "the text at row 0 is not on the screen";
        if (shot->bright(cell_x(0), cell_y(4), cell_x(20) - cell_x(0), h) != 0)
            return "an empty row is not dark";
        if (shot->bright(shot->width - 40, shot->height - 40, 30, 30) != 0)
            return "the bottom-right corner is not drawn";
        return {};
    }

    // The program draws a frame of the window's size in pixels, and the screen shows
    // it: the compositor puts it on the screen a moment after the program hands it
    // over, and nothing else draws meanwhile (no blink, no output), so a window left
    // undrawn stays so.
    void expect_frame(const Box& box, int scale, Cells c, std::size_t log_from,
                      const std::string& what) {
        const std::string w = std::to_string(box.width * scale);
        const std::string h = std::to_string(box.height * scale);
        const std::string frame = "showing a " + w + "x" + h + " frame in a " + w + "x" + h;
        ASSERT_TRUE(wait_log(frame, log_from)) << what << ": no frame of the new size: " << frame;
        std::string why;
        EXPECT_TRUE(wait_until([&] {
            why = undrawn(box, scale, c);
            return why.empty();
        })) << what
            << ": " << why;
    }

    // The child learns `expected` ("size=ROWS COLS") as one window-size change.
    void expect_size(std::size_t lines_before, const std::string& expected,
                     const std::string& what) {
        EXPECT_TRUE(wait_until([&] {
            auto lines = size_lines();
            return lines.size() > lines_before && lines.back() == expected;
        })) << what
            << ": the child never learnt " << expected << "; sizes:\n"
            << read_file(child_dir(1) / "sizes");
        EXPECT_EQ(size_lines().size(), lines_before + 1)
            << what << ": one window-size change per settled size; sizes:\n"
            << read_file(child_dir(1) / "sizes");
    }

    // The grid a window of `box` points holds at `scale`.
    static std::string grid_for(const Box& box, int scale, Cells c) {
        int cols = static_cast<int>((box.width * scale - 2 * kPadX * scale) / c.width);
        int total = static_cast<int>((box.height * scale - 2 * kPadY * scale) / c.height);
        return "size=" + std::to_string(total > 3 ? total - 2 : 1) + " " + std::to_string(cols);
    }

    std::optional<Box> wait_window(int width, int height) {
        std::optional<Box> box;
        wait_until([&] {
            box = window_rect();
            return box && box->width == width && box->height == height;
        });
        if (box && box->width == width && box->height == height) return box;
        ADD_FAILURE() << "the window never became " << width << "x" << height << " points";
        return std::nullopt;
    }
};

// Every size sway gives the window (floating and resized, tiled again, tiled on an
// output of another size) is drawn at once, and the child learns it once.
TEST_F(SwayDesktop, EveryNewSizeIsDrawnAtOnce) {
    launch_on_sway(std::string(kConfig) + kStill);
    auto rec = wait_record();
    ASSERT_TRUE(rec.count("size"));
    ASSERT_TRUE(show("\x1b[2J\x1b[Hmark$ "));
    const Cells c = cells(rec);
    auto first = wait_window(1200, 800);
    ASSERT_TRUE(first);
    ASSERT_NO_FATAL_FAILURE(expect_frame(*first, 1, c, 0, "the tiled window"));
    // The child may hear of the tiled size after its first frame is on the screen; the
    // steps count size changes from there.
    const std::string tiled = grid_for(*first, 1, c);
    ASSERT_TRUE(wait_until([&] {
        auto lines = size_lines();
        return lines.empty() ? "size=" + rec["size"] == tiled : lines.back() == tiled;
    })) << "the child never learnt the tiled size "
        << tiled << "; sizes:\n"
        << read_file(child_dir(1) / "sizes");

    struct Step {
        const char* what;
        const char* command;
        int width, height;
    };
    const Step kSteps[] = {
        {"floating, 700 x 500", "floating enable, resize set 700 500", 700, 500},
        {"floating, 1000 x 650", "resize set 1000 650", 1000, 650},
        {"tiled again", "floating disable", 1200, 800},
        {"tiled on a smaller output", "output HEADLESS-1 resolution 1000x700", 1000, 700},
    };
    for (const auto& step : kSteps) {
        SCOPED_TRACE(step.what);
        const std::size_t lines_before = size_lines().size();
        const std::size_t log_before = log().size();
        ASSERT_TRUE(swaymsg(step.command)) << step.command;
        auto box = wait_window(step.width, step.height);
        ASSERT_TRUE(box);
        ASSERT_NO_FATAL_FAILURE(expect_frame(*box, 1, c, log_before, step.what));
        expect_size(lines_before, grid_for(*box, 1, c), step.what);
    }
}

class SwayAtScaleTwo : public SwayDesktop {
  protected:
    std::string output_config() const override {
        return "output HEADLESS-1 resolution 1200x800 scale 2\n";
    }
};

// At scale 2 frames have two pixels per point and the font is drawn at twice the
// pixels (half the columns of the same pixels at scale 1); back at scale 1 while
// running, the font and the grid follow.
TEST_F(SwayAtScaleTwo, FramesHaveTwoPixelsPerPointAndFollowTheScale) {
    launch_on_sway(std::string(kConfig) + kStill);
    ASSERT_TRUE(wait_record().count("size"));
    auto box = wait_window(600, 400);
    ASSERT_TRUE(box);
    ASSERT_TRUE(wait_log("showing a 1200x800 frame in a 1200x800 area")) << log();
    ASSERT_TRUE(show("\x1b[2J\x1b[Hmark$ "));
    auto doubled = cells_now();
    ASSERT_TRUE(doubled);
    std::string why;
    EXPECT_TRUE(wait_until([&] {
        why = undrawn(*box, 2, *doubled);
        return why.empty();
    })) << "at scale 2: "
        << why;

    ASSERT_TRUE(swaymsg("output HEADLESS-1 scale 1"));
    box = wait_window(1200, 800);
    ASSERT_TRUE(box);
    std::optional<Cells> single;
    ASSERT_TRUE(wait_until([&] {
        single = cells_now();
        return single && single->width < doubled->width * 0.75;
    })) << "the cells never shrank at scale 1";
    EXPECT_NEAR(doubled->width / single->width, 2.0, 0.15);
    EXPECT_NEAR(doubled->height / single->height, 2.0, 0.15);
    // The frame keeps its size in pixels: the screen tells when the new one is shown.
    EXPECT_TRUE(wait_until([&] {
        why = undrawn(*box, 1, *single);
        return why.empty();
    })) << "back at scale 1: "
        << why;
}

}  // namespace
