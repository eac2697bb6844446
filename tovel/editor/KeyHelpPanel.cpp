/*
 * Lays out the key table as lines of text and draws them in two columns over the window. The same
 * lines serve for measuring and for drawing, so the two can't disagree on their number or order.
 * Fitting must come before drawing: it sets the area and the start of the second column, which
 * drawing only reads.
 */
#include <tovel/editor/KeyHelpPanel.h>

#include <tovel/UI/Renderer.h>
#include <tovel/editor/KeyChords.h>

#include <algorithm>
#include <cctype>
#include <cmath>

namespace tovel::editor {

namespace {

// Lines stand one em apart (the font's height), the columns one em from
// the frame and two from each other.
constexpr float kMargin = 1.f;
constexpr float kGap = 2.f;

}  // namespace

KeyHelpPanel::KeyHelpPanel() {
  setVisible(false);
}

std::vector<KeyHelpPanel::Line> KeyHelpPanel::getLines() {
  std::vector<Line> lines;
  lines.push_back({std::string(), "Keys (F1 or Escape closes this help)"});
  const KeyHelp* previous = nullptr;
  for (const KeyHelp& help : getKeyHelp()) {
    // Each entry needs at least one chord, and the first one's place stands for the whole entry.
    const KeyPlace place = help.chords.front().place;
    // A heading is made whenever the place differs from the entry before, so entries of one place
    // must stand together in the table or its heading appears again.
    if (!previous || previous->chords.front().place != place) {
      std::string heading = getPlaceName(place);
      heading[0] = char(std::toupper(static_cast<unsigned char>(heading[0])));
      lines.push_back({std::string(), heading + ":"});
    }
    // A key of one sign in quotes, or "," and "." would read as one.
    std::string keys;
    for (const KeyChord& chord : help.chords) {
      std::string name = chord.getName();
      if (name.size() == 1 && !std::isalnum(static_cast<unsigned char>(name[0])))
        name = '"' + name + '"';
      keys += (keys.empty() ? "" : ", ") + name;
    }
    lines.push_back({keys, help.does});
    previous = &help;
  }
  return lines;
}

void KeyHelpPanel::fitTo(float windowWidth, float windowHeight) {
  const UI::Renderer* renderer = UI::Renderer::get();
  if (!renderer)
    return;
  const float em = renderer->getEm();
  float keys = 0.f, texts = 0.f, headings = 0.f;
  const std::vector<Line> lines = getLines();
  for (const Line& line : lines) {
    if (line.keys.empty()) {
      headings = std::max(headings, renderer->getTextWidth(line.text));
    } else {
      keys = std::max(keys, renderer->getTextWidth(line.keys));
      texts = std::max(texts, renderer->getTextWidth(line.text));
    }
  }
  // Holds the indent and the gap as well as the widest keys: with an em of 10 and keys 100 wide it
  // is 20 + 100 + 20 = 140.
  keysWidth = 2.f * kMargin * em + keys + kGap * em;
  // Headings run across both columns, so they are measured apart. With that 140, texts of 200 and
  // a heading of 250, the width is max(340, 260) + 10 = 350, unless the window is narrower.
  const float width = std::min(windowWidth, std::max(keysWidth + texts, headings + kMargin * em) + kMargin * em);
  const float height = std::min(windowHeight, (float(lines.size()) + 2.f * kMargin) * em);
  setArea(kesh::Rectangle(std::floor((windowWidth - width) / 2.f), std::floor((windowHeight - height) / 2.f),
                          width, height));
}

void KeyHelpPanel::draw() const {
  UI::Renderer* renderer = UI::Renderer::get();
  const kesh::Rectangle& area = getGlobalArea();
  // A clip area that was not pushed must not be popped, hence the return before anything is drawn.
  if (!renderer || !renderer->pushClipArea(area))
    return;
  renderer->drawFrame(area, getState());
  const float em = renderer->getEm();
  const UI::Alignment left(UI::LEFT_ALIGNED, UI::CENTERED_ON_Y);
  // y grows upwards: the first line stands at the top.
  float y = area.position.y + area.size.y - kMargin * em;
  for (const Line& line : getLines()) {
    // Lowered before drawing because y is the bottom of the line's box: with the top at 100 and an
    // em of 10, the first line fills 80 to 90.
    y -= em;
    if (line.keys.empty()) {
      renderer->drawText(kesh::Rectangle(area.position.x + kMargin * em, y, area.size.x, em), line.text, left);
      continue;
    }
    renderer->drawText(kesh::Rectangle(area.position.x + 2.f * kMargin * em, y, keysWidth, em), line.keys, left);
    renderer->drawText(kesh::Rectangle(area.position.x + keysWidth, y, area.size.x - keysWidth, em), line.text, left);
  }
  Widget::draw();
  renderer->popClipArea();
}

}  // namespace tovel::editor
