// What the application and the terminal view need of the window system: points from
// the top-left corner, modifier bits, named keys, input-method text, a display link,
// menus, alerts, pasteboard and the rest.
// The GTK implementation (platform/gtk) converts at the edge; platform/fake is an
// in-memory double for tests. The layer translates, it does not decide.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kestrum::platform {

class Layer;  // platform/gpu.hpp: what the view draws into

// ---- geometry (points; y grows downwards from the top-left corner) ----

struct Point {
    double x = 0;
    double y = 0;
    friend bool operator==(const Point&, const Point&) = default;
};

// A size in points (the GPU layer's `Size` is in pixels).
struct Extent {
    double width = 0;
    double height = 0;
    friend bool operator==(const Extent&, const Extent&) = default;
};

struct Rect {
    Point origin;
    Extent size;
    friend bool operator==(const Rect&, const Rect&) = default;
};

// ---- input events ----

// Modifier bits as carried in `modifier_flags`.
inline constexpr std::uint64_t kShiftKeyMask = 0x20000;
inline constexpr std::uint64_t kControlKeyMask = 0x40000;
inline constexpr std::uint64_t kOptionKeyMask = 0x80000;
inline constexpr std::uint64_t kCommandKeyMask = 0x100000;

// Keys that are not text. Tab, Return, keypad Enter, Escape and Backspace also
// type their control byte in `characters` (CR for both Enters, DEL for Backspace);
// the others type nothing.
enum class Key : std::uint8_t {
    none,  // a text key: `characters` is what it types
    up,
    down,
    left,
    right,
    home,
    end,
    page_up,
    page_down,
    insert,
    forward_delete,
    tab,
    return_key,
    keypad_enter,
    escape,
    backspace,
    f1,  // f1..f24 are consecutive
    f24 = f1 + 23,
};

// F`n` (1 to 24).
constexpr Key function_key(int n) {
    return static_cast<Key>(static_cast<int>(Key::f1) + n - 1);
}

struct KeyEvent {
    std::string characters;                     // UTF-8, modifiers applied; empty for dead keys
    std::string characters_ignoring_modifiers;  // UTF-8, Shift alone applied
    Key key = Key::none;
    std::uint64_t modifier_flags = 0;
    bool is_repeat = false;
};

struct MouseEvent {
    Point location;  // in the view, points from its top-left corner
    std::uint64_t modifier_flags = 0;
    std::int64_t click_count = 1;
    std::int64_t button_number = 0;  // 0 left, 1 right, 2 middle
};

struct ScrollEvent {
    Point location;
    std::uint64_t modifier_flags = 0;
    double scrolling_delta_x = 0;
    double scrolling_delta_y = 0;  // positive towards older output
    bool has_precise_scrolling_deltas = false;
};

// What a drag carries, as far as the view cares.
struct DragInfo {
    Point location;
    std::vector<std::filesystem::path> file_paths;
    std::optional<std::string> string;
};

enum class DragOperation { none, copy };

// ---- menus ----

// Menu and context-menu commands; the menu bar's and the context menus' items
// dispatch these to the view (terminate goes to the application).
enum class Action {
    terminate,
    select_all_text,
    find_in_terminal,
    find_next,
    find_previous,
    new_tab,
    close_tab,
    open_folder_for_tab,
    select_next_tab,
    select_previous_tab,
    ctx_new_tab,
    ctx_rename_tab,
    ctx_close_tab,
    ctx_close_other_tabs,
    ctx_copy,
    ctx_cut,
    ctx_paste,
    ctx_copy_link,
};

struct MenuItem {
    std::string title;  // empty with `separator`
    std::optional<Action> action;
    std::string key;  // one character; empty for none
    std::uint64_t modifiers = 0;
    bool enabled = true;
    bool separator = false;

    static MenuItem item(std::string title, Action action, std::string key,
                         std::uint64_t modifiers) {
        return MenuItem{std::move(title), action, std::move(key), modifiers, true, false};
    }
    static MenuItem separator_item() { return MenuItem{{}, std::nullopt, {}, 0, true, true}; }
};

struct Menu {
    std::string title;  // empty for the application menu
    std::vector<MenuItem> items;
};

// ---- alerts ----

enum class AlertStyle { warning = 0, informational = 1, critical = 2 };

struct Alert {
    AlertStyle style = AlertStyle::warning;
    std::string message;
    std::string informative;
};

// ---- display link ----

struct FrameRateRange {
    float minimum = 0;
    float maximum = 0;
    float preferred = 0;
    friend bool operator==(const FrameRateRange&, const FrameRateRange&) = default;
};

class DisplayLink {
  public:
    virtual ~DisplayLink() = default;
    virtual bool is_paused() const = 0;
    virtual void set_paused(bool paused) = 0;
    virtual void set_preferred_frame_rate_range(FrameRateRange range) = 0;

    // Nothing to draw: no ticks until `wake` (or until `wake_after` has passed, when
    // given). Independent of the pause: a paused link stays silent when woken.
    virtual void stop(std::optional<std::chrono::milliseconds> wake_after) = 0;
    virtual void wake() = 0;
    virtual bool is_stopped() const = 0;
    // A function any thread may call: the link wakes on the main thread soon after.
    // It stays safe to call after the link is gone (it then does nothing).
    virtual std::function<void()> waker() = 0;
};

// ---- the view's side: what the window system tells it ----

class ViewHandler {
  public:
    virtual ~ViewHandler() = default;
    virtual void on_display_link() = 0;
    virtual void key_down(const KeyEvent& event) = 0;
    // Text committed by the input method (dead keys, compose sequences, input
    // methods): typed text.
    virtual void insert_text(const std::string& text) = 0;
    // The text the input method is composing, drawn at the cursor until committed
    // or cancelled (then empty).
    virtual void set_marked_text(const std::string& text) = 0;
    // The cursor cell in the view (points), where candidate windows open.
    virtual std::optional<Rect> text_input_rect() = 0;
    virtual void mouse_down(const MouseEvent& event) = 0;
    virtual void mouse_up(const MouseEvent& event) = 0;
    virtual void mouse_dragged(const MouseEvent& event) = 0;
    virtual void right_mouse_down(const MouseEvent& event) = 0;
    virtual void right_mouse_up(const MouseEvent& event) = 0;
    virtual void right_mouse_dragged(const MouseEvent& event) = 0;
    virtual void other_mouse_down(const MouseEvent& event) = 0;
    virtual void other_mouse_up(const MouseEvent& event) = 0;
    virtual void other_mouse_dragged(const MouseEvent& event) = 0;
    virtual void mouse_moved(const MouseEvent& event) = 0;
    virtual void mouse_exited(const MouseEvent& event) = 0;
    virtual void scroll_wheel(const ScrollEvent& event) = 0;
    virtual DragOperation dragging_entered(const DragInfo& info) = 0;
    virtual DragOperation dragging_updated(const DragInfo& info) = 0;
    virtual bool perform_drag_operation(const DragInfo& info) = 0;
    // The view's size changed (points).
    virtual void set_frame_size(Extent size) = 0;
    virtual void view_will_start_live_resize() = 0;
    virtual void view_did_end_live_resize() = 0;
    virtual void backing_changed() = 0;
    // The display started or stopped compositing windows (Window::is_composited).
    virtual void compositing_changed() = 0;
    virtual void perform_action(Action action) = 0;
    // A modifier key went down or up with the pointer wherever it was; the flags
    // are the modifiers held now.
    virtual void flags_changed(std::uint64_t /*modifier_flags*/) {}
    // The desktop's cursor blink settings changed (Window::cursor_blink).
    virtual void cursor_blink_changed() {}
};

// The desktop's text-cursor blink: whether cursors blink at all, and how long after
// the last input they stop blinking and stay shown.
struct CursorBlink {
    bool enabled = true;
    std::chrono::milliseconds timeout{10000};
    friend bool operator==(const CursorBlink&, const CursorBlink&) = default;
};

// ---- the window ----

class Window {
  public:
    virtual ~Window() = default;
    virtual void set_title(const std::string& title) = 0;
    // Clear background (for a translucent view), with blur behind where offered and
    // only while the display composites.
    virtual void set_translucent(bool blur) = 0;
    // Whether a compositor blends windows with what lies below them: without one a
    // translucent view shows black behind it.
    virtual bool is_composited() const = 0;
    // Hosts the view: events go to `handler`, `layer` is what it draws into.
    virtual void set_content_view(ViewHandler* handler, Layer* layer) = 0;
    virtual Extent content_size() const = 0;  // points
    virtual double backing_scale_factor() const = 0;
    virtual bool is_key_window() const = 0;
    // Mapped, not minimised.
    virtual bool occlusion_visible() const = 0;
    virtual void center() = 0;
    virtual void make_key_and_order_front() = 0;
    virtual void close() = 0;
    // Ticks `on_display_link` of the content view once per refresh while unpaused.
    virtual std::unique_ptr<DisplayLink> create_display_link() = 0;
    // The desktop's setting; changes reach the content view's `cursor_blink_changed`.
    virtual CursorBlink cursor_blink() const = 0;
    // A context menu at a point of the view; the chosen item's action is performed.
    virtual void pop_up_context_menu(const Menu& menu, Point location) = 0;
};

// ---- pasteboard, notifications, screens ----

// What a paste read from a clipboard.
struct PasteboardContent {
    std::optional<std::string> string;  // when text was offered and read
    std::optional<std::vector<std::uint8_t>> png;
    std::optional<std::vector<std::uint8_t>> tiff;
    bool image_offered = false;  // a PNG or TIFF was offered, read or not
};

// A clipboard of the window system: the general one, or the primary selection.
class Pasteboard {
  public:
    virtual ~Pasteboard() = default;
    // What is offered now, known without reading it.
    virtual bool has_string() = 0;
    virtual bool has_image() = 0;
    virtual void set_string(const std::string& text) = 0;
    // Withdraws this program's offer, if it still holds one.
    virtual void clear_own() = 0;
    // Reads the offered text, else (with `images`) the offered image's bytes. Never
    // waits: `done` runs on the main thread once the data arrived or the read failed.
    virtual void read(bool images, std::function<void(PasteboardContent)> done) = 0;
    // Re-encodes image bytes of any supported format (TIFF among them) as PNG.
    virtual std::optional<std::vector<std::uint8_t>> image_as_png(
        const std::vector<std::uint8_t>& image) = 0;
};

struct NotificationRequest {
    std::string identifier;
    std::string title;
    std::string body;
};

class Notifications {
  public:
    virtual ~Notifications() = default;
    virtual bool available() const = 0;
    // The callback may run on any thread: (granted, error text if any).
    virtual void request_authorization(
        std::function<void(bool, std::optional<std::string>)> done) = 0;
    // Callable from any thread; `done` gets the error text when posting failed.
    virtual void add(const NotificationRequest& request,
                     std::function<void(std::optional<std::string>)> done) = 0;
};

struct Screen {
    double backing_scale_factor = 1.0;
    double maximum_frames_per_second = 60.0;
};

// ---- the application ----

class ApplicationDelegate {
  public:
    virtual ~ApplicationDelegate() = default;
    virtual void did_finish_launching() = 0;
    // Paths handed over by the desktop (Open With, a folder dropped on the launcher).
    virtual void open_paths(const std::vector<std::filesystem::path>& paths) = 0;
    // The `open-folder` action.
    virtual void open_folder_service(const std::vector<std::filesystem::path>& paths) = 0;
    virtual void will_terminate() = 0;
    virtual void did_become_active() = 0;
    virtual void did_resign_active() = 0;
    virtual void window_did_change_occlusion_state() = 0;
};

class Application {
  public:
    virtual ~Application() = default;
    virtual void set_main_menu(std::vector<Menu> menus) = 0;
    // Runs until the last window closes or `terminate`; returns the exit status.
    virtual int run(ApplicationDelegate& delegate) = 0;
    virtual void terminate() = 0;
    virtual bool is_active() const = 0;
    virtual void activate() = 0;
    virtual std::unique_ptr<Window> create_window(Extent content_size) = 0;
    // Modal: returns when dismissed.
    virtual void run_alert(const Alert& alert) = 0;
    // Modal folder chooser; nothing when cancelled.
    virtual std::optional<std::filesystem::path> choose_folder() = 0;
    virtual Pasteboard& pasteboard() = 0;
    // The selection a middle click pastes.
    virtual Pasteboard& primary_selection() = 0;
    virtual Notifications& notifications() = 0;
    virtual std::optional<Screen> main_screen() const = 0;
    // Shows a file selected in the file manager.
    virtual void reveal_in_file_manager(const std::filesystem::path& path) = 0;
    // Hands a URI to the desktop's handler for its scheme, without waiting for
    // it; a failure is logged.
    virtual void open_uri(const std::string& uri) = 0;
    virtual void beep() = 0;
};

}  // namespace kestrum::platform
