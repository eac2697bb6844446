#include <kesh/Reloadable.h>

#include <kesh/Exception.h>
#include <kesh/Log.h>

#include <algorithm>
#include <exception>
#include <mutex>
#include <string>

namespace kesh {

namespace {

// Installed by the reloader's owner; see makeCurrent().
Reloader* current = nullptr;

// The first error logged while a reload runs, first line only: the reason
// the reloader's own message gives. The sound layer may log from its
// thread meanwhile, hence the lock.
class FirstError : public Log::Observer {
public:
  FirstError() { Log::addObserver(this); }
  ~FirstError() override { Log::removeObserver(this); }
  FirstError(const FirstError&) = delete;
  FirstError& operator=(const FirstError&) = delete;

  void onEntry(Log::Level level, const std::string& entry) override {
    std::lock_guard<std::mutex> lock(mutex);
    if (level != Log::ERROR || !text.empty())
      return;
    text = entry.substr(0, entry.find('\n'));
  }
  std::string take() {
    std::lock_guard<std::mutex> lock(mutex);
    return text;
  }

private:
  std::mutex mutex;
  std::string text;
};

}  // namespace

Reloadable::~Reloadable() {
  unwatchFiles();
}

void Reloadable::watchFile(const Path& path) {
  Reloader* target = Reloader::getCurrent();
  if (!target || path.isEmpty())
    return;
  if (reloader && reloader != target)
    unwatchFiles();
  if (std::find(files.begin(), files.end(), path) != files.end())
    return;
  reloader = target;
  files.push_back(path);
  target->add(path, *this);
}

void Reloadable::unwatchFiles() {
  if (reloader)
    reloader->remove(*this);
  reloader = nullptr;
  files.clear();
}

Ptr<Reloader> Reloader::create() {
  Ptr<FileWatcher> watcher = FileWatcher::create();
  if (!watcher)
    return nullptr;
  return Ptr<Reloader>(new Reloader(std::move(watcher)));
}

Reloader::~Reloader() {
  if (current == this)
    current = nullptr;
  for (auto& [path, reloadables] : users)
    for (Reloadable* reloadable : reloadables) {
      reloadable->reloader = nullptr;
      reloadable->files.clear();
    }
}

Reloader* Reloader::getCurrent() {
  return current;
}

void Reloader::makeCurrent() {
  if (current && current != this)
    throw Exception("Another reloader is current");
  current = this;
}

void Reloader::add(const Path& path, Reloadable& reloadable) {
  std::vector<Reloadable*>& list = users[path];
  if (std::find(list.begin(), list.end(), &reloadable) == list.end())
    list.push_back(&reloadable);
  // A folder that cannot be watched has been logged; the resource works,
  // it only does not reload.
  (void)watcher->watch(path);
}

void Reloader::remove(Reloadable& reloadable) {
  for (const Path& path : reloadable.files) {
    auto it = users.find(path);
    if (it == users.end())
      continue;
    std::vector<Reloadable*>& list = it->second;
    list.erase(std::remove(list.begin(), list.end(), &reloadable), list.end());
    if (list.empty()) {
      users.erase(it);
      watcher->unwatch(path);
    }
  }
}

std::vector<Path> Reloader::getWatchedFiles() const {
  std::vector<Path> paths;
  for (const auto& [path, list] : users)
    paths.push_back(path);
  return paths;
}

void Reloader::update() {
  for (const Path& path : watcher->poll()) {
    auto it = users.find(path);
    if (it == users.end())
      continue;
    // A reload may make or drop reloadables (a show read again): each one
    // is asked only while it is still listed.
    const std::vector<Reloadable*> snapshot = it->second;
    for (Reloadable* reloadable : snapshot) {
      auto again = users.find(path);
      if (again == users.end() ||
          std::find(again->second.begin(), again->second.end(), reloadable) == again->second.end())
        continue;
      reload(path, *reloadable);
    }
  }
}

void Reloader::reload(const Path& path, Reloadable& reloadable) {
  Reloadable::Result result = Reloadable::FAILED;
  std::string reason;
  {
    FirstError error;
    try {
      result = reloadable.reload(path);
    } catch (const std::exception& e) {
      // A file must never end the program: whatever the reload broke on,
      // the old contents stay.
      Log::error("%s", e.what());
      result = Reloadable::FAILED;
    }
    reason = error.take();
  }
  if (result == Reloadable::SKIPPED)
    return;
  if (result == Reloadable::RELOADED)
    reloadable.reloadedSignal.emit();
  if (result == Reloadable::FAILED) {
    if (reason.empty())
      Log::error("Cannot reload %s", path.c_str());
    else
      Log::error("Cannot reload %s: %s", path.c_str(), reason.c_str());
  }
  reloadedSignal.emit(path, result == Reloadable::RELOADED);
}

}  // namespace kesh
