/*
 * Serves one demo at a time from poll(), which accepts connections, gathers bytes in input,
 * handles the whole commands there and then sends output. The methods that issue editor commands
 * only append to output, and only once the demo has greeted, so the editor's own greeting goes
 * first. Track indexes are positions in names, which lasts as long as the connection: drop()
 * clears it with both buffers, and a reconnecting demo numbers its tracks from 0 again.
 */
#include <tovel/show/SyncServer.h>

#include <kesh/Log.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace tovel::show::sync {

std::unique_ptr<SyncServer> SyncServer::open(const std::string& address, std::uint16_t port, Listener& listener) {
  std::unique_ptr<kesh::TcpListener> socket = kesh::TcpListener::open(address, port);
  if (!socket)
    return nullptr;
  return std::unique_ptr<SyncServer>(new SyncServer(std::move(socket), listener));
}

SyncServer::SyncServer(std::unique_ptr<kesh::TcpListener> listener, Listener& handler)
    : listener(std::move(listener)), handler(handler) {}

SyncServer::~SyncServer() = default;

std::uint16_t SyncServer::getPort() const {
  return listener->getPort();
}

long SyncServer::findTrack(const std::string& name) const {
  auto found = std::find(names.begin(), names.end(), name);
  return found == names.end() ? -1 : long(found - names.begin());
}

void SyncServer::drop(const char* why) {
  if (!client)
    return;
  kesh::Log::warning("Sync: demo disconnected: %s", why);
  // Remembered because `greeted` is reset below, and demoDisconnected() must pair with an earlier
  // demoConnected(): a demo dropped before its greeting was never announced.
  const bool wasGreeted = greeted;
  client.reset();
  greeted = false;
  input.clear();
  output.clear();
  names.clear();
  // Told last, when the connection's state is already empty: commands the handler issues from here
  // are ignored, as isConnected() is false.
  if (wasGreeted)
    handler.demoDisconnected();
}

void SyncServer::poll() {
  // The newest connection wins; one that waits behind it replaces it too.
  while (std::unique_ptr<kesh::TcpSocket> next = listener->accept()) {
    // Dropping first clears the old demo's partial input, unsent output and track names, which
    // must not mix with the new stream.
    if (client)
      drop("another demo connected");
    client = std::move(next);
  }
  if (!client)
    return;
  const bool open = client->receive(input, READ_LIMIT);
  // What arrived before a close is still handled: a demo may ask for its
  // tracks and go.
  if (!handleInput())
    return;
  if (!open) {
    drop("the connection closed");
    return;
  }
  // Comes after the input, so that answers the handlers just queued can leave in the same poll.
  flush();
}

bool SyncServer::handleInput() {
  std::size_t used = 0;
  auto available = [&] { return input.size() - used; };
  if (!greeted) {
    const long greeting = matchGreeting(input, CLIENT_GREETING);
    if (greeting < 0) {
      drop("it did not greet as a demo");
      return false;
    }
    if (greeting == 0)
      return true;
    used = std::size_t(greeting);
    // Set before demoConnected(), or commands its handler queues would be discarded. The greeting
    // is in `output` by then and precedes them.
    greeted = true;
    output.insert(output.end(), SERVER_GREETING, SERVER_GREETING + std::strlen(SERVER_GREETING));
    handler.demoConnected();
  }
  while (available() > 0) {
    const std::uint8_t* at = input.data() + used;
    if (at[0] == GET_TRACK) {
      if (available() < 5)
        break;
      const std::uint32_t length = getU32(at + 1);
      // Checked as soon as the length is known, before waiting for the name, so `input` never
      // gathers an oversized one.
      if (length == 0 || length > MAX_NAME_LENGTH) {
        drop(length == 0 ? "it asked for a track without a name" : "it asked for a track of too long a name");
        return false;
      }
      if (available() < 5 + std::size_t(length))
        break;
      std::string name(reinterpret_cast<const char*>(at + 5), length);
      used += 5 + length;
      if (name.find('\0') != std::string::npos) {
        drop("it asked for a track whose name holds a zero byte");
        return false;
      }
      // A repeated request gets its first index again and still reaches the handler, which can
      // send the keys anew; only a new name counts towards MAX_TRACKS.
      long index = findTrack(name);
      if (index < 0) {
        if (names.size() >= MAX_TRACKS) {
          drop("it asked for too many tracks");
          return false;
        }
        names.push_back(name);
        index = long(names.size() - 1);
      }
      handler.trackRequested(std::uint32_t(index), name);
    } else if (at[0] == SET_ROW) {
      if (available() < 5)
        break;
      const std::uint32_t row = getU32(at + 1);
      used += 5;
      handler.rowRequested(row);
    } else {
      char why[64];
      std::snprintf(why, sizeof why, "it sent unknown command %u", unsigned(at[0]));
      drop(why);
      return false;
    }
    // Without a client, `input` has been emptied and `used` no longer fits it, so the erase below
    // must not run.
    if (!client)
      return false;
  }
  input.erase(input.begin(), input.begin() + std::ptrdiff_t(used));
  return true;
}

void SyncServer::flush() {
  if (!client || output.empty())
    return;
  if (!client->send(output)) {
    drop("the connection failed");
    return;
  }
  // Measured after send(), so that the limit applies to what is still waiting rather than to what
  // was just queued.
  if (output.size() > MAX_PENDING)
    drop("it reads nothing of what the editor sends");
}

// The field order fixes the offsets SyncClient::handleInput() reads: track at 1, row at 5, value
// at 9, shape at 13.
void SyncServer::setKey(std::uint32_t track, const RowKey& key) {
  if (!isConnected())
    return;
  output.push_back(SET_KEY);
  putU32(output, track);
  putU32(output, key.row);
  putU32(output, floatBits(key.value));
  output.push_back(std::uint8_t(key.shape));
}

void SyncServer::deleteKey(std::uint32_t track, std::uint32_t row) {
  if (!isConnected())
    return;
  output.push_back(DELETE_KEY);
  putU32(output, track);
  putU32(output, row);
}

void SyncServer::setRow(std::uint32_t row) {
  if (!isConnected())
    return;
  output.push_back(SET_ROW);
  putU32(output, row);
}

void SyncServer::setPaused(bool paused) {
  if (!isConnected())
    return;
  output.push_back(PAUSE);
  output.push_back(paused ? 1 : 0);
}

void SyncServer::saveTracks() {
  if (!isConnected())
    return;
  output.push_back(SAVE_TRACKS);
}

}  // namespace tovel::show::sync

namespace tovel::show::sync {

// Each key must take exactly EXACT_KEY_SIZE bytes, since the client steps through them by that
// size. Empty `keys` still sends nine bytes with a count of 0, which hands the client's listener
// an empty track. The client disconnects on a count above MAX_TRACK_KEYS, so callers have to stay
// within it.
void SyncServer::setTrackKeys(std::uint32_t track, const std::vector<ExactKey>& keys) {
  if (!isConnected())
    return;
  output.push_back(TRACK_KEYS);
  putU32(output, track);
  putU32(output, std::uint32_t(keys.size()));
  for (const ExactKey& key : keys) {
    putDouble(output, key.time);
    putU32(output, floatBits(key.value));
    output.push_back(std::uint8_t(key.mode));
    output.push_back(std::uint8_t(key.tangentMode));
    putU32(output, floatBits(key.in));
    putU32(output, floatBits(key.out));
  }
}

// Sends the double's bits unrounded, nine bytes with the command, so the client gets the same
// value back from getDouble().
void SyncServer::setTime(double seconds) {
  if (!isConnected())
    return;
  output.push_back(SET_TIME);
  putDouble(output, seconds);
}

}  // namespace tovel::show::sync
