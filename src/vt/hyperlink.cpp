/*
 * Interns (uri, id) pairs into 1-based slots. index_ finds an existing pair by a combined key,
 * free_ holds slots released by keep_only for reuse, and bytes_ tracks held text against
 * link_text_budget. intern returns 0 when the budget or the 16-bit index space is spent.
 * Grid::sweep_links then calls keep_only, which also restarts the count that sweep_due reads.
 */
#include "vt/hyperlink.hpp"

#include <limits>

namespace kestrum::vt {

std::string HyperlinkTable::key(std::string_view uri, std::string_view id) {
    // Neither part holds a control character, so one separates them.
    std::string k;
    k.reserve(id.size() + 1 + uri.size());
    k.append(id).push_back('\x01');
    k.append(uri);
    return k;
}

std::uint16_t HyperlinkTable::intern(std::string_view uri, std::string_view id) {
    std::string k = key(uri, id);
    // A pair already held costs nothing and does not count toward a sweep.
    if (auto it = index_.find(k); it != index_.end()) return it->second;
    const std::size_t cost = uri.size() + id.size();
    // Counted before the budget check, so refused requests also bring a sweep closer.
    asked_since_sweep_ += cost;
    // Example: bytes_ 65000 plus a 600-byte link exceeds 65536, so 0.
    if (bytes_ + cost > link_text_budget) return 0;
    std::uint16_t index;
    if (!free_.empty()) {
        index = free_.back();
        free_.pop_back();
    } else {
        // Indices 1..65535 fit in 16 bits; once 65535 slots exist and none is free, the link is
        // refused.
        if (links_.size() >= std::numeric_limits<std::uint16_t>::max()) return 0;
        links_.emplace_back();
        index = static_cast<std::uint16_t>(links_.size());
    }
    links_[index - 1] = Hyperlink{std::string(uri), std::string(id)};
    bytes_ += cost;
    index_.emplace(std::move(k), index);
    return index;
}

const Hyperlink* HyperlinkTable::get(std::uint16_t index) const {
    // An empty uri marks a freed slot.
    if (index == 0 || index > links_.size() || links_[index - 1].uri.empty()) return nullptr;
    return &links_[index - 1];
}

void HyperlinkTable::keep_only(const std::vector<bool>& used) {
    asked_since_sweep_ = 0;
    for (std::size_t i = 0; i < links_.size(); ++i) {
        Hyperlink& link = links_[i];
        const auto index = static_cast<std::uint16_t>(i + 1);
        // Indices at or beyond used.size() count as unused and are freed.
        if (link.uri.empty() || (index < used.size() && used[index])) continue;
        index_.erase(key(link.uri, link.id));
        bytes_ -= link.uri.size() + link.id.size();
        link = Hyperlink{};
        free_.push_back(index);
    }
}

void HyperlinkTable::clear() {
    *this = HyperlinkTable{};
}

}  // namespace kestrum::vt
