#include <tovel/GL/RenderState.h>

#include <GL/gl.h>

namespace tovel::GL {

RenderState::RenderState()
    : cullMode(GL_BACK),
      polygonMode(GL_FILL),
      srcFactor(GL_ONE),
      dstFactor(GL_ZERO),
      depthFunction(GL_LESS),
      alphaFunction(GL_ALWAYS) {}

}  // namespace tovel::GL
