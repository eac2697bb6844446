#include <tovel/Tovel.h>

#include <tovel/GL/Context.h>
#include <tovel/GL/Ovik/Ovik.h>
#include <tovel/demo/ShowCodec.h>

#include <kesh/Kesh.h>
#include <kesh/Ptr.h>

namespace tovel {

namespace {

kesh::Ptr<demo::ShowCodec> showCodec;

}  // namespace

bool initialize() {
  if (!kesh::initialize())
    return false;
  if (!GL::Ovik::init())
    return false;

  showCodec = new demo::ShowCodec();

  if (!kesh::Resource<demo::Show>::addSearchPath("."))
    return false;
  return true;
}

void shutdown() {
  GL::Context::destroy();
  showCodec.reset();
  if (GL::Ovik::isInitialized())
    GL::Ovik::terminate();
  kesh::shutdown();
}

}  // namespace tovel
