/*
 * Applies what a sync editor sends to a Player and the float properties of its show. step() drives
 * it all: it connects, retries and polls the client, whose callbacks then move the clock, pause it
 * or rebuild keys. Tracks go by their index in `names`, filled at the greeting, and `rows` holds a
 * stock editor's keys under the same index. A message with exact keys or an exact time sets
 * `tovelEditor`, after which row positions no longer move the player.
 */
#include <tovel/show/PlayerSync.h>

#include <tovel/show/Effect.h>
#include <tovel/show/FloatProperty.h>
#include <tovel/show/Player.h>
#include <tovel/show/Show.h>

#include <kesh/Log.h>

#include <algorithm>
#include <cmath>

namespace tovel::show {

namespace {

void collect(Effect& effect, std::vector<std::string>& names) {
  for (Property* property : effect.getProperties())
    if (dynamic_cast<FloatProperty*>(property))
      names.push_back(effect.getName() + ":" + property->getName());
  for (Effect* child : effect.getChildren())
    collect(*child, names);
}

// The show time at which an effect's own time 0 lies.
double getShowStart(const Effect& effect) {
  double start = 0.0;
  for (const Effect* e = &effect; e; e = e->getParent())
    start += e->getStart();
  return start;
}

void replaceKeys(FloatProperty& property, const std::vector<sync::ExactKey>& keys) {
  // Deleting a handle also removes its key from the property; starting with the last leaves no
  // later handles to renumber.
  while (property.getKeyCount() > 0)
    delete property.getKey(property.getKeyCount() - 1);
  for (const sync::ExactKey& key : keys) {
    const std::size_t i = property.addKey(key.time, "0");
    property.setKeyValue(i, std::clamp(key.value, property.getMinimum(), property.getMaximum()));
    (void)property.setKeyInterpolation(i, key.mode);
    if (key.tangentMode != TangentMode::AUTO) {
      KeyTangents tangents;
      tangents.mode = key.tangentMode;
      if (storesSlopes(key.tangentMode)) {
        tangents.in[0] = key.in;
        tangents.out[0] = key.out;
      }
      property.setKeyTangents(i, tangents);
    }
  }
}

}  // namespace

PlayerSync::PlayerSync(Player& player, const std::string& host, std::uint16_t port, unsigned rowsPerBeat)
    : player(player), host(host), port(port), rowsPerBeat(std::max(rowsPerBeat, 1u)) {}

PlayerSync::~PlayerSync() = default;

std::vector<std::string> PlayerSync::getTrackNames(Effect& root) {
  std::vector<std::string> names;
  collect(root, names);
  return names;
}

// Rows per second: 120 bpm at 8 rows per beat gives 16, so row 40 lies at 2.5 s. Callers divide by
// this, hence the constructor's minimum of one row per beat.
double PlayerSync::getRowRate() const {
  const Tempo& tempo = player.getShow().getTempo();
  return (tempo.isSet() ? tempo.bpm : 120.0) / 60.0 * double(rowsPerBeat);
}

void PlayerSync::step() {
  const auto now = std::chrono::steady_clock::now();
  if ((!client || client->isClosed()) && now >= retryAt) {
    // Moved on before the attempt, so that a failed one waits its second too.
    retryAt = now + std::chrono::seconds(1);
    tovelEditor = false;
    client = sync::SyncClient::connect(host, port, *this);
  }
  if (!client)
    return;
  client->poll();
  // A stock editor's cursor follows the player as it plays.
  if (isConnected() && !tovelEditor && !player.isPaused()) {
    const double row = std::floor(player.getTime() * getRowRate());
    // Converting a double outside the integer's range is undefined, so such a row is sent as 0.
    const std::uint32_t r = row > 0.0 && row < 4294967295.0 ? std::uint32_t(row) : 0;
    if (r != lastRow) {
      lastRow = r;
      client->setRow(r);
      client->poll();
    }
  }
}

void PlayerSync::editorGreeted() {
  // The callbacks index into `names` and `rows`, so both are rebuilt together, in the order the
  // tracks are asked for.
  names = {sync::PLAYER_TRACK};
  const std::vector<std::string> tracks = getTrackNames(player.getShow().getRoot());
  names.insert(names.end(), tracks.begin(), tracks.end());
  rows.assign(names.size(), {});
  for (const std::string& name : names)
    client->askTrack(name);
}

FloatProperty* PlayerSync::findTrack(std::uint32_t index) const {
  if (index == 0 || index >= names.size())
    return nullptr;
  const std::string& name = names[index];
  // Split at the last colon: "a:b:Opacity" is the property "Opacity" of the effect "a:b". Both are
  // looked up anew each time, so a track whose effect is gone gives null.
  const std::size_t colon = name.rfind(':');
  Effect* effect = player.getShow().findEffect(name.substr(0, colon));
  return effect ? dynamic_cast<FloatProperty*>(effect->findProperty(name.substr(colon + 1))) : nullptr;
}

void PlayerSync::applyRows(std::uint32_t index) {
  FloatProperty* property = findTrack(index);
  if (!property)
    return;
  const double rate = getRowRate();
  const double start = getShowStart(property->getEffect());
  std::vector<sync::ExactKey> keys;
  // Rows count from the show's start, keys from the effect's: row 40 at 16 rows per second, in an
  // effect starting at 2 s, becomes a key at 0.5 s.
  for (const sync::RowKey& key : rows[index])
    keys.push_back({double(key.row) / rate - start, key.value, sync::fromKeyShape(key.shape), TangentMode::AUTO,
                    0.f, 0.f});
  replaceKeys(*property, keys);
}

void PlayerSync::keySet(std::uint32_t track, const sync::RowKey& key) {
  if (track >= rows.size())
    return;
  std::vector<sync::RowKey>& keys = rows[track];
  // Keys stay sorted with one per row: with rows 0, 8 and 16 held, a new 8 replaces the old and a
  // 12 goes in before 16.
  auto at = std::lower_bound(keys.begin(), keys.end(), key.row,
                             [](const sync::RowKey& k, std::uint32_t row) { return k.row < row; });
  if (at != keys.end() && at->row == key.row)
    *at = key;
  else
    keys.insert(at, key);
  applyRows(track);
}

void PlayerSync::keyDeleted(std::uint32_t track, std::uint32_t row) {
  if (track >= rows.size())
    return;
  std::vector<sync::RowKey>& keys = rows[track];
  keys.erase(std::remove_if(keys.begin(), keys.end(), [row](const sync::RowKey& k) { return k.row == row; }),
             keys.end());
  applyRows(track);
}

void PlayerSync::follow(double time, double tolerance) {
  // A paused player takes the exact time, a playing one only when it is off by more than
  // `tolerance`. An equal time is skipped, since setTime seeks the music and emits a signal.
  if (player.isPaused() || std::abs(player.getTime() - time) > tolerance)
    if (player.getTime() != time)
      player.setTime(time);
}

void PlayerSync::rowSet(std::uint32_t row) {
  // Remembered so that step() does not report the editor's own row back to it.
  lastRow = row;
  if (!tovelEditor)
    follow(double(row) / getRowRate(), 0.25);
}

void PlayerSync::pauseSet(bool paused) {
  if (player.isPaused() != paused)
    player.togglePause();
}

void PlayerSync::trackKeysSet(std::uint32_t track, const std::vector<sync::ExactKey>& keys) {
  tovelEditor = true;
  if (FloatProperty* property = findTrack(track))
    replaceKeys(*property, keys);
}

void PlayerSync::timeSet(double seconds) {
  tovelEditor = true;
  // While both clocks run, a little drift is left alone: a seek of the
  // music costs more than it.
  follow(seconds, 0.05);
}

}  // namespace tovel::show
