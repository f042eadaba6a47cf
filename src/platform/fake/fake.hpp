// An in-memory window system for tests: it records what the program asks of it and
// lets a test play the user (key window, visibility, screens, pasteboard, alerts).
#pragma once

#include <atomic>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui.hpp"

namespace kestrum::platform::fake {

class FakeDisplayLink final : public DisplayLink {
  public:
    bool is_paused() const override { return paused; }
    void set_paused(bool value) override { paused = value; }
    void set_preferred_frame_rate_range(FrameRateRange range) override { ranges.push_back(range); }
    void stop(std::optional<std::chrono::milliseconds> after) override {
        state->stopped = true;
        wake_after = after;
        ++stops;
    }
    void wake() override { state->stopped = false; }
    bool is_stopped() const override { return state->stopped; }
    // Wakes at once, on the calling thread (the fake has no main loop to post to).
    std::function<void()> waker() override {
        return [shared = state] {
            ++shared->wakes;
            shared->stopped = false;
        };
    }

    struct Shared {
        std::atomic<bool> stopped{false};
        std::atomic<int> wakes{0};  // calls of the waker, from any thread
    };
    std::shared_ptr<Shared> state = std::make_shared<Shared>();
    bool paused = false;
    std::optional<std::chrono::milliseconds> wake_after;  // of the last stop
    int stops = 0;
    std::vector<FrameRateRange> ranges;  // every request, in order
};

class FakeApplication;

class FakeWindow final : public Window {
  public:
    FakeWindow(FakeApplication& app, Extent content) : size(content), app_(&app) {}
    ~FakeWindow() override;

    void set_title(const std::string& value) override { title = value; }
    void set_translucent(bool with_blur) override {
        translucent = true;
        blur = with_blur;
    }
    void set_content_view(ViewHandler* view, Layer* view_layer) override {
        handler = view;
        layer = view_layer;
    }
    bool is_composited() const override { return composited; }
    Extent content_size() const override { return size; }
    double backing_scale_factor() const override { return scale; }
    bool is_key_window() const override { return key; }
    bool occlusion_visible() const override { return visible; }
    void center() override { centered = true; }
    void make_key_and_order_front() override {
        key = true;
        visible = true;
        ++fronted;
    }
    void close() override { closed = true; }
    std::unique_ptr<DisplayLink> create_display_link() override;
    CursorBlink cursor_blink() const override { return blink; }
    void pop_up_context_menu(const Menu& menu, Point location) override {
        context_menus.push_back({menu, location});
    }

    // Ticks the display link once, as a refresh would (nothing while paused). A
    // stopped link ticks too: tests step time by hand and check `is_stopped`.
    void tick();

    Extent size;
    std::string title;
    double scale = 2.0;
    CursorBlink blink;
    bool key = false;
    bool visible = false;
    bool translucent = false;
    bool blur = false;
    bool composited = true;
    bool centered = false;
    bool closed = false;
    int fronted = 0;
    ViewHandler* handler = nullptr;
    Layer* layer = nullptr;
    FakeDisplayLink* link = nullptr;  // owned by whoever took create_display_link()
    std::vector<std::pair<Menu, Point>> context_menus;

  private:
    FakeApplication* app_;
};

class FakePasteboard final : public Pasteboard {
  public:
    bool has_string() override { return text.has_value(); }
    bool has_image() override { return png || tiff || unreadable_image; }
    void set_string(const std::string& value) override {
        text = value;
        owned = true;
    }
    void clear_own() override {
        if (!owned) return;
        text.reset();
        owned = false;
    }
    // Answers at once, or with `defer_reads` when the test calls complete_reads().
    void read(bool images, std::function<void(PasteboardContent)> done) override {
        PasteboardContent content;
        content.string = text;
        content.image_offered = images && has_image();
        if (!text && images) {
            content.png = png;
            content.tiff = tiff;
        }
        ++reads;
        if (!defer_reads) return done(std::move(content));
        pending.push_back(
            [done = std::move(done), content = std::move(content)] { done(content); });
    }
    void complete_reads() {
        auto calls = std::move(pending);
        pending.clear();
        for (auto& call : calls)
            call();
    }
    // The fake "converts" by prefixing a marker, or fails when told to.
    std::optional<std::vector<std::uint8_t>> image_as_png(
        const std::vector<std::uint8_t>& image) override {
        if (!convert_images) return std::nullopt;
        std::vector<std::uint8_t> out{'P', 'N', 'G', ':'};
        out.insert(out.end(), image.begin(), image.end());
        return out;
    }
    bool convert_images = true;

    std::optional<std::string> text;
    bool owned = false;  // the text was set by the program, not by "another program"
    std::optional<std::vector<std::uint8_t>> png;
    std::optional<std::vector<std::uint8_t>> tiff;
    bool unreadable_image = false;  // offers an image whose bytes cannot be read
    bool defer_reads = false;
    int reads = 0;
    std::vector<std::function<void()>> pending;
};

class FakeNotifications final : public Notifications {
  public:
    bool available() const override { return is_available; }
    void request_authorization(
        std::function<void(bool, std::optional<std::string>)> done) override {
        ++authorization_requests;
        done(grant, std::nullopt);
    }
    void add(const NotificationRequest& request,
             std::function<void(std::optional<std::string>)> done) override {
        posted.push_back(request);
        if (done) done(post_error);
    }

    bool is_available = true;
    bool grant = true;
    std::optional<std::string> post_error;
    int authorization_requests = 0;
    std::vector<NotificationRequest> posted;
};

class FakeApplication : public Application {
  public:
    void set_main_menu(std::vector<Menu> value) override { menus = std::move(value); }
    // Launches, then returns at once: a test drives the rest by hand.
    int run(ApplicationDelegate& value) override {
        delegate = &value;
        value.did_finish_launching();
        return exit_status;
    }
    void terminate() override { terminated = true; }
    bool is_active() const override { return active; }
    void activate() override {
        active = true;
        ++activations;
    }
    std::unique_ptr<Window> create_window(Extent content_size) override {
        auto w = std::make_unique<FakeWindow>(*this, content_size);
        windows.push_back(w.get());
        return w;
    }
    void run_alert(const Alert& alert) override { alerts.push_back(alert); }
    std::optional<std::filesystem::path> choose_folder() override {
        if (chosen_folders.empty()) return std::nullopt;
        auto f = chosen_folders.front();
        chosen_folders.pop_front();
        return f;
    }
    Pasteboard& pasteboard() override { return board; }
    Pasteboard& primary_selection() override { return primary; }
    Notifications& notifications() override { return notes; }
    std::optional<Screen> main_screen() const override { return screen; }
    void reveal_in_file_manager(const std::filesystem::path& path) override {
        revealed.push_back(path);
    }
    void open_uri(const std::string& uri) override { opened.push_back(uri); }
    void beep() override { ++beeps; }

    std::vector<Menu> menus;
    ApplicationDelegate* delegate = nullptr;
    int exit_status = 0;
    bool terminated = false;
    bool active = false;
    int activations = 0;
    std::vector<FakeWindow*> windows;  // alive ones; a window removes itself when dropped
    std::vector<Alert> alerts;
    std::deque<std::optional<std::filesystem::path>> chosen_folders;
    FakePasteboard board;
    FakePasteboard primary;
    FakeNotifications notes;
    std::optional<Screen> screen = Screen{2.0, 120.0};
    std::vector<std::filesystem::path> revealed;
    std::vector<std::string> opened;  // URIs handed to the desktop
    int beeps = 0;
};

}  // namespace kestrum::platform::fake
