#include <tovel/Tovel.h>

#include <tovel/GL/Context.h>
#include <tovel/GL/Ovik/Ovik.h>
#include <tovel/GL/Shader.h>
#include <tovel/GL/ShaderCodec.h>
#include <tovel/GL/ShaderProgram.h>
#include <tovel/GL/ShaderProgramCodec.h>
#include <tovel/demo/ShowCodec.h>

#include <kesh/Kesh.h>
#include <kesh/Ptr.h>

namespace tovel {

namespace {

kesh::Ptr<GL::VertexShaderCodec> vertexShaderCodec;
kesh::Ptr<GL::FragmentShaderCodec> fragmentShaderCodec;
kesh::Ptr<GL::ShaderProgramCodec> programCodec;
kesh::Ptr<demo::ShowCodec> showCodec;

}  // namespace

bool initialize() {
  if (!kesh::initialize())
    return false;
  if (!GL::Ovik::init())
    return false;

  vertexShaderCodec = new GL::VertexShaderCodec();
  fragmentShaderCodec = new GL::FragmentShaderCodec();
  programCodec = new GL::ShaderProgramCodec();
  showCodec = new demo::ShowCodec();

  return kesh::Resource<GL::VertexShader>::addSearchPath(".") &&
         kesh::Resource<GL::FragmentShader>::addSearchPath(".") &&
         kesh::Resource<GL::ShaderProgram>::addSearchPath(".") &&
         kesh::Resource<demo::Show>::addSearchPath(".");
}

void shutdown() {
  GL::Context::destroy();
  vertexShaderCodec.reset();
  fragmentShaderCodec.reset();
  programCodec.reset();
  showCodec.reset();
  if (GL::Ovik::isInitialized())
    GL::Ovik::terminate();
  kesh::shutdown();
}

}  // namespace tovel
