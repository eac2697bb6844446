// The editor's interface: a book of three pages ("Timeline Editor", "Show
// Editor", "About Tovel") and the handlers that tie its widgets to the
// editor, the show and the timeline.
#include <tovel/editor/Editor.h>

#include <tovel/UI/Book.h>
#include <tovel/UI/Button.h>
#include <tovel/UI/Canvas.h>
#include <tovel/UI/Entry.h>
#include <tovel/UI/Item.h>
#include <tovel/UI/Label.h>
#include <tovel/UI/Layout.h>
#include <tovel/UI/List.h>
#include <tovel/UI/Menu.h>
#include <tovel/UI/NumberField.h>
#include <tovel/UI/Page.h>
#include <tovel/UI/Popup.h>
#include <tovel/UI/Slider.h>
#include <tovel/UI/Splitter.h>
#include <tovel/GL/Context.h>
#include <tovel/show/EditCommands.h>
#include <tovel/show/Effect.h>
#include <tovel/show/EffectType.h>
#include <tovel/show/FloatProperty.h>
#include <tovel/show/History.h>
#include <tovel/show/Player.h>
#include <tovel/show/Property.h>
#include <tovel/show/Show.h>
#include <tovel/sound/TempoDetector.h>
#include <tovel/editor/BeatGrid.h>
#include <tovel/editor/CurveView.h>
#include <tovel/editor/KeyChords.h>
#include <tovel/editor/KeyEditors.h>
#include <tovel/editor/KeyHelpPanel.h>
#include <tovel/editor/RenderPanel.h>
#include <tovel/editor/SyncPanel.h>
#include <tovel/editor/StatusLine.h>
#include <tovel/editor/Timeline.h>
#include <tovel/editor/TimelineNames.h>
#include <tovel/editor/TimelineRuler.h>

#include <kesh/Log.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

namespace tovel::editor {

namespace {

// Compared in onEffectMenu with the chosen item's ID, not with its index in the menu, so it has to
// equal the ID the timeline's effect menu gives its "Rename" item.
constexpr unsigned RENAME_ITEM = 4;

float em() {
  return UI::Widget::getEm();
}

// A child of a layout keeps the size it has when added; 0 shares the rest.
template <typename W>
W* add(UI::Layout& layout, W* widget, bool share = false) {
  layout.addChild(*widget);
  if (share)
    layout.setChildSize(*widget, 0.f);
  // Handing back the widget's own type lets a caller build a widget, add it and connect its signal
  // in a single expression, as the rows of buttons do.
  return widget;
}

// A width of 0 leaves the button the size it gave itself, as for those stacked in a column. A
// positive width replaces only the width, and does so before the button reaches a layout, which
// takes the size from it.
UI::Button* button(const char* text, float width = 0.f) {
  auto* b = new UI::Button(text);
  if (width > 0.f)
    b->setSize(kesh::Vector2(width, b->getArea().size.y));
  return b;
}

// Each line fits the page of a 640 pixel wide window; a long notice goes
// on in an indented line.
const char* kAboutText =
    "Tovel demo system 0.6.0\n"
    "Copyright (c) 2026 the Tovel developers\n"
    "\n"
    "Ovik native window layer: part of Tovel, Copyright (c) 2026 the Tovel developers\n"
    "expat: Copyright (c) 1998-2000 Thai Open Source Software Center Ltd and Clark Cooper;\n"
    "    Copyright (c) 2001-2022 Expat maintainers\n"
    "libpng: Copyright (c) 1995-2022 The PNG Reference Library Authors;\n"
    "    Copyright (c) 1998-2018 Glenn Randers-Pehrson; Copyright (c) 2018-2022 Cosmin Truta\n"
    "libjpeg-turbo: Copyright (c) 2009-2023 D. R. Commander and others;\n"
    "    based in part on the work of the Independent JPEG Group,\n"
    "    Copyright (c) 1991-2020 Thomas G. Lane, Guido Vollbeding\n"
    "zlib: Copyright (c) 1995-2022 Jean-loup Gailly and Mark Adler\n"
    "GLEW: Copyright (c) 2002-2008 Milan Ikits, Marcelo E. Magallon; Copyright (c) 2002 Lev Povalahev;\n"
    "    Copyright (c) 2008-2019 Nigel Stewart\n"
    "GLU: Copyright (c) 1991-2000 Silicon Graphics, Inc.\n"
    "libglvnd (libGLX, libOpenGL): Copyright (c) 2013-2017 NVIDIA Corporation\n"
    "libX11: Copyright (c) 1985-1998 The Open Group\n"
    "libXrandr: Copyright (c) 2000 Compaq Computer Corporation; Copyright (c) 2002 Hewlett Packard, Inc.\n"
    "OpenAL Soft: Copyright (c) 1999-2014 the OpenAL team\n"
    "libsndfile: Copyright (c) 1999-2022 Erik de Castro Lopo\n"
    "libopenmpt: Copyright (c) 2004-2023 OpenMPT Project Developers and Contributors;\n"
    "    Copyright (c) 1997-2003 Olivier Lapicque\n"
    "aubio: Copyright (c) 2003-2013 Paul Brossier\n"
    "FFmpeg (libavformat, libavcodec, libswscale, libswresample, libavutil):\n"
    "    Copyright (c) 2000-2022 the FFmpeg developers\n"
    "\n"
    "Built " __TIME__ " " __DATE__;

}  // namespace

// Builds the pages in turn, each filling the members its handlers use later. The result is false
// only when there is no effect type, and that is settled before the first widget is made, so a
// failure leaves nothing half built.
bool Editor::buildInterface() {
  std::vector<EffectType*> types;
  EffectType::collect(types);
  if (types.empty()) {
    kesh::Log::error("No point in running editor without effect types");
    return false;
  }

  book = new UI::Book();
  auto* timelinePage = new UI::Page("Timeline Editor");
  book->addChild(*timelinePage);
  buildTimelinePage(*timelinePage);
  auto* showPage = new UI::Page("Show Editor");
  book->addChild(*showPage);
  buildShowPage(*showPage);
  auto* aboutPage = new UI::Page("About Tovel");
  book->addChild(*aboutPage);
  buildAboutPage(*aboutPage);
  // These two are not added to the book, so they belong to none of its pages.
  statusLine = new StatusLine();
  helpPanel = new KeyHelpPanel();
  helpPanel->getButtonClickedSignal().connect(this, &Editor::onHelpClicked);
  // Has to come after the pages are built, since they fill entryActions. An entry added to that
  // list later would not react to Enter.
  for (const EntryAction& action : entryActions)
    action.entry->getKeyPressedSignal().connect(this, &Editor::onWidgetKey);
  return true;
}

// Stacks three rows: the preview with the effect fields and lists, the splitter, and the controls
// above the timeline. Widgets come first, then one layout pass, then most of the signals, so
// handlers that reach for several members find them all set.
void Editor::buildTimelinePage(UI::Widget& page) {
  auto* rows = new UI::Layout(UI::VERTICAL, true);
  pageRows = rows;
  page.addChild(*rows);

  auto* top = add(*rows, new UI::Layout(UI::HORIZONTAL, false), true);
  previewRow = top;
  top->setBorderSize(3.f);
  canvas = add(*top, new UI::Canvas(), true);
  auto* side = add(*top, new UI::Layout(UI::HORIZONTAL, false), true);
  side->setBorderSize(0.f);
  auto* creation = add(*side, new UI::Layout(UI::VERTICAL, false), true);
  creationColumn = creation;
  creation->setBorderSize(3.f);
  add(*creation, button("Create Effect"))->getPushedSignal().connect(this, &Editor::onCreateEffect);
  add(*creation, new UI::Label("Effect Name"));
  nameEntry = add(*creation, new UI::Entry());
  // Off until something with a name is selected; onTimelineSelection switches it on and off.
  nameEntry->setEnabled(false);
  // Two numbers side by side under one label; a row places its first
  // child at its right end.
  auto pair = [&](const char* label, UI::NumberField* left, UI::NumberField* right) {
    add(*creation, new UI::Label(label));
    auto* row = new UI::Layout(UI::HORIZONTAL, false);
    row->setBorderSize(0.f);
    // The row's height comes from the field before the row is added, because the column keeps the
    // size a child has at that moment.
    row->setSize(kesh::Vector2(row->getArea().size.x, left->getArea().size.y));
    add(*creation, row);
    add(*row, right, true);
    add(*row, new UI::Widget(), false)->setSize(kesh::Vector2(3.f, 1.f));
    add(*row, left, true);
    // These small rows are local to the lambda and not among the layouts updated at the end of the
    // method, so each is laid out here.
    row->update();
    // Both stay off until updateNumberFields finds an effect or a key to show in them.
    left->setEnabled(false);
    right->setEnabled(false);
  };
  startField = new UI::NumberField(0.0, 0.1, 3);
  durationField = new UI::NumberField(0.0, 0.1, 3);
  // A start may lie before zero, as far as -MAX_TIME, while a duration or a key's time begins at
  // 0.
  startField->setRange(-show::Effect::MAX_TIME, show::Effect::MAX_TIME);
  durationField->setRange(0.0, show::Effect::MAX_TIME);
  pair("Start, Duration", startField, durationField);
  keyTimeField = new UI::NumberField(0.0, 0.1, 3);
  // This field gets no range here: its range and step depend on the property of the selected key,
  // and updateNumberFields sets them.
  keyValueField = new UI::NumberField(0.0, 0.1, 4);
  keyTimeField->setRange(0.0, show::Effect::MAX_TIME);
  pair("Key Time, Number", keyTimeField, keyValueField);
  add(*creation, new UI::Label("Key Value"));
  keyEntry = add(*creation, new UI::Entry());
  keyEntry->setEnabled(false);
  inputList = add(*creation, new UI::List(), true);
  inputList->setEnabled(false);
  inputList->getSelectionChangedSignal().connect(this, &Editor::onInputChosen);
  typeList = add(*side, new UI::List(), true);
  // The list holds type names only. onCreateEffect finds the type again by the text of the chosen
  // item, so that text must stay exactly the type's name.
  std::vector<EffectType*> types;
  EffectType::collect(types);
  for (EffectType* type : types)
    typeList->addItem(new UI::Item(type->getName()));

  splitter = add(*rows, new UI::Splitter(UI::HORIZONTAL));
  splitter->getDragBegunSignal().connect(this, &Editor::onSplitterBegun);
  splitter->getDragMovedSignal().connect(this, &Editor::onSplitterDragged);

  auto* bottom = add(*rows, new UI::Layout(UI::VERTICAL, false), true);
  bottom->setBorderSize(3.f);
  auto* controls = new UI::Layout(UI::HORIZONTAL, false);
  controls->setSize(kesh::Vector2(controls->getArea().size.x, 2 * em()));
  add(*bottom, controls);
  // The children of this row go in from right to left: the time entry takes the right end and
  // whatever width is left over, and the "Frame" label, added last, the left end.
  timeEntry = add(*controls, new UI::Entry(), true);
  // What drags snap to while the show has a tempo.
  gridPopup = new UI::Popup();
  gridPopup->setSize(kesh::Vector2(5 * em(), gridPopup->getArea().size.y));
  // Items go in by rising step number, so an item's index is its GridStep value. The setSelection
  // call further down casts the timeline's step to an index and depends on this order.
  for (unsigned step = 0; step < GRID_STEP_COUNT; step++)
    gridPopup->addItem(getGridStepName(GridStep(step)));
  add(*controls, gridPopup)->getItemSelectedSignal().connect(this, &Editor::onGridStep);
  pathPopup = new UI::Popup();
  pathPopup->setSize(kesh::Vector2(10 * em(), pathPopup->getArea().size.y));
  add(*controls, pathPopup)->getItemSelectedSignal().connect(this, &Editor::onPathSelected);
  add(*controls, button("Maali", 6 * em()))->getPushedSignal().connect(this, &Editor::onHideInterface);
  add(*controls, button("?", 2 * em()))->getPushedSignal().connect(this, &Editor::onHelp);
  add(*controls, button("||", 4 * em()))->getPushedSignal().connect(this, &Editor::onPause);
  add(*controls, button("|<", 4 * em()))->getPushedSignal().connect(this, &Editor::onRewind);
  // The frame beside the transport, at the row's left end.
  frameField = new UI::NumberField(0.0, 1.0, 0);
  frameField->setSize(kesh::Vector2(5 * em(), frameField->getArea().size.y));
  // The last whole frame within MAX_TIME: at 25 frames a second and a limit of 100.5 seconds,
  // 2512.5 is floored to 2512.
  frameField->setRange(0.0, std::floor(show::Effect::MAX_TIME * double(getFrameRate())));
  add(*controls, frameField)->getValueChangedSignal().connect(this, &Editor::onFrameField);
  auto* frameLabel = add(*controls, new UI::Label("Frame"));
  frameLabel->setSize(kesh::Vector2(3 * em(), frameLabel->getArea().size.y));
  // The timeline must exist before what follows: the zoom widgets go into its names column, the
  // curve view is built on it, and the grid popup reads its present step.
  timeline = add(*bottom, new Timeline(getShow(), *history), true);
  // The zoom in the corner above the track names, beside the ruler.
  auto* zoomLabel = new UI::Label("Zoom");
  zoomLabel->setAlignment(UI::Alignment(UI::LEFT_ALIGNED, UI::CENTERED_ON_Y));
  timeline->getNames().addChild(*zoomLabel);
  zoomSlider = new UI::Slider();
  zoomSlider->setValueRange(1.f, 10.f);
  zoomSlider->setValue(1.f);
  timeline->getNames().addChild(*zoomSlider);
  zoomSlider->getValueChangedSignal().connect(this, &Editor::onZoom);
  curveView = new CurveView(*timeline, *history);
  gridPopup->setSelection(unsigned(timeline->getGridStep()));

  // Inner layouts come before the ones that hold them: the controls before the bottom row, the
  // creation column before the side, the side before the top row, and the page's rows last.
  for (UI::Layout* layout : {controls, bottom, creation, side, top, rows})
    layout->update();
  // Connected after the first layout pass, so that pass does not run the preview's sizing. Both
  // layouts share one handler, which tells them apart by address.
  rows->getAreaChangedSignal().connect(this, &Editor::onPreviewRowArea);
  top->getAreaChangedSignal().connect(this, &Editor::onPreviewRowArea);

  canvas->getKeyPressedSignal().connect(this, &Editor::onWidgetKey);
  // A left press on the preview is where the show's pointer goes down.
  canvas->getButtonClickedSignal().connectFunction(
      [this](UI::Widget&, const kesh::Vector2&, unsigned button, bool pressed) {
        if (button != 0)
          return;
        // Changes a copy and hands it back whole, so the position and whatever else the pointer
        // holds stay as they were. The press position is taken only on a press: pressed at (10,
        // 20) and released at (50, 20), the pointer still says it was pressed at (10, 20).
        show::Show::Pointer pointer = getShow().getPointer();
        pointer.down = pressed;
        if (pressed)
          pointer.pressX = pointer.x, pointer.pressY = pointer.y;
        getShow().setPointer(pointer);
      },
      this);
  // Pairs an entry with the method that Enter in it runs. The key signal itself is connected in
  // buildInterface once all pages have added their pairs.
  entryActions.push_back({nameEntry, &Editor::enterName});
  entryActions.push_back({keyEntry, &Editor::enterKeyValue});
  entryActions.push_back({timeEntry, &Editor::seekToTypedTime});
  startField->getValueChangedSignal().connect(this, &Editor::onEffectTimeField);
  durationField->getValueChangedSignal().connect(this, &Editor::onEffectTimeField);
  keyTimeField->getValueChangedSignal().connect(this, &Editor::onKeyTimeField);
  keyValueField->getValueChangedSignal().connect(this, &Editor::onKeyValueField);
  timeEntry->getFocusChangedSignal().connect(this, &Editor::onTimeEntryFocus);
  timeline->getTimeChangedSignal().connect(this, &Editor::onTimelineTime);
  timeline->getParentChangedSignal().connect(this, &Editor::onTimelineParent);
  timeline->getSelectionChangedSignal().connect(this, &Editor::onTimelineSelection);
  timeline->getZoomChangedSignal().connect(this, &Editor::onTimelineZoom);
  timeline->getEffectMenu().getItemSelectedSignal().connect(this, &Editor::onEffectMenu);
}

// Works in two steps that call each other through the layout. For the page's rows it sets the
// preview row's height; updating the page then changes that row's area, and the handler runs again
// for the row to set the canvas width. onSplitterDragged enters at the first step.
void Editor::onPreviewRowArea(UI::Widget& widget) {
  if (&widget == pageRows) {
    // Until the splitter is dragged the preview row takes half the page, or
    // what the fields beside the preview need, with four items of the input
    // list under them, if that is more. Dragged, a smaller window still
    // leaves the timeline its eight em.
    const float h = pageRows->getArea().size.y;
    // What the two rows beside the splitter can divide between them: three children have four
    // borders around and between them.
    const float room = h - splitter->getArea().size.y - 4.f * pageRows->getBorderSize();
    // A share above 0 means the splitter has been dragged. It is a part of the whole page height,
    // not of the room, which matches how onSplitterDragged computes it.
    float wanted = previewShare * h;
    if (previewShare <= 0.f) {
      // Adds up the height the creation column needs. The input list was added as a sharing child
      // with size 0, so the six em added after the loop stand for its items.
      float fields = creationColumn->getBorderSize() + 2.f * previewRow->getBorderSize();
      for (UI::Widget* child : creationColumn->getChildren())
        fields += creationColumn->getChildSize(*child) + creationColumn->getBorderSize();
      fields += 6.f * em();
      // The fields get their room at the cost of the timeline only down
      // to sixteen em of it.
      wanted = std::max(room / 2.f, std::min(fields, room - 16.f * em()));
    }
    // With an em of 10, a room of 590 and fields needing 400, the half is 295 and the height
    // becomes 400. With a room of 400 the fields get only 240, which leaves the timeline its 160.
    // The outer max is applied last, so on a tiny page the preview's four em win over the
    // timeline's eight; std::clamp would not allow limits that cross like this.
    const float height = std::floor(std::max(std::min(wanted, room - 8.f * em()), 4.f * em()));
    // Laying out again only on a change ends the round of updates once the height has settled.
    if (pageRows->getChildSize(*previewRow) != height) {
      pageRows->setChildSize(*previewRow, height);
      // Sets the preview row's area, which comes back here for its width.
      pageRows->update();
    }
    return;
  }
  // The preview as wide as the show's picture is for its height: the show
  // plays full screen, so its shape is the window's. The list beside it
  // keeps at least eight em.
  GL::Context* context = GL::Context::get();
  // Without a context there is no window shape to follow, and a height of 0 would make the
  // division below meaningless.
  if (!context || context->getHeight() == 0)
    return;
  const float aspect = float(context->getWidth()) / float(context->getHeight());
  const kesh::Rectangle& area = previewRow->getArea();
  const float border = previewRow->getBorderSize();
  const float height = std::max(area.size.y - 2.f * border, 0.f);
  // Two children side by side have three borders. For a 1280 by 720 window and a height of 270 the
  // canvas becomes 480 wide, as long as the row has that much left after the borders and eight em;
  // a row 500 wide with borders of 3 and an em of 10 limits it to 411. The inner max keeps a very
  // narrow row from giving a negative width.
  const float width = std::floor(std::min(height * aspect, std::max(area.size.x - 3.f * border - 8.f * em(), 0.f)));
  if (previewRow->getChildSize(*canvas) == width)
    return;
  previewRow->setChildSize(*canvas, width);
  previewRow->update();
}

void Editor::onSplitterBegun(UI::Widget&, const kesh::Vector2& position) {
  // Where on the splitter it was taken: the preview row's bottom keeps
  // that distance from the pointer.
  const kesh::Rectangle& rows = pageRows->getGlobalArea();
  // The y axis points up, so position.y + size.y is the page's top. With the top at 600, a preview
  // row 300 high and the pointer at 294, the grab is 6. Without it the splitter would jump to the
  // pointer at the first move.
  splitterGrab = rows.position.y + rows.size.y - position.y - previewRow->getArea().size.y;
}

void Editor::onSplitterDragged(UI::Widget&, const kesh::Vector2& position) {
  // The page's rows run from its top down: the preview row ends where the
  // pointer is, keeping four em for itself and eight for the timeline
  // with its controls.
  const kesh::Rectangle& rows = pageRows->getGlobalArea();
  const float top = rows.position.y + rows.size.y;
  const float room = rows.size.y - splitter->getArea().size.y - 4.f * pageRows->getBorderSize();
  // The limits handed to std::clamp below cross when the room is under twelve em, and std::clamp
  // is undefined then. A page that small ignores the drag.
  if (room <= 12.f * em())
    return;
  // Continuing the numbers of onSplitterBegun: the pointer moved from 294 down to 250 gives 600 -
  // 250 - 6 = 344, the old 300 plus the 44 it moved.
  const float height = std::clamp(top - position.y - splitterGrab, 4.f * em(), room - 8.f * em());
  // Kept as a share so that the split follows the window: 344 of 600 becomes 516 when the page
  // grows to 900.
  previewShare = height / rows.size.y;
  // The page's own area has not changed, so its signal would not come; the handler is called
  // directly to apply the new share.
  onPreviewRowArea(*pageRows);
}

// Lays out the show's file, title, music and tempo, then the render and sync panels. The fields
// are filled from the show only at the end, when all the entries they write to exist.
void Editor::buildShowPage(UI::Widget& page) {
  auto* column = new UI::Layout(UI::VERTICAL, true);
  page.addChild(*column);
  column->setBorderSize(3.f);
  add(*column, new UI::Label("Show Path"));
  pathEntry = add(*column, new UI::Entry());
  add(*column, button("Load Show"))->getPushedSignal().connect(this, &Editor::onLoad);
  add(*column, button("Save Show"))->getPushedSignal().connect(this, &Editor::onSave);
  add(*column, new UI::Label("Show Title"));
  titleEntry = add(*column, new UI::Entry());
  add(*column, new UI::Label("Music Path"));
  musicEntry = add(*column, new UI::Entry());
  // The tempo in one row: each number after its name, then the detection.
  // A horizontal layout places its children from the right: they are
  // added last first.
  auto* tempo = new UI::Layout(UI::HORIZONTAL, false);
  tempo->setBorderSize(0.f);
  // The music entry's height serves for the whole row, set before the row is added to the column.
  tempo->setSize(kesh::Vector2(tempo->getArea().size.x, musicEntry->getArea().size.y));
  add(*column, tempo);
  applyButton = add(*tempo, button("Apply", 5 * em()));
  applyButton->getPushedSignal().connect(this, &Editor::onApplyDetected);
  // There is no detected tempo to apply yet. loadShow switches the button off again, since a
  // result for the old show's music does not fit the new one.
  applyButton->setEnabled(false);
  add(*tempo, button("Detect", 5 * em()))->getPushedSignal().connect(this, &Editor::onDetect);
  // Makes one named number and returns its entry. The entry goes in before its label, which puts
  // the label to its left. Widths are in em, and all three entries share setTypedTempo as their
  // action for Enter.
  auto field = [&](const char* name, float labelWidth, float entryWidth) {
    auto* entry = new UI::Entry();
    entry->setSize(kesh::Vector2(entryWidth * em(), entry->getArea().size.y));
    add(*tempo, entry);
    entryActions.push_back({entry, &Editor::setTypedTempo});
    auto* label = add(*tempo, new UI::Label(name));
    label->setSize(kesh::Vector2(labelWidth * em(), label->getArea().size.y));
    return entry;
  };
  // Called in the reverse of reading order: from the left the row shows beats per minute, beats
  // per bar, first downbeat, Detect and Apply.
  downbeatEntry = field("First Downbeat", 7.5f, 6.f);
  beatsPerBarEntry = field("Beats per Bar", 7.f, 3.f);
  bpmEntry = field("Beats per Minute", 8.f, 5.f);
  tempo->update();
  detectLabel = add(*column, new UI::Label());
  // Both panels are handed this column, so they are made before the column is laid out below.
  renderPanel = new RenderPanel(*player, *column);
  syncPanel = new SyncPanel(*this, *column);
  column->update();
  showShowFields();
  showTempoFields();
  entryActions.push_back({titleEntry, &Editor::enterTitle});
  entryActions.push_back({musicEntry, &Editor::enterMusic});
  entryActions.push_back({pathEntry, &Editor::enterPath});
}

// Copies from the show to the entries, the opposite way to enterTitle and enterMusic. Whatever was
// typed and not entered is replaced, which loadShow relies on when another show takes over.
void Editor::showShowFields() {
  pathEntry->setText(getShow().getPath().asString());
  titleEntry->setText(getShow().getTitle());
  musicEntry->setText(getShow().getMusicPath().asString());
}

void Editor::buildAboutPage(UI::Widget& page) {
  auto* column = new UI::Layout(UI::VERTICAL, true);
  page.addChild(*column);
  add(*column, new UI::Label(kAboutText), true);
  column->update();
}

// Serves the canvas and all the entries. On the canvas a key and the held modifiers are looked up
// among the chords of two places; in an entry only Enter counts, and it runs the method paired
// with that entry. Releases are ignored, so a command runs on the press alone.
void Editor::onWidgetKey(UI::Widget& widget, GL::Key key, bool pressed) {
  if (!pressed)
    return;
  if (&widget == canvas) {
    // Only chords meant for the preview, or for the preview and the timeline alike, are looked up
    // here.
    const KeyPlace places[] = {KeyPlace::PREVIEW, KeyPlace::PREVIEW_OR_TIMELINE};
    if (const KeyChord* chord = findKeyChord(key, getHeldModifiers(), places))
      runKeyCommand(chord->command);
    return;
  }
  if (key != GL::Key::ENTER)
    return;
  for (const EntryAction& action : entryActions)
    if (action.entry == &widget)
      (this->*action.enter)();
}

void Editor::enterTitle() {
  // The selection is passed to the history twice, as the one before and the one after the edit,
  // because a new title leaves the selection alone. The other edits below that use the name
  // "around" do the same.
  const show::Selection around = timeline->getHistorySelection();
  if (titleEntry->getText() != getShow().getTitle())
    history->perform(std::make_unique<show::edit::SetShowTitle>(getShow(), titleEntry->getText()), around, around);
  updateTitle();
}

void Editor::enterMusic() {
  const show::Selection around = timeline->getHistorySelection();
  // The typed text goes through kesh::Path first, so both sides of the comparison are texts that a
  // path gives back.
  const kesh::Path music(musicEntry->getText());
  if (music.asString() != getShow().getMusicPath().asString())
    history->perform(std::make_unique<show::edit::SetShowMusic>(getShow(), music), around, around);
  // Sent even when the path is the same: Enter on an unchanged path tells the listeners again
  // without adding a step to the history.
  musicChangedSignal.emit();
}

// Enter in the path entry does what the Load Show button does, including loadShow's handling of
// unsaved edits. The result can be dropped because a failure has been logged.
void Editor::enterPath() {
  (void)loadShow(pathEntry->getText());
}

// Renames what the name entry shows, and asks in the same order as onTimelineSelection: a selected
// marker first, an effect only without one. An empty, unchanged or taken name adds no step to the
// history.
void Editor::enterName() {
  if (const std::string marker = timeline->getSelectedMarker(); !marker.empty()) {
    // The same for a marker, among the markers.
    const std::string name = nameEntry->getText();
    if (!name.empty() && name != marker && getShow().findMarker(name) < 0) {
      // Markers are selected by name, so after the rename the old name finds nothing and the
      // marker has to be selected again under its new one.
      history->perform(std::make_unique<show::edit::RenameMarker>(getShow(), marker, name));
      timeline->selectMarker(name);
    }
    // Leaves even when the name was refused, so a name meant for a marker never reaches an effect.
    return;
  }
  // A name in use is refused quietly; the entry keeps what was typed.
  Effect* selected = timeline->getSelectedEffect();
  const std::string& name = nameEntry->getText();
  if (selected && !name.empty() && name != selected->getName() && !getShow().findEffect(name))
    history->perform(std::make_unique<show::edit::RenameEffect>(*selected, name), selected, selected);
}

// Brings the key entry and the list of choices in line with the selection. It does nothing while
// the entry has the keyboard, since that would overwrite what is being typed.
void Editor::updateKeyEntry() {
  if (UI::Widget::getActive() == keyEntry)
    return;
  const std::vector<PropertyKey*> keys = timeline->getSelectedKeys();
  // Only a single selected key can be shown. With none or several, the key is null, the text
  // empty, and both widgets are switched off.
  PropertyKey* key = keys.size() == 1 ? keys.front() : nullptr;
  const std::string text = key ? getKeyEntryText(*key) : std::string();
  // Compares with what was shown last, so the list is rebuilt only when the key, its text or the
  // entry's state differs.
  if (key == shownKey && text == shownKeyText && keyEntry->isEnabled() == (key != nullptr))
    return;
  const std::vector<std::string> choices = key ? getInputChoices(*key) : std::vector<std::string>();
  // Filling the list can change its selection, and onInputChosen would take that for the user's
  // choice. For a key holding none of the choices, index 0 is selected below, and without this
  // flag the first choice could overwrite the key's value.
  fillingInputList = true;
  inputList->destroyItems();
  for (const std::string& choice : choices)
    inputList->addItem(new UI::Item(choice));
  // The key's value, or the first choice when it holds none of them.
  const auto chosen = std::find(choices.begin(), choices.end(), key ? key->getValueText() : std::string());
  inputList->setSelection(chosen == choices.end() ? 0u : unsigned(chosen - choices.begin()));
  inputList->setEnabled(!choices.empty());
  fillingInputList = false;
  shownKey = key;
  shownKeyText = text;
  keyEntry->setText(text);
  keyEntry->setEnabled(key != nullptr);
}

// Besides the flag, the key must be the one the list was filled for: the selection may have moved
// on before updateKeyEntry ran, and the old choices do not belong to the new key.
void Editor::onInputChosen(UI::List& list) {
  const std::vector<PropertyKey*> keys = timeline->getSelectedKeys();
  UI::Item* item = list.getItem(list.getSelection());
  if (!fillingInputList && keys.size() == 1 && item && keys.front() == shownKey)
    setKeyValue(*keys.front(), item->asString());
}

void Editor::enterKeyValue() {
  const std::vector<PropertyKey*> keys = timeline->getSelectedKeys();
  if (keys.size() != 1)
    return;
  setKeyValue(*keys.front(), parseKeyEntryText(*keys.front(), keyEntry->getText()));
}

// The common end of typing a value and picking one from the list. An unchanged text adds no step
// to the history. The key is still used after the timeline's refresh, so the refresh must leave it
// alive.
void Editor::setKeyValue(PropertyKey& key, const std::string& text) {
  if (text == key.getValueText())
    return;
  const show::Selection around = timeline->getHistorySelection();
  history->perform(std::make_unique<show::edit::SetKeyValueText>(key, text), around, around);
  // The value may name what brings properties with it (a shader's
  // program): the tracks are laid out again, the key still selected.
  timeline->refresh(around);
  // Read back from the key, so the entry shows the value as the key holds it. The entry is set
  // here because updateKeyEntry skips it while it has the keyboard, as it does after Enter.
  shownKeyText = getKeyEntryText(key);
  keyEntry->setText(shownKeyText);
}

// Copies the selected effect's times, the single selected key and the player's frame into the
// number fields. A field without anything to show is switched off and set to 0.
void Editor::updateNumberFields() {
  // A field keeps what the user is typing into it (NumberField::setValue).
  Effect* effect = timeline->getSelectedEffect();
  for (UI::NumberField* field : {startField, durationField}) {
    field->setEnabled(effect != nullptr);
    field->setValue(effect ? (field == startField ? effect->getStart() : effect->getDuration()) : 0.0);
  }
  const std::vector<PropertyKey*> keys = timeline->getSelectedKeys();
  PropertyKey* key = keys.size() == 1 ? keys.front() : nullptr;
  keyTimeField->setEnabled(key != nullptr);
  keyTimeField->setValue(key ? key->getTime() : 0.0);
  // The cast gives null both for no key and for a key that is not a number, so either case
  // switches the value field off.
  auto* number = dynamic_cast<show::FloatKey*>(key);
  keyValueField->setEnabled(number != nullptr);
  if (auto* floats = number ? dynamic_cast<const show::FloatProperty*>(&number->getProperty()) : nullptr) {
    // The range is set before the value further down, so the value meets the limits of its own
    // property and not those of the key shown before.
    keyValueField->setRange(floats->getMinimum(), floats->getMaximum());
    // A hundredth of the range's order a step: 0.01 for 0 to 1.
    const double span = double(floats->getMaximum()) - double(floats->getMinimum());
    // For a range of 0 to 360 the logarithm is about 2.56, floored to 2, and the step is 10 to the
    // power 0, which is 1; for 0 to 0.5 it is 0.001. An empty range, which has no logarithm, or a
    // huge one gets 0.1.
    keyValueField->setStepSize(span > 0.0 && span < 1e9 ? std::pow(10.0, std::floor(std::log10(span)) - 2.0) : 0.1);
  }
  keyValueField->setValue(number ? double(number->getValue()) : 0.0);
  // Time times rate can fall just short of a whole number: 28.9999999 for frame 29 would be
  // floored to 28. The small addition lifts it over.
  frameField->setValue(std::floor(player->getTime() * double(getFrameRate()) + 1e-6));
}

// Serves both time fields. The value that was not edited comes from the effect and not from the
// other field, which may hold unfinished typing: with a start of 2 and a duration of 5, entering 3
// as the start gives 3 and 5.
void Editor::onEffectTimeField(UI::NumberField& field) {
  Effect* effect = timeline->getSelectedEffect();
  if (!effect)
    return;
  const double start = &field == startField ? field.getValue() : effect->getStart();
  const double duration = &field == durationField ? field.getValue() : effect->getDuration();
  if (start == effect->getStart() && duration == effect->getDuration())
    return;
  history->perform(std::make_unique<show::edit::SetEffectTimes>(*effect, start, duration), effect, effect);
}

void Editor::onKeyTimeField(UI::NumberField& field) {
  const std::vector<PropertyKey*> keys = timeline->getSelectedKeys();
  if (keys.size() != 1 || keys.front()->getTime() == field.getValue())
    return;
  const show::Selection around = timeline->getHistorySelection();
  history->perform(std::make_unique<show::edit::MoveKey>(*keys.front(), field.getValue()), around, around);
  // The key stays selected; what is shown of it follows.
  field.setValue(keys.front()->getTime());
}

void Editor::onKeyValueField(UI::NumberField& field) {
  const std::vector<PropertyKey*> keys = timeline->getSelectedKeys();
  // Several keys, no key or a key of another type all end as null here, and the edit is dropped.
  auto* key = keys.size() == 1 ? dynamic_cast<show::FloatKey*>(keys.front()) : nullptr;
  if (!key || double(key->getValue()) == field.getValue())
    return;
  const show::Selection around = timeline->getHistorySelection();
  history->perform(std::make_unique<show::edit::SetFloatKeyValue>(*key, float(field.getValue())), around, around);
}

void Editor::onFrameField(UI::NumberField& field) {
  // The reverse of the frame shown by updateNumberFields: frame 75 at 25 frames a second is 3
  // seconds.
  setTime(field.getValue() / double(getFrameRate()));
}

void Editor::onCreateEffect(UI::Button&) {
  UI::Item* item = typeList->getItem(typeList->getSelection());
  if (!item)
    return;
  // A failure is logged by createEffect and leaves the timeline as it was.
  if (EffectType* type = EffectType::find(item->asString()))
    (void)timeline->createEffect(*type);
}

void Editor::onHideInterface(UI::Button&) {
  setInterfaceVisible(false);
}

void Editor::onHelp(UI::Button&) {
  setHelpVisible(!isHelpVisible());
}

void Editor::onHelpClicked(UI::Widget&, const kesh::Vector2&, unsigned, bool pressed) {
  // The press made the panel the active widget: the keyboard goes back.
  if (!pressed)
    return;
  setHelpVisible(false);
  returnKeyboard();
}

void Editor::onPause(UI::Button&) {
  togglePause();
}

void Editor::onRewind(UI::Button&) {
  setTime(0.0);
}

void Editor::onSave(UI::Button&) {
  // A failed save has logged why; the show stays as edited for another try.
  (void)saveShow();
}

void Editor::onZoom(UI::Slider& slider) {
  timeline->setZoom(slider.getValue());
}

// The way back from onZoom: a zoom changed in the timeline itself moves the slider along.
void Editor::onTimelineZoom(Timeline& t) {
  zoomSlider->setValue(t.getZoom());
}

void Editor::onPathSelected(UI::Popup& popup, unsigned index) {
  // The name is looked up before setParent is called, because onTimelineParent destroys and
  // refills this popup's items when the parent changes.
  if (Effect* effect = getShow().findEffect(popup.getItemValue(index)))
    timeline->setParent(*effect);
}

void Editor::onTimelineTime(Timeline& t) {
  setTime(t.getRuler()->getTime());
}

// Lists the way out of the present level, innermost first: inside "verse", which lies in "act",
// the popup shows "verse" and then "act". Item 0 is thus the level being shown, which is why the
// selection is set to 0.
void Editor::onTimelineParent(Timeline& t) {
  UI::Menu& menu = pathPopup->getMenu();
  menu.destroyItems();
  pathPopup->setSelection(0);
  for (Effect* level = t.getParent(); level; level = level->getParent())
    pathPopup->addItem(level->getName());
}

void Editor::onTimelineSelection(Timeline& t) {
  // A marker takes precedence over an effect, and enterName keeps the same order, so the name
  // being edited is that of the thing that gets renamed.
  if (const std::string marker = t.getSelectedMarker(); !marker.empty()) {
    nameEntry->setText(marker);
    nameEntry->setEnabled(true);
  } else if (Effect* effect = t.getSelectedEffect()) {
    nameEntry->setText(effect->getName());
    nameEntry->setEnabled(true);
  } else {
    nameEntry->setText(std::string());
    nameEntry->setEnabled(false);
  }
}

void Editor::onEffectMenu(UI::Menu& menu, unsigned index) {
  // "Rename" puts the keyboard focus in the effect name entry.
  UI::Item* item = menu.getItem(index);
  // The index may name no item, and without a selected effect the name entry has nothing to
  // rename. The new name itself is applied by enterName when Enter is pressed.
  if (item && item->getID() == RENAME_ITEM && timeline->getSelectedEffect())
    nameEntry->activate();
}

}  // namespace tovel::editor
