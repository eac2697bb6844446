#pragma once

#include <kesh/Path.h>
#include <kesh/Ptr.h>
#include <kesh/Resource.h>

#include <string>

namespace tovel::demo {

class Effect;

// The document of the demo system: a title, a music file and a tree of
// timed effects under one root. Shows are found by name through the show
// search paths (Resource<Show>::load) and written by Resource<Show>::save.
// Effect names are process-wide, so only one show can exist at a time: a
// second one would need the root's name "Root effect" again.
class Show : public kesh::Resource<Show> {
public:
  // A new show with a "Null effect" root named "Root effect" and the title
  // "Demo", or null when the root cannot be made. Registers the built-in
  // effect types "Null effect" and "Clear screen" when missing. Throws
  // "Duplicate name for managed object" when the name, or the root's
  // name, is taken.
  [[nodiscard]] static Show* create(const std::string& name);
  ~Show() override;

  Effect& getRoot() const { return *root; }
  const std::string& getTitle() const { return title; }
  void setTitle(const std::string& newTitle) { title = newTitle; }
  const kesh::Path& getMusicPath() const { return music; }
  void setMusicPath(const kesh::Path& path) { music = path; }

  // The latest end among the root's children, within [0, MAX_TIME]
  // (Effect::MAX_TIME): the root, whose duration this becomes every
  // frame, cannot last longer, so nothing later than that plays.
  double getDuration() const;

  // The time pass over effect's subtree, time being in its parent's frame.
  static void updateEffect(Effect& effect, double time);

private:
  explicit Show(const std::string& name);
  [[nodiscard]] bool init();

  kesh::Ptr<Effect> root;
  std::string title;
  kesh::Path music;
};

}  // namespace tovel::demo
