#pragma once

#include <tovel/UI/Label.h>

#include <algorithm>

namespace tovel::editor {

// One line of text along the bottom of the editor on a raised frame, so
// that it reads over any page: the last error or warning.
class StatusLine : public UI::Label {
public:
  StatusLine() { setAlignment(UI::Alignment(UI::LEFT_ALIGNED)); }

  void draw() const override {
    UI::Renderer* renderer = UI::Renderer::get();
    if (!renderer || !renderer->pushClipArea(getGlobalArea()))
      return;
    renderer->drawFrame(getGlobalArea(), UI::STATE_NORMAL);
    // Half an em from the left edge, as entries hold their text.
    kesh::Rectangle inside = getGlobalArea();
    const float margin = getEm() / 2.f;
    inside.position.x += margin;
    inside.size.x = std::max(inside.size.x - margin, 0.f);
    renderer->drawText(inside, getText(), getAlignment(), false);
    renderer->popClipArea();
  }
};

}  // namespace tovel::editor
