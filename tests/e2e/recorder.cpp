// Stands in for the user's shell in end-to-end runs. Each instance takes the next
// free number N under $KESTRUM_E2E_DIR and keeps its files in the folder N: "record"
// (argument zero, working directory, window size in cells and pixels, environment),
// "sizes" (every window-size change), "input" (every byte read from the terminal)
// and the FIFO "control". Bytes written to "control" are written to the terminal
// (mode switches, text to show); once the terminal answers the status request sent
// after them, a line is appended to "acks", so a test knows the terminal has taken
// them in before it types. Its terminal is raw; it runs until the terminal hangs up.
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

extern char** environ;

namespace {

volatile std::sig_atomic_t g_winch = 0;

// The status request, and the terminal's answer that it has read everything before it.
constexpr std::string_view kStatusRequest = "\x1b[5n";
constexpr std::string_view kStatusOk = "\x1b[0n";

void append(const std::string& path, std::string_view text) {
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0) return;
    ssize_t n = ::write(fd, text.data(), text.size());
    (void)n;
    ::close(fd);
}

bool write_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

winsize window_size() {
    winsize ws{};
    if (::ioctl(STDIN_FILENO, TIOCGWINSZ, &ws) != 0) ws = {};
    return ws;
}

std::string size_line() {
    winsize ws = window_size();
    return "size=" + std::to_string(ws.ws_row) + " " + std::to_string(ws.ws_col) + "\n";
}

// The terminal's answers to our status requests are taken out of what the user typed.
class Input {
  public:
    explicit Input(std::string dir) : dir_(std::move(dir)) {}

    void requested() { ++pending_; }

    void read(std::string_view bytes) {
        held_ += bytes;
        std::string typed;
        std::size_t at = 0;
        while (pending_ > 0) {
            std::size_t found = held_.find(kStatusOk, at);
            if (found == std::string::npos) break;
            typed.append(held_, at, found - at);
            at = found + kStatusOk.size();
            --pending_;
            append(dir_ + "/acks", "ok\n");
        }
        // A tail that may be the start of an answer waits for the next read.
        std::size_t keep = 0;
        if (pending_ > 0) {
            for (std::size_t n = kStatusOk.size() - 1; n > 0; --n) {
                if (held_.size() - at >= n &&
                    held_.compare(held_.size() - n, n, kStatusOk, 0, n) == 0) {
                    keep = n;
                    break;
                }
            }
        }
        typed.append(held_, at, held_.size() - at - keep);
        held_.erase(0, held_.size() - keep);
        if (!typed.empty()) append(dir_ + "/input", typed);
    }

  private:
    std::string dir_;
    std::string held_;
    int pending_ = 0;
};

}  // namespace

int main(int, char** argv) {
    const char* base = std::getenv("KESTRUM_E2E_DIR");
    if (!base) return 2;
    std::string dir;
    for (int n = 1;; ++n) {
        dir = std::string(base) + "/" + std::to_string(n);
        if (::mkdir(dir.c_str(), 0700) == 0) break;
        if (errno != EEXIST) return 2;
    }
    const std::string control = dir + "/control";
    if (::mkfifo(control.c_str(), 0600) != 0) return 2;
    // Read and write: the FIFO never reports end of file between two writers.
    int control_fd = ::open(control.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (control_fd < 0) return 2;

    // Raw, as a shell's line editor sets it: every key arrives at once and unchanged.
    termios mode{};
    if (::tcgetattr(STDIN_FILENO, &mode) == 0) {
        ::cfmakeraw(&mode);
        ::tcsetattr(STDIN_FILENO, TCSANOW, &mode);
    }

    winsize ws = window_size();
    std::string record = "pid=" + std::to_string(::getpid()) + "\n";
    record += "argv0=" + std::string(argv[0]) + "\n";
    char cwd[4096];
    record += "cwd=" + std::string(::getcwd(cwd, sizeof cwd) ? cwd : "?") + "\n";
    record += size_line();
    record += "pixels=" + std::to_string(ws.ws_xpixel) + " " + std::to_string(ws.ws_ypixel) + "\n";
    for (char** e = environ; *e; ++e)
        record += "env:" + std::string(*e) + "\n";
    // Whole or not at all: the test polls for this file.
    append(dir + "/record.tmp", record);
    ::rename((dir + "/record.tmp").c_str(), (dir + "/record").c_str());

    // SIGWINCH is only let through while waiting, so none is missed between waits.
    sigset_t winch, waiting;
    sigemptyset(&winch);
    sigaddset(&winch, SIGWINCH);
    sigprocmask(SIG_BLOCK, &winch, &waiting);
    sigdelset(&waiting, SIGWINCH);
    struct sigaction sa {};
    sa.sa_handler = [](int) { g_winch = 1; };
    sigemptyset(&sa.sa_mask);
    ::sigaction(SIGWINCH, &sa, nullptr);

    Input input(dir);
    char buf[4096];
    for (;;) {
        pollfd p[2] = {{STDIN_FILENO, POLLIN, 0}, {control_fd, POLLIN, 0}};
        int ready = ::ppoll(p, 2, nullptr, &waiting);
        if (g_winch) {
            g_winch = 0;
            append(dir + "/sizes", size_line());
        }
        if (ready < 0) {
            if (errno == EINTR) continue;
            return 1;
        }
        if (p[1].revents & POLLIN) {
            // One command per write: the test waits for its answer before the next.
            ssize_t n = ::read(control_fd, buf, sizeof buf);
            if (n > 0) {
                input.requested();
                std::string out(buf, static_cast<std::size_t>(n));
                out += kStatusRequest;
                if (!write_all(STDOUT_FILENO, out)) return 1;
            }
        }
        if (p[0].revents & (POLLIN | POLLHUP | POLLERR)) {
            ssize_t n = ::read(STDIN_FILENO, buf, sizeof buf);
            if (n <= 0) return 0;  // hang-up
            input.read(std::string_view(buf, static_cast<std::size_t>(n)));
        }
    }
}
