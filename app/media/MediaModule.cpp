#include "MediaModule.h"

#include <dlfcn.h>
#include <unistd.h>

#include <climits>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <mutex>

// Made with media_entries.S: one slot per function, first holding the
// address of the code that leads to tovel_media_resolve, and the
// functions' names in the same order.
extern "C" {
extern void* tovel_media_slots[];
extern const char* const tovel_media_names[];
extern const std::size_t tovel_media_count;
void* tovel_media_resolve(std::size_t index);
}

namespace {

// What the module's loading came to; guarded by the mutex. The module
// stays loaded for the rest of the process: the slots point into it.
std::mutex loading;
void* module = nullptr;
std::string problem;
bool tried = false;
void (*failureCallback)() = nullptr;

std::string modulePath() {
  char self[PATH_MAX];
  const ssize_t length = ::readlink("/proc/self/exe", self, sizeof self - 1);
  std::string folder = ".";
  if (length > 0) {
    folder.assign(self, std::size_t(length));
    folder.erase(folder.rfind('/') == std::string::npos ? 0 : folder.rfind('/'));
    if (folder.empty())
      folder = "/";
  }
  return folder + "/brindel-media.so";
}

std::string openLocked() {
  if (!tried) {
    tried = true;
    const std::string path = modulePath();
    module = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!module) {
      // dlerror names the file again before its reason.
      const char* text = ::dlerror();
      std::string reason = text ? text : "";
      if (reason.rfind(path + ": ", 0) == 0)
        reason.erase(0, path.size() + 2);
      problem = "cannot load the media module " + path + ": " + (reason.empty() ? "unknown reason" : reason);
    }
  }
  return problem;
}

}  // namespace

std::string openMediaModule() {
  std::lock_guard<std::mutex> lock(loading);
  return openLocked();
}

void setMediaModuleFailureCallback(void (*callback)()) {
  std::lock_guard<std::mutex> lock(loading);
  failureCallback = callback;
}

extern "C" void* tovel_media_resolve(std::size_t index) {
  void* function = nullptr;
  void (*callback)() = nullptr;
  std::string message;
  {
    std::lock_guard<std::mutex> lock(loading);
    message = openLocked();
    if (message.empty() && index < tovel_media_count) {
      function = ::dlsym(module, tovel_media_names[index]);
      if (!function)
        message = std::string("the media module lacks the function ") + tovel_media_names[index];
    }
    callback = failureCallback;
  }
  if (function) {
    __atomic_store_n(&tovel_media_slots[index], function, __ATOMIC_RELEASE);
    return function;
  }
  // No way back into the caller, which expects the function's result:
  // the program ends here, cleanly, after its callback kept what it must.
  std::fprintf(stderr, "brindel: %s; renders, tempo detection and music that only FFmpeg decodes need it\n",
               message.c_str());
  if (callback)
    callback();
  std::fflush(nullptr);
  ::_exit(1);
}
