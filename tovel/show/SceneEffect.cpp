/*
 * Draws one named model with a keyed camera and a single point light. render() reads the name at
 * the local time, has findModel() resolve it through a cache kept per effect, and hands
 * drawModel() to the blending as a callback. drawModel() then borrows the current light set, fills
 * and empties the queue, and puts the light set back.
 */
#include <tovel/show/SceneEffect.h>

#include <tovel/GL/Canvas.h>
#include <tovel/GL/StateCacheCalls.h>
#include <tovel/render/LightSet.h>

#include <kesh/Log.h>
#include <kesh/Mesh.h>
#include <kesh/Model.h>
#include <kesh/Ptr.h>

#include <cmath>

namespace tovel::show {

namespace counted = GL::counted;

namespace {

kesh::Matrix4 perspective(float fieldOfViewDegrees, float aspect, float nearPlane, float farPlane) {
  // Dividing by 360 halves the angle and turns it into radians at once: 60 degrees gives 1 /
  // tan(30 degrees), about 1.732.
  const float f = 1.f / std::tan(fieldOfViewDegrees * 3.14159265f / 360.f);
  kesh::Matrix4 m;
  m.at(0, 0) = f / aspect;
  m.at(1, 1) = f;
  // These two terms send the near plane to depth -1 and the far plane to 1, once divided by w,
  // which is -z.
  m.at(2, 2) = (farPlane + nearPlane) / (nearPlane - farPlane);
  m.at(2, 3) = 2.f * farPlane * nearPlane / (nearPlane - farPlane);
  m.at(3, 2) = -1.f;
  m.at(3, 3) = 0.f;
  return m;
}

// World to eye: the eye at `eye` looking at `target`, y up (z up when
// looking straight along y). An eye on its target looks down -z.
kesh::Matrix4 lookAt(const kesh::Vector3& eye, const kesh::Vector3& target) {
  kesh::Vector3 forward = target - eye;
  // An eye within a millionth of its target has no usable direction, and normalizing it would
  // divide by almost zero.
  if (forward.squaredLength() < 1e-12f)
    forward = kesh::Vector3(0.f, 0.f, -1.f);
  forward = forward.normalized();
  kesh::Vector3 up(0.f, 1.f, 0.f);
  // Within about 0.8 degrees of vertical the cross product with y nearly vanishes. Choosing z by
  // the sign of forward.y keeps side at +x for both straight up and straight down.
  if (std::abs(forward.dot(up)) > 0.9999f)
    up = kesh::Vector3(0.f, 0.f, forward.y > 0.f ? 1.f : -1.f);
  const kesh::Vector3 side = forward.cross(up).normalized();
  const kesh::Vector3 trueUp = side.cross(forward);
  kesh::Matrix4 m;
  const kesh::Vector3 rows[3] = {side, trueUp, -forward};
  for (int r = 0; r < 3; r++) {
    m.at(r, 0) = rows[r].x;
    m.at(r, 1) = rows[r].y;
    m.at(r, 2) = rows[r].z;
    // Moves the eye to the origin: from 0 0 5 looking at the origin, the last row written is 0 0 1
    // -5, so the target lands at z = -5.
    m.at(r, 3) = -rows[r].dot(eye);
  }
  return m;
}

}  // namespace

SceneEffect::SceneEffect(EffectType& type, const std::string& name)
    : Effect(type, name), light(new render::Light(render::POINT)) {}

SceneEffect::~SceneEffect() = default;

void SceneEffect::getCamera(float aspect, kesh::Matrix4& projection, kesh::Matrix4& view) const {
  const double t = getElapsed();
  projection = perspective(fieldOfView.getValue(t), aspect > 0.f ? aspect : 1.f, 0.1f, 1000.f);
  view = lookAt(cameraPosition.getValue(t), cameraTarget.getValue(t));
}

render::Renderable* SceneEffect::findModel(const std::string& modelName) {
  auto found = models.find(modelName);
  if (found == models.end()) {
    // The entry goes in before the search, so a name that yields nothing stays in the map as an
    // empty one, and later frames neither search nor log again.
    Model& made = models[modelName];
    if (render::Terrain* terrain = render::Terrain::find(modelName)) {
      made.terrain = terrain;
    } else if (render::Mesh* mesh = render::Mesh::find(modelName)) {
      made.mesh = mesh;
    } else if (render::Terrain* loaded = kesh::Resource<render::Terrain>::load(modelName)) {
      made.terrain = loaded;
    } else if (kesh::Mesh* live = kesh::Mesh::find(modelName)) {
      made.mesh = render::Mesh::createInstance(*live, modelName);
    } else if (kesh::Ptr<kesh::Mesh> base{kesh::Resource<kesh::Mesh>::load(modelName)}) {
      // Loaded for the render mesh alone, which copies what it needs.
      made.mesh = render::Mesh::createInstance(*base, modelName);
    } else if (kesh::Model* liveModel = kesh::Model::find(modelName)) {
      made.mesh = render::Mesh::createInstance(*liveModel, modelName);
    } else if (kesh::Ptr<kesh::Model> imported{kesh::Resource<kesh::Model>::load(modelName)}) {
      // As for a mesh file: read for the render mesh alone.
      made.mesh = render::Mesh::createInstance(*imported, modelName);
    }
    if (!made.mesh && !made.terrain)
      kesh::Log::error("Cannot find model %s for effect %s", modelName.c_str(), getName().c_str());
    found = models.find(modelName);
  }
  if (found->second.terrain)
    return found->second.terrain.get();
  return found->second.mesh.get();
}

bool SceneEffect::isPropertyListed(const Property& property) const {
  return blending.isListed(property);
}

void SceneEffect::render() {
  const std::string& name = model.getText(getElapsed());
  // Checked before findModel(), which needs a context.
  if (name.empty() || !GL::Canvas::getCurrent())
    return;
  render::Renderable* drawable = findModel(name);
  if (!drawable)
    return;
  blending.render(getElapsed(), [&](bool) { drawModel(*drawable); });
}

void SceneEffect::drawModel(render::Renderable& drawable) {
  // Asked for again here, since the blending may have put a target of its own in place of the
  // canvas render() saw.
  GL::Canvas* canvas = GL::Canvas::getCurrent();
  const kesh::Rectangle& area = canvas->getViewportArea();
  // The viewport area is in fractions of the canvas: half of a width of 1920 gives 960.
  const float width = area.size.x * float(canvas->getPhysicalWidth());
  const float height = area.size.y * float(canvas->getPhysicalHeight());
  kesh::Matrix4 projection, view;
  getCamera(height > 0.f ? width / height : 1.f, projection, view);
  canvas->clearDepthBuffer();

  const double t = getElapsed();
  light->setPosition(lightPosition.getValue(t));
  light->setColor(lightColor.getValue(t));
  render::LightSet& current = render::LightSet::getCurrent();
  // A copy, since the current set is emptied and refilled in place below.
  const render::LightSet before = current;
  current.removeLights();
  current.addLight(*light);
  // Light positions are taken under the model-view matrix in force: the
  // camera's, so the light stands in the world.
  GL::Context::get()->getStateCache().enterMatrices();
  counted::matrixMode(GL_MODELVIEW);
  counted::pushMatrix();
  counted::loadMatrix(view.m);
  current.apply();
  counted::popMatrix();
  GL::Context::get()->getStateCache().leaveMatrices();

  queue.setCamera(projection, view);
  drawable.enqueue(queue, kesh::Transform3());
  queue.render();
  // The queue outlives the call, so operations left in it would be drawn again next frame.
  queue.removeOperations();

  current = before;
  // Switches off the GL light of this effect when none was bound before.
  if (current.getLightCount() == 0)
    current.apply();
}

}  // namespace tovel::show
