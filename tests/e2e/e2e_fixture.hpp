// Shared by the end-to-end test files: helpers and the fixture that starts a virtual
// display, the real executable and the recording child.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

namespace kestrum_e2e {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Generous: the suite shares two cores with the rest of the tests.
inline constexpr auto kLimit = 60s;

inline bool wait_until(const std::function<bool()>& done,
                       std::chrono::milliseconds limit = kLimit) {
    auto deadline = Clock::now() + limit;
    while (!done()) {
        if (Clock::now() >= deadline) return false;
        std::this_thread::sleep_for(20ms);
    }
    return true;
}

inline std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

inline void write_file(const fs::path& path, std::string_view bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc)
        .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

inline bool on_path(const std::string& tool) {
    return std::system(("command -v " + tool + " >/dev/null 2>&1").c_str()) == 0;
}

// Control bytes spelled out, for failure messages.
inline std::string visible(std::string_view bytes) {
    std::string out;
    for (unsigned char c : bytes) {
        if (c == 0x1b) {
            out += "\\e";
        } else if (c == '\r') {
            out += "\\r";
        } else if (c == '\n') {
            out += "\\n";
        } else if (c < 0x20 || c == 0x7f) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\x%02x", c);
            out += buf;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

inline std::string shell_quote(std::string_view text) {
    std::string out = "'";
    for (char c : text)
        out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

// A command's standard output; nothing when it failed.
inline std::optional<std::string> run(const std::string& cmd) {
    FILE* p = ::popen(cmd.c_str(), "r");
    if (!p) return std::nullopt;
    std::string out;
    char buf[256];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0)
        out.append(buf, n);
    int status = ::pclose(p);
    if (status != 0) return std::nullopt;
    return out;
}

inline pid_t spawn(const std::vector<std::string>& args, const std::vector<std::string>& env,
                   const fs::path& output, int keep_fd = -1) {
    std::vector<char*> argv, envp;
    for (const auto& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    for (const auto& e : env)
        envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    pid_t pid = ::fork();
    if (pid == 0) {
        int out = ::open(output.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
        int in = ::open("/dev/null", O_RDONLY);
        ::dup2(in, STDIN_FILENO);
        ::dup2(out, STDOUT_FILENO);
        ::dup2(out, STDERR_FILENO);
        for (int fd = 3; fd < 1024; ++fd)
            if (fd != keep_fd) ::close(fd);
        ::execvpe(argv[0], argv.data(), envp.data());
        // Said in the output file: a binary being rebuilt meanwhile is not a window
        // that never appeared.
        ::dprintf(STDERR_FILENO, "cannot run %s: %s\n", argv[0], std::strerror(errno));
        ::_exit(127);
    }
    return pid;
}

// The exit status, or nothing when the process is still running after `limit`.
inline std::optional<int> wait_exit(pid_t pid, std::chrono::milliseconds limit = kLimit) {
    std::optional<int> status;
    wait_until(
        [&] {
            int s = 0;
            if (::waitpid(pid, &s, WNOHANG) == pid) status = s;
            return status.has_value();
        },
        limit);
    return status;
}

// Gone, or a zombie nobody has reaped yet: either way no longer running.
inline bool process_gone(pid_t pid) {
    std::string stat = read_file("/proc/" + std::to_string(pid) + "/stat");
    if (stat.empty()) return true;
    auto close_paren = stat.rfind(')');
    return close_paren != std::string::npos && close_paren + 2 < stat.size() &&
           stat[close_paren + 2] == 'Z';
}

inline std::map<std::string, std::string> parse_record(const std::string& text) {
    std::map<std::string, std::string> out;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        auto eq = line.find('=');
        if (eq != std::string::npos) out.emplace(line.substr(0, eq), line.substr(eq + 1));
    }
    return out;
}

inline std::size_t count_lines(const std::string& text) {
    std::size_t n = 0;
    for (char c : text)
        n += c == '\n';
    return n;
}

// A 2 x 2 red picture.
inline constexpr std::string_view kPng(
    "\x89\x50\x4e\x47\x0d\x0a\x1a\x0a\x00\x00\x00\x0d\x49\x48\x44\x52\x00\x00\x00\x02\x00\x00"
    "\x00\x02\x08\x02\x00\x00\x00\xfd\xd4\x9a\x73\x00\x00\x00\x10\x49\x44\x41\x54\x78\x9c\x63"
    "\xf8\xcf\xc0\x00\x44\x0c\x10\x0a\x00\x1f\xee\x03\xfd\x8b\x5f\x14\xd4\x00\x00\x00\x00\x49"
    "\x45\x4e\x44\xae\x42\x60\x82",
    73);

// A screenshot's pixels, read from a binary PPM (what ImageMagick writes for "ppm:").
struct Image {
    int width = 0;
    int height = 0;
    std::vector<unsigned char> rgb;

    static std::optional<Image> read_ppm(const fs::path& path) {
        std::ifstream in(path, std::ios::binary);
        std::string magic;
        int max = 0;
        Image image;
        in >> magic >> image.width >> image.height >> max;
        if (!in || magic != "P6" || max != 255 || image.width <= 0 || image.height <= 0)
            return std::nullopt;
        in.get();
        image.rgb.resize(static_cast<std::size_t>(image.width) * image.height * 3);
        in.read(reinterpret_cast<char*>(image.rgb.data()),
                static_cast<std::streamsize>(image.rgb.size()));
        if (!in) return std::nullopt;
        return image;
    }

    struct Rgb {
        int r = 0, g = 0, b = 0;
    };
    Rgb at(int x, int y) const {
        if (x < 0 || y < 0 || x >= width || y >= height) return {};
        const std::size_t i = (static_cast<std::size_t>(y) * width + x) * 3;
        return {rgb[i], rgb[i + 1], rgb[i + 2]};
    }
    // Pixels of the rectangle brighter than `level` in every channel.
    int bright(int x0, int y0, int w, int h, int level = 150) const {
        int n = 0;
        for (int y = y0; y < y0 + h; ++y)
            for (int x = x0; x < x0 + w; ++x) {
                Rgb p = at(x, y);
                n += p.r > level && p.g > level && p.b > level;
            }
        return n;
    }
};

class EndToEnd : public ::testing::Test {
  protected:
    void SetUp() override {
        for (const char* tool : {"Xvfb", "xdotool"})
            if (!on_path(tool)) GTEST_SKIP() << tool << " is not installed";
        char tmpl[] = "/tmp/kestrum-e2e-XXXXXX";
        ASSERT_NE(::mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
        home_ = dir_ / "home";
        record_dir_ = dir_ / "record";
        fs::create_directories(home_ / ".config/kestrum");
        fs::create_directories(record_dir_);
        fs::create_directories(dir_ / "run");
        fs::permissions(dir_ / "run", fs::perms::owner_all, fs::perm_options::replace);
        start_display();
    }

    void TearDown() override {
        if (kestrum_ > 0) {
            ::kill(kestrum_, SIGKILL);
            ::waitpid(kestrum_, nullptr, 0);
        }
        for (int child = 1; fs::exists(child_dir(child)); ++child) {
            auto rec = parse_record(read_file(child_dir(child) / "record"));
            if (rec.count("pid")) ::kill(std::stoi(rec["pid"]), SIGKILL);
        }
        stop_file_manager();
        stop_helper(compositor_);
        stop_helper(window_manager_);
        // A clipboard owner left by xclip ends with the display it serves.
        stop_display();
        if (HasFailure())
            std::fprintf(stderr, "kestrum log:\n%s\nXvfb log:\n%s\n", log().c_str(),
                         read_file(dir_ / "xvfb.log").c_str());
        std::error_code ec;
        if (!dir_.empty()) fs::remove_all(dir_, ec);
    }

    // An X server of our own: focus, typed keys and the clipboard must not mix with
    // other tests.
    void start_display() {
        // Servers of other suites start and stop beside ours: one that reported its
        // number and then did not answer is replaced.
        for (int attempt = 0; attempt < 3; ++attempt) {
            if (attempt > 0) stop_display();
            ASSERT_NO_FATAL_FAILURE(spawn_display());
            bool answers = wait_until([&] {
                return xdo("getdisplaygeometry").has_value() ||
                       ::waitpid(xvfb_, nullptr, WNOHANG) == xvfb_;
            });
            if (answers && xdo("getdisplaygeometry")) return;
        }
        FAIL() << "no X server answered: " << read_file(dir_ / "xvfb.log");
    }

    void spawn_display() {
        int fds[2];
        ASSERT_EQ(::pipe(fds), 0);
        // -noreset: a server whose last client leaves resets and refuses the next one
        // for a moment, and a short-lived xdotool may be that last client.
        xvfb_ = spawn({"Xvfb", "-displayfd", std::to_string(fds[1]), "-screen", "0", "1600x1000x24",
                       "-nolisten", "tcp", "-noreset"},
                      {"PATH=" + std::string(std::getenv("PATH") ? std::getenv("PATH") : "")},
                      dir_ / "xvfb.log", fds[1]);
        ::close(fds[1]);
        std::string number;
        auto deadline = Clock::now() + kLimit;
        char c;
        while (Clock::now() < deadline) {
            pollfd p{fds[0], POLLIN, 0};
            if (::poll(&p, 1, 1000) <= 0) continue;
            if (::read(fds[0], &c, 1) != 1 || c == '\n') break;
            number += c;
        }
        ::close(fds[0]);
        ASSERT_FALSE(number.empty()) << "Xvfb did not start: " << read_file(dir_ / "xvfb.log");
        display_ = ":" + number;
    }

    void stop_display() {
        if (xvfb_ <= 0) return;
        ::kill(xvfb_, SIGTERM);
        if (!wait_exit(xvfb_, 10s)) {
            ::kill(xvfb_, SIGKILL);
            ::waitpid(xvfb_, nullptr, 0);
        }
        xvfb_ = -1;
    }

    // A helper program on our display (window manager, compositor): ends with the test.
    void stop_helper(pid_t& pid) {
        if (pid <= 0) return;
        ::kill(pid, SIGTERM);
        if (!wait_exit(pid, 10s)) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
        pid = -1;
    }

    // A session bus of its own with a stand-in file manager (`binary`) on it; its address.
    std::string start_file_manager(const char* binary) {
        const fs::path dir = dir_ / "file-manager";
        fs::create_directories(dir);
        bus_ = spawn({"dbus-run-session", "--", binary, dir.string()},
                     {"PATH=" + std::string(std::getenv("PATH") ? std::getenv("PATH") : "")},
                     dir_ / "bus.log");
        bool ready = wait_until([&] { return fs::exists(dir / "ready"); });
        EXPECT_TRUE(ready) << "the file manager never owned its name: "
                           << read_file(dir_ / "bus.log");
        auto values = parse_record(read_file(dir / "ready"));
        if (values.count("pid")) file_manager_ = std::stoi(values["pid"]);
        return values["address"];
    }

    // The bus ends once its one client, the file manager, has gone.
    void stop_file_manager() {
        if (file_manager_ > 0) {
            ::kill(file_manager_, SIGTERM);
            if (bus_ > 0 && !wait_exit(bus_, 10s)) ::kill(bus_, SIGKILL);
        }
        if (bus_ > 0) ::waitpid(bus_, nullptr, WNOHANG);
        file_manager_ = bus_ = -1;
    }

    std::vector<std::string> display_env() const {
        return {"PATH=" + std::string(std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin"),
                "DISPLAY=" + display_, "HOME=" + home_.string()};
    }

    // openbox manages our display once it has set its EWMH name, which wmctrl reads.
    // False, with the reason added as a failure, when it cannot start.
    bool start_window_manager() {
        window_manager_ = spawn({"openbox", "--sm-disable"}, display_env(), dir_ / "openbox.log");
        bool managing = wait_until([&] {
            return run("DISPLAY=" + display_ + " wmctrl -m 2>/dev/null").has_value() ||
                   process_gone(window_manager_);
        });
        if (!managing || process_gone(window_manager_)) {
            ADD_FAILURE() << "openbox did not start: " << read_file(dir_ / "openbox.log");
            return false;
        }
        return true;
    }

    // A compositing manager; whoever needs to know when it has taken the screen waits
    // for the program's own word on it.
    void start_compositor() {
        compositor_ = spawn({"xcompmgr"}, display_env(), dir_ / "xcompmgr.log");
    }

    void stop_compositor() { stop_helper(compositor_); }

    void write_config(const std::string& text) {
        std::ofstream(home_ / ".config/kestrum/config.toml") << text;
    }

    // `extra_env` entries come after the defaults and replace those of the same name.
    void launch(const std::string& shell, const std::vector<std::string>& args = {},
                const std::vector<std::string>& extra_env = {}) {
        std::vector<std::string> env = {
            "PATH=" + std::string(std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin"),
            "HOME=" + home_.string(),
            "SHELL=" + shell,
            "DISPLAY=" + display_,
            "XDG_RUNTIME_DIR=" + (dir_ / "run").string(),
            // No session bus: one instance per test, never forwarded to another.
            "DBUS_SESSION_BUS_ADDRESS=unix:path=" + (dir_ / "no-bus").string(),
            "KESTRUM_E2E_DIR=" + record_dir_.string(),
            "KESTRUM_LOG=info",
            "LANG=C.UTF-8",
        };
        // A sanitizer build's settings reach the program under test.
        for (const char* name : {"ASAN_OPTIONS", "LSAN_OPTIONS", "UBSAN_OPTIONS", "TSAN_OPTIONS"})
            if (const char* value = std::getenv(name))
                env.push_back(std::string(name) + "=" + value);
        for (const auto& extra : extra_env) {
            std::string name = extra.substr(0, extra.find('=') + 1);
            std::erase_if(env, [&](const std::string& e) { return e.starts_with(name); });
            env.push_back(extra);
        }
        std::vector<std::string> argv = {KESTRUM_BINARY};
        argv.insert(argv.end(), args.begin(), args.end());
        kestrum_ = spawn(argv, env, dir_ / "kestrum.log");
        ASSERT_GT(kestrum_, 0);
    }

    // xdotool's standard output, trimmed; nothing when it failed.
    std::optional<std::string> xdo(const std::string& args) {
        auto out = run("DISPLAY=" + display_ + " timeout 60 xdotool " + args + " 2>/dev/null");
        if (!out) return std::nullopt;
        while (!out->empty() && (out->back() == '\n' || out->back() == ' '))
            out->pop_back();
        return out;
    }

    // The first visible window titled "Kestrum" (or "TAB — Kestrum"), focused.
    std::string focused_window() {
        std::string id;
        bool found = wait_until([&] {
            auto out = xdo("search --onlyvisible --name '^(.+ \u2014 )?Kestrum$'");
            if (!out || out->empty()) return false;
            id = out->substr(0, out->find('\n'));
            return true;
        });
        EXPECT_TRUE(found) << "no Kestrum window appeared";
        if (found) {
            EXPECT_TRUE(xdo("windowfocus --sync " + id)) << "could not focus " << id;
        }
        return id;
    }

    // Each recorder child keeps its files in a folder of its own, numbered from 1 in
    // the order the children started.
    fs::path child_dir(int child) const { return record_dir_ / std::to_string(child); }

    std::map<std::string, std::string> wait_record(int child = 1) {
        bool started = wait_until([&] { return fs::exists(child_dir(child) / "record"); });
        EXPECT_TRUE(started) << "shell " << child << " never started";
        return parse_record(read_file(child_dir(child) / "record"));
    }

    std::string input(int child = 1) { return read_file(child_dir(child) / "input"); }

    // Writes bytes to the child's terminal and waits until the terminal has taken
    // them in (it answered the status request the child sends after them).
    bool show(std::string_view bytes, int child = 1) {
        const fs::path acks = child_dir(child) / "acks";
        const std::size_t before = count_lines(read_file(acks));
        int fd = ::open((child_dir(child) / "control").c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) {
            ADD_FAILURE() << "shell " << child << " has no control pipe";
            return false;
        }
        ssize_t n = ::write(fd, bytes.data(), bytes.size());
        ::close(fd);
        if (n != static_cast<ssize_t>(bytes.size())) {
            ADD_FAILURE() << "could not write to shell " << child;
            return false;
        }
        bool taken = wait_until([&] { return count_lines(read_file(acks)) > before; });
        EXPECT_TRUE(taken) << "the terminal never took in " << visible(bytes);
        return taken;
    }

    // The next bytes the child reads must be exactly `expected`; what follows is left
    // for the next call. A fault shows as different bytes, or as none arriving.
    bool expect_input(std::string_view expected, const std::string& what, int child = 1) {
        std::size_t& consumed = consumed_[child];
        std::string got;
        wait_until([&] {
            got = input(child);
            return got.size() >= consumed + expected.size();
        });
        std::string next = got.size() > consumed ? got.substr(consumed) : std::string();
        if (next.substr(0, expected.size()) != expected) {
            ADD_FAILURE() << what << ": expected \"" << visible(expected) << "\", the child read \""
                          << visible(next) << "\"";
            return false;
        }
        consumed += expected.size();
        return true;
    }

    struct Cells {
        double width = 0, height = 0;  // in pixels
        int rows = 0, cols = 0;        // of the grid, where known
    };

    // A cell's size, from the pixel size the child was given, and the grid's size.
    static Cells cells(const std::map<std::string, std::string>& rec) {
        int rows = 0, cols = 0, width = 0, height = 0;
        std::istringstream(rec.at("size")) >> rows >> cols;
        std::istringstream(rec.at("pixels")) >> width >> height;
        return {static_cast<double>(width) / cols, static_cast<double>(height) / rows, rows, cols};
    }

    // The window point at the middle of a grid cell, or just inside its left edge (a
    // press in a cell's right half starts a selection after it). The tab bar takes the
    // two rows above the grid.
    std::string cell_point(const std::map<std::string, std::string>& rec, int col, int row,
                           bool left_edge = false) {
        const Cells c = cells(rec);
        long x = std::lround(left_edge ? kPadX + col * c.width + 2 : kPadX + (col + 0.5) * c.width);
        long y = std::lround(kPadY + (row + 2 + 0.5) * c.height);
        return std::to_string(x) + " " + std::to_string(y);
    }

    // Every size the first child was given, a line each.
    std::vector<std::string> size_lines() {
        std::vector<std::string> out;
        std::istringstream in(read_file(child_dir(1) / "sizes"));
        for (std::string line; std::getline(in, line);)
            out.push_back(line);
        return out;
    }

    std::optional<std::string> xclip(const std::string& args) {
        return run("DISPLAY=" + display_ + " timeout 60 xclip -selection clipboard " + args +
                   " 2>/dev/null");
    }

    // Puts `bytes` on the clipboard as the X target `target` and waits until the
    // program has learnt that the clipboard offers them as `mime` (it asks the new
    // owner on its own time, and pastes nothing it does not know to be there).
    bool set_clipboard(const std::string& target, const std::string& mime, std::string_view bytes) {
        const fs::path file = dir_ / ("clip-" + std::to_string(++clips_));
        write_file(file, bytes);
        const std::size_t log_before = log().size();
        // xclip stays behind as the owner until another takes the clipboard; what it
        // leaves behind must not hold our end of the pipe open.
        if (!xclip("-t " + shell_quote(target) + " -i " + shell_quote(file.string()) +
                   " >/dev/null")) {
            ADD_FAILURE() << "xclip could not take the clipboard";
            return false;
        }
        bool owned = wait_until([&] {
            auto targets = xclip("-o -t TARGETS");
            return targets && targets->find(target) != std::string::npos;
        });
        EXPECT_TRUE(owned) << "the clipboard never offered " << target;
        bool learnt = wait_until([&] {
            std::string text = log();
            if (text.size() < log_before) return false;
            std::istringstream lines(text.substr(log_before));
            std::string line;
            while (std::getline(lines, line))
                if (line.find("clipboard offers") != std::string::npos &&
                    line.find(mime) != std::string::npos)
                    return true;
            return false;
        });
        EXPECT_TRUE(learnt) << "the program never saw " << mime << " on the clipboard";
        return owned && learnt;
    }

    std::optional<std::string> clipboard_text() { return xclip("-o"); }

    struct Box {
        int x = 0, y = 0, width = 0, height = 0;
    };

    // The program's popup menu, once one is shown: a visible window of its own
    // besides `main` (toolkit helper windows are a pixel wide).
    std::optional<Box> wait_popup(const std::string& main) {
        std::optional<Box> found;
        wait_until([&] {
            auto ids = xdo("search --onlyvisible --classname kestrum");
            if (!ids) return false;
            std::istringstream list(*ids);
            std::string id;
            while (list >> id) {
                if (id == main) continue;
                auto shell = xdo("getwindowgeometry --shell " + id);
                if (!shell) continue;
                auto values = parse_record(*shell);
                Box box{std::stoi(values["X"]), std::stoi(values["Y"]), std::stoi(values["WIDTH"]),
                        std::stoi(values["HEIGHT"])};
                if (box.width > 20 && box.height > 20) found = box;
            }
            return found.has_value();
        });
        EXPECT_TRUE(found) << "no popup menu appeared";
        return found;
    }

    bool popup_gone(const std::string& main) {
        return wait_until([&] {
            auto ids = xdo("search --onlyvisible --classname kestrum");
            if (!ids) return true;
            std::istringstream list(*ids);
            std::string id;
            while (list >> id) {
                if (id == main) continue;
                auto values = parse_record(xdo("getwindowgeometry --shell " + id).value_or(""));
                if (values.count("WIDTH") && std::stoi(values["WIDTH"]) > 20) return false;
            }
            return true;
        });
    }

    // Ends the program as a user does and checks that it left with status 0.
    void close_last_tab() {
        ASSERT_TRUE(xdo("key ctrl+shift+w"));
        auto status = wait_exit(kestrum_);
        ASSERT_TRUE(status) << "kestrum did not exit";
        kestrum_ = -1;
        EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << "status " << *status;
    }

    std::string log() { return read_file(dir_ / "kestrum.log"); }

    // A window's place on the screen and its size, as the X server has them.
    std::optional<Box> window_box(const std::string& window) {
        auto out =
            run("DISPLAY=" + display_ + " timeout 60 xwininfo -id " + window + " 2>/dev/null");
        if (!out) return std::nullopt;
        auto value = [&](const std::string& key) -> std::optional<int> {
            auto at = out->find(key);
            if (at == std::string::npos) return std::nullopt;
            return std::atoi(out->c_str() + at + key.size());
        };
        auto x = value("Absolute upper-left X:");
        auto y = value("Absolute upper-left Y:");
        auto w = value("Width:");
        auto h = value("Height:");
        if (!x || !y || !w || !h) return std::nullopt;
        return Box{*x, *y, *w, *h};
    }

    // What the screen shows of a window (with everything composited over it).
    std::optional<Image> screenshot(const Box& box) {
        const fs::path file = dir_ / "shot.ppm";
        std::error_code ec;
        fs::remove(file, ec);
        std::string crop = std::to_string(box.width) + "x" + std::to_string(box.height) + "+" +
                           std::to_string(box.x) + "+" + std::to_string(box.y);
        if (!run("DISPLAY=" + display_ + " timeout 60 import -window root -crop " + crop +
                 " -depth 8 " + shell_quote("ppm:" + file.string()) + " 2>/dev/null"))
            return std::nullopt;
        return Image::read_ppm(file);
    }

    // Waits for a line of the program's log, written after `from` bytes of it, that
    // holds `text`.
    bool wait_log(const std::string& text, std::size_t from = 0,
                  std::chrono::milliseconds limit = kLimit) {
        return wait_until(
            [&] {
                std::string all = log();
                return all.size() > from && all.find(text, from) != std::string::npos;
            },
            limit);
    }

    fs::path recorder() const { return fs::path(KESTRUM_RECORDER); }

    static constexpr double kPadX = 8.0;
    static constexpr double kPadY = 6.0;

    fs::path dir_, home_, record_dir_;
    std::string display_;
    pid_t xvfb_ = -1;
    pid_t window_manager_ = -1;
    pid_t compositor_ = -1;
    pid_t kestrum_ = -1;
    pid_t bus_ = -1;
    pid_t file_manager_ = -1;
    std::map<int, std::size_t> consumed_;
    int clips_ = 0;
};

inline constexpr const char* kConfig =
    "scrollback_lines = 1000\n"
    "[font]\nsize = 14.0\n"
    "[padding]\nx = 8.0\ny = 6.0\n";

// The program's debug lines for the clipboard and the search bar, info elsewhere.
inline constexpr const char* kDebugLog =
    "KESTRUM_LOG=info,kestrum::platform=debug,kestrum_app=debug";

}  // namespace kestrum_e2e
