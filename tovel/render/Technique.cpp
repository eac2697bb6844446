/*
 * Keeps a technique's passes in a list and tests them against the current context, where a single
 * unfit pass rules out the whole technique.
 */
#include <tovel/render/Technique.h>

#include <tovel/GL/Context.h>

#include <kesh/Exception.h>

#include <iterator>

namespace tovel::render {

Technique::Technique(const std::string& name) : name(name) {}

GL::RenderPass& Technique::createPass(const std::string& passName) {
  // Unnamed passes skip the search, so a technique may hold several of them.
  if (!passName.empty() && findPass(passName))
    throw kesh::Exception("Duplicate render pass name");
  return passes.emplace_back(passName);
}

GL::RenderPass* Technique::findPass(const std::string& passName) {
  if (passName.empty())
    return nullptr;
  for (GL::RenderPass& pass : passes)
    if (pass.getName() == passName)
      return &pass;
  return nullptr;
}

GL::RenderPass& Technique::getPass(unsigned index) {
  return *std::next(passes.begin(), index);
}

const GL::RenderPass& Technique::getPass(unsigned index) const {
  return *std::next(passes.begin(), index);
}

bool Technique::isCompatible() const {
  if (!GL::Context::get())
    return false;
  // A technique without passes falls through the loop and counts as compatible once a context
  // exists.
  for (const GL::RenderPass& pass : passes) {
    if (!pass.isCompatible())
      return false;
    if (pass.getProgram() && !GL::Context::hasGLSLPrograms())
      return false;
  }
  return true;
}

}  // namespace tovel::render
