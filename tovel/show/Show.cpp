/*
 * Builds and loads shows, edits their tempo, loop and markers, and runs the time pass that readies
 * the effect tree for drawing. create and init give a show its root effect; read hands a file to a
 * codec chosen by suffix. advanceTo is the centre of playback: it brings the music analysis in
 * line with the current music name and show path, fills the analysis values, then sends time down
 * from the root and prepares it. The marker methods share one vector kept sorted by time with
 * unique, non-empty names, and later lookups and insertions rely on that.
 */
#include <tovel/show/Show.h>

#include <tovel/show/Effect.h>
#include <tovel/show/EffectType.h>
#include <tovel/show/EffectTypes.h>
#include <tovel/show/ShowCodec.h>
#include <tovel/sound/MusicAnalysis.h>

#include <kesh/CodecRegistry.h>
#include <kesh/Exception.h>
#include <kesh/Log.h>
#include <kesh/PackFiles.h>

#include <algorithm>
#include <chrono>
#include <unordered_set>
#include <cmath>
#include <thread>
#include <cstddef>
#include <vector>

namespace tovel::show {

Show::Show(const std::string& name) : kesh::Resource<Show>(name) {}

// Defined here because the header only forward-declares MusicAnalysis, and the unique_ptr holding
// it needs the complete type to delete it.
Show::~Show() = default;

kesh::Ptr<Show> Show::create(const std::string& name) {
  kesh::Ptr<Show> show(new Show(name));
  if (!show->init())
    return nullptr;
  return show;
}

bool Show::init() {
  // The types belong to the engine (or a test's EffectTypes): a show made
  // without them is our own misuse.
  EffectType* null = EffectType::find("Null effect");
  if (!null)
    throw kesh::Exception("Effect type Null effect does not exist");
  root = null->createEffect("Root effect");
  if (!root)
    return false;
  // The root gets the address of the member, not a copy, so new values must be written into that
  // same object, as advanceTo does.
  root->setAnalysisSource(&analysis);
  title = "Demo";
  return true;
}

// Climbs to the top of the effect's tree and compares addresses, since effect names may repeat
// between shows. The cast is there to call getRoot; nothing is changed through it.
Show* Show::findOwner(const Effect& effect) {
  const Effect& top = const_cast<Effect&>(effect).getRoot();
  std::vector<Show*> shows;
  collect(shows);
  for (Show* show : shows)
    if (show->root.get() == &top)
      return show;
  return nullptr;
}

std::vector<kesh::Path> Show::getFolders(const kesh::Path& path) {
  const kesh::Path folder = path.getParent();
  const kesh::Path data = folder.asString() == "." ? kesh::Path("data") : folder + "data";
  std::vector<kesh::Path> folders{folder};
  if (data.isDirectory())
    folders.push_back(data);
  // A show kept in a data folder is named from the folder above, which
  // holds that data folder ("data/brindel.ogg" beside data/brindel.show).
  if (folder.getName() == "data") {
    const kesh::Path above = folder.getParent();
    if (std::find(folders.begin(), folders.end(), above) == folders.end())
      folders.push_back(above);
  }
  return folders;
}

kesh::Path Show::locate(const kesh::Path& file) const {
  // A file of a mounted pack becomes a name that libraries opening files
  // themselves can open (kesh/PackFiles.h).
  if (file.isEmpty() || file.asString()[0] == '/' || getPath().isEmpty())
    return kesh::getFileSystemPath(file);
  // The first hit wins. For shows/a.show and music b.ogg this tries shows/b.ogg, then
  // shows/data/b.ogg if that data folder exists.
  for (const kesh::Path& folder : getFolders(getPath())) {
    const kesh::Path candidate = folder.asString() == "." ? file : folder + file.asString();
    if (candidate.isFile())
      return kesh::getFileSystemPath(candidate);
  }
  return file;
}

kesh::Ptr<Show> Show::read(const kesh::Path& path) {
  if (!path.isFile()) {
    kesh::Log::error("Cannot load show %s: not a file", path.c_str());
    return nullptr;
  }
  // An autosave is always a plain show file, whatever the show's own
  // ending (Editor::getAutosavePath).
  if (path.getSuffix() == "autosave") {
    ShowCodec codec;
    kesh::ResourceCodec<Show>& reader = codec;
    return kesh::Ptr<Show>(reader.read(path, std::string()));
  }
  // The shortened name only picks the codec: demo.show.gz is matched as demo.show, but the codec
  // is given the full path and so meets the compressed file.
  kesh::Path named = path;
  if (named.getSuffix() == "gz")
    named = kesh::Path(path.asString().substr(0, path.asString().size() - 3));
  if (kesh::CodecRegistry* registry = kesh::CodecRegistry::getCurrent())
    for (kesh::ResourceCodec<Show>* codec : registry->getCodecs<Show>())
      if (codec->supportsSuffix(named.getSuffix()))
        return codec->read(path, std::string());
  kesh::Log::error("No codec reads show %s", path.c_str());
  return nullptr;
}

Effect* Show::findEffect(const std::string& name) const {
  return root->findInTree(name);
}

void Show::setTempo(const Tempo& newTempo) {
  if (!newTempo.isValid())
    throw kesh::Exception("Invalid show tempo");
  tempo = newTempo;
}

void Show::setLoop(const LoopRegion& newLoop) {
  if (!newLoop.isValid(Effect::MAX_TIME))
    throw kesh::Exception("Invalid show loop region");
  loop = newLoop;
}

int Show::findMarker(const std::string& name) const {
  for (std::size_t i = 0; i < markers.size(); i++)
    if (markers[i].name == name)
      return int(i);
  return -1;
}

// Fills gaps: with Marker 1 and Marker 3 present it gives Marker 2. The loop ends because a finite
// list cannot hold every number.
std::string Show::makeMarkerName() const {
  for (unsigned n = 1;; n++) {
    std::string name = "Marker " + std::to_string(n);
    if (findMarker(name) < 0)
      return name;
  }
}

std::size_t Show::addMarker(const Marker& marker) {
  // upper_bound lands behind equal times: adding time 2 to 1, 2, 2, 5 gives index 3. A NaN
  // compares false throughout and lands at the end, where insertMarker rejects it before the list
  // changes.
  const auto after = std::upper_bound(markers.begin(), markers.end(), marker.time,
                                      [](double time, const Marker& m) { return time < m.time; });
  const std::size_t index = std::size_t(after - markers.begin());
  insertMarker(index, marker);
  return index;
}

void Show::setMarkers(std::vector<Marker> newMarkers) {
  std::unordered_set<std::string> names;
  for (const Marker& marker : newMarkers)
    if (marker.name.empty() || !names.insert(marker.name).second || !std::isfinite(marker.time))
      throw kesh::Exception("Marker name is empty or taken, or its time is not finite");
  // Sorting comes after the checks because a NaN time would break the ordering the sort depends
  // on. Working on the parameter leaves the current markers untouched when a check throws.
  std::stable_sort(newMarkers.begin(), newMarkers.end(),
                   [](const Marker& a, const Marker& b) { return a.time < b.time; });
  markers = std::move(newMarkers);
}

void Show::insertMarker(std::size_t index, const Marker& marker) {
  if (marker.name.empty() || findMarker(marker.name) >= 0)
    throw kesh::Exception("Marker name is empty or taken");
  // The test of index against the size comes before the neighbours are read, which keeps those
  // reads in range. The strict comparisons let markers share a time.
  if (!std::isfinite(marker.time) || index > markers.size() ||
      (index > 0 && markers[index - 1].time > marker.time) ||
      (index < markers.size() && markers[index].time < marker.time))
    throw kesh::Exception("Marker out of order");
  markers.insert(markers.begin() + std::ptrdiff_t(index), marker);
}

Marker Show::removeMarker(const std::string& name, std::size_t* index) {
  const int found = findMarker(name);
  if (found < 0)
    throw kesh::Exception("No such marker");
  Marker marker = markers[std::size_t(found)];
  markers.erase(markers.begin() + found);
  if (index)
    *index = std::size_t(found);
  return marker;
}

// Children may overlap, so the latest end counts, not the sum: 2 + 3 and 4 + 10 give 14. A root
// without children gives 0.
double Show::getDuration() const {
  double duration = 0.0;
  for (const Effect* child : root->getChildren())
    duration = std::max(duration, child->getStart() + child->getDuration());
  return std::min(duration, Effect::MAX_TIME);
}

// Runs every time pass, so it returns early unless an input changed, which spares the file lookups
// in locate. The show's path counts as an input because it decides the folders searched. If the
// new lookup ends at the same file, the existing analysis is kept.
void Show::followMusic() {
  if (music == analysedMusic && getPath() == analysedShowPath)
    return;
  analysedMusic = music;
  analysedShowPath = getPath();
  if (music.isEmpty()) {
    musicAnalysis.reset();
    return;
  }
  const std::string file = locate(music).asString();
  if (!musicAnalysis || musicAnalysis->getPath() != file)
    musicAnalysis = std::make_unique<sound::MusicAnalysis>(file);
}

int Show::getMusicSampleRate() const {
  const int rate = musicAnalysis ? musicAnalysis->getSampleRate() : 0;
  return rate > 0 ? rate : 44100;
}

void Show::waitForAnalysis() {
  followMusic();
  // The analysis ends on its own, within seconds of the music's length,
  // or fails at once.
  while (musicAnalysis && !musicAnalysis->isFinished())
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
}

// The order matters: the analysis is filled before the effects advance and prepare, so they can
// read values of this frame, and the root's duration is set before time reaches it. Without a
// tempo the beat length is passed as 0.
void Show::advanceTo(double time) {
  followMusic();
  if (musicAnalysis)
    musicAnalysis->getValues(std::max(time, 0.0), tempo.isSet() ? tempo.getBeatLength() : 0.0, tempo.downbeat,
                             analysis, &analysisRows);
  else
    analysisRows = sound::AnalysisRows();
  root->setDuration(getDuration());
  root->invalidate();
  updateEffect(*root, std::max(time, 0.0));
  root->prepare();
}

void Show::updateEffect(Effect& effect, double time) {
  effect.advance(time);
}

}  // namespace tovel::show
