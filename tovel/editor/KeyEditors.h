#pragma once

namespace tovel::UI {
class Widget;
}

namespace tovel::show {
class PropertyKey;
}

namespace tovel::editor {

// The widget that edits the value of `key`, chosen by the kind of its
// property: a slider over the range for a float key; null for a kind that
// has no editor (colours, textures). The caller owns the widget; it writes
// every change into the key, and that connection dies with the key.
UI::Widget* createKeyEditor(show::PropertyKey& key);

}  // namespace tovel::editor
