#pragma once

#include <kesh/Ptr.h>
#include <kesh/Resource.h>
#include <kesh/XML/Codec.h>
#include <tovel/show/Show.h>

#include <deque>
#include <string>
#include <unordered_set>

namespace tovel::show {

class Effect;
class Property;
class PropertyKey;

// Reads and writes shows as XML ("show" files):
//
//   <show title="..." music="...">
//    <effect name="..." type="Clear screen" start="0.000000" duration="4.000000">
//     <property name="Color">
//      <key moment="0.000000" value="1 0.5 0.25"/>
//      <key moment="2.000000" value="0 0 1" interpolation="ease-in"/>
//     </property>
//     <effect ...> (children, times relative to the parent) </effect>
//    </effect>
//   </show>
//
// The root effect itself is not stored; its children stand directly in
// `show`. Keys at one moment keep their order in the file. Times outside
// the range effects accept are clamped, with a warning naming the effect.
// A key's interpolation is optional and written only when it is not
// linear; a name the codec does not know reads as linear with a warning
// naming the key (effect, property and moment).
// A file that fails to read leaves nothing behind: no show, no effect, no
// effect name.
class ShowCodec : public kesh::ResourceCodec<Show>, public kesh::XML::Codec {
public:
  ShowCodec();
  ~ShowCodec() override;

  using kesh::ResourceCodec<Show>::read;
  using kesh::ResourceCodec<Show>::write;
  // A new show with an automatic name, or null after logging why.
  [[nodiscard]] Show* read(kesh::Stream& stream, const std::string& name) override;
  [[nodiscard]] bool write(kesh::Stream& stream, const Show& show) override;

private:
  bool onBeginElement(const std::string& name) override;
  bool onEndElement(const std::string& name) override;
  void writeEffect(const Effect& effect);
  // The current key element's "interpolation" into the key just read.
  // The optional bpm, beatsPerBar and downbeat of the show element.
  void readTempo();
  void readInterpolation(PropertyKey& key);
  // The number in `attribute`, in seconds, for `what` of the effect, within
  // [lowest, MAX_TIME] (Effect::MAX_TIME). Not a finite number: a warning
  // and 0. Beyond MAX_TIME either way: a warning and the nearest end of
  // the range. Below `lowest` but within the range: quietly `lowest`. The
  // show still reads; the warning names the effect so that it can be
  // mended.
  double readTime(const char* attribute, const Effect& effect, const std::string& what, double lowest);

  kesh::Ptr<Show> show;
  std::deque<Effect*> effectStack;
  Property* currentProperty = nullptr;
  // The names of the effects of the show being read.
  std::unordered_set<std::string> names;
};

}  // namespace tovel::show
