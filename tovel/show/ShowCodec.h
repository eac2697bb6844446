#pragma once

#include <kesh/Ptr.h>
#include <kesh/Resource.h>
#include <kesh/XML/Codec.h>
#include <tovel/show/Show.h>

#include <deque>
#include <string>
#include <unordered_set>
#include <vector>

namespace tovel::show {

class Effect;
class Property;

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
//    <marker name="Drop" time="32.000000"/>
//   </show>
//
// The root effect itself is not stored; its children stand directly in
// `show`. Keys at one moment keep their order in the file. Times outside
// the range effects accept are clamped, with a warning naming the effect.
// A key's interpolation is optional and written only when it is not
// linear; a name the codec does not know reads as linear with a warning
// naming the key (effect, property and moment).
// The show element may carry a tempo (bpm, beatsPerBar, downbeat) and a
// loop region (loopStart, loopEnd, seconds); markers follow the effects,
// by time. A tempo or loop that cannot be is read as none, a marker with a
// bad time at 0 and one with a missing or repeated name under a free
// "Marker N", each with a warning: the show still reads. A show without
// them is written as before there were any.
// A property may follow the music as well as its keys (PropertyDriver),
// with a driver element before its keys:
//
//     <property name="Field of view">
//      <driver input="low" gain="30" offset="0" minimum="40" maximum="90"/>
//      <key moment="0.000000" value="45.000000"/>
//     </property>
//
// input is "low", "mid", "high", "level" or "beatEnvelope"; gain (1),
// offset (0), minimum and maximum (none) are optional, written in the
// shortest text that reads back as the same number. An unknown input, a
// driver on a property without numbers and a driver outside a property
// are read as no driver; a gain or offset that is not a finite number as
// its default, a bad bound as none, and bounds in the wrong order as none:
// each with a warning naming the effect and the property.
// A file that fails to read leaves nothing behind: no show, no effect, no
// effect name.
// Reading a stream (kesh::XML::Codec::read) gives a new show with an
// automatic name, or null after logging why.
class ShowCodec : public kesh::XML::Codec<Show> {
public:
  ShowCodec();
  ~ShowCodec() override;

  using kesh::XML::Codec<Show>::read;
  using kesh::XML::Codec<Show>::write;
  // A show read from a file finds its assets beside it: its folder and
  // the data folder there become the registry's first search paths
  // (CodecRegistry::setFirstSearchPaths) before it is read, and stay for
  // what it loads later. A file that fails to read puts back those before.
  [[nodiscard]] Show* read(const kesh::Path& path, const std::string& name) override;
  [[nodiscard]] bool write(kesh::Stream& stream, const Show& show) override;

private:
  void clear() override;
  Show* finish(const std::string& name) override;
  bool onBeginElement(const std::string& name) override;
  bool onEndElement(const std::string& name) override;
  void writeEffect(const Effect& effect);
  // The current key element's "interpolation" into the key just read.
  // The optional bpm, beatsPerBar and downbeat of the show element.
  void readTempo();
  // The optional loopStart and loopEnd of the show element.
  void readLoop();
  // A marker element directly under show.
  void readMarker();
  // The mode of the key just read, at `index` of the current property.
  // A key's optional "tangent", "in" and "out": its tangent mode and, for
  // a mode that keeps them, its slopes ("in" and "out" each one number per
  // component; an aligned key has "in" alone).
  void readTangents(std::size_t index);
  // A driver element inside the current property.
  void readDriver();
  void readInterpolation(std::size_t index);
  // The number in `attribute`, in seconds, for `what` of the effect, within
  // [lowest, MAX_TIME] (Effect::MAX_TIME). Not a finite number: a warning
  // and 0. Beyond MAX_TIME either way: a warning and the nearest end of
  // the range. Below `lowest` but within the range: quietly `lowest`. The
  // show still reads; the warning names the effect so that it can be
  // mended.
  // `what` and `whatMore` name the time in warnings, joined.
  double readTime(const char* attribute, const Effect& effect, const std::string& what, const char* whatMore,
                  double lowest);

  kesh::Ptr<Show> show;
  std::deque<Effect*> effectStack;
  Property* currentProperty = nullptr;
  // The names of the effects of the show being read.
  std::unordered_set<std::string> names;
  // The markers read so far, given to the show at its end; their names,
  // and the number after which "Marker N" names are free.
  std::vector<Marker> markers;
  std::unordered_set<std::string> markerNames;
  unsigned markerNumber = 0;
};

}  // namespace tovel::show
