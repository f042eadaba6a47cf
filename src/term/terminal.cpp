/*
 * Runs one terminal around the engine. Output passes through the processor into the engine, whose
 * events the collector queues in the shared sink. Each feed then drains shell-integration marks
 * and the working directory from that sink into prompt and input state. Replies, title and bell
 * wait in the sink until the reader takes them. Prompts are kept as grid pins; a resize turns them
 * into depths in logical lines before the engine reflows, and back into pins after. Selection
 * helpers map viewport cells to grid points and count what Backspace must erase.
 */
#include "term/terminal.hpp"

#include <algorithm>

#include "core/log.hpp"
#include "core/overloaded.hpp"

namespace kestrum_term {

namespace {

constexpr std::string_view kTarget = "kestrum_term::terminal";

}  // namespace

std::unique_ptr<Terminal> Terminal::with_cursor(std::uint16_t cols, std::uint16_t lines,
                                                std::size_t scrollback, bool blink,
                                                kestrum::core::CursorShape shape) {
    // The constructor is private, so make_unique cannot call it and new is used here.
    return std::unique_ptr<Terminal>(new Terminal(cols, lines, scrollback, blink, shape));
}

namespace {
kestrum::vt::TerminalConfig engine_config(std::uint16_t cols, std::uint16_t lines,
                                          std::size_t scrollback, bool blink,
                                          kestrum::core::CursorShape shape) {
    kestrum::vt::TerminalConfig c;
    // Sizes of 0 become 1, so cols()-1 and rows()-1 elsewhere never underflow.
    c.cols = std::max<std::uint16_t>(cols, 1);
    c.rows = std::max<std::uint16_t>(lines, 1);
    c.scrollback = scrollback;
    // Only the shapes a user may choose; anything else is a block.
    using kestrum::core::CursorShape;
    const bool chosen = shape == CursorShape::underline || shape == CursorShape::beam;
    // Block, and any other shape passed in, all give a block cursor.
    c.default_cursor.shape = chosen ? shape : CursorShape::block;
    c.default_cursor.blinking = blink;
    c.progressive_keyboard = false;
    c.clipboard = kestrum::vt::ClipboardPolicy::write_only;
    return c;
}
}  // namespace

// The initialiser order follows declaration order: sink_ and collector_ must exist before term_,
// which is given the collector's address.
Terminal::Terminal(std::uint16_t cols, std::uint16_t lines, std::size_t scrollback, bool blink,
                   kestrum::core::CursorShape shape)
    : sink_(std::make_shared<EventSink>()),
      collector_(sink_),
      term_(engine_config(cols, lines, scrollback, blink, shape), &collector_),
      scrollback_(scrollback),
      palette_(Palette::standard()) {}

void Terminal::advance(std::string_view piece) {
    // The processor may stop early at a synchronized-update boundary.
    while (!piece.empty()) {
        // Each call reports how many bytes it consumed. A return of 0 ends the loop instead of
        // spinning.
        size_t n = processor_.advance(term_, piece);
        if (n == 0) break;
        piece.remove_prefix(n);
    }
}

// Marks arrive in stream order, each with the cursor where it stood, so any
// split of the output gives the same result.
void Terminal::apply_shell_marks() {
    std::vector<kestrum::vt::event::PromptMark> marks;
    std::optional<std::string> dir;
    {
        // Both queues are emptied in one step under the sink's mutex and applied after it is
        // released. The early return skips the work when neither a mark nor a directory arrived.
        std::lock_guard lock(sink_->mutex);
        if (sink_->marks.empty() && !sink_->cwd) return;
        marks.swap(sink_->marks);
        dir = std::exchange(sink_->cwd, std::nullopt);
    }
    if (dir) cwd_ = std::move(*dir);
    for (const auto& mark : marks) {
        // 'A' starts a prompt and clears any old input anchor. 'B' marks where input begins, but
        // only inside a prompt. Any other kind ends the prompt.
        switch (mark.kind) {
            case 'A':
                input_start_.reset();
                in_prompt_ = true;
                remember_prompt(mark.cursor);
                break;
            case 'B':
                if (in_prompt_) input_start_ = mark.cursor;
                break;
            default:
                input_start_.reset();
                in_prompt_ = false;
                break;
        }
    }
}

void Terminal::remember_prompt(kestrum::vt::Pin at) {
    // A full-screen program's marks have no history to jump through.
    if (term_.alt_screen() || !term_.unpin(at)) return;
    // Prompts are oldest first, so pins whose lines have left the history sit at the front and are
    // dropped from there.
    while (!prompts_.empty() && !term_.unpin(prompts_.front()))
        prompts_.pop_front();
    // A prompt drawn again on its own line (a redraw) is still one prompt.
    if (!prompts_.empty() && prompts_.back().line >= at.line) prompts_.pop_back();
    prompts_.push_back(at);
}

std::vector<std::int32_t> Terminal::prompt_lines() const {
    std::vector<std::int32_t> lines;
    // The alternate screen reports no prompts, even though prompts_ still holds the primary
    // screen's ones.
    if (term_.alt_screen()) return lines;
    for (const kestrum::vt::Pin& pin : prompts_)
        if (auto p = term_.unpin(pin)) lines.push_back(p->line);
    return lines;
}

bool Terminal::scroll_to_prompt(bool forward) {
    const auto offset = static_cast<std::int32_t>(term_.display_offset());
    const std::int32_t top = -offset;
    std::optional<std::int32_t> target;
    // Lines are ascending. Forward takes the first prompt below the view's top line; backward ends
    // on the last one above it.
    for (std::int32_t line : prompt_lines()) {
        if (forward && line > top) {
            target = line;
            break;
        }
        if (!forward && line < top) target = line;
    }
    if (!target) return false;
    // A prompt on the last page cannot reach the top: the view stops at the bottom.
    scroll_lines(std::max(-*target, 0) - offset);
    // True only when the offset actually changed, not when the view was already at the prompt or
    // at a limit.
    return static_cast<std::int32_t>(term_.display_offset()) != offset;
}

void Terminal::feed(std::string_view bytes) {
    advance(bytes);
    apply_shell_marks();
    if (search_) search_->visible_outdated = true;
}

void Terminal::stop_sync() {
    processor_.stop_sync(term_);
    apply_shell_marks();
    if (search_) search_->visible_outdated = true;
}

// Reflow gives every line a new place, and its pins unpin to nothing. Prompt
// marks are carried across it by the one thing reflow keeps: how many logical
// lines above the cursor's each one starts.
std::vector<std::size_t> Terminal::prompt_depths() const {
    std::vector<std::size_t> depths;  // newest first
    const std::vector<std::int32_t> lines = prompt_lines();
    const std::int32_t cursor = term_.renderable_cursor().point.line;
    // Prompts are visited newest first while l climbs logical lines upward from the cursor's. Each
    // prompt gets the number of steps taken: one in the cursor's logical line gets 0, one in the
    // logical line above it gets 1.
    std::int32_t l = term_.logical_line_start(cursor);
    std::size_t depth = 0;
    for (auto it = lines.rbegin(); it != lines.rend();) {
        if (*it > cursor) {
            ++it;  // below the cursor: no longer a prompt of this shell
        } else if (*it >= l) {
            depths.push_back(depth);
            ++it;
        } else {
            // Since the prompts are sorted, the reverse walk reaches each one only after l has
            // climbed to its logical line.
            l = term_.logical_line_start(l - 1);
            ++depth;
        }
    }
    return depths;
}

void Terminal::restore_prompts(const std::vector<std::size_t>& depths) {
    prompts_.clear();
    // The walk restarts from the cursor's logical line as it stands after the reflow.
    std::int32_t l = term_.logical_line_start(term_.renderable_cursor().point.line);
    std::size_t depth = 0;
    for (std::size_t want : depths) {
        // Depths arrive in rising order, so l only moves upward, stopping at the top line.
        while (depth < want && l > term_.top_line()) {
            l = term_.logical_line_start(l - 1);
            ++depth;
        }
        // The loop ends here, so every older prompt is dropped with this one.
        if (depth < want) break;  // its line was cut from the history
        // Pushing to the front rebuilds oldest-first order from the newest-first depths. Each
        // prompt is pinned at column 0 of its logical line's start.
        prompts_.push_front(term_.pin({l, 0}));
    }
}

void Terminal::resize(std::uint16_t cols, std::uint16_t lines) {
    // Only primary-screen prompts are carried; prompt_lines would report none on the alternate
    // screen.
    const bool carry = !prompts_.empty() && !term_.alt_screen();
    const std::vector<std::size_t> depths = carry ? prompt_depths() : std::vector<std::size_t>();
    term_.resize(std::max<std::uint16_t>(cols, 1), std::max<std::uint16_t>(lines, 1));
    if (carry) restore_prompts(depths);
    // The input anchor and the search focus are pins, and after the reflow they would no longer
    // resolve, so both are dropped.
    input_start_.reset();
    if (search_) {
        search_->focused.reset();
        search_->visible_outdated = true;
    }
}

void Terminal::scroll_lines(std::int32_t delta) {
    term_.scroll_display(delta);
    if (search_) search_->visible_outdated = true;
}

void Terminal::scroll_to_bottom() {
    term_.scroll_to_bottom();
    if (search_) search_->visible_outdated = true;
}

std::string Terminal::take_pty_writes() {
    std::vector<ReplyItem> items;
    {
        std::lock_guard lock(sink_->mutex);
        // Replies are taken under the lock and formatted outside it, where the engine's colors and
        // size are read.
        items.swap(sink_->replies);
    }
    std::string out;
    for (auto& item : items) {
        std::string bytes =
            std::visit(kestrum::core::Overloaded{
                           [](reply::Text& t) { return std::move(t.bytes); },
                           [&](const reply::Color& c) {
                               const auto& overrides = term_.color_overrides();
                               // A color the program set through the engine's overrides wins over
                               // the palette. An index past the overrides list, or one without an
                               // override, comes from the palette.
                               Rgb rgb = c.index < overrides.size() && overrides[c.index]
                                             ? *overrides[c.index]
                                             : palette_.color_at_index(c.index);
                               return c.format(rgb);
                           },
                           [&](const reply::TextAreaSize& s) {
                               // Pixel sizes come from set_cell_size and are 0 until the session
                               // sets them.
                               return s.format(kestrum::vt::WindowSize{term_.rows(), term_.cols(),
                                                                       cell_width_, cell_height_});
                           },
                       },
                       item);
        // Whole replies only: a reply cut in half would reach the program as garbage.
        if (out.size() + bytes.size() > kReplyBurstLimit) {
            KLOG_WARN(kTarget,
                      "terminal reply burst exceeds {} bytes; truncating (possible DSR/DA "
                      "amplification)",
                      kReplyBurstLimit);
            break;
        }
        out += bytes;
    }
    return out;
}

TitleChange Terminal::take_title_change() {
    std::lock_guard lock(sink_->mutex);
    // Resetting to kind none reports each title change once.
    return std::exchange(sink_->title, TitleChange{});
}

bool Terminal::take_bell() {
    std::lock_guard lock(sink_->mutex);
    return std::exchange(sink_->bell, false);
}

void Terminal::select(kestrum::vt::Point from, kestrum::vt::Point to) {
    using kestrum::vt::Selection;
    // The left side of `from` and the right side of `to` include both cells.
    term_.selection = Selection(kestrum::vt::SelectionKind::simple,
                                Selection::Anchor{term_.pin(from), kestrum::vt::Side::left},
                                Selection::Anchor{term_.pin(to), kestrum::vt::Side::right});
}

namespace {
kestrum::vt::Point viewport_point(const kestrum::vt::Engine& t, std::uint16_t col,
                                  std::uint16_t viewport_row) {
    const auto offset = static_cast<std::int32_t>(t.display_offset());
    // Viewport row 0 with offset 3 is grid line -3. Columns past the last are clamped to the last.
    return {static_cast<std::int32_t>(viewport_row) - offset,
            std::min<std::uint32_t>(col, t.cols() - 1u)};
}
}  // namespace

void Terminal::begin_selection(kestrum::vt::SelectionKind kind, std::uint16_t col,
                               std::uint16_t viewport_row, kestrum::vt::Side side) {
    term_.selection =
        kestrum::vt::Selection(kind, term_.pin(viewport_point(term_, col, viewport_row)), side);
}

bool Terminal::extend_selection(std::uint16_t col, std::uint16_t viewport_row,
                                kestrum::vt::Side side) {
    if (!term_.selection) return false;
    term_.selection->update(term_.pin(viewport_point(term_, col, viewport_row)), side);
    return true;
}

std::optional<std::pair<kestrum::vt::Point, kestrum::vt::Point>> Terminal::input_range() const {
    const auto start = input_start();
    const kestrum::vt::RenderableCursor cursor = term_.renderable_cursor();
    // There is no input range without an anchor, or when the cursor is not after the anchor.
    if (!start || !(*start < cursor.point)) return std::nullopt;
    kestrum::vt::Point end = cursor.point;
    // The cursor's own cell is not input yet, unless it waits to wrap past it.
    if (!cursor.pending_wrap)
        end = end.col == 0 ? kestrum::vt::Point{end.line - 1, term_.cols() - 1u}
                           : kestrum::vt::Point{end.line, end.col - 1};
    return std::pair{*start, end};
}

void Terminal::select_all() {
    // On the alternate screen the whole buffer is selected.
    const auto input = term_.alt_screen() ? std::nullopt : input_range();
    if (input) return select(input->first, input->second);
    select({term_.top_line(), 0}, {term_.bottom_line(), term_.cols() - 1u});
}

std::optional<std::size_t> Terminal::take_input_len() {
    term_.selection.reset();
    // No anchor gives nothing, while an anchor with nothing typed after it gives 0.
    if (!input_start()) return std::nullopt;
    const auto input = input_range();
    if (!input) return 0;
    // The selection is set only to reuse selection_deletable_len, then cleared again. A range that
    // count rejects, such as one whose text holds a newline, counts as 0.
    select(input->first, input->second);
    const std::size_t count = selection_deletable_len().value_or(0);
    term_.selection.reset();
    return count;
}

std::string Terminal::all_text() const {
    return term_.text({term_.top_line(), 0}, {term_.bottom_line(), term_.cols() - 1u});
}

std::optional<std::size_t> Terminal::selection_deletable_len() const {
    if (term_.alt_screen() || !term_.selection) return std::nullopt;
    auto range = term_.selection_range();
    if (!range || range->block) return std::nullopt;
    kestrum::vt::RenderableCursor cursor = term_.renderable_cursor();
    bool before_cursor =
        range->end.line == cursor.point.line && range->end.col + 1 == cursor.point.col;
    bool at_wrapping_cursor = cursor.pending_wrap && range->end == cursor.point;
    if (!before_cursor && !at_wrapping_cursor) return std::nullopt;
    auto text = term_.selection_text();
    // Empty text, or text containing a line break, yields nothing.
    if (!text || text->empty() || text->find('\n') != std::string::npos) return std::nullopt;

    std::size_t count = 0;
    // The lines are clipped to the buffer so term_.line is asked only for lines that exist.
    const std::int32_t first = std::max(range->start.line, term_.top_line());
    const std::int32_t last = std::min(range->end.line, term_.bottom_line());
    for (std::int32_t line = first; line <= last; ++line) {
        std::uint32_t from = line == range->start.line ? range->start.col : 0;
        std::uint32_t to = line == range->end.line ? range->end.col : term_.cols() - 1u;
        to = std::min<std::uint32_t>(to, term_.cols() - 1u);
        const kestrum::vt::Row& row = term_.line(line);
        // The from <= to check prevents a reversed range from counting anything.
        for (std::uint32_t col = from; col <= to && from <= to; ++col) {
            const kestrum::vt::Cell& cell = row[col];
            // Each character counts once. Leading spacers are skipped, and a wide character's
            // spacer counts only when the selection starts on it, standing in for the character
            // whose first cell lies outside.
            if (cell.has(kestrum::vt::flag::leading_spacer)) continue;
            bool first_cell = line == range->start.line && col == range->start.col;
            if (cell.has(kestrum::vt::flag::wide_spacer) && !first_cell) continue;
            ++count;
        }
    }
    // A range with no countable cell gives nothing rather than 0.
    if (count == 0) return std::nullopt;
    return count;
}

}  // namespace kestrum_term
