#pragma once

#include <tovel/show/Effect.h>

#include <string>

namespace tovel::show {

class FloatProperty;

// The tracks a demo of another engine reads by name through the sync
// protocol (SyncServer): number tracks made as the demo asks for them, or
// as a show file names them, and saved with the show like any effect's.
// It draws nothing. A name's group is what comes before its first colon
// ("camera" of "camera:x"): the tracks of one group stand together, in
// the order they came, and the groups in the order of their first track.
class RemoteEffect : public Effect {
public:
  static constexpr const char* TYPE_NAME = "Remote tracks";
  // The name the editor gives the effect it keeps a demo's tracks in.
  static constexpr const char* EFFECT_NAME = "remote";
  // A remote value may be any number a float holds this side of these.
  static constexpr float VALUE_LIMIT = 1e9f;

  RemoteEffect(EffectType& type, const std::string& name) : Effect(type, name) {}

  // The track of that name, made (with no keys) when there is none; null
  // for an empty name or one held by no track of this kind.
  FloatProperty* getTrack(const std::string& name);
  // Every property of a remote effect is a track of a name a file gives.
  Property* createExtraProperty(const std::string& name) override;

  // "camera" for "camera:x"; empty for a name without a colon.
  static std::string getGroup(const std::string& name);
};

}  // namespace tovel::show
