#pragma once

// An editor showing the level of the effect "fade" of a small show, with
// its property tracks at hand: where a level time lies on a track.
#include "EditorFixture.h"

#include <tovel/show/FloatProperty.h>
#include <tovel/show/Show.h>
#include <tovel/editor/PropertyTrack.h>

#include <kesh/Resource.h>

#include "TempDir.h"

#include <string>

namespace test::editor {

class KeyTrackFixture : public EditorFixture {
protected:
  // Writes the show as NAME.show, opens it with the interface shown and
  // enters "fade"; `alpha` is its Alpha property.
  void open(const std::string& name, const char* text) {
    dir.write(name + ".show", text);
    kesh::Resource<tovel::show::Show>::addSearchPath(kesh::Path(dir.path()));
    ASSERT_TRUE(createEditor(name));
    showInterface();
    fade = editor().getShow().findEffect("fade");
    ASSERT_TRUE(fade);
    timeline().setParent(*fade);
    alpha = static_cast<tovel::show::FloatProperty*>(fade->findProperty("Alpha"));
  }

  tovel::editor::PropertyTrack& track(const std::string& property) {
    for (tovel::UI::Widget* t : timeline().getTracks())
      if (auto* p = dynamic_cast<tovel::editor::PropertyTrack*>(t); p && p->getProperty().getName() == property)
        return *p;
    ADD_FAILURE() << "no track " << property;
    return *dynamic_cast<tovel::editor::PropertyTrack*>(timeline().getTracks().front());
  }
  // The window point of a level time on a property track, `height` of the
  // way up.
  kesh::Vector2 on(const std::string& property, double levelTime, float height = 0.5f) {
    const kesh::Rectangle& a = track(property).getGlobalArea();
    return kesh::Vector2(a.position.x + timeline().getScale() * float(levelTime - timeline().getViewStart()),
                         a.position.y + a.size.y * height);
  }

  test::TempDir dir;
  tovel::show::Effect* fade = nullptr;
  tovel::show::FloatProperty* alpha = nullptr;
};

}  // namespace test::editor
