// The real executable on a virtual display of its own, driven with xdotool and a
// real X clipboard (xclip): the window, the child's start-up, keys, mouse reports,
// selections, copy and paste, the edit menu, tabs, the search bar, closing, and a
// shell that fails.
// The child is tests/e2e/recorder.cpp: it switches terminal modes when told to and
// records every byte it reads. Every wait is for an event (a file, a byte, a window,
// a log line, an exit) with a generous limit.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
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

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Generous: the suite shares two cores with the rest of the tests.
constexpr auto kLimit = 60s;

bool wait_until(const std::function<bool()>& done, std::chrono::milliseconds limit = kLimit) {
    auto deadline = Clock::now() + limit;
    while (!done()) {
        if (Clock::now() >= deadline) return false;
        std::this_thread::sleep_for(20ms);
    }
    return true;
}

std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

void write_file(const fs::path& path, std::string_view bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc)
        .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

bool on_path(const std::string& tool) {
    return std::system(("command -v " + tool + " >/dev/null 2>&1").c_str()) == 0;
}

// Control bytes spelled out, for failure messages.
std::string visible(std::string_view bytes) {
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

std::string shell_quote(std::string_view text) {
    std::string out = "'";
    for (char c : text)
        out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

// A command's standard output; nothing when it failed.
std::optional<std::string> run(const std::string& cmd) {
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

pid_t spawn(const std::vector<std::string>& args, const std::vector<std::string>& env,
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
        ::_exit(127);
    }
    return pid;
}

// The exit status, or nothing when the process is still running after `limit`.
std::optional<int> wait_exit(pid_t pid, std::chrono::milliseconds limit = kLimit) {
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
bool process_gone(pid_t pid) {
    std::string stat = read_file("/proc/" + std::to_string(pid) + "/stat");
    if (stat.empty()) return true;
    auto close_paren = stat.rfind(')');
    return close_paren != std::string::npos && close_paren + 2 < stat.size() &&
           stat[close_paren + 2] == 'Z';
}

std::map<std::string, std::string> parse_record(const std::string& text) {
    std::map<std::string, std::string> out;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        auto eq = line.find('=');
        if (eq != std::string::npos) out.emplace(line.substr(0, eq), line.substr(eq + 1));
    }
    return out;
}

std::size_t count_lines(const std::string& text) {
    std::size_t n = 0;
    for (char c : text)
        n += c == '\n';
    return n;
}

// A 2 x 2 red picture.
constexpr std::string_view kPng(
    "\x89\x50\x4e\x47\x0d\x0a\x1a\x0a\x00\x00\x00\x0d\x49\x48\x44\x52\x00\x00\x00\x02\x00\x00"
    "\x00\x02\x08\x02\x00\x00\x00\xfd\xd4\x9a\x73\x00\x00\x00\x10\x49\x44\x41\x54\x78\x9c\x63"
    "\xf8\xcf\xc0\x00\x44\x0c\x10\x0a\x00\x1f\xee\x03\xfd\x8b\x5f\x14\xd4\x00\x00\x00\x00\x49"
    "\x45\x4e\x44\xae\x42\x60\x82",
    73);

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
        for (const char* name : {"ASAN_OPTIONS", "LSAN_OPTIONS", "UBSAN_OPTIONS"})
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

    // The first visible window titled "Kestrum", focused.
    std::string focused_window() {
        std::string id;
        bool found = wait_until([&] {
            auto out = xdo("search --onlyvisible --name '^Kestrum$'");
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

    // The window point at the middle of a grid cell. Cell sizes come from the pixel
    // size the child was given; the tab bar takes the two rows above the grid.
    std::string cell_point(const std::map<std::string, std::string>& rec, int col, int row) {
        int rows = 0, cols = 0, width = 0, height = 0;
        std::istringstream(rec.at("size")) >> rows >> cols;
        std::istringstream(rec.at("pixels")) >> width >> height;
        double cw = static_cast<double>(width) / cols;
        double ch = static_cast<double>(height) / rows;
        long x = std::lround(kPadX + (col + 0.5) * cw);
        long y = std::lround(kPadY + (row + 2 + 0.5) * ch);
        return std::to_string(x) + " " + std::to_string(y);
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

    fs::path recorder() const { return fs::path(KESTRUM_RECORDER); }

    static constexpr double kPadX = 8.0;
    static constexpr double kPadY = 6.0;

    fs::path dir_, home_, record_dir_;
    std::string display_;
    pid_t xvfb_ = -1;
    pid_t kestrum_ = -1;
    std::map<int, std::size_t> consumed_;
    int clips_ = 0;
};

constexpr const char* kConfig =
    "scrollback_lines = 1000\n"
    "[font]\nsize = 14.0\n"
    "[padding]\nx = 8.0\ny = 6.0\n";

// The program's debug lines for the clipboard and the search bar, info elsewhere.
constexpr const char* kDebugLog = "KESTRUM_LOG=info,kestrum::platform=debug,kestrum_app=debug";

TEST_F(EndToEnd, ChildStartsTypesResizesAndClosingEndsCleanly) {
    write_config(kConfig);
    launch(recorder().string());
    std::string window = focused_window();
    ASSERT_FALSE(window.empty());

    auto rec = wait_record();
    EXPECT_EQ(rec["argv0"], "-" + recorder().filename().string());
    EXPECT_EQ(rec["env:TERM"], "xterm-256color");
    EXPECT_EQ(rec["env:COLORTERM"], "truecolor");
    EXPECT_EQ(rec["env:SHELL"], recorder().string());
    EXPECT_EQ(fs::path(rec["cwd"]), home_);
    // 900 x 600 points at scale 1 with the bundled 14 px face and 8/6 padding.
    const std::string initial = rec["size"];
    EXPECT_EQ(initial, "34 98");

    ASSERT_TRUE(xdo("type --delay 15 'hello e2e'"));
    ASSERT_TRUE(xdo("key Return"));
    EXPECT_TRUE(expect_input("hello e2e\r", "typed text"));

    // The child learns the new size once the burst of size changes has settled.
    ASSERT_TRUE(xdo("windowsize " + window + " 700 400"));
    EXPECT_TRUE(wait_until([&] {
        std::string sizes = read_file(child_dir(1) / "sizes");
        return sizes.find("size=22 76\n") != std::string::npos;
    })) << "sizes: "
        << read_file(child_dir(1) / "sizes");

    close_last_tab();
    pid_t child = std::stoi(rec["pid"]);
    EXPECT_TRUE(wait_until([&] { return process_gone(child); })) << "the shell survived";
}

TEST_F(EndToEnd, SuperWClosesTheLastTabAndTheProgram) {
    write_config(kConfig);
    launch(recorder().string());
    ASSERT_FALSE(focused_window().empty());
    auto rec = wait_record();
    ASSERT_TRUE(rec.count("pid"));
    ASSERT_TRUE(xdo("key super+w"));
    auto status = wait_exit(kestrum_);
    ASSERT_TRUE(status) << "kestrum did not exit";
    kestrum_ = -1;
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << "status " << *status;
    pid_t child = std::stoi(rec["pid"]);
    EXPECT_TRUE(wait_until([&] { return process_gone(child); })) << "the shell survived";
}

// What a file manager's "Open With Kestrum" does: the folder as a file argument.
TEST_F(EndToEnd, AFolderFromTheDesktopIsTheFirstTabsDirectory) {
    write_config(kConfig);
    fs::path folder = dir_ / "project dir";
    fs::create_directories(folder);
    launch(recorder().string(), {folder.string()});
    ASSERT_FALSE(focused_window().empty());
    auto rec = wait_record();
    EXPECT_EQ(fs::path(rec["cwd"]), folder);
    close_last_tab();
}

// A translucent window asks the compositor for a blurred background; the request is a
// property on the X window, whether or not a compositor runs to honour it.
TEST_F(EndToEnd, ATranslucentWindowWithBlurAsksTheCompositorForIt) {
    if (!on_path("xprop")) GTEST_SKIP() << "xprop is not installed (scripts/install-deps)";
    struct Case {
        const char* what;
        const char* window;
        bool asked;
    };
    const Case cases[] = {
        {"translucent with blur (the defaults)", "", true},
        {"translucent without blur", "[window]\nblur = false\n", false},
        {"opaque with blur", "[window]\nopacity = 1.0\nblur = true\n", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        write_config(std::string(kConfig) + c.window);
        launch(recorder().string());
        std::string window = focused_window();
        ASSERT_FALSE(window.empty());
        auto rec = wait_record();
        ASSERT_TRUE(rec.count("pid"));
        std::string cmd =
            "DISPLAY=" + display_ + " xprop -id " + window + " _KDE_NET_WM_BLUR_BEHIND_REGION 2>&1";
        std::string out;
        if (FILE* p = ::popen(cmd.c_str(), "r")) {
            char buffer[256];
            while (std::fgets(buffer, sizeof buffer, p))
                out += buffer;
            ::pclose(p);
        }
        EXPECT_EQ(out.find("not found") == std::string::npos, c.asked) << out;
        close_last_tab();
        if (HasFatalFailure()) return;
        // The next launch's shell takes the first record folder again.
        pid_t child = std::stoi(rec["pid"]);
        ASSERT_TRUE(wait_until([&] { return process_gone(child); })) << "the shell survived";
        fs::remove_all(child_dir(1));
    }
}

TEST_F(EndToEnd, AShellThatCannotStartGivesTheCriticalAlertAndStatusOne) {
    write_config(kConfig);
    launch((dir_ / "missing-shell").string());
    // The alert is the only window shown; answering it ends the program.
    std::string alert = focused_window();
    ASSERT_FALSE(alert.empty());
    ASSERT_TRUE(xdo("key Return"));
    auto status = wait_exit(kestrum_);
    ASSERT_TRUE(status) << "kestrum did not exit after the alert";
    kestrum_ = -1;
    EXPECT_TRUE(WIFEXITED(*status)) << "status " << *status;
    EXPECT_EQ(WEXITSTATUS(*status), 1);
    EXPECT_NE(log().find("failed to start terminal session: failed to spawn shell"),
              std::string::npos)
        << log();
}

// Keys pressed on the real keyboard reach the child as the bytes terminal programs
// expect; the child's application-cursor mode changes the unmodified cursor keys.
TEST_F(EndToEnd, KeysArriveAsTheSequencesProgramsExpect) {
    write_config(std::string(kConfig) +
                 "[keyboard]\noption_as_meta = true\nshift_enter = \"csi-u\"\n");
    launch(recorder().string());
    ASSERT_FALSE(focused_window().empty());
    wait_record();

    struct Key {
        const char* keys;  // as xdotool names them
        std::string_view normal;
        std::string_view app_cursor;
    };
    const Key kKeys[] = {
        {"Up", "\x1b[A", "\x1bOA"},
        {"Down", "\x1b[B", "\x1bOB"},
        {"Right", "\x1b[C", "\x1bOC"},
        {"Left", "\x1b[D", "\x1bOD"},
        {"Home", "\x1b[H", "\x1bOH"},
        {"End", "\x1b[F", "\x1bOF"},
        {"KP_Up", "\x1b[A", "\x1bOA"},
        {"shift+Up", "\x1b[1;2A", "\x1b[1;2A"},
        {"ctrl+alt+Right", "\x1b[1;7C", "\x1b[1;7C"},
        {"ctrl+End", "\x1b[1;5F", "\x1b[1;5F"},
        {"F1", "\x1bOP", "\x1bOP"},
        {"F4", "\x1bOS", "\x1bOS"},
        {"shift+F1", "\x1b[1;2P", "\x1b[1;2P"},
        {"F5", "\x1b[15~", "\x1b[15~"},
        {"shift+F5", "\x1b[15;2~", "\x1b[15;2~"},
        {"F12", "\x1b[24~", "\x1b[24~"},
        {"Insert", "\x1b[2~", "\x1b[2~"},
        {"Delete", "\x1b[3~", "\x1b[3~"},
        {"Prior", "\x1b[5~", "\x1b[5~"},
        {"ctrl+Next", "\x1b[6;5~", "\x1b[6;5~"},
        {"F13", "", ""},
        {"Return", "\r", "\r"},
        {"KP_Enter", "\r", "\r"},
        {"shift+Return", "\x1b[13;2u", "\x1b[13;2u"},
        {"Tab", "\t", "\t"},
        {"shift+Tab", "\x1b[Z", "\x1b[Z"},
        {"BackSpace", "\x7f", "\x7f"},
        {"Escape", "\x1b", "\x1b"},
        {"ctrl+a", "\x01", "\x01"},
        {"ctrl+space", std::string_view("\0", 1), std::string_view("\0", 1)},
        {"ctrl+2", std::string_view("\0", 1), std::string_view("\0", 1)},
        {"ctrl+slash", "\x1f", "\x1f"},
        {"ctrl+bracketleft", "\x1b", "\x1b"},
        // Octal: a hex escape would take the letter after it as a digit.
        {"alt+b", "\033b", "\033b"},
        {"alt+B", "\033B", "\033B"},
        {"alt+Left", "\x1b[1;3D", "\x1b[1;3D"},
        {"eacute", "\xc3\xa9", "\xc3\xa9"},
    };

    for (bool app_cursor : {false, true}) {
        if (app_cursor) {
            ASSERT_TRUE(show("\x1b[?1h"));
        }
        for (const auto& key : kKeys) {
            ASSERT_TRUE(xdo(std::string("key ") + key.keys));
            ASSERT_TRUE(
                expect_input(app_cursor ? key.app_cursor : key.normal,
                             std::string(key.keys) + (app_cursor ? " (application cursor)" : "")));
        }
        // Keys that send nothing leave nothing behind before this one.
        ASSERT_TRUE(xdo("key z"));
        ASSERT_TRUE(expect_input("z", "z after the table"));
    }
}

// Pointer events become the reports the child asked for, at the cell under the pointer.
TEST_F(EndToEnd, MouseReportsFollowTheModesTheChildAskedFor) {
    write_config(kConfig);
    launch(recorder().string());
    std::string window = focused_window();
    ASSERT_FALSE(window.empty());
    auto rec = wait_record();
    auto at = [&](int col, int row) {
        return "mousemove --window " + window + " " + cell_point(rec, col, row);
    };

    struct Step {
        const char* what;
        std::string_view modes;  // written by the child first, when not empty
        std::string xdotool;
        std::string_view expected;
    };
    const Step kSteps[] = {
        {"left click", "\x1b[?1000h\x1b[?1006h", at(5, 2) + " click 1", "\x1b[<0;6;3M\x1b[<0;6;3m"},
        {"right click", "", at(20, 4) + " click 3", "\x1b[<2;21;5M\x1b[<2;21;5m"},
        {"middle click", "", at(40, 6) + " click 2", "\x1b[<1;41;7M\x1b[<1;41;7m"},
        {"control click", "", at(5, 8) + " keydown ctrl click 1 keyup ctrl",
         "\x1b[<16;6;9M\x1b[<16;6;9m"},
        // A wheel notch is three lines.
        {"wheel up", "", at(7, 3) + " click 4", "\x1b[<64;8;4M\x1b[<64;8;4M\x1b[<64;8;4M"},
        {"wheel down", "", at(7, 3) + " click 5", "\x1b[<65;8;4M\x1b[<65;8;4M\x1b[<65;8;4M"},
        // Shift keeps the pointer for selecting text: nothing is reported.
        {"shift click", "", at(30, 2) + " keydown shift click 1 keyup shift", ""},
        // Click tracking alone reports no motion.
        {"drag, clicks only", "", at(2, 1) + " mousedown 1 " + at(12, 1) + " mouseup 1",
         "\x1b[<0;3;2M\x1b[<0;13;2m"},
        {"drag, button motion", "\x1b[?1002h",
         at(2, 1) + " mousedown 1 " + at(12, 1) + " mouseup 1",
         "\x1b[<0;3;2M\x1b[<32;13;2M\x1b[<0;13;2m"},
        {"normal encoding", "\x1b[?1006l", at(5, 2) + " click 1",
         "\x1b[M\x20\x26\x23\x1b[M\x23\x26\x23"},
        {"reporting off", "\x1b[?1002l\x1b[?1000l", at(5, 2) + " click 1", ""},
    };
    for (const auto& step : kSteps) {
        if (!step.modes.empty()) {
            ASSERT_TRUE(show(step.modes)) << step.what;
        }
        ASSERT_TRUE(xdo(step.xdotool)) << step.what;
        ASSERT_TRUE(expect_input(step.expected, step.what));
    }
    ASSERT_TRUE(xdo("key z"));
    ASSERT_TRUE(expect_input("z", "z after the pointer steps"));
}

// Text from another program's clipboard arrives as typed, bracketed when the child
// enabled bracketed paste, and never with an end marker of its own inside the bracket.
TEST_F(EndToEnd, ClipboardTextIsPastedAndBracketedWhenTheChildAsks) {
    if (!on_path("xclip")) GTEST_SKIP() << "xclip is not installed";
    write_config(kConfig);
    launch(recorder().string(), {}, {kDebugLog});
    ASSERT_FALSE(focused_window().empty());
    wait_record();

    struct Paste {
        const char* what;
        std::string_view modes;
        std::string_view text;
        const char* keys;
        std::string_view expected;
    };
    const Paste kPastes[] = {
        {"plain", "", "one\ntwo\r\n", "ctrl+shift+v", "one\rtwo\r"},
        {"bracketed", "\x1b[?2004h", "one\ntwo", "ctrl+shift+v", "\x1b[200~one\rtwo\x1b[201~"},
        {"end marker inside", "", "a\x1b[201~b", "super+v", "\x1b[200~ab\x1b[201~"},
        {"bracketing off again", "\x1b[?2004l", "caf\xc3\xa9", "ctrl+shift+v", "caf\xc3\xa9"},
    };
    for (const auto& paste : kPastes) {
        if (!paste.modes.empty()) {
            ASSERT_TRUE(show(paste.modes)) << paste.what;
        }
        ASSERT_TRUE(set_clipboard("UTF8_STRING", "text/plain;charset=utf-8", paste.text))
            << paste.what;
        ASSERT_TRUE(xdo(std::string("key ") + paste.keys));
        ASSERT_TRUE(expect_input(paste.expected, paste.what));
    }
}

// A picture on the clipboard becomes a PNG file in the paste folder, and its quoted
// path is pasted; the folder goes when the program ends.
TEST_F(EndToEnd, AClipboardImageIsPastedAsTheQuotedPathOfAPngFile) {
    if (!on_path("xclip")) GTEST_SKIP() << "xclip is not installed";
    write_config(kConfig);
    const fs::path tmp = dir_ / "tmp dir";
    fs::create_directories(tmp);
    launch(recorder().string(), {}, {kDebugLog, "TMPDIR=" + tmp.string()});
    ASSERT_FALSE(focused_window().empty());
    wait_record();
    const fs::path folder = tmp / ("kestrum-paste-" + std::to_string(kestrum_));

    ASSERT_TRUE(show("\x1b[?2004h"));
    ASSERT_TRUE(set_clipboard("image/png", "image/png", kPng));
    ASSERT_TRUE(xdo("key ctrl+shift+v"));
    const fs::path first = folder / "paste-0.png";
    ASSERT_TRUE(expect_input("\x1b[200~'" + first.string() + "'\x1b[201~", "first image"));
    EXPECT_EQ(read_file(first), kPng);
    EXPECT_EQ(fs::status(folder).permissions() & fs::perms::all, fs::perms::owner_all);

    // The next paste is a new file, even of the same picture.
    ASSERT_TRUE(show("\x1b[?2004l"));
    ASSERT_TRUE(xdo("key super+v"));
    const fs::path second = folder / "paste-1.png";
    ASSERT_TRUE(expect_input("'" + second.string() + "'", "second image"));
    EXPECT_EQ(read_file(second), kPng);

    close_last_tab();
    EXPECT_FALSE(fs::exists(folder)) << "the paste folder outlived the program";
}

// Clicks select a word, a URL or a line, and copy puts the selection on the clipboard
// where other programs read it.
TEST_F(EndToEnd, ClicksSelectAndCopyPutsTheSelectionOnTheClipboard) {
    if (!on_path("xclip")) GTEST_SKIP() << "xclip is not installed";
    write_config(kConfig);
    launch(recorder().string(), {}, {kDebugLog});
    std::string window = focused_window();
    ASSERT_FALSE(window.empty());
    auto rec = wait_record();
    ASSERT_TRUE(
        show("\x1b[2J\x1b[H"
             "open https://example.com/a/b?c=1&d=2 now\r\n"
             "second line here\r\n"
             "third: words to pick\r\n"));

    auto at = [&](int col, int row) {
        return "mousemove --window " + window + " " + cell_point(rec, col, row);
    };
    struct Selection {
        const char* what;
        std::string clicks;  // xdotool steps
        const char* copy_keys;
        std::string_view expected;
    };
    // Each at a different place, so the clicks of one row never count as more of the
    // last row's. Clicks of one row follow each other within the double-click time.
    const Selection kSelections[] = {
        {"double click on a URL", at(16, 0) + " click --repeat 2 --delay 80 1", "ctrl+shift+c",
         "https://example.com/a/b?c=1&d=2"},
        {"double click on a word right after a click elsewhere",
         at(0, 1) + " click 1 " + at(9, 2) + " click --repeat 2 --delay 80 1", "super+c", "words"},
        {"triple click", at(3, 1) + " click --repeat 3 --delay 80 1", "ctrl+shift+c",
         "second line here"},
        // From the middle of "h" to the middle of "d": a cell counts from its right half
        // at the end, not at the start.
        {"drag", at(1, 2) + " mousedown 1 " + at(4, 2) + " mouseup 1", "ctrl+shift+c", "ird"},
    };
    for (const auto& s : kSelections) {
        ASSERT_TRUE(xdo(s.clicks)) << s.what;
        ASSERT_TRUE(xdo(std::string("key ") + s.copy_keys)) << s.what;
        std::optional<std::string> copied;
        bool arrived = wait_until([&] {
            copied = clipboard_text();
            return copied == s.expected;
        });
        ASSERT_TRUE(arrived) << s.what << ": the clipboard holds \"" << copied.value_or("(nothing)")
                             << "\"";
    }
    // Selecting and copying write nothing to the child.
    ASSERT_TRUE(xdo("key z"));
    ASSERT_TRUE(expect_input("z", "z after the selections"));
}

// The edit menu on the right button copies the selection and pastes the clipboard.
TEST_F(EndToEnd, TheEditMenuCopiesAndPastes) {
    if (!on_path("xclip")) GTEST_SKIP() << "xclip is not installed";
    write_config(kConfig);
    launch(recorder().string(), {}, {kDebugLog});
    std::string window = focused_window();
    ASSERT_FALSE(window.empty());
    auto rec = wait_record();
    ASSERT_TRUE(show("\x1b[2J\x1b[Hpick this word\r\n"));
    auto at = [&](int col, int row) {
        return "mousemove --window " + window + " " + cell_point(rec, col, row);
    };
    ASSERT_TRUE(xdo(at(6, 0) + " click --repeat 2 --delay 80 1"));

    // Cut, Copy, Paste: the middle one, then the last one.
    struct Choice {
        const char* what;
        double from_top;  // where in the menu's height
    };
    const Choice kCopy{"Copy", 0.5};
    const Choice kPaste{"Paste", 5.0 / 6.0};
    auto choose = [&](const Choice& choice) {
        if (!xdo(at(40, 12) + " click 3")) return false;
        auto menu = wait_popup(window);
        if (!menu) return false;
        int x = menu->x + menu->width / 2;
        int y = menu->y + static_cast<int>(menu->height * choice.from_top);
        return xdo("mousemove " + std::to_string(x) + " " + std::to_string(y) + " click 1") &&
               popup_gone(window);
    };
    ASSERT_TRUE(choose(kCopy)) << kCopy.what;
    std::optional<std::string> copied;
    ASSERT_TRUE(wait_until([&] {
        copied = clipboard_text();
        return copied == "this";
    })) << "the clipboard holds \""
        << copied.value_or("(nothing)") << "\"";
    ASSERT_TRUE(choose(kPaste)) << kPaste.what;
    ASSERT_TRUE(expect_input("this", "pasted from the menu"));
    ASSERT_TRUE(xdo("key z"));
    ASSERT_TRUE(expect_input("z", "z after the menu closed"));
}

// New tab starts a second shell, the tab shortcuts move typing between the shells,
// and closing a tab ends its shell.
TEST_F(EndToEnd, TabsOpenSwitchAndCloseWithTheirShortcuts) {
    write_config(kConfig);
    launch(recorder().string());
    ASSERT_FALSE(focused_window().empty());
    auto first = wait_record(1);
    ASSERT_TRUE(xdo("key a"));
    ASSERT_TRUE(expect_input("a", "first tab", 1));

    ASSERT_TRUE(xdo("key ctrl+shift+t"));
    auto second = wait_record(2);
    ASSERT_TRUE(second.count("pid"));
    EXPECT_EQ(second["size"], first["size"]) << "a new tab starts at the window's grid size";
    EXPECT_EQ(fs::path(second["cwd"]), home_);

    struct Step {
        const char* keys;
        int child;  // the shell whose tab is active afterwards
    };
    const Step kSteps[] = {
        {"", 2},                          // the new tab is active
        {"super+shift+bracketright", 1},  // next wraps around
        {"super+shift+bracketleft", 2},   // previous wraps around
        {"super+1", 1},
        {"super+9", 2},  // the last tab
        {"super+t", 3},  // a third, through Super
        {"super+2", 2},
    };
    char letter = 'b';
    for (const auto& step : kSteps) {
        if (*step.keys) {
            ASSERT_TRUE(xdo(std::string("key ") + step.keys));
        }
        if (step.child == 3) wait_record(3);
        std::string typed(1, letter++);
        ASSERT_TRUE(xdo("key " + typed));
        ASSERT_TRUE(expect_input(typed, std::string("after '") + step.keys + "'", step.child));
    }

    // Closing the active second tab ends its shell; the one after it becomes active.
    pid_t second_pid = std::stoi(second["pid"]);
    ASSERT_TRUE(xdo("key ctrl+shift+w"));
    EXPECT_TRUE(wait_until([&] { return process_gone(second_pid); }))
        << "the closed tab's shell survived";
    ASSERT_TRUE(xdo("key x"));
    ASSERT_TRUE(expect_input("x", "after closing the second tab", 3));

    // The others saw nothing of what was typed elsewhere.
    EXPECT_EQ(input(1), "ace");
    EXPECT_EQ(input(2), "bdfh");

    ASSERT_TRUE(xdo("key ctrl+shift+w"));
    auto third = parse_record(read_file(child_dir(3) / "record"));
    EXPECT_TRUE(wait_until([&] { return process_gone(std::stoi(third["pid"])); }));
    close_last_tab();
    EXPECT_TRUE(wait_until([&] { return process_gone(std::stoi(first["pid"])); }))
        << "the first shell survived";
}

// The search bar takes the typed query, finds the match nearest the bottom, and
// Return and Shift+Return step between matches; Escape gives the keys back to the
// shell, which never saw the query.
TEST_F(EndToEnd, TheSearchBarFindsAndStepsThroughMatches) {
    write_config(kConfig);
    launch(recorder().string(), {}, {kDebugLog});
    ASSERT_FALSE(focused_window().empty());
    wait_record();
    ASSERT_TRUE(
        show("\x1b[2J\x1b[H"
             "alpha needle one\r\n"
             "beta\r\n"
             "gamma needle two\r\n"));

    ASSERT_TRUE(xdo("key ctrl+shift+f"));
    ASSERT_TRUE(xdo("type --delay 15 needle"));
    // The debug log names the focused match; lines must appear in this order.
    std::size_t from = 0;
    auto expect_log = [&](const std::string& line, const std::string& what) {
        bool found = wait_until([&] {
            auto at = log().find(line, from);
            if (at == std::string::npos) return false;
            from = at + line.size();
            return true;
        });
        EXPECT_TRUE(found) << what << ": no \"" << line << "\" in the log";
        return found;
    };
    ASSERT_TRUE(expect_log("search match 2:6-2:11", "typing the query"));
    ASSERT_TRUE(xdo("key Return"));
    ASSERT_TRUE(expect_log("search match 0:6-0:11", "Return wraps to the top"));
    ASSERT_TRUE(xdo("key Return"));
    ASSERT_TRUE(expect_log("search match 2:6-2:11", "Return again"));
    ASSERT_TRUE(xdo("key shift+Return"));
    ASSERT_TRUE(expect_log("search match 0:6-0:11", "Shift+Return"));
    // One more letter gives a query without a match, and none on the way to it.
    ASSERT_TRUE(xdo("key x"));
    ASSERT_TRUE(expect_log("search found no match", "a query with no match"));

    ASSERT_TRUE(xdo("key Escape"));
    ASSERT_TRUE(xdo("key z"));
    ASSERT_TRUE(expect_input("z", "z after closing the search bar"));
}

}  // namespace
