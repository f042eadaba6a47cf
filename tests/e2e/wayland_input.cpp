// A keyboard and a pointer for a headless wlroots compositor, whose seat has neither.
// Usage: wayland_input FIFO ACKS. It adds a virtual keyboard (with a US keymap) and a
// virtual pointer to the seat, then runs the commands written to FIFO, one a line,
// and appends "done" to ACKS once the compositor has taken each one in:
//   type TEXT          the characters of TEXT (Shift added where the keymap needs it)
//   key COMBO...       modifiers and a key, each combo in turn, e.g. ctrl+shift+v,
//                      alt+b, ctrl+Page_Down, ISO_Level3_Shift+q, dead_acute e
//   down KEY, up KEY   one key (an xkb keysym name) held or let go, e.g. Super_L
//   move DX DY         relative pointer motion, in surface points
//   button B down|up   left, middle or right
//   wheel N            N notches of the vertical wheel (positive: down, toward newer text)
//   keymap LAYOUT [VARIANT [OPTIONS]]   a new keymap for the same keyboard ("-" for none);
//                      keys by keysym name resolve in it from then on
// One keyboard for the whole run: a new keyboard's keymap reaches a client after a
// moment, and keys sent before it are lost, so every key goes through this one.
#include <fcntl.h>
#include <sys/mman.h>
#include <time.h>
#include <unistd.h>
#include <wayland-client.h>
#include <xkbcommon/xkbcommon.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace {

// The two protocols' interfaces as their XML states them; a client that only sends
// needs the requests alone.
extern const wl_interface pointer_interface;
extern const wl_interface keyboard_interface;

const wl_interface* no_types[] = {nullptr, nullptr, nullptr, nullptr, nullptr};
const wl_interface* create_pointer_types[] = {&wl_seat_interface, &pointer_interface};
const wl_interface* create_keyboard_types[] = {&wl_seat_interface, &keyboard_interface};

const wl_message pointer_manager_requests[] = {
    {"create_virtual_pointer", "?on", create_pointer_types},
    {"destroy", "", no_types},
};
const wl_interface pointer_manager_interface = {
    "zwlr_virtual_pointer_manager_v1", 1, 2, pointer_manager_requests, 0, nullptr,
};
enum PointerRequest : uint32_t {
    kMotion = 0,
    kButton = 2,
    kAxis = 3,
    kFrame = 4,
    kAxisSource = 5,
    kAxisDiscrete = 7
};
const wl_message pointer_requests[] = {
    {"motion", "uff", no_types},   {"motion_absolute", "uuuuu", no_types},
    {"button", "uuu", no_types},   {"axis", "uuf", no_types},
    {"frame", "", no_types},       {"axis_source", "u", no_types},
    {"axis_stop", "uu", no_types}, {"axis_discrete", "uufi", no_types},
    {"destroy", "", no_types},
};
const wl_interface pointer_interface = {
    "zwlr_virtual_pointer_v1", 1, 9, pointer_requests, 0, nullptr,
};

const wl_message keyboard_manager_requests[] = {
    {"create_virtual_keyboard", "on", create_keyboard_types},
};
const wl_interface keyboard_manager_interface = {
    "zwp_virtual_keyboard_manager_v1", 1, 1, keyboard_manager_requests, 0, nullptr,
};
enum KeyboardRequest : uint32_t { kKeymap = 0, kKey = 1, kModifiers = 2 };
const wl_message keyboard_requests[] = {
    {"keymap", "uhu", no_types},
    {"key", "uuu", no_types},
    {"modifiers", "uuuu", no_types},
    {"destroy", "", no_types},
};
const wl_interface keyboard_interface = {
    "zwp_virtual_keyboard_v1", 1, 4, keyboard_requests, 0, nullptr,
};

// Linux input event codes of the buttons.
constexpr uint32_t kButtonLeft = 0x110;
constexpr uint32_t kButtonRight = 0x111;
constexpr uint32_t kButtonMiddle = 0x112;
// Keycodes in an xkb keymap are the kernel's plus 8.
constexpr uint32_t kEvdevOffset = 8;

struct Globals {
    wl_proxy* pointer_manager = nullptr;
    wl_proxy* keyboard_manager = nullptr;
    wl_seat* seat = nullptr;
};

void global(void* data, wl_registry* registry, uint32_t name, const char* interface, uint32_t) {
    auto* g = static_cast<Globals*>(data);
    if (std::strcmp(interface, pointer_manager_interface.name) == 0)
        g->pointer_manager =
            static_cast<wl_proxy*>(wl_registry_bind(registry, name, &pointer_manager_interface, 1));
    else if (std::strcmp(interface, keyboard_manager_interface.name) == 0)
        g->keyboard_manager = static_cast<wl_proxy*>(
            wl_registry_bind(registry, name, &keyboard_manager_interface, 1));
    else if (std::strcmp(interface, "wl_seat") == 0 && !g->seat)
        g->seat = static_cast<wl_seat*>(wl_registry_bind(registry, name, &wl_seat_interface, 1));
}

void global_remove(void*, wl_registry*, uint32_t) {}

const wl_registry_listener registry_listener = {global, global_remove};

// Event times on the compositor's clock; toolkits order events by them.
uint32_t now_ms() {
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<uint32_t>(now.tv_sec * 1000 + now.tv_nsec / 1000000);
}

// The keymap goes to the compositor as a file it maps.
int keymap_file(const std::string& text) {
    int fd = ::memfd_create("keymap", MFD_CLOEXEC);
    if (fd < 0) return -1;
    const char* p = text.c_str();
    std::size_t left = text.size() + 1;  // with its terminating zero
    while (left > 0) {
        ssize_t n = ::write(fd, p, left);
        if (n <= 0) {
            ::close(fd);
            return -1;
        }
        p += n;
        left -= static_cast<std::size_t>(n);
    }
    return fd;
}

class Input {
  public:
    Input(wl_proxy* pointer, wl_proxy* keyboard, xkb_context* context)
        : pointer_(pointer), keyboard_(keyboard), context_(context) {}

    // Compiles the keymap and hands it to the compositor, which passes it on to the
    // focused client.
    bool set_keymap(const std::string& layout, const std::string& variant,
                    const std::string& options) {
        xkb_rule_names names{"evdev", "pc105", layout.c_str(), variant.c_str(), options.c_str()};
        xkb_keymap* keymap =
            xkb_keymap_new_from_names(context_, &names, XKB_KEYMAP_COMPILE_NO_FLAGS);
        char* text = keymap ? xkb_keymap_get_as_string(keymap, XKB_KEYMAP_FORMAT_TEXT_V1) : nullptr;
        int fd = text ? keymap_file(text) : -1;
        if (fd < 0) {
            std::fprintf(stderr, "wayland_input: no keymap %s(%s) %s (xkb-data)\n", layout.c_str(),
                         variant.c_str(), options.c_str());
            free(text);
            if (keymap) xkb_keymap_unref(keymap);
            return false;
        }
        wl_proxy_marshal(keyboard_, kKeymap, 1u /* xkb v1 */, fd,
                         static_cast<uint32_t>(std::strlen(text) + 1));
        ::close(fd);
        free(text);
        // No key is held across a change: the new state starts with none.
        if (state_) xkb_state_unref(state_);
        if (keymap_) xkb_keymap_unref(keymap_);
        keymap_ = keymap;
        state_ = xkb_state_new(keymap);
        wl_proxy_marshal(keyboard_, kModifiers, 0u, 0u, 0u, 0u);
        return state_ != nullptr;
    }

    bool run(const std::string& line) {
        std::istringstream in(line);
        std::string verb;
        in >> verb;
        if (verb == "type") {
            std::string text = line.size() > 5 ? line.substr(5) : std::string();
            for (char32_t c : utf32(text))
                if (!type(c)) return false;
        } else if (verb == "key") {
            bool any = false;
            for (std::string combo; in >> combo; any = true)
                if (!key_combo(combo)) return false;
            return any;
        } else if (verb == "keymap") {
            std::string layout, variant, options;
            in >> layout >> variant >> options;
            auto none = [](const std::string& s) { return s == "-" ? std::string() : s; };
            return !layout.empty() && set_keymap(layout, none(variant), none(options));
        } else if (verb == "down" || verb == "up") {
            std::string name;
            in >> name;
            auto code = keycode(xkb_keysym_from_name(name.c_str(), XKB_KEYSYM_NO_FLAGS));
            if (!code) return false;
            key(code->first, verb == "down");
        } else if (verb == "move") {
            double dx = 0, dy = 0;
            in >> dx >> dy;
            wl_proxy_marshal(pointer_, kMotion, now_ms(), wl_fixed_from_double(dx),
                             wl_fixed_from_double(dy));
            wl_proxy_marshal(pointer_, kFrame);
        } else if (verb == "button") {
            std::string which, state;
            in >> which >> state;
            const uint32_t code = which == "left"     ? kButtonLeft
                                  : which == "middle" ? kButtonMiddle
                                  : which == "right"  ? kButtonRight
                                                      : 0;
            if (!code || (state != "down" && state != "up")) return false;
            wl_proxy_marshal(pointer_, kButton, now_ms(), code, state == "down" ? 1u : 0u);
            wl_proxy_marshal(pointer_, kFrame);
        } else if (verb == "wheel") {
            int notches = 0;
            in >> notches;
            // A wheel notch as libinput reports one: 15 units and one discrete step.
            wl_proxy_marshal(pointer_, kAxisSource, 0u);  // wheel
            wl_proxy_marshal(pointer_, kAxisDiscrete, now_ms(), 0u,
                             wl_fixed_from_double(15.0 * notches), notches);
            wl_proxy_marshal(pointer_, kFrame);
        } else {
            return false;
        }
        return true;
    }

  private:
    static std::vector<char32_t> utf32(const std::string& text) {
        std::vector<char32_t> out;
        for (std::size_t i = 0; i < text.size();) {
            const auto c = static_cast<unsigned char>(text[i]);
            const int len = c < 0x80 ? 1 : c < 0xe0 ? 2 : c < 0xf0 ? 3 : 4;
            char32_t cp = len == 1 ? c : c & (0xff >> (len + 1));
            for (int k = 1; k < len && i + k < text.size(); ++k)
                cp = (cp << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3f);
            out.push_back(cp);
            i += len;
        }
        return out;
    }

    // The keycode and shift level that type `sym` in the first layout.
    std::optional<std::pair<xkb_keycode_t, xkb_level_index_t>> keycode(xkb_keysym_t sym) const {
        if (sym == XKB_KEY_NoSymbol) return std::nullopt;
        for (xkb_level_index_t level = 0; level < 2; ++level)
            for (xkb_keycode_t code = xkb_keymap_min_keycode(keymap_);
                 code <= xkb_keymap_max_keycode(keymap_); ++code) {
                const xkb_keysym_t* syms = nullptr;
                int n = xkb_keymap_key_get_syms_by_level(keymap_, code, 0, level, &syms);
                if (n == 1 && syms[0] == sym) return std::make_pair(code, level);
            }
        std::fprintf(stderr, "wayland_input: no key types keysym 0x%x\n", sym);
        return std::nullopt;
    }

    // A key press or release, then the modifiers it changed.
    void key(xkb_keycode_t code, bool down) {
        wl_proxy_marshal(keyboard_, kKey, now_ms(), code - kEvdevOffset, down ? 1u : 0u);
        xkb_state_update_key(state_, code, down ? XKB_KEY_DOWN : XKB_KEY_UP);
        const uint32_t depressed = xkb_state_serialize_mods(state_, XKB_STATE_MODS_DEPRESSED);
        const uint32_t latched = xkb_state_serialize_mods(state_, XKB_STATE_MODS_LATCHED);
        const uint32_t locked = xkb_state_serialize_mods(state_, XKB_STATE_MODS_LOCKED);
        const uint32_t group = xkb_state_serialize_layout(state_, XKB_STATE_LAYOUT_EFFECTIVE);
        wl_proxy_marshal(keyboard_, kModifiers, depressed, latched, locked, group);
    }

    bool type(char32_t c) {
        const xkb_keysym_t sym = c == '\n' ? XKB_KEY_Return : xkb_utf32_to_keysym(c);
        auto code = keycode(sym);
        if (!code) return false;
        auto shift = keycode(XKB_KEY_Shift_L);
        if (code->second == 1 && shift) key(shift->first, true);
        key(code->first, true);
        key(code->first, false);
        if (code->second == 1 && shift) key(shift->first, false);
        return true;
    }

    bool key_combo(const std::string& combo) {
        std::vector<xkb_keycode_t> held;
        std::string rest = combo;
        bool ok = true;
        for (std::size_t plus; ok && (plus = rest.find('+')) != std::string::npos;) {
            const std::string mod = rest.substr(0, plus);
            rest = rest.substr(plus + 1);
            // Other modifiers by keysym name, e.g. ISO_Level3_Shift (AltGr).
            const xkb_keysym_t sym = mod == "ctrl"    ? XKB_KEY_Control_L
                                     : mod == "shift" ? XKB_KEY_Shift_L
                                     : mod == "alt"   ? XKB_KEY_Alt_L
                                     : mod == "super"
                                         ? XKB_KEY_Super_L
                                         : xkb_keysym_from_name(mod.c_str(), XKB_KEYSYM_NO_FLAGS);
            auto code = keycode(sym);
            if (!code) {
                ok = false;
                break;
            }
            key(code->first, true);
            held.push_back(code->first);
        }
        auto code =
            ok ? keycode(xkb_keysym_from_name(rest.c_str(), XKB_KEYSYM_NO_FLAGS)) : std::nullopt;
        if (code) {
            key(code->first, true);
            key(code->first, false);
        }
        for (auto it = held.rbegin(); it != held.rend(); ++it)
            key(*it, false);
        return code.has_value();
    }

    wl_proxy* pointer_;
    wl_proxy* keyboard_;
    xkb_context* context_;
    xkb_keymap* keymap_ = nullptr;
    xkb_state* state_ = nullptr;
};

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: wayland_input FIFO ACKS\n");
        return 2;
    }
    wl_display* display = wl_display_connect(nullptr);
    if (!display) {
        std::fprintf(stderr, "wayland_input: no Wayland display\n");
        return 1;
    }
    Globals g;
    wl_registry* registry = wl_display_get_registry(display);
    wl_registry_add_listener(registry, &registry_listener, &g);
    wl_display_roundtrip(display);
    if (!g.pointer_manager || !g.keyboard_manager || !g.seat) {
        std::fprintf(stderr, "wayland_input: the compositor offers no virtual input\n");
        return 1;
    }

    xkb_context* context = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
    if (!context) return 1;
    auto* keyboard =
        wl_proxy_marshal_constructor(g.keyboard_manager, 0, &keyboard_interface, g.seat, nullptr);
    Input input(
        wl_proxy_marshal_constructor(g.pointer_manager, 0, &pointer_interface, g.seat, nullptr),
        keyboard, context);
    if (!input.set_keymap("us", "", "")) return 1;
    if (wl_display_roundtrip(display) < 0) {
        std::fprintf(stderr, "wayland_input: the compositor refused the devices\n");
        return 1;
    }

    // Opened for writing too, so the FIFO never reports an end while no test writes.
    std::ifstream commands;
    int keep = ::open(argv[1], O_RDWR | O_CLOEXEC);
    if (keep < 0) {
        std::perror("wayland_input: FIFO");
        return 1;
    }
    commands.open(argv[1]);
    std::printf("ready\n");
    std::fflush(stdout);
    for (std::string line; std::getline(commands, line);) {
        const bool ok = input.run(line);
        if (!ok) std::fprintf(stderr, "wayland_input: cannot do \"%s\"\n", line.c_str());
        if (wl_display_roundtrip(display) < 0) return 1;
        std::ofstream(argv[2], std::ios::app) << (ok ? "done\n" : "failed\n");
    }
    return 0;
}
