// The search bar: open or closed, its query as typed, the pause in typing after which
// the query is searched, stepping between matches, and the panel as drawn.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "app/text_field.hpp"
#include "core/numeric.hpp"
#include "render/geometry.hpp"
#include "term/terminal.hpp"

namespace kestrum_app {

class SearchBar {
  public:
    using Instant = kestrum::core::Instant;
    using Duration = kestrum::core::Clock::duration;

    // Typing pauses this long before the query is searched: one search per burst of
    // keys, not one per key over a long history.
    static constexpr Duration kDebounce = std::chrono::milliseconds(40);

    bool is_open() const { return open_; }
    const std::string& query() const { return query_; }

    // Opening and closing both start from an empty query, and from no search in
    // `terminal` when given.
    void set_open(bool open, kestrum_term::Terminal* terminal);

    // Typing into the query (see edit_field); an edit is searched once typing pauses.
    FieldEdit type(std::string_view text, bool keys, Instant now);
    // An edit waits to be searched.
    bool pending() const { return edited_at_.has_value(); }
    // How long until the waiting edit is due (zero: now); nothing when none waits.
    std::optional<Duration> due_in(Instant now) const;

    // Searches `terminal` for the query now.
    void apply(kestrum_term::Terminal& terminal);
    // Focuses the next (or previous) match, searching a waiting edit first; nothing
    // while the bar is closed.
    void step(kestrum_term::Terminal& terminal, bool forward);

    // The panel at the top right, below the tab bar, for a drawable `width` pixels
    // wide; its text turns red when the query matches nothing.
    std::optional<kestrum_render::SearchBar> compose(float width, float cell_width,
                                                     float cell_height, bool focused_match) const;

  private:
    bool open_ = false;
    std::string query_;
    std::optional<Instant> edited_at_;
};

}  // namespace kestrum_app
