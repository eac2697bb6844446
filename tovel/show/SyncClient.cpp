/*
 * Runs the demo's end of the connection as one byte queue in each direction, both advanced by
 * poll(). Requests are appended to output behind the greeting the constructor puts there, and go
 * out once the socket is connected. Received bytes gather in input, where handleInput() matches
 * the editor's greeting once, then turns whole commands into Listener calls and leaves a partial
 * one for a later poll. Failures end in drop(), after which poll() does nothing.
 */
#include <tovel/show/SyncClient.h>

#include <kesh/Log.h>

#include <cstdio>
#include <cstring>

namespace tovel::show::sync {

namespace {
// What one poll reads at most.
constexpr std::size_t READ_LIMIT = 4u << 20;
}  // namespace

std::unique_ptr<SyncClient> SyncClient::connect(const std::string& host, std::uint16_t port, Listener& listener) {
  std::unique_ptr<kesh::TcpSocket> socket = kesh::TcpSocket::connect(host, port);
  if (!socket)
    return nullptr;
  return std::unique_ptr<SyncClient>(new SyncClient(std::move(socket), listener));
}

SyncClient::SyncClient(std::unique_ptr<kesh::TcpSocket> socket, Listener& listener)
    : socket(std::move(socket)),
      listener(listener),
      output(CLIENT_GREETING, CLIENT_GREETING + std::strlen(CLIENT_GREETING)) {}

SyncClient::~SyncClient() = default;

// A null `why` closes without a warning. Clearing the queues discards unsent requests, and later
// calls return at once, so a client logs at most one disconnection.
void SyncClient::drop(const char* why) {
  if (closed)
    return;
  if (why)
    kesh::Log::warning("Sync: editor disconnected: %s", why);
  socket->close();
  closed = true;
  input.clear();
  output.clear();
}

void SyncClient::askTrack(const std::string& name) {
  output.push_back(GET_TRACK);
  putU32(output, std::uint32_t(name.size()));
  output.insert(output.end(), name.begin(), name.end());
}

void SyncClient::setRow(std::uint32_t row) {
  output.push_back(SET_ROW);
  putU32(output, row);
}

void SyncClient::poll() {
  if (closed)
    return;
  if (!socket->isConnected()) {
    // An attempt that ends before the editor greeted closes silently; after the greeting it counts
    // as a lost connection and is logged.
    if (socket->isClosed())
      drop(greeted ? "the connection failed" : nullptr);
    return;
  }
  if (!output.empty() && !socket->send(output)) {
    drop("the connection failed");
    return;
  }
  const bool open = socket->receive(input, READ_LIMIT);
  if (!handleInput())
    return;
  if (!open)
    drop("the connection closed");
}

bool SyncClient::handleInput() {
  std::size_t used = 0;
  auto available = [&] { return input.size() - used; };
  if (!greeted) {
    const long greeting = matchGreeting(input, SERVER_GREETING);
    if (greeting < 0) {
      drop("it did not answer as a sync editor");
      return false;
    }
    if (greeting == 0)
      return true;
    // Commands may follow the greeting's 12 bytes in the same read, so the loop goes on from
    // there.
    used = std::size_t(greeting);
    greeted = true;
    listener.editorGreeted();
  }
  while (available() > 0 && !closed) {
    const std::uint8_t* at = input.data() + used;
    const std::uint8_t command = at[0];
    if (command == SET_KEY) {
      // The command byte, three 32-bit integers and the shape byte make 14. With fewer, the
      // command stays in `input` until the rest arrives.
      if (available() < 14)
        break;
      const std::uint8_t shape = at[13];
      if (shape >= KEY_SHAPE_COUNT) {
        drop("it sent a key of an unknown interpolation");
        return false;
      }
      listener.keySet(getU32(at + 1), {getU32(at + 5), bitsFloat(getU32(at + 9)), KeyShape(shape)});
      used += 14;
    } else if (command == DELETE_KEY) {
      if (available() < 9)
        break;
      listener.keyDeleted(getU32(at + 1), getU32(at + 5));
      used += 9;
    } else if (command == SET_ROW) {
      if (available() < 5)
        break;
      listener.rowSet(getU32(at + 1));
      used += 5;
    } else if (command == PAUSE) {
      if (available() < 2)
        break;
      listener.pauseSet(at[1] != 0);
      used += 2;
    } else if (command == SAVE_TRACKS) {
      listener.saveAsked();
      used += 1;
    } else if (command == TRACK_KEYS) {
      if (available() < 9)
        break;
      const std::uint32_t count = getU32(at + 5);
      // Checked before waiting for the keys, so a huge count neither grows `input` nor reaches the
      // allocation below.
      if (count > MAX_TRACK_KEYS) {
        drop("it sent too many keys for one track");
        return false;
      }
      // Two keys make 9 + 2 * 22 = 53 bytes. The largest allowed track exceeds READ_LIMIT and
      // takes several polls to gather.
      const std::size_t size = 9 + std::size_t(count) * EXACT_KEY_SIZE;
      if (available() < size)
        break;
      std::vector<ExactKey> keys(count);
      const std::uint8_t* key = at + 9;
      for (ExactKey& k : keys) {
        if (key[12] >= INTERPOLATION_COUNT || key[13] >= TANGENT_MODE_COUNT) {
          drop("it sent a key of an unknown interpolation");
          return false;
        }
        k = {getDouble(key), bitsFloat(getU32(key + 8)), Interpolation(key[12]), TangentMode(key[13]),
             bitsFloat(getU32(key + 14)), bitsFloat(getU32(key + 18))};
        key += EXACT_KEY_SIZE;
      }
      // Reached only when every key passed, so a bad key never leaves a track half replaced.
      listener.trackKeysSet(getU32(at + 1), keys);
      used += size;
    } else if (command == SET_TIME) {
      if (available() < 9)
        break;
      listener.timeSet(getDouble(at + 1));
      used += 9;
    } else {
      char why[64];
      std::snprintf(why, sizeof why, "it sent unknown command %u", unsigned(command));
      drop(why);
      return false;
    }
  }
  if (closed)
    return false;
  // Erased once, after the loop: `at` and `used` refer to an `input` that must not shift
  // meanwhile.
  input.erase(input.begin(), input.begin() + std::ptrdiff_t(used));
  return true;
}

}  // namespace tovel::show::sync
