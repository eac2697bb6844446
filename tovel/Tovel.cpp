/*
 * Brings the engine up and down in a fixed order: base library, window layer, then codecs and
 * search paths. The codecs live in file-level pointers from initialize until shutdown. A failing
 * step ends initialize at once and undoes nothing, so what was already started stays until
 * shutdown.
 */
#include <tovel/Tovel.h>

#include <tovel/GL/Context.h>
#include <tovel/GL/Ovik/Ovik.h>
#include <tovel/GL/Shader.h>
#include <tovel/GL/ShaderCodec.h>
#include <tovel/GL/ShaderProgram.h>
#include <tovel/GL/ShaderProgramCodec.h>
#include <tovel/show/ShowCodec.h>
#include <tovel/render/Style.h>
#include <tovel/render/StyleCodec.h>
#include <tovel/render/Terrain.h>
#include <tovel/render/TerrainCodec.h>

#include <kesh/Kesh.h>
#include <kesh/Ptr.h>

namespace tovel {

namespace {

kesh::Ptr<GL::VertexShaderCodec> vertexShaderCodec;
kesh::Ptr<GL::FragmentShaderCodec> fragmentShaderCodec;
kesh::Ptr<GL::ShaderProgramCodec> programCodec;
kesh::Ptr<render::StyleCodec> styleCodec;
kesh::Ptr<render::TerrainCodec> terrainCodec;
kesh::Ptr<show::ShowCodec> showCodec;

}  // namespace

bool initialize() {
  if (!kesh::initialize())
    return false;
  if (!GL::Ovik::init())
    return false;

  vertexShaderCodec = new GL::VertexShaderCodec();
  fragmentShaderCodec = new GL::FragmentShaderCodec();
  programCodec = new GL::ShaderProgramCodec();
  styleCodec = new render::StyleCodec();
  terrainCodec = new render::TerrainCodec();
  showCodec = new show::ShowCodec();

  // Terrains get no default search path.
  return kesh::Resource<GL::VertexShader>::addSearchPath(".") &&
         kesh::Resource<GL::FragmentShader>::addSearchPath(".") &&
         kesh::Resource<GL::ShaderProgram>::addSearchPath(".") &&
         kesh::Resource<render::Style>::addSearchPath(".") && kesh::Resource<show::Show>::addSearchPath(".");
}

void shutdown() {
  // Goes first, while the window layer is still running.
  GL::Context::destroy();
  // The codecs are deleted by hand because static destructors would run only at program exit,
  // after the base library has been shut down.
  vertexShaderCodec.reset();
  fragmentShaderCodec.reset();
  programCodec.reset();
  styleCodec.reset();
  terrainCodec.reset();
  showCodec.reset();
  // The window layer may not be running, for instance when initialize stopped before reaching it.
  if (GL::Ovik::isInitialized())
    GL::Ovik::terminate();
  kesh::shutdown();
}

}  // namespace tovel
