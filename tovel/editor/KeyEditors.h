#pragma once

#include <string>
#include <vector>

namespace tovel::UI {
class Widget;
}

namespace tovel::show {
class History;
class Property;
class PropertyKey;
}  // namespace tovel::show

namespace tovel::editor {

// The widget that edits the value of `key`, chosen by the kind of its
// property: a slider over the range for a float key; an entry of the
// value's text for names and words, points and colours, whose Enter sets
// what was typed; a list of the names it may hold for a shader's input
// (getInputChoices), where picking one sets it; null for a kind that has
// no editor (textures). The caller owns the widget; it writes
// every change into the key as a step of `history` (a drag of the slider
// is one step), and that connection dies with the key. The history
// outlives the widget.
UI::Widget* createKeyEditor(show::PropertyKey& key, show::History& history);

// What a key of a shader's input ("iChannel0" to "iChannel3") may name:
// "canvas", "previous", the Layer effects of the key's show in drawing
// order, "music", then the images on the image search paths (file names
// without their ".png"), each folder's sorted. For a "Blend" key the modes
// (show/Blend.h), and "none" for a layer's. Empty for any other key.
std::vector<std::string> getInputChoices(const show::PropertyKey& key);

// Whether the property is one of a shader's inputs ("iChannel0" to
// "iChannel3").
bool isInput(const show::Property& property);

// A key's value as a one-line entry shows it, and back. Texts of names and
// words (show::StringProperty) may hold line feeds: they show as "\n",
// and a backslash as "\\"; any other backslash stays as it is. Values
// of other kinds are their text unchanged.
std::string getKeyEntryText(const show::PropertyKey& key);
std::string parseKeyEntryText(const show::PropertyKey& key, const std::string& text);

}  // namespace tovel::editor
