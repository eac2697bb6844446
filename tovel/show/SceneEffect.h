#pragma once

#include <tovel/render/Light.h>
#include <tovel/render/Mesh.h>
#include <tovel/render/RenderQueue.h>
#include <tovel/render/Terrain.h>
#include <tovel/show/Blending.h>
#include <tovel/show/ColorPropertyRGB.h>
#include <tovel/show/Effect.h>
#include <tovel/show/FloatProperty.h>
#include <tovel/show/StringProperty.h>
#include <tovel/show/VectorProperty.h>

#include <kesh/Matrix4.h>
#include <kesh/Ref.h>

#include <map>
#include <string>

namespace tovel::show {

// The effect "Scene": draws the model its "Model" keys name through the
// render queue, with its render styles, over what the canvas holds. The
// depth buffer of the canvas is cleared first; the styles' passes test
// and write depth as they say.
//
// A model name N is, in this order: the live render mesh or terrain N,
// the terrain resource N (N.terrain), a render mesh made from the mesh
// resource N (N.mesh) and its styles, or one made from the model N
// (N.gltf, N.glb or N.obj, tried in that order, or N itself when it ends
// so; kesh/ModelCodec.h)
// with a style for each of its materials. A name that gives none is
// logged once and draws nothing.
//
// The camera stands at "Camera position" (default 0 0 5, "x y z") and
// looks at "Camera target" (default the origin) with y up, its vertical
// "Field of view" in degrees (1 to 179, default 60), near plane 0.1 and
// far plane 1000, the aspect of the canvas viewport. One point light at
// "Light position" (default 0 10 10) in "Light color" (default white)
// is the current light set while the model is drawn; the set in force
// before comes back afterwards. Each of these moves between keys by the
// keys' interpolation modes.
//
// "Blend" and "Opacity" (Blending.h): with a blend the model is drawn into
// a target of its own, transparent where it is not, with a depth buffer of
// its own, and then blended over the canvas; without one it is drawn into
// the canvas as it always was.
class SceneEffect : public Effect {
public:
  SceneEffect(EffectType& type, const std::string& name);
  ~SceneEffect() override;

  void render() override;
  bool isPropertyListed(const Property& property) const override;

  // The camera's matrices for a viewport of that aspect (width over
  // height) at the effect's local time.
  void getCamera(float aspect, kesh::Matrix4& projection, kesh::Matrix4& view) const;

private:
  // The drawable of that name, loading it the first time; null (logged
  // once) when there is none. Needs a context.
  render::Renderable* findModel(const std::string& modelName);
  void drawModel(render::Renderable& drawable);

  StringProperty model{"Model", *this};
  Vector3Property cameraPosition{"Camera position", *this, kesh::Vector3(0.f, 0.f, 5.f)};
  Vector3Property cameraTarget{"Camera target", *this};
  FloatProperty fieldOfView{"Field of view", *this, 1.f, 179.f, 60.f};
  Vector3Property lightPosition{"Light position", *this, kesh::Vector3(0.f, 10.f, 10.f)};
  ColorPropertyRGB lightColor{"Light color", *this, kesh::ColorRGB(1.f, 1.f, 1.f)};
  Blending blending{*this};

  struct Model {
    kesh::Ref<render::Mesh> mesh;
    kesh::Ref<render::Terrain> terrain;
  };
  // Every name met, found or not: a missing one is not looked for again.
  std::map<std::string, Model> models;
  render::RenderQueue queue;
  kesh::Ref<render::Light> light;
};

}  // namespace tovel::show
