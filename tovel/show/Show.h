#pragma once

#include <kesh/Path.h>
#include <kesh/Ptr.h>
#include <kesh/Resource.h>
#include <tovel/show/Tempo.h>

#include <string>

namespace tovel::show {

class Effect;

// The document of the demo system: a title, a music file and a tree of
// timed effects under one root. Shows are found by name through the show
// search paths (Resource<Show>::load) and written by Resource<Show>::save.
// Effect names are unique within a show; shows are independent of each
// other, so several may use the same effect names at once.
class Show : public kesh::Resource<Show> {
public:
  // A new show with a "Null effect" root named "Root effect" and the title
  // "Demo", or null when the root cannot be made. Registers the effect
  // types (registerEffectTypes) when none exists. Throws "Duplicate name
  // for managed object" when the show's name is taken.
  [[nodiscard]] static kesh::Ptr<Show> create(const std::string& name);
  ~Show() override;

  // Reads the show file at `path` through the current codec registry's
  // show codec for its suffix (a ".gz" ending is looked through), or null after logging why: "Cannot
  // load show %s: not a file", "No codec reads show %s", or the reader's
  // own error. The new show has an automatic name; the caller owns it.
  [[nodiscard]] static kesh::Ptr<Show> read(const kesh::Path& path);

  Effect& getRoot() const { return *root; }
  // The live show whose tree holds `effect`; null for an effect in no
  // show's tree. A search through the live shows: once per frame at most.
  static Show* findOwner(const Effect& effect);
  // The effect of that name in this show, the root included; null when none.
  Effect* findEffect(const std::string& name) const;
  const std::string& getTitle() const { return title; }
  void setTitle(const std::string& newTitle) { title = newTitle; }
  const kesh::Path& getMusicPath() const { return music; }
  void setMusicPath(const kesh::Path& path) { music = path; }
  // No tempo (bpm 0) unless one was read or set.
  const Tempo& getTempo() const { return tempo; }
  // Throws kesh::Exception for a tempo that is not valid (Tempo::isValid).
  void setTempo(const Tempo& newTempo);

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
  Tempo tempo;
};

}  // namespace tovel::show
