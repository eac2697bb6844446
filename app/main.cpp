#include "Demo.h"

#include <tovel/Engine.h>
#include <tovel/demo/Editor.h>

#include <kesh/Log.h>
#include <kesh/Ptr.h>

#include <exception>

int main(int, char**, char**) {
  kesh::Ptr<tovel::Engine> engine = tovel::Engine::create();
  if (!engine)
    return 1;
  try {
    kesh::Ptr<Demo> demo(new Demo());
    if (!demo->init()) {
      // The production takes down what it made before the engine goes:
      // left to the engine, the context's destruction would find the
      // renderers still there and warn about them beside the real error.
      demo.reset();
      return 1;
    }
    tovel::demo::Editor::get()->run();
  } catch (const std::exception& e) {
    // A fault must never leave the display switched: shut down in order.
    kesh::Log::error("%s", e.what());
    return 1;
  }
  return 0;
}
