// The terminal view on the in-memory window system and the headless GL device, with
// a real child (a small /bin/sh script) in a real pseudo-terminal. ViewTest's child
// reads and discards; RecordingViewTest's child records every byte it reads, so a
// test can check exactly what an interaction sent.
#pragma once

#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/app_delegate.hpp"
#include "app/bundled_fonts.hpp"
#include "app/terminal_view.hpp"
#include "platform/fake/fake.hpp"
#include "platform/gl/headless.hpp"
#include "support/env.hpp"
#include "support/log_capture.hpp"

namespace kestrum_app {

inline std::shared_ptr<kestrum::platform::Device> headless_device() {
    // One per process: the context stays current on the test thread. The fonts are
    // the program's own, as at start-up.
    static auto device = [] {
        register_bundled_fonts();
        return kestrum::platform::gl::create_headless_device();
    }();
    return device ? *device : nullptr;
}

// Whether captured log text holds a record at `level` from `target` with `message`.
inline bool logged(const std::string& text, std::string_view level, std::string_view target,
                   std::string_view message) {
    const std::string tail = std::string(target) + ": " + std::string(message);
    std::size_t at = 0;
    while ((at = text.find(tail, at)) != std::string::npos) {
        const std::size_t line = text.rfind('\n', at);
        const std::size_t start = line == std::string::npos ? 0 : line + 1;
        if (text.substr(start, at - start).find(level) != std::string::npos) return true;
        at += tail.size();
    }
    return false;
}

class ViewTest : public ::testing::Test {
  protected:
    using Path = std::filesystem::path;

    void SetUp() override {
        if (!headless_device()) GTEST_SKIP() << "no headless GL device";
        char tmpl[] = "/tmp/kestrum-view-XXXXXX";
        ASSERT_NE(::mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
        // A shell that prints nothing and reads everything: output comes only from
        // the terminal's echo of what a test types.
        write_shell("exec cat >/dev/null\n");
        write_config("");
        env_.set("HOME", dir_.c_str());
        env_.set("XDG_CONFIG_HOME", (dir_ / "config").c_str());
        env_.set("SHELL", shell_path().c_str());
        env_.set("KESTRUM_LATENCY", nullptr);
    }

    void TearDown() override {
        delegate_.reset();
        std::error_code ec;
        if (!dir_.empty()) std::filesystem::remove_all(dir_, ec);
    }

    Path shell_path() const { return dir_ / "child.sh"; }

    // The child every tab runs from now on.
    void write_shell(const std::string& body) {
        std::ofstream(shell_path()) << "#!/bin/sh\n" << body;
        std::filesystem::permissions(shell_path(), std::filesystem::perms::owner_all);
    }

    // The configuration file read at launch, with `extra` TOML appended.
    void write_config(const std::string& extra) {
        std::filesystem::create_directories(dir_ / "config/kestrum");
        std::ofstream(dir_ / "config/kestrum/config.toml")
            << "shell = \"" << shell_path().string() << "\"\n"
            << "[font]\nsize = 14.0\n[padding]\nx = 8.0\ny = 6.0\n"
            << "[cursor]\nblink = true\n"
            << extra;
    }

    // Launches as the application delegate does, on the fake window system.
    void launch() {
        delegate_ = std::make_unique<AppDelegate>(
            app_, []() -> kestrum::core::Result<std::shared_ptr<kestrum::platform::Device>> {
                return headless_device();
            });
        app_.run(*delegate_);
        ASSERT_NE(delegate_->view(), nullptr);
        view_ = delegate_->view();
        window_ = app_.windows.at(0);
    }

    kestrum_tabs::Session& active() { return *view_->tab_manager().active_session(); }
    const std::vector<kestrum::platform::FrameRateRange>& ranges() { return window_->link->ranges; }

    // One display-link tick, as a refresh would.
    void tick() { window_->tick(); }

    // The active tab's cursor `col` cells along the first row, drawn, its glide over.
    void cursor_drawn_at(int col) {
        feed("\x1b[1;" + std::to_string(col + 1) + "H");
        const auto at = std::chrono::steady_clock::now();
        view_->tick(at);
        view_->tick(at + std::chrono::seconds(1));
    }

    // Output as if the active tab's program had written it.
    void feed(const std::string& bytes) {
        auto& s = active();
        s.with_terminal([&](kestrum_term::Terminal& t) { t.feed(bytes); });
        s.dirty->store(true);
    }

    // A mouse event `col` cells from the grid's left edge (2.5: the middle of the
    // third column) and in the middle of viewport row `row`.
    kestrum::platform::MouseEvent at_cell(double col, double row, std::int64_t clicks = 1,
                                          std::uint64_t flags = 0, std::int64_t button = 0) const {
        const double cw = view_->cell_width() / view_->scale();
        const double ch = view_->cell_height() / view_->scale();
        const double from_top = view_->config().padding.y + (row + kBarRows + 0.5) * ch;
        kestrum::platform::MouseEvent e;
        e.location = {view_->config().padding.x + col * cw, from_top};
        e.modifier_flags = flags;
        e.click_count = clicks;
        e.button_number = button;
        return e;
    }

    // Where the tab bar is laid out now (device pixels), the strip not scrolled.
    TabBar bar() const {
        std::vector<std::string> titles;
        for (const auto& s : view_->tab_manager().sessions)
            titles.push_back(s->title());
        return tab_layout(titles, static_cast<float>(view_->layer().drawable_size().width),
                          view_->cell_width(), view_->cell_height(), view_->clip_left());
    }
    // A mouse event in the middle of the bar's height, `x` device pixels from the left.
    kestrum::platform::MouseEvent in_bar(float x, std::int64_t clicks = 1,
                                         std::int64_t button = 0) const {
        kestrum::platform::MouseEvent e;
        e.location = {x / view_->scale(), bar().bar_height / 2 / view_->scale()};
        e.click_count = clicks;
        e.button_number = button;
        return e;
    }
    kestrum::platform::MouseEvent on_tab(std::size_t index, std::int64_t clicks = 1,
                                         std::int64_t button = 0) const {
        const auto pill = bar().tabs.at(index).rect;
        return in_bar(pill.x + pill.width / 2, clicks, button);
    }
    kestrum::platform::MouseEvent on_new_tab_button(std::int64_t button = 0) const {
        const auto rect = *bar().new_tab_button;
        return in_bar(rect.x + rect.width / 2, 1, button);
    }

    // Starts the active terminal afresh (modes, screens, prompt marks), then feeds `then`.
    void reset(const std::string& then = {}) {
        feed(
            "\x1b"
            "c\x1b]133;D\x07" +
            then);
    }

    // The active terminal's selected text.
    std::optional<std::string> selected() {
        return active().with_terminal([](auto& t) { return t.selection_text(); });
    }

    std::size_t display_offset() {
        return active().with_terminal([](auto& t) { return t.display_offset(); });
    }

    std::size_t history_size() {
        return active().with_terminal([](auto& t) { return t.history_size(); });
    }

    // The text of one line of the active terminal (negative lines are the history).
    std::string line_text(std::int32_t line) {
        return active().with_terminal([&](auto& t) {
            return t.text({line, 0}, {line, t.cols() - 1u});
        });
    }

    // Output that fills a history to scroll back into.
    void fill_history(int lines = 100) {
        std::string text;
        for (int i = 0; i < lines; ++i)
            text += "line " + std::to_string(i) + "\r\n";
        feed(text);
    }

    // Waits for `done`, checking it every few milliseconds; false after `limit`.
    template <typename Pred>
    static bool eventually(Pred done, std::chrono::milliseconds limit = std::chrono::seconds(20)) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (!done()) {
            if (std::chrono::steady_clock::now() >= deadline) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return true;
    }

    Path dir_;
    kestrum::testing::ScopedEnv env_;
    kestrum::platform::fake::FakeApplication app_;
    std::unique_ptr<AppDelegate> delegate_;
    TerminalView* view_ = nullptr;
    kestrum::platform::fake::FakeWindow* window_ = nullptr;
};

// Every tab's child switches its terminal to raw mode without echo (each byte
// passes the line discipline unchanged and nothing comes back), then appends what
// it reads to a file named for its process id.
class RecordingViewTest : public ViewTest {
  protected:
    void SetUp() override {
        ViewTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        write_shell("stty raw -echo -iexten\nexec cat >\"" + dir_.string() + "/in-$$\"\n");
    }

    // Launches and waits until the first child records.
    void launch() {
        ViewTest::launch();
        if (HasFatalFailure()) return;
        wait_recording(active());
    }

    Path record_of(kestrum_tabs::Session& s) const {
        return dir_ / ("in-" + std::to_string(s.pid().value_or(0)));
    }

    // The record file appears once the terminal is raw: input before that would be
    // cooked by the line discipline.
    void wait_recording(kestrum_tabs::Session& s) {
        ASSERT_TRUE(eventually([&] { return std::filesystem::exists(record_of(s)); }))
            << "the child never started recording";
    }

    // What `s`'s child read since the last call: a marker written after everything
    // the view sent shows where that ends, so "nothing" is checked without waiting
    // for time to pass.
    std::string sent(kestrum_tabs::Session& s) {
        static constexpr std::string_view kMarker = "\x1e<recorded>\x1e";
        s.write(kMarker);
        std::size_t& from = consumed_[s.pid().value_or(0)];
        std::string all;
        std::size_t end = std::string::npos;
        bool found = eventually([&] {
            std::ifstream in(record_of(s), std::ios::binary);
            std::ostringstream text;
            text << in.rdbuf();
            all = text.str();
            end = all.find(kMarker, from);
            return end != std::string::npos;
        });
        EXPECT_TRUE(found) << "the child read only: " << ::testing::PrintToString(all);
        if (!found) return all.substr(std::min(from, all.size()));
        std::string out = all.substr(from, end - from);
        from = end + kMarker.size();
        return out;
    }
    std::string sent() { return sent(active()); }

  private:
    std::map<std::uint32_t, std::size_t> consumed_;  // by child pid
};

}  // namespace kestrum_app
