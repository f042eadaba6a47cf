// One tab's running program: its pseudo-terminal, its terminal model behind a
// mutex, a write queue, its title, and the reader, writer and reaper threads.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>

#include "core/cursor_shape.hpp"
#include "core/error.hpp"
#include "core/numeric.hpp"
#include "core/wake.hpp"
#include "pty/pty.hpp"
#include "term/terminal.hpp"

namespace kestrum_tabs {

using kestrum::core::Instant;

// Replies the child does not read are bounded to this many pending bytes.
inline constexpr std::size_t kReplyCap = 262144;
inline constexpr std::size_t kReadChunk = 65536;
// The most output fed under one hold of the terminal mutex, so a frame never waits
// behind a whole read.
inline constexpr std::size_t kFeedSlice = 16384;

struct SessionOptions {
    std::size_t scrollback_lines = 10000;
    bool cursor_blink = true;
    kestrum::core::CursorShape cursor_style = kestrum::core::CursorShape::block;
    // Notified whenever a session's `dirty` or the tab list's `tabs_changed` is set.
    std::shared_ptr<kestrum::core::Waker> waker = nullptr;
};

// Called on reader threads with the tab's displayed title; true when a
// notification was delivered.
using BellCallback = std::shared_ptr<std::function<bool(const std::string&)>>;

struct WriteQueueState {
    std::deque<std::pair<std::string, bool>> items;  // (bytes, is_reply)
    std::size_t pending_reply_bytes = 0;
    std::optional<Instant> last_flood_warning;
    bool closed = false;
};

struct WriteQueue {
    std::mutex mutex;
    std::condition_variable ready;  // the writer waits here
    WriteQueueState state;          // guarded by mutex

    // No more writes; the writer drains what is queued and ends.
    void close();
};

struct TabTitle {
    std::optional<std::string> program;
    std::optional<std::string> manual;
};

// A tab's terminal model behind its lock, shared by the session, its reader thread
// and work that outlives the session (a paste finding its tab again).
class SharedTerminal {
  public:
    explicit SharedTerminal(std::unique_ptr<kestrum_term::Terminal> terminal)
        : terminal_(std::move(terminal)) {}

    // Runs `fn` with the model under the lock and returns what it returns. `fn`
    // must not reach this terminal again (the lock is not recursive).
    template <class Fn>
    decltype(auto) with(Fn&& fn) {
        std::lock_guard lock(mutex_);
        return std::forward<Fn>(fn)(*terminal_);
    }
    template <class Fn>
    decltype(auto) with(Fn&& fn) const {
        std::lock_guard lock(mutex_);
        return std::forward<Fn>(fn)(std::as_const(*terminal_));
    }

  private:
    mutable std::mutex mutex_;
    std::unique_ptr<kestrum_term::Terminal> terminal_;  // guarded by mutex_
};

struct SharedTitle {
    std::mutex mutex;
    TabTitle title;  // guarded by mutex
};

class Session {
  public:
    static std::expected<std::unique_ptr<Session>, kestrum::core::Error> spawn(
        std::uint16_t cols, std::uint16_t rows, const SessionOptions& options,
        kestrum_pty::PtyConfig pty_config, std::shared_ptr<kestrum::core::DirtyFlag> tabs_changed,
        BellCallback bell, float cell_width, float cell_height);
    ~Session();
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    // Queues user input; empty input does nothing.
    void write(std::string_view bytes);
    std::string title() const;
    void set_manual_title(std::string_view text);
    // Applies a new grid size now; the pseudo-terminal learns it on flush_winsize.
    bool resize_local(std::uint16_t cols, std::uint16_t rows, float cell_width, float cell_height);
    void flush_winsize();

    std::uint16_t cols() const { return cols_; }
    std::uint16_t rows() const { return rows_; }
    std::optional<std::uint32_t> pid() const { return pty_.pid; }
    const std::string& default_title() const { return default_title_; }
    // Reply bytes waiting for the writer.
    std::size_t pending_reply_bytes() const;

    // Runs `fn` with the terminal model (`kestrum_term::Terminal&`) under its lock
    // and returns what it returns; the reader thread waits meanwhile, so keep it short.
    template <class Fn>
    decltype(auto) with_terminal(Fn&& fn) {
        return terminal_->with(std::forward<Fn>(fn));
    }
    template <class Fn>
    decltype(auto) with_terminal(Fn&& fn) const {
        return std::as_const(*terminal_).with(std::forward<Fn>(fn));
    }
    // The model itself, for what must outlive the session or find it again later:
    // it stays while the reader still runs.
    std::shared_ptr<SharedTerminal> shared_terminal() const { return terminal_; }
    // Whether `terminal` is this session's model.
    bool owns(const std::shared_ptr<SharedTerminal>& terminal) const {
        return terminal && terminal == terminal_;
    }

    // Shared with the threads; read and set by the view.
    std::shared_ptr<kestrum::core::DirtyFlag> dirty;
    std::shared_ptr<std::atomic<std::uint64_t>> bytes_read;
    std::shared_ptr<std::atomic<bool>> exited;
    double scroll_fraction = 0.0;  // main thread only

  private:
    Session(std::string default_title, kestrum_pty::Pty pty);

    std::shared_ptr<SharedTerminal> terminal_;
    std::string default_title_;
    kestrum_pty::Pty pty_;
    std::shared_ptr<WriteQueue> queue_;
    std::shared_ptr<SharedTitle> title_;
    std::optional<std::thread> reader_;
    std::uint16_t cols_ = 0;
    std::uint16_t rows_ = 0;
    std::uint16_t cell_width_ = 0;
    std::uint16_t cell_height_ = 0;
    std::optional<kestrum_pty::WindowSize> pending_winsize_;
};

// The default title of a tab: the configured program's file name, else "shell".
std::string default_title_for(const std::optional<std::string>& shell);

// Ends a child that is not wanted any more: hang-up to its process group, a kill
// if it has not ended 250 ms later, then the reap.
void abandon_child(kestrum_pty::Pty& pty);

// The line printed into a tab when its program ends.
std::string exit_line(const std::optional<kestrum_pty::ExitStatus>& status);

}  // namespace kestrum_tabs
