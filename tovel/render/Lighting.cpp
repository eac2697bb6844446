/*
 * Keeps one light set and one cache of generated code per GL context, creating both on the first
 * get() and handing them to the context to own.
 */
#include <tovel/render/Lighting.h>

#include <tovel/GL/Context.h>

#include <kesh/Exception.h>

namespace tovel::render {

Lighting& Lighting::get() {
  GL::Context* context = GL::Context::get();
  if (!context)
    throw kesh::Exception("Cannot use lights without OpenGL context");
  if (auto* lighting = dynamic_cast<Lighting*>(context->getLightingSource()))
    return *lighting;
  auto* lighting = new Lighting();
  context->setLightingSource(kesh::Ptr<GL::LightingSource>(lighting));
  return *lighting;
}

const std::string& Lighting::getCode(const std::string& signature) {
  std::string& code = codes[signature];
  // Empty marks a signature not generated yet; generated text is never empty, even for no lights.
  if (code.empty())
    code = LightSet::getLightingCode(signature);
  return code;
}

std::string Lighting::getLightingSignature() {
  return current.getSignature();
}

std::string Lighting::getLightingCode(const std::string& signature) {
  return getCode(signature);
}

}  // namespace tovel::render
