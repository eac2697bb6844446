#pragma once

#include <string>

namespace tovel::UI {
class Widget;
}

namespace tovel::show {
class History;
class PropertyKey;
}  // namespace tovel::show

namespace tovel::editor {

// The widget that edits the value of `key`, chosen by the kind of its
// property: a slider over the range for a float key; an entry of the
// value's text for names and words, points and colours, whose Enter sets
// what was typed; null for a kind that has no editor (textures). The caller owns the widget; it writes
// every change into the key as a step of `history` (a drag of the slider
// is one step), and that connection dies with the key. The history
// outlives the widget.
UI::Widget* createKeyEditor(show::PropertyKey& key, show::History& history);

// A key's value as a one-line entry shows it, and back. Texts of names and
// words (show::StringProperty) may hold line feeds: they show as "\n",
// and a backslash as "\\"; any other backslash stays as it is. Values
// of other kinds are their text unchanged.
std::string getKeyEntryText(const show::PropertyKey& key);
std::string parseKeyEntryText(const show::PropertyKey& key, const std::string& text);

}  // namespace tovel::editor
