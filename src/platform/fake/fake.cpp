/*
 * Provides the out-of-line parts of the fake window system. A window's display link wraps a
 * FakeDisplayLink and registers it on the window, so that tick can reach it. Destroying a window
 * removes it from its application's list.
 */
#include "platform/fake/fake.hpp"

#include <algorithm>

namespace kestrum::platform::fake {

namespace {

// Unlinks itself from its window when dropped.
class OwnedDisplayLink final : public DisplayLink {
  public:
    explicit OwnedDisplayLink(FakeWindow& window) : window_(&window) { window.link = &link_; }
    ~OwnedDisplayLink() override {
        // Unlinks only if the window still points at this link, so dropping an older link leaves a
        // newer one registered.
        if (window_->link == &link_) window_->link = nullptr;
    }
    bool is_paused() const override { return link_.is_paused(); }
    void set_paused(bool paused) override { link_.set_paused(paused); }
    void set_preferred_frame_rate_range(FrameRateRange range) override {
        link_.set_preferred_frame_rate_range(range);
    }
    void stop(std::optional<std::chrono::milliseconds> wake_after) override {
        link_.stop(wake_after);
    }
    void wake() override { link_.wake(); }
    bool is_stopped() const override { return link_.is_stopped(); }
    std::function<void()> waker() override { return link_.waker(); }

  private:
    FakeWindow* window_;
    FakeDisplayLink link_;
};

}  // namespace

FakeWindow::~FakeWindow() {
    std::erase(app_->windows, this);
}

std::unique_ptr<DisplayLink> FakeWindow::create_display_link() {
    return std::make_unique<OwnedDisplayLink>(*this);
}

void FakeWindow::tick() {
    // Does nothing without a view handler or a link, or while the link is paused. A stopped link
    // still ticks.
    if (handler && link && !link->paused) handler->on_display_link();
}

}  // namespace kestrum::platform::fake
