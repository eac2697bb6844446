#include <kesh/Kesh.h>

#include <kesh/Log.h>
#include <kesh/Ptr.h>

#include <cstdlib>

namespace kesh {

namespace {

bool initialized = false;
bool exitHandlerInstalled = false;

void shutdownAtExit() {
  shutdown();
}

}  // namespace

bool initialize() {
  if (initialized) {
    Log::warning("Duplicate initialization of Kesh ignored");
    return true;
  }
  if (!exitHandlerInstalled) {
    std::atexit(shutdownAtExit);
    exitHandlerInstalled = true;
  }
  initialized = true;
  return true;
}

void shutdown() {
  initialized = false;
}

}  // namespace kesh
