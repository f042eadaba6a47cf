/*
 * Turns engine events into entries in a shared EventSink and decodes OSC 7 working-directory
 * payloads. send_event holds the sink's mutex for each whole event, so the thread draining the
 * sink sees each event either fully applied or not at all. Replies queue up in arrival order, and
 * marks pile up in order too. The title, bell and directory keep only their latest value. A
 * directory payload that fails to decode leaves the previous directory in place.
 */
#include "term/listener.hpp"

#include "core/hex.hpp"
#include "core/overloaded.hpp"
#include "core/utf8.hpp"

namespace kestrum_term {

std::optional<std::string> decode_cwd(std::string_view payload) {
    if (payload.size() < 7 || !payload.starts_with("file://") ||
        !kestrum::core::is_valid_utf8(payload))
        return std::nullopt;
    size_t slash = payload.find('/', 7);  // past the host
    if (slash == std::string_view::npos) return std::nullopt;
    std::string decoded;
    for (size_t i = slash; i < payload.size(); ++i) {
        // A '%' is decoded only when two characters follow it. A trailing "%4", or a '%' before a
        // non-hex digit, is copied as is, and scanning resumes right after it.
        if (payload[i] == '%' && i + 2 < payload.size()) {
            int hi = kestrum::core::hex_digit(payload[i + 1]);
            int lo = kestrum::core::hex_digit(payload[i + 2]);
            if (hi >= 0 && lo >= 0) {
                // For "%20", hi 2 and lo 0 give 32, a space. Bytes decoded this way may form
                // invalid UTF-8, which to_valid_utf8 then repairs.
                decoded += static_cast<char>(hi * 16 + lo);
                i += 2;
                continue;
            }
        }
        decoded += payload[i];
    }
    std::string text = kestrum::core::to_valid_utf8(decoded);
    // A payload whose path decodes to nothing yields no directory rather than an empty one.
    if (text.empty()) return std::nullopt;
    return text;
}

void EventCollector::send_event(kestrum::vt::Event event) {
    std::lock_guard lock(sink_->mutex);
    EventSink& s = *sink_;
    std::visit(kestrum::core::Overloaded{
                   [&](kestrum::vt::event::Title& e) {
                       s.title = {TitleChange::Kind::set, std::move(e.text)};
                   },
                   [&](kestrum::vt::event::ResetTitle&) {
                       s.title = {TitleChange::Kind::reset, {}};
                   },
                   [&](kestrum::vt::event::PtyWrite& e) {
                       s.replies.emplace_back(std::in_place_type<reply::Text>, std::move(e.bytes));
                   },
                   [&](kestrum::vt::event::ColorRequest& e) {
                       s.replies.emplace_back(std::in_place_type<reply::Color>, e.index, e.format);
                   },
                   [&](kestrum::vt::event::TextAreaSizeRequest& e) {
                       s.replies.emplace_back(std::in_place_type<reply::TextAreaSize>, e.format);
                   },
                   [&](kestrum::vt::event::Bell&) { s.bell = true; },
                   // Clipboard requests get neither a store nor a reply.
                   [](kestrum::vt::event::ClipboardStore&) {},
                   [](kestrum::vt::event::ClipboardLoad&) {},
                   [](kestrum::vt::event::CursorBlinkingChange&) {},
                   [&](kestrum::vt::event::WorkingDirectory& e) {
                       if (auto dir = decode_cwd(e.uri)) s.cwd = std::move(*dir);
                   },
                   [&](kestrum::vt::event::PromptMark& e) { s.marks.push_back(e); },
               },
               event);
}

}  // namespace kestrum_term
