// The single view of the window: it owns the renderer and the tabs, draws on the
// display link's tick when something changed, paces the frame rate, and turns the
// window system's events into terminal input and tab operations.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/clipboard.hpp"
#include "app/frame_composer.hpp"
#include "app/grid_input.hpp"
#include "app/pacer.hpp"
#include "app/search_bar.hpp"
#include "app/tab_layout.hpp"
#include "app/tab_strip.hpp"
#include "config/config.hpp"
#include "core/error.hpp"
#include "core/numeric.hpp"
#include "core/wake.hpp"
#include "platform/gpu.hpp"
#include "platform/ui.hpp"
#include "pty/pty.hpp"
#include "render/renderer.hpp"
#include "tabs/manager.hpp"

namespace kestrum_app {

class BellRoute;

using kestrum::core::Instant;

// Pseudo-terminal parameters for a new tab from the configuration.
kestrum_pty::PtyConfig pty_config(const kestrum_config::Config& config);

struct GridSize {
    std::uint16_t cols;
    std::uint16_t rows;
};

// Columns and terminal rows for a drawable; nothing when less than one cell fits.
std::optional<GridSize> grid_size(float drawable_width, float drawable_height, float pad_x,
                                  float pad_y, float cell_width, float cell_height);

// The window's title for the active tab's shown title: "TITLE — Kestrum", or
// "Kestrum" when the tab shows none.
std::string window_title(std::string_view tab_title);

class TerminalView final : public kestrum::platform::ViewHandler {
  public:
    // Loads the configuration, builds the layer and renderer on `device`, and starts
    // the first tab (in `initial_dir` when given).
    static kestrum::core::Result<std::unique_ptr<TerminalView>> create(
        kestrum::platform::Application& app, std::shared_ptr<kestrum::platform::Device> device,
        kestrum::platform::Extent frame, std::optional<std::filesystem::path> initial_dir);
    ~TerminalView() override;

    // Placed in a window: events arrive, the key state and backing scale are read there.
    void attach(kestrum::platform::Window* window);
    // The link that ticks this view; it stops while there is nothing to draw and
    // anything marked dirty wakes it.
    void install_display_link(std::unique_ptr<kestrum::platform::DisplayLink> link);
    // Whether the window can be seen: a hidden one draws nothing.
    void set_visible(bool visible);
    // One tick of the display link at `now`: animations step, a changed tab is drawn,
    // the frame rate is governed, and the link stops when nothing is due.
    void tick(Instant now);
    const Pacer& pacer() const { return pacer_; }

    // Where the tab strip starts (device pixels): the title bar lies outside the
    // content here, so no window buttons need room; the strip keeps the padding.
    float clip_left() const { return static_cast<float>(config_.padding.x * scale_); }

    // The configuration read at launch.
    const kestrum_config::Config& config() const { return config_; }
    // Device pixels per point on the window's screen.
    double scale() const { return scale_; }
    // The font size in use, in points: the configured one until zoomed.
    double font_points() const { return font_points_; }
    // A cell in device pixels, at the font size in use and the scale.
    float cell_width() const { return renderer_->cell_width(); }
    float cell_height() const { return renderer_->cell_height(); }
    // Whether the user looks at the window (shown, the application active): the bell
    // posts a notification only while not.
    bool user_present() const { return user_present_->load(); }
    void set_user_present(bool present) { user_present_->store(present); }

    // ---- the window system's messages ----
    void on_display_link() override;
    void key_down(const kestrum::platform::KeyEvent& event) override;
    void insert_text(const std::string& text) override;
    void set_marked_text(const std::string& text) override;
    std::optional<kestrum::platform::Rect> text_input_rect() override;
    void mouse_down(const kestrum::platform::MouseEvent& event) override;
    void mouse_up(const kestrum::platform::MouseEvent& event) override;
    void mouse_dragged(const kestrum::platform::MouseEvent& event) override;
    void right_mouse_down(const kestrum::platform::MouseEvent& event) override;
    void right_mouse_up(const kestrum::platform::MouseEvent& event) override;
    void right_mouse_dragged(const kestrum::platform::MouseEvent& event) override;
    void other_mouse_down(const kestrum::platform::MouseEvent& event) override;
    void other_mouse_up(const kestrum::platform::MouseEvent& event) override;
    void other_mouse_dragged(const kestrum::platform::MouseEvent& event) override;
    void mouse_moved(const kestrum::platform::MouseEvent& event) override;
    void mouse_exited(const kestrum::platform::MouseEvent& event) override;
    void scroll_wheel(const kestrum::platform::ScrollEvent& event) override;
    kestrum::platform::DragOperation dragging_entered(
        const kestrum::platform::DragInfo& info) override;
    kestrum::platform::DragOperation dragging_updated(
        const kestrum::platform::DragInfo& info) override;
    bool perform_drag_operation(const kestrum::platform::DragInfo& info) override;
    void set_frame_size(kestrum::platform::Extent size) override;
    void view_will_start_live_resize() override;
    void view_did_end_live_resize() override;
    void backing_changed() override;
    void compositing_changed() override;
    void perform_action(kestrum::platform::Action action) override;
    void cursor_blink_changed() override;
    void flags_changed(std::uint64_t modifier_flags) override;

    // ---- lifecycle and pacing ----
    void mark_active_dirty();
    // Draws the active tab when the frame differs from the last one drawn.
    void render();

    // ---- tabs and search ----
    void select_tab(std::size_t index);
    void select_next_tab();
    void select_prev_tab();
    void new_tab();
    void close_tab(std::size_t index);
    void open_dir(const std::filesystem::path& path);
    void begin_rename(std::size_t index);
    void menu_open_folder();
    void menu_find();
    void end_search();

    // ---- selection and prompt editing ----
    void select_all();
    void wipe_input();
    void copy_selection();
    void paste_from_clipboard();
    void clear_scrollback();

    // ---- hyperlinks ----
    // The viewport cell whose hyperlink is underlined: under the pointer while
    // Command is held.
    std::optional<ViewportCell> hovered_link_cell() const;

    // ---- zoom ----
    // Changes the font size by `steps` points, within [kMinFontPoints,
    // kMaxFontPoints]; the grid is laid out again as for a resize, the window keeps
    // its size.
    void zoom(int steps);
    static constexpr double kMinFontPoints = 6;
    static constexpr double kMaxFontPoints = 72;

    kestrum::platform::Layer& layer() { return *layer_; }
    kestrum_tabs::TabManager& tab_manager() { return *tabs_; }
    const TabStrip& tab_strip() const { return strip_; }
    const SearchBar& search_bar() const { return search_; }
    const GridInput& grid_input() const { return input_; }
    // The tab bar as it would be drawn now.
    TabBar compose_tab_bar(Instant now);

  private:
    TerminalView(kestrum::platform::Application& app, float max_fps, bool latency);

    kestrum_tabs::Session* active() const;
    void render(Instant now);
    void note_activity();
    // The layer's size in device pixels from the view's bounds and scale.
    void update_drawable_size();
    // Every tab's grid from the drawable, the font and the padding; during a live
    // resize only the active tab's, and its program hears of it at the end.
    void reconfigure_grid();
    void set_font_points(double points);
    // Back to the configured size.
    void reset_zoom();
    void set_hover(BarHit hit);
    void apply_search();
    void search_step(bool forward);
    bool erase_selection();
    // Pastes what `board` offers into the active tab once it has been read.
    void paste_from(kestrum::platform::Pasteboard& board, bool images);
    // Hands a hyperlink's URI to the desktop when its scheme and host allow it.
    void open_link(const std::string& uri);
    // Scrolls the view so that the previous (or next) prompt line is its top
    // line; nothing without prompt marks in that direction.
    void jump_to_prompt(bool forward);
    // Draws a composed frame unless it is the one drawn last; true when one went out.
    bool draw(const ComposedFrame& composed, const kestrum_render::TabBar& bar, float width,
              float height);
    // The tab strip's and the search bar's animations, stepped by the tick.
    void tick_strip(Instant now);
    // When they next need a tick.
    Due strip_work(Instant now) const;
    void restart_blink();
    // The view scrolled: the scrollbar shows and a frame is due.
    void scrolled();
    // Typing returns the view to the bottom, drawn again even when the program echoes
    // nothing.
    void return_to_bottom(kestrum_tabs::Session& s);
    void cancel_rename();
    void switched_tabs();
    void reveal_active_tab();
    void switch_tab(const std::function<void()>& change);
    void set_search_open(bool open);
    std::vector<std::string> titles() const;
    // Task bars and window switchers show the active tab's title in the window's.
    void sync_window_title(const std::string& tab_title);
    TabStrip::Measures strip_measures() const;
    BarHit bar_event(kestrum::platform::Point location) const;
    // The rename field or the search bar takes the key or the input method's text
    // while open; true when one did.
    bool field_typing(std::string_view text, bool keys, bool shift);
    // Command+key: tabs, the clipboard, zoom and the prompt; `text` is the key
    // without modifiers.
    void command_shortcut(const std::string& text, bool shift);
    // Control+= / - / 0 zoom, Control+Shift+Z / X jump between prompts; true when handled.
    bool control_shortcut(const std::string& key, bool shift);
    // The key to the shell: Option as Meta, Shift+Return, Backspace over a
    // selection, or the key's encoding.
    void key_to_shell(const kestrum::platform::KeyEvent& event);
    // The wheel over the grid: reports or arrow keys for the program, else the
    // scrollback with its fraction of a line.
    void wheel_on_grid(const kestrum::platform::ScrollEvent& event);
    void open_tab(kestrum_pty::PtyConfig pty, std::string_view failure_log);
    void write_input(std::string_view bytes);
    // The active tab's grid in the view, in points.
    GridGeometry grid_geometry() const;
    // Shift+PgUp / PgDn / Home / End and Ctrl+Shift+Up / Down on the primary screen
    // move through the scrollback; true when the key did.
    bool scrollback_key(const kestrum::platform::KeyEvent& event);
    // A button's press, release or drag, reported when the program asked for it.
    void report_button(const kestrum::platform::MouseEvent& event, GridInput::Phase phase);
    bool reveal_path_at(const kestrum::platform::MouseEvent& event);
    bool open_link_at(const kestrum::platform::MouseEvent& event);
    // Follows the pointer and Command for the hovered hyperlink.
    void track_pointer(std::optional<kestrum::platform::Point> location, bool command);

    // Declared first so that they go last: the sessions outlive the parts below that
    // reach them.
    kestrum_config::Config config_;
    // Read by the sessions' readers when the bell rings; written on the main thread.
    std::shared_ptr<std::atomic<bool>> user_present_;
    std::shared_ptr<BellRoute> bell_route_;  // closed when the view goes
    std::unique_ptr<kestrum_render::Renderer> renderer_;
    std::unique_ptr<kestrum_tabs::TabManager> tabs_;
    double scale_ = 2.0;
    double font_points_ = 0;
    bool live_resize_ = false;
    kestrum::platform::Application& app_;
    Pacer pacer_;
    kestrum::platform::Window* window_ = nullptr;
    std::string window_title_;  // as last set on the window
    std::shared_ptr<kestrum::platform::Device> device_;
    std::unique_ptr<kestrum::platform::Layer> layer_;
    kestrum::platform::Extent bounds_;
    Clipboard clipboard_;
    TabStrip strip_;
    SearchBar search_;
    GridInput input_;
};

}  // namespace kestrum_app
