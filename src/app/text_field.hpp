// The editing shared by the view's own one-line fields (a tab's rename field, the
// search bar): what typed text does to the field's text.
#pragma once

#include <string>
#include <string_view>

namespace kestrum_app {

struct FieldEdit {
    enum class End { none, commit, cancel };
    bool changed = false;  // the text changed
    // Return (commit) or Escape (cancel) ended the typing; what followed it was dropped.
    End end = End::none;
    friend bool operator==(const FieldEdit&, const FieldEdit&) = default;
};

// Appends `typed` (UTF-8) to `text`, leaving out control characters. With `keys` (a
// key press, not the input method's committed text) Backspace and Delete remove the
// last character, and Return or Escape stop the typing there.
FieldEdit edit_field(std::string& text, std::string_view typed, bool keys);

// `text` without the white space around it (Unicode's spaces and line breaks).
std::string trim_unicode_space(std::string_view text);

}  // namespace kestrum_app
