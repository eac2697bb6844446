#pragma once

#include <kesh/Color.h>
#include <kesh/Ref.h>
#include <kesh/Vector.h>

#include <limits>

namespace tovel::render {

// A fixed underlying type, so that any int converted to it is a value the
// signature can meet and refuse ("Invalid light type").
// LIGHT_TYPE_COUNT counts the types; it is no type of light.
enum LightType : int { DIRECTIONAL = 0, POINT = 1, SPOT = 2, LIGHT_TYPE_COUNT };

// A light as GLSL programs see it through their generated lighting code
// (LightSet). Counted: light sets hold lights through Ref.
//
// Positions and directions are in the coordinates that the model-view
// matrix in force at LightSet::apply() maps to the eye: set the camera,
// then apply the lights.
class Light : public kesh::RefObject<Light> {
public:
  explicit Light(LightType type = DIRECTIONAL) : type(type) {}

  LightType getType() const { return type; }
  void setType(LightType newType) { type = newType; }

  // How far a point or spot light reaches, in scene units. Positive
  // infinity (the default) means no attenuation. A finite radius dims the
  // light with the square of the distance so that at the radius it adds
  // 1/256 of its colour, at most one step of an 8-bit channel; at a
  // sixteenth of the radius it has its full colour (and more closer in).
  // Directional lights are never attenuated.
  float getRadius() const { return radius; }
  void setRadius(float newRadius) { radius = newRadius; }
  bool isAttenuated() const;

  // Diffuse and specular colour.
  const kesh::ColorRGB& getColor() const { return color; }
  void setColor(const kesh::ColorRGB& newColor) { color = newColor; }
  const kesh::ColorRGB& getAmbientColor() const { return ambientColor; }
  void setAmbientColor(const kesh::ColorRGB& newColor) { ambientColor = newColor; }

  // Point and spot lights.
  const kesh::Vector3& getPosition() const { return position; }
  void setPosition(const kesh::Vector3& newPosition) { position = newPosition; }
  // The direction the light travels in (directional and spot lights);
  // need not be normalised. Defaults to straight ahead of the eye, -z.
  const kesh::Vector3& getDirection() const { return direction; }
  void setDirection(const kesh::Vector3& newDirection) { direction = newDirection; }
  // Spot lights: half the cone's opening angle, in degrees (0 to 90).
  float getSpotCutoff() const { return spotCutoff; }
  void setSpotCutoff(float degrees) { spotCutoff = degrees; }

private:
  LightType type;
  float radius = std::numeric_limits<float>::infinity();
  kesh::ColorRGB color{1.f, 1.f, 1.f};
  kesh::ColorRGB ambientColor{0.f, 0.f, 0.f};
  kesh::Vector3 position{0.f, 0.f, 0.f};
  kesh::Vector3 direction{0.f, 0.f, -1.f};
  float spotCutoff = 45.f;
};

}  // namespace tovel::render
