// One tab's terminal: the engine plus what the program needs around it (shell
// integration, the prompt-input anchor, search, replies, links and the frame
// snapshot). Not synchronised: the session keeps it behind its mutex.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "term/frame.hpp"
#include "term/listener.hpp"
#include "term/palette.hpp"
#include "vt/engine.hpp"
#include "vt/processor.hpp"
#include "vt/search.hpp"

namespace kestrum_term {

// Replies drained at once are capped at this many bytes.
inline constexpr std::size_t kReplyBurstLimit = 65536;
// Visible search matches kept for highlighting.
inline constexpr std::size_t kMaxVisibleMatches = 1024;

// A match pinned to its text: it moves with the text as output scrolls.
struct PinnedMatch {
    kestrum::vt::Pin start;
    kestrum::vt::Pin end;
    friend bool operator==(const PinnedMatch&, const PinnedMatch&) = default;
};

// Columns [from, to) of a viewport row.
struct LinkSpan {
    std::uint16_t row;
    std::uint16_t from;
    std::uint16_t to;
    friend bool operator==(const LinkSpan&, const LinkSpan&) = default;
};

struct Search {
    kestrum::vt::RegexSearch regex;
    std::string query;
    std::vector<kestrum::vt::Match> visible;  // in the viewport, sorted by start
    // Output or scrolling changed the viewport since `visible` was computed; the
    // next snapshot recomputes it.
    bool visible_outdated = false;
    std::optional<PinnedMatch> focused;
};

class Terminal {
  public:
    // Columns and lines below 1 are raised to 1; `shape` is the configured cursor.
    static std::unique_ptr<Terminal> with_cursor(std::uint16_t cols, std::uint16_t lines,
                                                 std::size_t scrollback, bool blink,
                                                 kestrum::core::CursorShape shape);
    Terminal(const Terminal&) = delete;
    Terminal& operator=(const Terminal&) = delete;

    // A chunk of program output (shell-integration marks are tracked on the way).
    void feed(std::string_view bytes);
    // Ends a pending synchronized update and applies what it held, as `feed` would.
    void stop_sync();
    void resize(std::uint16_t cols, std::uint16_t lines);
    // Positive deltas scroll back into history.
    void scroll_lines(std::int32_t delta);
    void scroll_to_bottom();
    // Scrolls the view so that the nearest prompt line (OSC 133;A) above (or
    // below) its top line becomes the top line, as far as the history allows;
    // false when no such prompt is kept or the view did not move.
    bool scroll_to_prompt(bool forward);
    // The lines of the prompts still in the history or on the screen, oldest first.
    std::vector<std::int32_t> prompt_lines() const;

    // Replies in arrival order, whole ones only, at most kReplyBurstLimit bytes.
    std::string take_pty_writes();
    TitleChange take_title_change();
    bool take_bell();

    // --- search ---
    // False, and no search, for an empty or invalid query.
    bool search_set(std::string_view query);
    bool search_advance(bool forward);
    std::optional<kestrum::vt::Match> find_match(std::uint32_t col, std::int32_t line,
                                                 bool forward) const;
    void refresh_search_visible();
    // The focused match in grid points; absent without one or once its text left
    // the history.
    std::optional<kestrum::vt::Match> focused_match() const;

    // --- links ---
    // Selects the URL under a viewport cell; false when there is none.
    bool select_url_at(std::uint16_t col, std::uint16_t viewport_row);
    // The path-like token under a viewport cell.
    std::optional<std::string> path_token_at(std::uint16_t col, std::uint16_t viewport_row) const;
    // The URI of the hyperlink (OSC 8) on a viewport cell.
    std::optional<std::string> link_at(std::uint16_t col, std::uint16_t viewport_row) const;
    // The viewport cells of the whole hyperlink on a viewport cell: with an id,
    // every cell of that link; without one, the unbroken run of its cells
    // (across wrapped line ends). Empty when the cell has no link.
    std::vector<LinkSpan> link_spans_at(std::uint16_t col, std::uint16_t viewport_row) const;

    // --- selection (grid points: line 0 is the screen's top, negative lines the history) ---
    bool has_selection() const { return term_.selection.has_value(); }
    std::optional<std::string> selection_text() const { return term_.selection_text(); }
    void clear_selection() { term_.selection.reset(); }
    // A simple selection from the left edge of `from` to the right edge of `to`.
    void select(kestrum::vt::Point from, kestrum::vt::Point to);
    // Starts a selection at a viewport cell (a column past the last is the last).
    void begin_selection(kestrum::vt::SelectionKind kind, std::uint16_t col,
                         std::uint16_t viewport_row, kestrum::vt::Side side);
    // Moves the selection's moving end to a viewport cell; false without a selection.
    bool extend_selection(std::uint16_t col, std::uint16_t viewport_row, kestrum::vt::Side side);
    // The prompt's input up to the cursor when the shell marked where it starts,
    // else everything from the oldest history line to the screen's end.
    void select_all();
    // Characters Backspace must erase to remove the selection, when it ends at the cursor.
    std::optional<std::size_t> selection_deletable_len() const;
    // Characters Backspace must erase to remove the prompt's input before the cursor
    // (0 when there is none); absent when the shell marked no input. Clears the
    // selection.
    std::optional<std::size_t> take_input_len();

    // --- frame snapshot ---
    // Brings the visible search matches up to date first.
    Frame frame();
    // The line just above the viewport, resolved as `frame` does, with row 0.
    std::vector<FrameCell> overscan_top_row() const;
    Rgb resolve(kestrum::vt::Color color) const;

    // --- state read by the rest of the program ---
    const std::optional<std::string>& cwd() const { return cwd_; }
    bool in_prompt() const { return in_prompt_; }
    // Absent once its line has left the history.
    std::optional<kestrum::vt::Point> input_start() const {
        return input_start_ ? term_.unpin(*input_start_) : std::nullopt;
    }
    void clear_input_start() { input_start_.reset(); }
    std::size_t scrollback() const { return scrollback_; }
    const Palette& palette() const { return palette_; }
    // No search: nothing highlighted, nothing focused.
    void search_clear() { search_.reset(); }
    const std::optional<Search>& search() const { return search_; }

    bool mode(kestrum::vt::Mode mode) const { return term_.mode(mode); }
    bool alt_screen() const { return term_.alt_screen(); }
    std::uint16_t cols() const { return term_.cols(); }
    std::uint16_t rows() const { return term_.rows(); }
    // Lines kept above the screen, and how many of them the view is scrolled back.
    std::size_t history_size() const { return term_.history_size(); }
    std::size_t display_offset() const { return term_.display_offset(); }
    kestrum::vt::RenderableCursor cursor() const { return term_.renderable_cursor(); }
    void clear_history() { term_.clear_history(); }
    // The text between two grid points, both included.
    std::string text(kestrum::vt::Point from, kestrum::vt::Point to) const {
        return term_.text(from, to);
    }
    // The history and the screen as text, one line per row.
    std::string all_text() const;

    // When a pending synchronized update is due to end; absent without one.
    std::optional<kestrum::vt::Processor::Clock::time_point> sync_deadline() const {
        return processor_.sync_deadline();
    }

    // Cell size in device pixels, for pixel-size replies; set by the session.
    void set_cell_size(std::uint16_t width, std::uint16_t height) {
        cell_width_ = width;
        cell_height_ = height;
    }

  private:
    Terminal(std::uint16_t cols, std::uint16_t lines, std::size_t scrollback, bool blink,
             kestrum::core::CursorShape shape);
    void advance(std::string_view piece);
    void apply_shell_marks();
    void remember_prompt(kestrum::vt::Pin at);
    // Logical lines between each prompt and the cursor's line, newest first.
    std::vector<std::size_t> prompt_depths() const;
    void restore_prompts(const std::vector<std::size_t>& depths);
    std::optional<FrameCell> resolve_cell(
        const kestrum::vt::Cell& cell, std::uint32_t col, std::int32_t line,
        std::uint16_t viewport_row,
        const std::optional<kestrum::vt::SelectionRange>& selection) const;
    void show_line(std::int32_t line);
    // The prompt's input up to the cursor; absent without a marked input before it.
    std::optional<std::pair<kestrum::vt::Point, kestrum::vt::Point>> input_range() const;

    std::shared_ptr<EventSink> sink_;
    EventCollector collector_;  // before term_: the engine holds a pointer to it
    kestrum::vt::Engine term_;
    kestrum::vt::Processor processor_;
    std::optional<Search> search_;
    std::optional<kestrum::vt::Pin> input_start_;
    // Where each prompt began on the primary screen, oldest first; pins whose
    // line left the history are dropped as new ones come.
    std::deque<kestrum::vt::Pin> prompts_;
    std::optional<std::string> cwd_;
    std::size_t scrollback_;
    Palette palette_;
    std::uint16_t cell_width_ = 0;
    std::uint16_t cell_height_ = 0;
    bool in_prompt_ = false;
};

}  // namespace kestrum_term
