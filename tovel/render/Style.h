#pragma once

#include <tovel/render/Technique.h>

#include <kesh/Model.h>
#include <kesh/Ptr.h>
#include <kesh/Ref.h>
#include <kesh/Reloadable.h>
#include <kesh/Resource.h>

#include <string>
#include <vector>

namespace tovel::render {

// How to draw a surface: alternative techniques (say a GLSL one and a
// fixed-function fallback), of which the best one the context can draw
// becomes active when the style is first used. Named and counted: render
// meshes hold their styles through Ref<Style>; files are read by
// StyleCodec (suffix "style").
//
// A style loaded by name watches its file and reloads in place: the new
// file's techniques replace the old ones in the same object (meshes keep
// their Ref), and the best one is chosen again when the style is next
// drawn. A file that cannot be read keeps the old techniques.
//
// The count comes first among the bases, as for every counted resource
// (see Texture).
class Style : public kesh::RefObject<Style>, public kesh::Resource<Style>, public kesh::Reloadable {
public:
  // An empty style. A name held by a live style throws Exception
  // "Duplicate name for managed object"; an empty one gets an automatic name.
  explicit Style(const std::string& name = std::string());
  ~Style() override;
  Style(const Style&) = delete;
  Style& operator=(const Style&) = delete;

  // The style a model's material draws with, named name (empty: an
  // automatic name); the caller owns it (wrap it in a Ref). One technique
  // "material" of one lit pass: ambient and diffuse the base colour, no
  // specular, the base-colour image (if any) as a mipmapped texture that
  // modulates the lit colour, back faces culled unless the material is
  // double-sided, and a base colour with alpha below 1 blended over what
  // is behind without writing depth. An image that cannot become a
  // texture is logged by the texture and the style draws the base colour
  // alone. Needs a context for the texture. A name held by a live style
  // throws Exception "Duplicate name for managed object".
  [[nodiscard]] static Style* createInstance(const kesh::ModelMaterial& material,
                                             const std::string& name = std::string());

  // Appends a technique of quality 1. A non-empty name already used by a
  // technique of this style throws Exception "Duplicate technique name".
  Technique& createTechnique(const std::string& name = std::string());
  // Deletes a technique of this style; clears the active one if it was it.
  void destroyTechnique(Technique& technique);
  // Null for an empty name or no match.
  Technique* findTechnique(const std::string& name);
  unsigned getTechniqueCount() const { return unsigned(techniques.size()); }
  Technique& getTechnique(unsigned index) { return *techniques[index]; }
  const Technique& getTechnique(unsigned index) const { return *techniques[index]; }

  // Null until selectActiveTechnique() found one.
  Technique* getActiveTechnique() const { return activeTechnique; }
  // Activates the compatible technique of highest quality; among equals
  // the last one wins, and a negative quality is never chosen. Leaves
  // the active technique as it was when none qualifies. True when a
  // technique is active afterwards.
  bool selectActiveTechnique();

  // Between frames only: the render queue points at techniques while it
  // draws.
  Result reload(const kesh::Path& path) override;

private:
  std::vector<kesh::Ptr<Technique>> techniques;
  Technique* activeTechnique = nullptr;
};

}  // namespace tovel::render
