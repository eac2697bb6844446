/*
 * Keeps a connected demo in step with the edited show by remembering what was last sent and
 * sending only the differences. The demo's requests arrive through the listener methods, which
 * fill `sent` or, for a Tovel player, `sentExact`; step() compares these with the show's present
 * keys once a frame. `player` chooses between the two ways and is cleared whenever a demo connects
 * or disconnects. `lastRow` and `followingDemo` keep a move that came from the demo from being
 * sent back to it as a seek.
 */
#include <tovel/editor/RemoteSync.h>

#include <tovel/editor/Editor.h>
#include <tovel/editor/Timeline.h>
#include <tovel/show/EffectType.h>
#include <tovel/show/FloatProperty.h>
#include <tovel/show/History.h>
#include <tovel/show/Player.h>
#include <tovel/show/RemoteEffect.h>
#include <tovel/show/Show.h>

#include <kesh/Log.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace tovel::editor {

using show::sync::KeyShape;
using show::sync::RowKey;

namespace {

// The close counts as part of the write, since buffered bytes may reach the disk only then. Empty
// `bytes` still make a file, of length zero.
bool writeFile(const std::string& path, const std::vector<std::uint8_t>& bytes) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  bool ok = file && std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
  const int error = errno;
  if (file && std::fclose(file) != 0)
    ok = false;
  if (!ok)
    kesh::Log::error("Failed to write file %s: %s", path.c_str(), std::strerror(ok ? errno : error));
  return ok;
}

}  // namespace

// The object is made before the server because the server takes it as its listener. When the
// server cannot open, the object goes again and the caller gets null.
std::unique_ptr<RemoteSync> RemoteSync::open(Editor& editor, const std::string& address, std::uint16_t port) {
  std::unique_ptr<RemoteSync> sync(new RemoteSync(editor));
  sync->server = show::sync::SyncServer::open(address, port, *sync);
  if (!sync->server)
    return nullptr;
  return sync;
}

RemoteSync::RemoteSync(Editor& editor) : editor(editor) {
  editor.getPlayer().timeChangedSignal.connect(this, &RemoteSync::onTimeChanged);
  lastPaused = editor.isPaused();
}

RemoteSync::~RemoteSync() = default;

// Nothing is resent here: a new rate moves the rows getRowKeys() gives, and the next step() sends
// the difference. Going from 8 to 16 takes a key on row 24 to row 48.
void RemoteSync::setRowsPerBeat(unsigned rows) {
  rowsPerBeat = std::clamp(rows, 1u, 64u);
}

// With no tempo set and 8 rows per beat, this is 120 / 60 * 8 = 16 rows per second.
double RemoteSync::getRowRate(const show::Show& show, unsigned rowsPerBeat) {
  const show::Tempo& tempo = show.getTempo();
  const double bpm = tempo.isSet() ? tempo.bpm : DEFAULT_BPM;
  return bpm / 60.0 * double(rowsPerBeat);
}

double RemoteSync::getRowRate() const {
  return getRowRate(editor.getShow(), rowsPerBeat);
}

std::uint32_t RemoteSync::getRow(double time) const {
  // A row's own time read back lands on it, not just below it.
  const double row = std::floor(time * getRowRate() + 1e-6);
  // Negated so that a NaN gives row 0 too. The upper limit below is needed because converting a
  // double too large for the integer type is undefined.
  if (!(row > 0.0))
    return 0;
  return row >= 4294967295.0 ? 0xffffffffu : std::uint32_t(row);
}

show::RemoteEffect* RemoteSync::findRemoteEffect(bool create) const {
  return findRemoteEffect(editor.getShow(), create);
}

show::RemoteEffect* RemoteSync::findRemoteEffect(show::Show& show, bool create) {
  for (show::Effect* child : show.getRoot().getChildren())
    if (auto* remote = dynamic_cast<show::RemoteEffect*>(child); remote && remote->getName() == show::RemoteEffect::EFFECT_NAME)
      return remote;
  if (!create)
    return nullptr;
  show::EffectType* type = show::EffectType::find(show::RemoteEffect::TYPE_NAME);
  if (!type)
    return nullptr;
  // The loop above sees only the root's own children, so the name can still be taken deeper down
  // or by an effect of another type. No second effect of that name is made then.
  if (show.findEffect(show::RemoteEffect::EFFECT_NAME)) {
    kesh::Log::warning("Sync: the show's effect %s is not a top-level effect of type %s; the demo's tracks have "
                       "no place",
                       show::RemoteEffect::EFFECT_NAME, show::RemoteEffect::TYPE_NAME);
    return nullptr;
  }
  kesh::Ptr<show::Effect> made = type->createEffect(show::RemoteEffect::EFFECT_NAME);
  // First among the top level's children: the timeline shows it at the
  // top, and as it draws nothing the drawing order does not change.
  if (!made || !show.getRoot().insertChild(*made, 0))
    return nullptr;
  // The pointer lets go only once the insertion has succeeded; until then each early return leaves
  // the effect with `made`.
  show::Effect* effect = made.release();
  effect->setDuration(std::max(show.getDuration(), 60.0));
  return static_cast<show::RemoteEffect*>(effect);
}

std::vector<RowKey> RemoteSync::getRowKeys(const show::FloatProperty& track, double rate) {
  std::vector<RowKey> keys;
  const std::size_t count = track.getKeyCount();
  if (count == 0)
    return keys;
  const double start = track.getEffect().getStart();
  auto rowOf = [&](std::size_t i) {
    // Key times count from the effect's start. For an effect starting at 2 s, a key at 0.5 s and
    // 16 rows per second, the row is 2.5 * 16 = 40.
    const double row = std::round((start + track.getKeyTime(i)) * rate);
    return row <= 0.0 ? 0u : row >= 4294967295.0 ? 0xffffffffu : std::uint32_t(row);
  };
  // Keys come by time, so rows never fall; a later key of one row takes
  // the earlier one's place.
  auto put = [&keys](const RowKey& key) {
    if (!keys.empty() && keys.back().row == key.row)
      keys.back() = key;
    else
      keys.push_back(key);
  };
  for (std::size_t i = 0; i < count; i++) {
    const std::uint32_t row = rowOf(i);
    KeyShape shape;
    if (show::sync::toKeyShape(track.getKeyInterpolation(i), shape)) {
      put({row, track.getKeyValue(i), shape});
      continue;
    }
    // A mode without a wire shape is baked: with this key on row 10 and the next on row 14, linear
    // keys go on rows 10 to 13, and row 14 comes from the next key's own turn. The last key has no
    // segment to bake.
    put({row, track.getKeyValue(i), KeyShape::LINEAR});
    if (i + 1 == count)
      continue;
    const std::uint32_t next = rowOf(i + 1);
    // The subtraction cannot wrap, as rows never fall. In a longer segment the baking ends at the
    // cap, and the last baked key runs linearly to the next key.
    const std::uint32_t last = next - row > MAX_BAKED_ROWS ? row + MAX_BAKED_ROWS : next;
    for (std::uint32_t r = row + 1; r < last; r++)
      put({r, track.getComponentAt(double(r) / rate - start, 0), KeyShape::LINEAR});
  }
  return keys;
}

void RemoteSync::demoConnected() {
  sent.clear();
  sentExact.clear();
  player = false;
  // The demo starts where the editor stands.
  server->setPaused(editor.isPaused());
  lastPaused = editor.isPaused();
  // Noted as sent, so that step() does not send the same row again while the playhead stays on it.
  lastRow = getRow(editor.getTime());
  server->setRow(lastRow);
}

void RemoteSync::demoDisconnected() {
  sent.clear();
  sentExact.clear();
  player = false;
}

show::FloatProperty* RemoteSync::findPlayerTrack(const std::string& name) const {
  // The last colon splits the name, so an effect's name may hold colons itself: "A:B:Gain" is
  // property "Gain" of effect "A:B".
  const std::size_t colon = name.rfind(':');
  if (colon == std::string::npos)
    return nullptr;
  show::Effect* effect = editor.getShow().findEffect(name.substr(0, colon));
  show::Property* property = effect ? effect->findProperty(name.substr(colon + 1)) : nullptr;
  return dynamic_cast<show::FloatProperty*>(property);
}

std::vector<show::sync::ExactKey> RemoteSync::getExactKeys(const show::FloatProperty& track) {
  std::vector<show::sync::ExactKey> keys(track.getKeyCount());
  for (std::size_t i = 0; i < keys.size(); i++) {
    const show::KeyTangents tangents = track.getKeyTangents(i);
    keys[i] = {track.getKeyTime(i), track.getKeyValue(i), track.getKeyInterpolation(i), tangents.mode,
               tangents.in[0], tangents.out[0]};
  }
  return keys;
}

void RemoteSync::sendPlayerChanges(std::uint32_t index) {
  // Index 0 is the reserved track that marks a player and has no keys of its own.
  if (index == 0)
    return;
  show::FloatProperty* track = findPlayerTrack(server->getTrackNames()[index]);
  if (!track)
    return;
  std::vector<show::sync::ExactKey> now = getExactKeys(*track);
  // An unset entry means the track was not answered yet, while an empty list means it was answered
  // as having no keys.
  if (sentExact.size() <= index)
    sentExact.resize(index + 1);
  // A first answer goes even without keys: the player's own keys go.
  if (sentExact[index] && *sentExact[index] == now)
    return;
  server->setTrackKeys(index, now);
  sentExact[index] = std::move(now);
}

void RemoteSync::sendTime() {
  lastTimeSent = editor.getTime();
  timeSentAt = editor.getPlayer().getTime();
  server->setTime(lastTimeSent);
}

void RemoteSync::trackRequested(std::uint32_t index, const std::string& name) {
  if (index == 0 && name == show::sync::PLAYER_TRACK) {
    player = true;
    sendTime();
    return;
  }
  if (player) {
    // Forgetting what was sent makes a repeated request get a full answer even when the keys have
    // not changed.
    if (sentExact.size() > index)
      sentExact[index].reset();
    sendPlayerChanges(index);
    return;
  }
  show::RemoteEffect* remote = findRemoteEffect(true);
  show::FloatProperty* track = nullptr;
  if (remote) {
    // A grown property count is the sign that getTrack() added a track. The timeline is refreshed
    // later, from step(), once poll() has returned.
    const std::size_t before = remote->getProperties().size();
    track = remote->getTrack(name);
    if (remote->getProperties().size() != before)
      tracksAdded = true;
  }
  // The slot is made even when there is no track, because sendChanges() indexes `sent` without a
  // check.
  if (sent.size() <= index)
    sent.resize(index + 1);
  sent[index].clear();
  if (!track)
    return;
  sent[index] = getRowKeys(*track);
  for (const RowKey& key : sent[index])
    server->setKey(index, key);
}

void RemoteSync::rowRequested(std::uint32_t row) {
  // A Tovel player follows; what it reports before it learns that it
  // follows a Tovel editor moves nothing.
  if (player)
    return;
  // Taken as known to the demo, so step() does not echo it: row 24 at 16 rows per second sets 1.5
  // s, which getRow() reads back as 24.
  lastRow = row;
  const double time = getRowTime(row);
  if (!editor.isPaused() && std::abs(time - editor.getTime()) < 0.25)
    return;
  // Raised around setTime() so that onTimeChanged() does not take this move for a seek by the
  // user.
  followingDemo = true;
  editor.setTime(time);
  followingDemo = false;
}

void RemoteSync::onTimeChanged() {
  if (!followingDemo)
    seeked = true;
}

// Walks the old and new lists side by side, which works because both are sorted by row with one
// key per row. From rows 0, 8, 16 to rows 0, 12, 16 it deletes 8 and sets 12. If the effect or
// track is gone, the new list is empty and each old key is deleted.
void RemoteSync::sendChanges(std::uint32_t index) {
  show::RemoteEffect* remote = findRemoteEffect(false);
  const std::string& name = server->getTrackNames()[index];
  show::Property* property = remote ? remote->findProperty(name) : nullptr;
  auto* track = dynamic_cast<show::FloatProperty*>(property);
  std::vector<RowKey> now = track ? getRowKeys(*track) : std::vector<RowKey>();
  std::vector<RowKey>& was = sent[index];
  if (now == was)
    return;
  std::size_t a = 0, b = 0;
  while (a < was.size() || b < now.size()) {
    if (b == now.size() || (a < was.size() && was[a].row < now[b].row)) {
      server->deleteKey(index, was[a++].row);
    } else if (a == was.size() || now[b].row < was[a].row) {
      server->setKey(index, now[b++]);
    } else {
      if (!(was[a] == now[b]))
        server->setKey(index, now[b]);
      a++;
      b++;
    }
  }
  was = std::move(now);
}

void RemoteSync::step() {
  // Polling comes first so that requests arriving now are handled before the comparisons below.
  server->poll();
  if (tracksAdded) {
    tracksAdded = false;
    showNewTracks();
  }
  if (!server->isConnected()) {
    // A seek made with no demo connected is dropped, as demoConnected() sends the current row
    // anyway.
    seeked = false;
    return;
  }
  if (player) {
    for (std::size_t i = 1; i < server->getTrackNames().size(); i++)
      sendPlayerChanges(std::uint32_t(i));
  } else {
    // Only tracks with a slot in `sent` are compared, so the index stays valid in both lists.
    const std::size_t count = std::min(sent.size(), server->getTrackNames().size());
    for (std::size_t i = 0; i < count; i++)
      sendChanges(std::uint32_t(i));
  }
  if (editor.isPaused() != lastPaused) {
    lastPaused = editor.isPaused();
    server->setPaused(lastPaused);
    if (player)
      sendTime();
  }
  if (player) {
    const double time = editor.getTime();
    // After a seek or while paused, any change of time goes out. While playing, a time sent at
    // 12.0 s is followed by another once the playhead reaches 13.0 s.
    if ((seeked || lastPaused) ? time != lastTimeSent : std::abs(time - timeSentAt) >= 1.0)
      sendTime();
    seeked = false;
    server->poll();
    return;
  }
  // While the clock runs, the demo keeps its own time; a seek, or any move
  // while paused, tells it the row.
  const std::uint32_t row = getRow(editor.getTime());
  if ((seeked || lastPaused) && row != lastRow) {
    lastRow = row;
    server->setRow(row);
  }
  seeked = false;
  server->poll();
}

void RemoteSync::showNewTracks() {
  Timeline* timeline = editor.getTimeline();
  show::RemoteEffect* remote = findRemoteEffect(false);
  if (!timeline || !remote)
    return;
  if (timeline->getParent() == remote || timeline->getParent() == &editor.getShow().getRoot())
    timeline->refresh(timeline->getHistorySelection());
}

long RemoteSync::exportTracks(const std::string& base) {
  const long written = exportTracks(editor.getShow(), rowsPerBeat, base);
  server->saveTracks();
  server->poll();
  return written;
}

// With base "out/demo", a track named "zoom" goes to "out/demo_zoom.track". A failure ends the
// export at once with -1, and files written before it stay. A show without the remote effect gives
// 0.
long RemoteSync::exportTracks(show::Show& show, unsigned rowsPerBeat, const std::string& base) {
  show::RemoteEffect* remote = findRemoteEffect(show, false);
  const double rate = getRowRate(show, rowsPerBeat);
  long written = 0;
  if (remote) {
    for (show::Property* property : remote->getProperties()) {
      auto* track = dynamic_cast<show::FloatProperty*>(property);
      if (!track)
        continue;
      const std::vector<std::uint8_t> bytes = show::sync::encodeTrackFile(getRowKeys(*track, rate));
      const std::string path = base + "_" + track->getName() + ".track";
      if (!writeFile(path, bytes))
        return -1;
      written++;
    }
  }
  return written;
}

std::string RemoteSync::describe() const {
  char text[160];
  if (server->isConnected())
    std::snprintf(text, sizeof text, "Sync: demo connected on port %u, %zu tracks, %u rows per beat",
                  unsigned(server->getPort()), server->getTrackNames().size(), rowsPerBeat);
  else
    std::snprintf(text, sizeof text, "Sync: listening on port %u, %u rows per beat", unsigned(server->getPort()),
                  rowsPerBeat);
  return text;
}

}  // namespace tovel::editor
