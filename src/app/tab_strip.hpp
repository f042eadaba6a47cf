// The tab strip as the view shows it: the bar laid out for the titles drawn, its hit
// test, the hover highlight and its fade, the strip's scroll easing toward a target,
// the rename field and the tab a context menu was opened on.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "app/tab_layout.hpp"
#include "app/text_field.hpp"
#include "core/numeric.hpp"
#include "platform/ui.hpp"

namespace kestrum_app {

class TabStrip {
  public:
    using Instant = kestrum::core::Instant;

    // What the strip is laid out in: device pixels, and the backing scale that turns
    // the view's points into them.
    struct Measures {
        float drawable_width = 0;
        float cell_width = 0;
        float cell_height = 0;
        float clip_left = 0;
        double scale = 1;
    };

    // The bar as drawn at `now`: the tabs' `titles`, the rename field in place of the
    // renamed tab's, `active` marked, scrolled and highlighted. The scroll and its
    // target are kept within the strip from here on.
    TabBar compose(std::vector<std::string> titles, std::size_t active, const Measures& m,
                   Instant now);
    // What a point of the view hits in the bar as it is drawn.
    BarHit hit(kestrum::platform::Point location, std::vector<std::string> titles,
               const Measures& m) const;

    // The pointer is over `hit`; the active tab and the background highlight
    // nothing. True when the highlight changed (its fade starts from where the last
    // one had got to).
    bool set_hover(BarHit hit, std::size_t active, Instant now);
    // What the pointer highlights: none over the active tab, the background or the grid.
    BarHit hovered() const { return hover_; }
    // The element drawn highlighted, the last one while it fades out, and how
    // strongly at `now` (0 to 1).
    BarHit highlighted() const { return hover_previous_; }
    float highlight(Instant now) const;

    // The wheel over the bar moves an overflowing strip's target (points, or 32
    // pixels a line); true when it moved.
    bool wheel(const kestrum::platform::ScrollEvent& event, std::vector<std::string> titles,
               const Measures& m);
    // Moves the target until the `active` pill is wholly in view, the last one with
    // the "+" button.
    void reveal(std::size_t active, std::vector<std::string> titles, const Measures& m);

    // One tick: the fade runs, the strip eases a quarter of the way to its target
    // (then snaps). True when the picture changed.
    bool tick(Instant now);
    // True while a tick would change the picture.
    bool animating(Instant now) const;

    // ---- the rename field ----
    // Starts editing `title` for the tab at `index`.
    void begin_rename(std::size_t index, std::string title);
    std::optional<std::size_t> renaming() const { return renaming_; }
    // Typing into the field (see edit_field). At a commit the name is the text
    // without surrounding white space; it ends the rename either way.
    struct Typed {
        FieldEdit edit;
        std::string name;  // with a commit; empty keeps the tab's title
    };
    Typed type(std::string_view text, bool keys);
    void end_rename();

    // ---- the tab a context menu was opened on ----
    void set_context_tab(std::size_t index) { context_tab_ = index; }
    std::optional<std::size_t> context_tab() const { return context_tab_; }

  private:
    TabBar layout(std::vector<std::string> titles, const Measures& m) const;

    BarHit hover_;           // the target of the highlight
    BarHit hover_previous_;  // the last element highlighted, kept while it fades out
    float hover_alpha_ = 0;  // the highlight's strength when the target last changed
    Instant hover_changed_at_;
    float scroll_ = 0;
    float scroll_target_ = 0;
    std::optional<std::size_t> renaming_;
    std::string rename_text_;
    std::optional<std::size_t> context_tab_;
};

}  // namespace kestrum_app
