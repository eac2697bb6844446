#pragma once

#include <kesh/Log.h>
#include <kesh/Path.h>
#include <kesh/Ptr.h>
#include <kesh/Resource.h>
#include <tovel/show/Marker.h>
#include <tovel/show/Tempo.h>
#include <tovel/sound/AnalysisRows.h>
#include <tovel/sound/AnalysisValues.h>

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

namespace tovel::sound {
class MusicAnalysis;
}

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
  // "Demo", or null when the root cannot be made. Throws "Effect type Null
  // effect does not exist" while no EffectTypes holds the built-in types,
  // and "Duplicate name for managed object" when the show's name is taken.
  [[nodiscard]] static kesh::Ptr<Show> create(const std::string& name);
  ~Show() override;

  // Reads the show file at `path` through the current codec registry's
  // show codec for its suffix (a ".gz" ending is looked through; a file
  // ending ".autosave", where the editor keeps unsaved edits, is read as
  // the plain show file it is), or null after logging why: "Cannot
  // load show %s: not a file", "No codec reads show %s", or the reader's
  // own error. The new show has an automatic name; the caller owns it.
  [[nodiscard]] static kesh::Ptr<Show> read(const kesh::Path& path);

  // Where the assets of a show file at path are looked for first: its
  // folder, then the data folder beside it when there is one, then, for a
  // show kept in a folder named data, the folder that holds it. A show in
  // the current folder gives ".", "data"; one in data/ gives "data", ".".
  static std::vector<kesh::Path> getFolders(const kesh::Path& path);
  // A file the show names (its music), as the show's folders find it: the
  // first regular file of that relative name in getFolders(getPath()), or
  // the name as it stands (an absolute one, one of a show made in memory,
  // or one found in no folder, left to the current folder).
  kesh::Path locate(const kesh::Path& file) const;

  Effect& getRoot() const { return *root; }
  // The live show whose tree holds `effect`; null for an effect in no
  // show's tree. A search through the live shows: once per frame at most.
  static Show* findOwner(const Effect& effect);
  // The effect of that name in this show, the root included; null when none.
  Effect* findEffect(const std::string& name) const;
  const std::string& getTitle() const { return title; }
  void setTitle(const std::string& newTitle) { title = newTitle; }
  const kesh::Path& getMusicPath() const { return music; }

  // What reading the show from its file said first, for a reader that
  // came later (the editor's status line): the first error logged on the
  // reading thread, else the first warning; empty when the read was
  // silent or the show was made in memory.
  const std::string& getReadProblem() const { return readProblem; }
  kesh::Log::Level getReadProblemLevel() const { return readProblemLevel; }
  void setReadProblem(kesh::Log::Level level, const std::string& text) {
    readProblemLevel = level;
    readProblem = text;
  }
  void setMusicPath(const kesh::Path& path) { music = path; }
  // No tempo (bpm 0) unless one was read or set.
  const Tempo& getTempo() const { return tempo; }
  // Throws kesh::Exception for a tempo that is not valid (Tempo::isValid).
  void setTempo(const Tempo& newTempo);

  // No region unless one was read or set.
  const LoopRegion& getLoop() const { return loop; }
  // Throws kesh::Exception for a region that is not valid within
  // [0, Effect::MAX_TIME] (LoopRegion::isValid).
  void setLoop(const LoopRegion& newLoop);

  // The markers by time; markers of one time in the order they came.
  const std::vector<Marker>& getMarkers() const { return markers; }
  // The index of the marker of that name, or -1.
  int findMarker(const std::string& name) const;
  // "Marker 1", "Marker 2"...: the first such name no marker has.
  std::string makeMarkerName() const;
  // Adds a marker after those of its time or earlier and returns its
  // index. Throws kesh::Exception for an empty or taken name, or a time
  // that is not finite.
  std::size_t addMarker(const Marker& marker);
  // All markers at once, sorted by time (equal times keep their order).
  // Throws kesh::Exception for an empty or repeated name, or a time that
  // is not finite; the markers stay as they were then.
  void setMarkers(std::vector<Marker> newMarkers);
  // Puts a marker back at `index` (as removeMarker found it); throws
  // kesh::Exception where that would break the order or the names.
  void insertMarker(std::size_t index, const Marker& marker);
  // Takes the marker of that name out and returns it with its index;
  // throws kesh::Exception when there is none.
  Marker removeMarker(const std::string& name, std::size_t* index = nullptr);

  // The latest end among the root's children, within [0, MAX_TIME]
  // (Effect::MAX_TIME): the root, whose duration this becomes every
  // frame, cannot last longer, so nothing later than that plays.
  double getDuration() const;

  // Where the pointer is over the picture, for the programs that follow
  // it (a shader's `mouse` and `iMouse`): x and y from 0 at the bottom left
  // to 1 at the top right, where the latest press began, and whether a
  // button is down. The editor sets it while the pointer is over its
  // preview; otherwise, and in a render, it stays all zero.
  struct Pointer {
    float x = 0.f, y = 0.f;
    float pressX = 0.f, pressY = 0.f;
    bool down = false;
  };
  const Pointer& getPointer() const { return pointer; }
  void setPointer(const Pointer& newPointer) { pointer = newPointer; }

  // The music's analysis at the time of the latest time pass, for the
  // effects and programs that follow the music; all zero until it is set.
  // A show with music sets it (and the rows) at the start of every time
  // pass, from the analysis of its music at the pass's time (zero while
  // that is not ready); a show without music keeps what was set.
  const sound::AnalysisValues& getAnalysis() const { return analysis; }
  void setAnalysis(const sound::AnalysisValues& values) { analysis = values; }
  // The spectrum and wave of the latest time pass, for the shaders' music
  // texture; silent without music.
  const sound::AnalysisRows& getAnalysisRows() const { return analysisRows; }
  // The analysis of the music as the show's folders find it, started by
  // the first time pass after the music's name or the show's file
  // changed; null without music.
  const sound::MusicAnalysis* getMusicAnalysis() const { return musicAnalysis.get(); }
  // The analysed music's frames per second; 44100 until that is known.
  int getMusicSampleRate() const;
  // Starts the analysis of the music if it has not started, and waits
  // until it is finished or failed: for a render, whose every frame must
  // see the same values as live play. Returns at once without music.
  void waitForAnalysis();

  // The time pass over effect's subtree, time being in its parent's frame.
  static void updateEffect(Effect& effect, double time);
  // One frame's time pass over the whole show at `time` (negative is 0):
  // the root takes the show's duration, every active effect its time, and
  // the active effects prepare, ready to render.
  void advanceTo(double time);

private:
  std::string readProblem;
  kesh::Log::Level readProblemLevel = kesh::Log::WARNING;

  explicit Show(const std::string& name);
  [[nodiscard]] bool init();

  // Follows the music's name and the show's file to the analysis.
  void followMusic();

  kesh::Ptr<Effect> root;
  std::string title;
  kesh::Path music;
  Tempo tempo;
  LoopRegion loop;
  sound::AnalysisValues analysis;
  sound::AnalysisRows analysisRows;
  std::unique_ptr<sound::MusicAnalysis> musicAnalysis;
  // The music name and show file the analysis was chosen for.
  kesh::Path analysedMusic, analysedShowPath;
  std::vector<Marker> markers;
  Pointer pointer;
};

}  // namespace tovel::show
