// A terminal with its processor and a listener that records every event.
#pragma once

#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "vt/dump.hpp"
#include "vt/engine.hpp"
#include "vt/processor.hpp"

namespace kestrum::vt::testing {

// Recorder keeps every event the engine sends, in arrival order, so tests can afterwards read the
// replies or pick out events of one type.
class Recorder : public Listener {
  public:
    void send_event(Event e) override { events.push_back(std::move(e)); }

    // All PtyWrite replies concatenated.
    std::string replies() const {
        std::string out;
        for (const Event& e : events) {
            // Only PtyWrite events add bytes; other kinds are skipped, so with no replies the
            // result is empty.
            if (auto* w = std::get_if<event::PtyWrite>(&e)) out += w->bytes;
        }
        return out;
    }
    // Returns a copy of each event holding alternative T, in the order received.
    template <typename T>
    std::vector<T> all() const {
        std::vector<T> out;
        for (const Event& e : events) {
            if (auto* v = std::get_if<T>(&e)) out.push_back(*v);
        }
        return out;
    }
    std::vector<Event> events;
};

// Members are built in declaration order, so recorder exists before term receives its address.
struct Vt {
    explicit Vt(std::uint16_t cols = 10, std::uint16_t rows = 4, std::size_t scrollback = 100)
        : term(make_config(cols, rows, scrollback), &recorder) {}
    explicit Vt(const TerminalConfig& config) : term(config, &recorder) {}

    static TerminalConfig make_config(std::uint16_t cols, std::uint16_t rows,
                                      std::size_t scrollback) {
        TerminalConfig c;
        c.cols = cols;
        c.rows = rows;
        c.scrollback = scrollback;
        return c;
    }

    // Bytes go through processor into term; returning *this lets feeds chain.
    Vt& feed(std::string_view bytes) {
        processor.advance(term, bytes);
        return *this;
    }
    std::string screen() const { return screen_text(term); }
    std::string all() const { return all_text(term); }
    Point cursor() const { return term.renderable_cursor().point; }

    Recorder recorder;
    Engine term;
    Processor processor;
};

}  // namespace kestrum::vt::testing
