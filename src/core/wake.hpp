// Flags that say "something to show changed", set from any thread, and the waker
// they share: whoever draws may stop its clock while nothing is set, and the next
// flag set starts it again.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>

namespace kestrum::core {

// The consumer parks before it stops its clock; the first notify after that calls
// the wake function once (on the notifying thread: it must be safe from any thread).
class Waker {
  public:
    // Replaces the wake function; callable while other threads notify.
    void set_wake(std::function<void()> wake) {
        std::lock_guard lock(mutex_);
        wake_ = std::move(wake);
    }

    void notify() {
        // Cheap while the consumer runs: one atomic read-modify-write.
        if (!parked_.exchange(false)) return;
        std::function<void()> wake;
        {
            std::lock_guard lock(mutex_);
            wake = wake_;
        }
        if (wake) wake();
    }

    // The consumer is about to stop; a notify from now on wakes it.
    void park() { parked_.store(true); }
    // The consumer runs again; true when it was still parked (nobody woke it).
    bool unpark() { return parked_.exchange(false); }
    bool parked() const { return parked_.load(); }

  private:
    std::atomic<bool> parked_{false};
    std::mutex mutex_;
    std::function<void()> wake_;  // guarded by mutex_
};

// An atomic flag whose setting notifies a waker. Reads and clears are those of the
// plain atomic, so the consumer's take-and-clear stays one exchange.
class DirtyFlag {
  public:
    explicit DirtyFlag(bool initial = false, std::shared_ptr<Waker> waker = nullptr)
        : flag_(initial), waker_(std::move(waker)) {}

    void store(bool value) {
        flag_.store(value);
        if (value && waker_) waker_->notify();
    }
    bool exchange(bool value) {
        const bool was = flag_.exchange(value);
        if (value && waker_) waker_->notify();
        return was;
    }
    bool load() const { return flag_.load(); }

  private:
    std::atomic<bool> flag_;
    std::shared_ptr<Waker> waker_;
};

}  // namespace kestrum::core
