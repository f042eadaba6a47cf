// The hyperlinks (OSC 8) of one screen, interned: a cell's link is a 16-bit
// index into this table, kept in its row's side table.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace kestrum::vt {

// Longer URIs are refused: no real link needs more, and each costs memory for
// as long as its text stays in the history.
inline constexpr std::size_t max_link_uri = 2048;
// Longer ids are refused; programs use short ones.
inline constexpr std::size_t max_link_id = 256;
// URI and id text one screen holds at most.
inline constexpr std::size_t link_text_budget = 64 * 1024;

struct Hyperlink {
    std::string uri;
    std::string id;  // empty: the program gave none
};

class HyperlinkTable {
  public:
    // The index of (uri, id), added when new; 0 when the budget is spent.
    std::uint16_t intern(std::string_view uri, std::string_view id);
    // Null for 0 and for indices no longer held.
    const Hyperlink* get(std::uint16_t index) const;
    // A sweep is worth its walk over the screen's rows once a quarter of the
    // budget has been asked for since the last one: its cost stays a fraction
    // of the output that asked.
    bool sweep_due() const { return asked_since_sweep_ >= link_text_budget / 4; }
    // Forgets every link whose index is not set in `used`.
    void keep_only(const std::vector<bool>& used);
    void clear();
    std::size_t text_bytes() const { return bytes_; }
    std::size_t capacity() const { return links_.size(); }

  private:
    static std::string key(std::string_view uri, std::string_view id);

    std::vector<Hyperlink> links_;  // index i + 1; a free slot has an empty uri
    std::vector<std::uint16_t> free_;
    std::unordered_map<std::string, std::uint16_t> index_;
    std::size_t bytes_ = 0;
    std::size_t asked_since_sweep_ = 0;
};

}  // namespace kestrum::vt
