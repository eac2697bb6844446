#pragma once

#include <tovel/UI/Widget.h>

#include <string>

namespace tovel::UI {

// One line of editable text with a caret, em × 10 by em × 1.5. Text wider
// than the entry is cut off by its clip area, not scrolled. The caret is a
// character index from 0 to the text length; it is drawn, blinking twice a
// second, only while the entry is the active widget.
class Entry : public Widget {
public:
  explicit Entry(const std::string& text = "");
  ~Entry() override;

  void draw() const override;

  const std::string& getText() const { return text; }
  // Stores the text without a signal; the caret is kept within it.
  void setText(const std::string& newText);
  unsigned getCaretPosition() const { return caretPosition; }
  // Limited to the text length; emits caretMovedSignal when it moved.
  void setCaretPosition(unsigned newPosition);
  // Marks the whole text as selected, drawn highlighted while the entry is
  // active: the next character typed replaces it, BackSpace or Delete
  // clears it, and a caret key or a click ends the selection. The click
  // that makes the entry active keeps a selection made on that focus.
  // Nothing for an empty text. setText ends it.
  void selectAll();
  bool isAllSelected() const { return allSelected; }

  kesh::Signal1<void, Entry&>& getTextChangedSignal() { return textChangedSignal; }
  kesh::Signal1<void, Entry&>& getCaretMovedSignal() { return caretMovedSignal; }

private:
  void onButtonClicked(Widget& widget, const kesh::Vector2& position, unsigned button, bool clicked);
  void onKeyPressed(Widget& widget, GL::Key key, bool pressed);
  void onCharacterInput(Widget& widget, wchar_t character);
  void onFocusChanged(Widget& widget, bool activated);
  // Replaces the selected text by nothing; false when none is selected.
  bool eraseSelection();

  kesh::Signal1<void, Entry&> textChangedSignal;
  kesh::Signal1<void, Entry&> caretMovedSignal;
  std::string text;
  unsigned caretPosition = 0;
  kesh::SignalSlot* focusSlot = nullptr;
  bool allSelected = false;
  // The entry became active and no click has reached it since.
  bool activatingPress = false;
};

}  // namespace tovel::UI
