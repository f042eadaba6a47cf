/*
 * Runs one shell per tab on a pty and keeps its terminal model current from background threads. A
 * detached writer thread pops WriteQueue items (input from write, replies from queue_reply) and
 * writes them to the master until the queue is closed and empty. The reader thread feeds output to
 * the shared terminal in slices under its lock, then, outside it, queues replies, stores the
 * program's title, rings the bell and marks dirty. When output stops, it sets exited, reaps the
 * child and prints an exit line. Destroying a Session closes the queue; if the reader still runs,
 * the destructor hangs up the child's group and leaves a reaper thread to kill, join or detach.
 */
#include "tabs/session.hpp"

#include <malloc.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>

#include "core/log.hpp"
#include "core/utf8.hpp"
#include "tabs/title.hpp"

namespace kestrum_tabs {

namespace {

using namespace std::chrono_literals;
using kestrum::core::Clock;
using kestrum::core::saturate_u16;

constexpr std::string_view kTarget = "kestrum_tabs::session";
constexpr auto kFloodWarningInterval = 1s;
// Bells closer together than this are not passed to the callback; see deliver.
constexpr auto kBellInterval = 1500ms;
constexpr auto kReaperStep = 25ms;
constexpr int kHangUpGraceSteps = 10;  // 250 ms between SIGHUP and SIGKILL
// How long the reaper waits, after the grace period, for the reader to set exited before detaching
// it.
constexpr auto kReaderWait = 2s;

void name_thread(const char* name) {
    pthread_setname_np(pthread_self(), name);
}

// A manual title wins over one the program set, which wins over the shell's name.
std::string displayed(const TabTitle& t, const std::string& default_title) {
    if (t.manual) return *t.manual;
    if (t.program) return *t.program;
    return default_title;
}

kestrum_pty::WindowSize winsize(std::uint16_t cols, std::uint16_t rows, float cell_width,
                                float cell_height) {
    // Rows come before cols, then the pixel size: 80 columns of 9.5-pixel cells give 760.0 before
    // saturate_u16.
    return {rows, cols, saturate_u16(cell_width * static_cast<float>(cols)),
            saturate_u16(cell_height * static_cast<float>(rows))};
}

// Loops because write may accept only part of the buffer. EINTR retries; any other error fills
// error and returns false.
bool write_all(int fd, const std::string& bytes, std::string& error) {
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            error = fmt::format("{} (os error {})", std::strerror(errno), errno);
            return false;
        }
        done += static_cast<size_t>(n);
    }
    return true;
}

// Owns the write end, so the fd closes when this returns, which happens only once the queue is
// closed and empty. Items are popped under the lock but written outside it, so write and
// queue_reply never wait on a slow child.
void writer_loop(std::shared_ptr<WriteQueue> queue, kestrum::core::UniqueFd fd) {
    name_thread("pty-writer");
    bool last_ok = true;
    for (;;) {
        std::pair<std::string, bool> item;
        {
            std::unique_lock lock(queue->mutex);
            auto& s = queue->state;
            queue->ready.wait(lock, [&] { return !s.items.empty() || s.closed; });
            if (s.items.empty()) return;  // closed and drained
            item = std::move(s.items.front());
            s.items.pop_front();
            // The flag marks a reply. Its bytes leave the pending count as it is taken, and min
            // keeps the count from wrapping below zero.
            if (item.second)
                s.pending_reply_bytes -= std::min(s.pending_reply_bytes, item.first.size());
        }
        std::string error;
        if (write_all(fd.get(), item.first, error)) {
            last_ok = true;
            continue;
        }
        // Only the first failure in a run is logged, and a success re-arms it, so a dead pty does
        // not log once per item.
        if (last_ok) {
            if (item.second) {
                KLOG_WARN(kTarget, "failed to write query replies to pty: {}", error);
            } else {
                KLOG_WARN(kTarget, "failed to write to pty: {}", error);
            }
        }
        last_ok = false;
    }
}

// What the reader thread shares with the session.
struct ReaderContext {
    std::string default_title;
    kestrum::core::UniqueFd fd;
    std::shared_ptr<SharedTerminal> terminal;
    std::shared_ptr<WriteQueue> queue;
    std::shared_ptr<kestrum::core::DirtyFlag> dirty;
    std::shared_ptr<std::atomic<std::uint64_t>> bytes_read;
    std::shared_ptr<std::atomic<bool>> exited;
    std::shared_ptr<SharedTitle> title;
    std::shared_ptr<kestrum::core::DirtyFlag> tabs_changed;
    BellCallback bell;
    std::optional<kestrum_pty::PtyChild> child;
};

// A reply is dropped when the pending reply bytes plus its length pass kReplyCap, or when the sum
// wraps (total < length). User input is never counted here. The warning logs at most once per
// kFloodWarningInterval; a clock not later than the last warning counts as not due.
void queue_reply(WriteQueue& queue, std::string bytes) {
    std::lock_guard lock(queue.mutex);
    auto& s = queue.state;
    if (s.closed) return;
    const std::size_t length = bytes.size();
    std::size_t total = s.pending_reply_bytes + length;
    if (total < length || total > kReplyCap) {
        Instant now = Clock::now();
        bool due = !s.last_flood_warning || (now > *s.last_flood_warning &&
                                             now - *s.last_flood_warning >= kFloodWarningInterval);
        if (due) {
            s.last_flood_warning = now;
            KLOG_WARN(kTarget,
                      "query-reply flood: {} reply bytes already pending and the child is not "
                      "reading; dropping a {}-byte reply",
                      s.pending_reply_bytes, length);
        }
        return;
    }
    s.pending_reply_bytes = total;
    s.items.emplace_back(std::move(bytes), true);
    queue.ready.notify_one();
}

// What one hold of the terminal mutex produced for the rest of the program.
struct Drained {
    std::string replies;
    kestrum_term::TitleChange title_change;
    bool bell = false;
};

// Called inside the terminal lock, so all three outputs come from the same state and can be
// delivered after the lock is released.
Drained drain(kestrum_term::Terminal& t) {
    Drained d;
    d.replies = t.take_pty_writes();
    d.title_change = t.take_title_change();
    d.bell = t.take_bell();
    return d;
}

// Hands replies to the writer, the title to the tab and the bell to its callback.
void deliver(ReaderContext& ctx, Drained d, std::optional<Instant>& last_bell) {
    if (!d.replies.empty()) queue_reply(*ctx.queue, std::move(d.replies));
    if (d.title_change.kind != kestrum_term::TitleChange::Kind::none) {
        {
            std::lock_guard lock(ctx.title->mutex);
            // A reset clears the program title, so title() falls back to a manual or default one.
            // Any other change is stored through sanitize_title.
            ctx.title->title.program = d.title_change.kind == kestrum_term::TitleChange::Kind::reset
                                           ? std::nullopt
                                           : sanitize_title(d.title_change.text);
        }
        ctx.tabs_changed->store(true);
    }
    if (d.bell) {
        Instant now = Clock::now();
        // A bell within 1.5 s of the last delivered one, or at a clock not later than it, is
        // dropped. last_bell moves only when the callback returns true, so a declined bell does
        // not start the interval.
        bool too_soon = last_bell && (now <= *last_bell || now - *last_bell < kBellInterval);
        if (!too_soon && ctx.bell && *ctx.bell) {
            std::string shown;
            {
                std::lock_guard lock(ctx.title->mutex);
                // The shown title is copied under its lock and the callback runs after the lock is
                // released.
                shown = displayed(ctx.title->title, ctx.default_title);
            }
            if ((*ctx.bell)(shown)) last_bell = now;
        }
    }
    // Marked on every delivery, even with nothing drained, since the feed itself may have changed
    // the screen.
    ctx.dirty->store(true);
}

// Milliseconds until a pending synchronized update is due, 0 when it is; -1 without one.
int sync_wait_ms(const SharedTerminal& shared) {
    // The count is rounded up so poll does not wake early: 2.3 ms left gives 3, and a passed
    // deadline gives 0.
    auto deadline = shared.with([](const kestrum_term::Terminal& t) { return t.sync_deadline(); });
    if (!deadline) return -1;
    auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline - Clock::now());
    return static_cast<int>(std::max<std::int64_t>(left.count(), 0));
}

// Applies an update whose deadline has passed; the program may be waiting for a
// reply inside it, so its events go out like those of any output.
void end_stale_sync(ReaderContext& ctx, std::optional<Instant>& last_bell) {
    Drained d;
    const bool due = ctx.terminal->with([&](kestrum_term::Terminal& t) {
        auto deadline = t.sync_deadline();
        // Rechecked under the lock, since output fed after poll woke may have ended or moved the
        // update.
        if (!deadline || Clock::now() < *deadline) return false;
        try {
            t.stop_sync();
            d = drain(t);
        } catch (...) {
            KLOG_ERROR(kTarget, "terminal parser panicked; recovering and continuing");
        }
        return true;
    });
    if (due) deliver(ctx, std::move(d), last_bell);
}

// Owns the read fd and the child, so the child is waited for here and not by the session.
void reader_loop(ReaderContext ctx) {
    name_thread("pty-reader");
    std::vector<char> buffer(kReadChunk, 0);
    std::optional<Instant> last_bell;
    for (;;) {
        const int wait = sync_wait_ms(*ctx.terminal);
        // With an update pending, poll waits at most until its deadline, and a timeout ends the
        // update before starting over. Without one, read blocks.
        if (wait >= 0) {
            pollfd pfd{ctx.fd.get(), POLLIN, 0};
            int ready = ::poll(&pfd, 1, wait);
            if (ready < 0 && errno == EINTR) continue;
            if (ready == 0) {
                end_stale_sync(ctx, last_bell);
                continue;
            }
        }
        ssize_t n = ::read(ctx.fd.get(), buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR) continue;
        // End of output and any error other than EINTR both end the loop.
        if (n <= 0) break;
        ctx.bytes_read->fetch_add(static_cast<std::uint64_t>(n), std::memory_order_relaxed);

        // A large read is fed in kFeedSlice pieces, each with its own lock hold and delivery, so
        // other users of the terminal lock can get it between pieces.
        std::string_view rest(buffer.data(), static_cast<size_t>(n));
        while (!rest.empty()) {
            const std::string_view slice = rest.substr(0, kFeedSlice);
            rest.remove_prefix(slice.size());
            Drained d;
            const bool fed = ctx.terminal->with([&](kestrum_term::Terminal& t) {
                try {
                    t.feed(slice);
                    d = drain(t);
                    return true;
                } catch (...) {
                    KLOG_ERROR(kTarget, "terminal parser panicked; recovering and continuing");
                    return false;
                }
            });
            // A throwing feed loses that slice's drained events, but the screen is still marked
            // dirty.
            if (!fed) {
                ctx.dirty->store(true);
                continue;
            }
            deliver(ctx, std::move(d), last_bell);
        }
    }

    // Set before the wait, so a reaper polling exited stops waiting and joins this thread.
    ctx.exited->store(true);
    std::optional<kestrum_pty::ExitStatus> status;
    if (ctx.child) {
        // A failed wait leaves status empty, which prints the plain exit line.
        if (auto waited = ctx.child->wait()) status = *waited;
    }
    std::string line = exit_line(status);
    ctx.terminal->with([&](kestrum_term::Terminal& t) {
        try {
            t.feed(line);
        } catch (...) {
        }
    });
    ctx.dirty->store(true);
    ctx.tabs_changed->store(true);

    // A tab's history is most of its memory and grew on this thread, in this thread's
    // allocator arena. When the tab is already closed (this is the last holder), hand
    // the freed pages back to the system: otherwise the arena keeps them after the tab
    // is gone.
    const bool last_holder = ctx.terminal.use_count() == 1;
    ctx.terminal.reset();
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
    // Under a sanitizer its own allocator owns the heap; glibc's trim would walk
    // arenas that were never set up.
    if (last_holder) ::malloc_trim(0);
#else
    (void)last_holder;
#endif
}

// Gives the child's group kHangUpGraceSteps times kReaperStep to exit after the destructor's
// SIGHUP, then kills the group. It then waits up to kReaderWait for the reader. A reader that set
// exited is joined; one still blocked is detached so this thread can end.
void reaper(std::optional<std::uint32_t> pid, std::shared_ptr<std::atomic<bool>> exited,
            std::shared_ptr<std::thread> reader) {
    name_thread("pty-reaper");
    if (pid) {
        for (int i = 0; i < kHangUpGraceSteps && !exited->load(); ++i)
            std::this_thread::sleep_for(kReaperStep);
        if (!exited->load()) ::killpg(static_cast<pid_t>(*pid), SIGKILL);
    }
    auto slept = Clock::duration::zero();
    while (!exited->load() && slept < kReaderWait) {
        std::this_thread::sleep_for(kReaperStep);
        slept += kReaperStep;
    }
    if (exited->load()) {
        if (reader->joinable()) reader->join();
        return;
    }
    KLOG_WARN(kTarget,
              "pty reader (pgid {}) still blocked 2000ms after teardown — a process outside the "
              "child's group is holding the slave pty open; detaching the reader thread",
              pid ? fmt::format("Some({})", *pid) : std::string("None"));
    if (reader->joinable()) reader->detach();
}

}  // namespace

// Writes and replies queued after this are dropped; items already queued are still written before
// the writer returns.
void WriteQueue::close() {
    {
        std::lock_guard lock(mutex);
        state.closed = true;
    }
    ready.notify_all();
}

// Needs both a pid and a child handle, or does nothing. Hangs up the process group, polls try_wait
// through the grace period, then kills the group and waits.
void abandon_child(kestrum_pty::Pty& pty) {
    if (!pty.pid || !pty.child) return;
    const auto pgid = static_cast<pid_t>(*pty.pid);
    ::killpg(pgid, SIGHUP);
    for (int i = 0; i < kHangUpGraceSteps; ++i) {
        if (pty.child->try_wait()) {
            pty.pid.reset();
            return;
        }
        std::this_thread::sleep_for(kReaperStep);
    }
    ::killpg(pgid, SIGKILL);
    (void)pty.child->wait();
    pty.pid.reset();  // reaped: the id may belong to someone else now
}

std::size_t Session::pending_reply_bytes() const {
    std::lock_guard lock(queue_->mutex);
    return queue_->state.pending_reply_bytes;
}

// /bin/zsh gives "zsh". No shell, or a path whose filename part is empty, ".", or "..", gives
// "shell".
std::string default_title_for(const std::optional<std::string>& shell) {
    if (!shell) return "shell";
    std::filesystem::path p(*shell);
    std::string name = p.filename().string();
    if (name.empty() || name == "." || name == "..") return "shell";
    return kestrum::core::to_valid_utf8(name);
}

std::string exit_line(const std::optional<kestrum_pty::ExitStatus>& status) {
    // A signal name or a non-zero code gets the red message; a clean exit or an unknown status
    // gets the dim one. Both start with CR LF so the text begins a fresh line.
    if (status && (status->signal || status->code != 0)) {
        std::string what = status->signal ? *status->signal : std::to_string(status->code);
        return "\r\n\x1b[38;2;226;52;57m[process exited: " + what + "]\x1b[0m";
    }
    return "\r\n\x1b[2m[process exited]\x1b[0m";
}

Session::Session(std::string default_title, kestrum_pty::Pty pty)
    : default_title_(std::move(default_title)), pty_(std::move(pty)) {}

// Order matters: the child first, then the writer on the taken write fd, then a read fd, the
// terminal and the shared state, then the reader. A writer that fails to start closes the queue,
// so the tab works but drops input.
std::expected<std::unique_ptr<Session>, kestrum::core::Error> Session::spawn(
    std::uint16_t cols, std::uint16_t rows, const SessionOptions& options,
    kestrum_pty::PtyConfig pty_config, std::shared_ptr<kestrum::core::DirtyFlag> tabs_changed,
    BellCallback bell, float cell_width, float cell_height) {
    pty_config.size = winsize(cols, rows, cell_width, cell_height);
    std::string default_title = default_title_for(pty_config.shell);

    auto pty = kestrum_pty::Pty::spawn(pty_config);
    if (!pty) return std::unexpected(pty.error().to_error());
    std::unique_ptr<Session> s(new Session(std::move(default_title), std::move(*pty)));

    s->queue_ = std::make_shared<WriteQueue>();
    // A failure from here on leaves nothing behind: the writer ends with its
    // queue and the child that already runs is ended and reaped.
    auto writer_fd = s->pty_.master.take_writer();
    if (!writer_fd) {
        abandon_child(s->pty_);
        return std::unexpected(writer_fd.error().to_error());
    }
    try {
        std::thread(writer_loop, s->queue_, std::move(*writer_fd)).detach();
    } catch (const std::system_error& e) {
        KLOG_ERROR(kTarget, "failed to spawn pty writer thread: {}; input to this tab is disabled",
                   e.what());
        s->queue_->close();
    }

    auto reader_fd = s->pty_.master.try_clone_reader();
    if (!reader_fd) {
        s->queue_->close();
        abandon_child(s->pty_);
        return std::unexpected(reader_fd.error().to_error());
    }
    std::optional<kestrum_pty::PtyChild> child;
    // The child handle moves to the reader, which waits for it. pty_.pid stays here for the
    // destructor's signals.
    child.swap(s->pty_.child);

    auto model = kestrum_term::Terminal::with_cursor(cols, rows, options.scrollback_lines,
                                                     options.cursor_blink, options.cursor_style);
    model->cell_width = saturate_u16(cell_width);
    model->cell_height = saturate_u16(cell_height);
    s->terminal_ = std::make_shared<SharedTerminal>(std::move(model));

    s->dirty = std::make_shared<kestrum::core::DirtyFlag>(true, options.waker);
    s->bytes_read = std::make_shared<std::atomic<std::uint64_t>>(0);
    s->exited = std::make_shared<std::atomic<bool>>(false);
    s->title_ = std::make_shared<SharedTitle>();

    ReaderContext ctx{s->default_title_,
                      std::move(*reader_fd),
                      s->terminal_,
                      s->queue_,
                      s->dirty,
                      s->bytes_read,
                      s->exited,
                      s->title_,
                      std::move(tabs_changed),
                      std::move(bell),
                      std::move(child)};
    try {
        // If the reader fails to start, the session is still returned and exited stays false, so
        // the destructor hangs up the child.
        s->reader_.emplace(reader_loop, std::move(ctx));
    } catch (const std::system_error& e) {
        KLOG_ERROR(kTarget, "failed to spawn pty reader thread: {}", e.what());
    }

    s->cols_ = cols;
    s->rows_ = rows;
    s->cell_width_ = saturate_u16(cell_width);
    s->cell_height_ = saturate_u16(cell_height);
    return s;
}

// reader_ is emptied first on every path. A reader that has set exited is only detached; otherwise
// the group gets SIGHUP and the reaper takes over.
Session::~Session() {
    std::optional<std::thread> reader = std::move(reader_);
    reader_.reset();
    if (queue_) queue_->close();
    if (!exited) return;  // spawn failed part-way; its child was already ended
    if (exited->load()) {
        if (reader) reader->detach();
        return;
    }
    if (pty_.pid) ::killpg(static_cast<pid_t>(*pty_.pid), SIGHUP);
    // Shared, so a reaper that fails to start leaves the handle here to detach.
    auto handle = std::make_shared<std::thread>(reader ? std::move(*reader) : std::thread());
    try {
        std::thread(reaper, pty_.pid, exited, handle).detach();
    } catch (const std::system_error& e) {
        KLOG_WARN(kTarget, "failed to spawn pty reaper thread: {}; reader detached", e.what());
        if (handle->joinable()) handle->detach();
    }
}

// An empty write returns before taking the queue lock. Input has no cap, unlike replies.
void Session::write(std::string_view bytes) {
    if (bytes.empty()) return;
    std::lock_guard lock(queue_->mutex);
    if (queue_->state.closed) {
        KLOG_WARN(kTarget, "pty write queue closed; dropping {} byte(s) of input", bytes.size());
        return;
    }
    queue_->state.items.emplace_back(std::string(bytes), false);
    queue_->ready.notify_one();
}

std::string Session::title() const {
    std::lock_guard lock(title_->mutex);
    return displayed(title_->title, default_title_);
}

void Session::set_manual_title(std::string_view text) {
    std::lock_guard lock(title_->mutex);
    title_->title.manual = sanitize_title(text);
}

// Cell sizes are compared as their saturate_u16 results, and an unchanged size returns false with
// nothing touched. The pty itself is not resized here. The new size waits in pending_winsize_,
// where a later resize replaces one not yet flushed.
bool Session::resize_local(std::uint16_t cols, std::uint16_t rows, float cell_width,
                           float cell_height) {
    std::uint16_t cw = saturate_u16(cell_width);
    std::uint16_t ch = saturate_u16(cell_height);
    if (cols == cols_ && rows == rows_ && cw == cell_width_ && ch == cell_height_) return false;
    cols_ = cols;
    rows_ = rows;
    cell_width_ = cw;
    cell_height_ = ch;
    with_terminal([&](kestrum_term::Terminal& t) {
        t.resize(cols, rows);
        t.cell_width = cw;
        t.cell_height = ch;
    });
    pending_winsize_ = winsize(cols, rows, cell_width, cell_height);
    dirty->store(true);
    return true;
}

void Session::flush_winsize() {
    // exchange clears the pending size first, so a failed resize is logged once and not retried.
    auto size = std::exchange(pending_winsize_, std::nullopt);
    if (!size) return;
    if (auto r = pty_.master.resize(*size); !r)
        KLOG_WARN(kTarget, "pty resize failed: {}", r.error().message());
}

}  // namespace kestrum_tabs
