#include <tovel/show/ShowCodec.h>

#include <tovel/show/Effect.h>
#include <tovel/show/EffectType.h>
#include <tovel/show/Property.h>
#include <tovel/show/VectorProperty.h>

#include <kesh/Exception.h>
#include <kesh/Log.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <thread>

namespace tovel::show {

namespace {

// Effect names are unique within a show; a file that repeats one fails.
const char* const kDuplicateName = "Duplicate name for managed object";

// Whether an element is of this name: lengths first, then the bytes of a
// length known here, which the compiler compares in place.
template <std::size_t N>
bool isElement(const std::string& name, const char (&literal)[N]) {
  return name.size() == N - 1 && std::memcmp(name.data(), literal, N - 1) == 0;
}

// The first error logged on this thread while it lives, else the first
// warning: what a read said first, and so its cause.
struct FirstProblem : kesh::Log::Observer {
  FirstProblem() { kesh::Log::addObserver(this); }
  ~FirstProblem() override { kesh::Log::removeObserver(this); }
  void onEntry(kesh::Log::Level entryLevel, const std::string& entry) override {
    if (std::this_thread::get_id() != thread || (found && (level == kesh::Log::ERROR || entryLevel != kesh::Log::ERROR)))
      return;
    found = true;
    level = entryLevel;
    text = entry;
  }
  const std::thread::id thread = std::this_thread::get_id();
  bool found = false;
  kesh::Log::Level level = kesh::Log::WARNING;
  std::string text;
};

}  // namespace

ShowCodec::ShowCodec() : kesh::XML::Codec<Show>("Demo show XML codec") {
  addSuffix("show");
  // A misspelt attribute would otherwise read as its default unseen.
  setReportsUnknownAttributes(true);
}

ShowCodec::~ShowCodec() = default;

// The effects on the stack belong to the show: they go first.
void ShowCodec::clear() {
  effectStack.clear();
  currentProperty = nullptr;
  names.clear();
  markers.clear();
  markerNames.clear();
  markerNumber = 0;
  show.reset();
}

Show* ShowCodec::finish(const std::string&) {
  // Sorted once, whatever their number.
  if (show)
    show->setMarkers(std::move(markers));
  return show.release();
}

Show* ShowCodec::read(const kesh::Path& path, const std::string& name) {
  kesh::CodecRegistry* registry = kesh::CodecRegistry::getCurrent();
  if (!registry)
    return kesh::XML::Codec<Show>::read(path, name);
  const std::vector<kesh::Path> before = registry->getFirstSearchPaths();
  registry->setFirstSearchPaths(Show::getFolders(path));
  FirstProblem problem;
  Show* read = kesh::XML::Codec<Show>::read(path, name);
  if (!read)
    registry->setFirstSearchPaths(before);
  else if (problem.found)
    read->setReadProblem(problem.level, problem.text);
  return read;
}

double ShowCodec::readTime(const char* attribute, const Effect& effect, const std::string& what, const char* whatMore,
                           double lowest) {
  float value = readFloat(attribute);
  if (!std::isfinite(value)) {
    // Includes numbers too large for single precision.
    kesh::Log::warning("Effect %s: %s%s %s is not a number of seconds; read as 0", effect.getName().c_str(),
                       what.c_str(), whatMore, readString(attribute).c_str());
    return 0.0;
  }
  double time = std::max(Effect::clampTime(value), lowest);
  if (std::abs(value) > Effect::MAX_TIME)
    kesh::Log::warning("Effect %s: %s%s %g lies outside -%.0f to %.0f seconds; clamped to %.0f",
                       effect.getName().c_str(), what.c_str(), whatMore, double(value), Effect::MAX_TIME,
                       Effect::MAX_TIME, time);
  return time;
}

bool ShowCodec::onBeginElement(const std::string& name) {
  if (isElement(name, "show")) {
    effectStack.clear();
    currentProperty = nullptr;
    // A second show element in one file fails like a second effect of one
    // name: the file holds one show.
    if (show)
      throw kesh::Exception(kDuplicateName);
    show = Show::create(std::string());
    if (!show)
      return false;
    show->setTitle(readString("title"));
    show->setMusicPath(kesh::Path(readString("music")));
    readTempo();
    readLoop();
    effectStack.push_back(&show->getRoot());
    names.clear();
    names.insert(show->getRoot().getName());
    return true;
  }
  if (!show || effectStack.empty())
    return true;

  // Keys come first: they are most of a show's elements.
  if (isElement(name, "key")) {
    if (!currentProperty) {
      kesh::Log::warning("Key outside a property ignored%s", where().c_str());
      skipElement();
      return true;
    }
    // The value is parsed where the reader holds it, into the property's
    // own array: no copy of the text, no object per key.
    static const std::string empty;
    const std::string* value = findAttribute("value");
    // Negative moments become 0 quietly, as for any key.
    double moment = readTime("moment", currentProperty->getEffect(), currentProperty->getName(), " key moment", 0.0);
    // In file order among equal moments: the writer lists them in track
    // order, so what was written reads back the same.
    const std::size_t index = currentProperty->addKey(moment, value ? *value : empty);
    readInterpolation(index);
    readTangents(index);
    return true;
  }
  if (isElement(name, "driver")) {
    if (!currentProperty) {
      kesh::Log::warning("Driver outside a property ignored%s", where().c_str());
      skipElement();
      return true;
    }
    readDriver();
    return true;
  }
  if (isElement(name, "marker")) {
    if (effectStack.size() == 1)
      readMarker();
    else {
      kesh::Log::warning("Marker \"%s\" inside effect %s ignored: markers stand directly in the show%s",
                         readString("name").c_str(), effectStack.back()->getName().c_str(), where().c_str());
      skipElement();
    }
    return true;
  }
  if (isElement(name, "effect")) {
    // The stack holds the root: its size is the depth of the new effect.
    if (effectStack.size() > Effect::MAX_DEPTH) {
      kesh::Log::error("Effects nest deeper than %zu levels%s", Effect::MAX_DEPTH, where().c_str());
      return false;
    }
    std::string typeName = readString("type");
    EffectType* type = EffectType::find(typeName);
    if (!type) {
      kesh::Log::error("Effect type %s does not exist%s", typeName.c_str(), where().c_str());
      return false;
    }
    std::string effectName = readString("name");
    // Every name in the show so far is in names: one look-up instead of a
    // walk through the tree for each effect.
    if (!effectName.empty() && names.count(effectName))
      throw kesh::Exception(kDuplicateName);
    kesh::Ptr<Effect> made = type->createEffect(effectName);
    if (!made)
      return false;
    names.insert(made->getName());
    // The parent owns it from here (the depth was checked above).
    if (!effectStack.back()->addChild(made.get()))
      return false;
    Effect* effect = made.release();
    static const std::string start = "start", duration = "duration";
    effect->setStart(readTime("start", *effect, start, "", -Effect::MAX_TIME));
    effect->setDuration(readTime("duration", *effect, duration, "", -Effect::MAX_TIME));
    effectStack.push_back(effect);
  } else if (isElement(name, "property")) {
    std::string propertyName = readString("name");
    currentProperty = effectStack.back()->findProperty(propertyName);
    if (!currentProperty)
      currentProperty = effectStack.back()->createExtraProperty(propertyName);
    if (!currentProperty) {
      kesh::Log::error("Effect %s does not have property %s%s", effectStack.back()->getName().c_str(),
                       propertyName.c_str(), where().c_str());
      return false;
    }
  } else {
    // A newer file's element, or a misspelt one: the show reads without
    // it, and what it holds is read as if it stood in its place.
    kesh::Log::warning("Unknown element %s ignored%s", name.c_str(), where().c_str());
  }
  return true;
}

void ShowCodec::readTempo() {
  const std::string bpmText = readString("bpm");
  if (bpmText.empty()) {
    // Known, though meaningless without a bpm: not reported as unknown.
    (void)findAttribute("beatsPerBar");
    (void)findAttribute("downbeat");
    return;
  }
  // The whole text must be the number; in double precision, so that a
  // downbeat keeps its microseconds.
  auto parse = [](const std::string& text, double& value) {
    char* end = nullptr;
    value = std::strtod(text.c_str(), &end);
    return end != text.c_str() && *end == '\0';
  };
  Tempo tempo;
  const std::string barText = readString("beatsPerBar", "4");
  const std::string downbeatText = readString("downbeat", "0");
  double beats = 0.0;
  bool ok = parse(bpmText, tempo.bpm) && parse(barText, beats) && parse(downbeatText, tempo.downbeat) &&
            beats == std::floor(beats) && beats >= 1 && beats <= Tempo::MAX_BEATS_PER_BAR;
  tempo.beatsPerBar = ok ? int(beats) : 4;
  // The show plays in seconds as before; only its grid is lost.
  if (!ok || !tempo.isSet() || !tempo.isValid()) {
    kesh::Log::warning("Show tempo bpm=\"%s\" beatsPerBar=\"%s\" downbeat=\"%s\" is not valid; read without a tempo",
                       bpmText.c_str(), barText.c_str(), downbeatText.c_str());
    return;
  }
  show->setTempo(tempo);
}

namespace {

// The whole text must be the number; in double precision, so that times
// keep their microseconds.
bool parseDouble(const std::string& text, double& value) {
  char* end = nullptr;
  value = std::strtod(text.c_str(), &end);
  return end != text.c_str() && *end == '\0';
}

}  // namespace

void ShowCodec::readLoop() {
  const std::string startText = readString("loopStart"), endText = readString("loopEnd");
  if (startText.empty() && endText.empty())
    return;
  LoopRegion loop;
  // The show plays as before; only its loop is lost.
  if (!parseDouble(startText, loop.start) || !parseDouble(endText, loop.end) || !loop.isSet() ||
      !loop.isValid(Effect::MAX_TIME)) {
    kesh::Log::warning("Show loop loopStart=\"%s\" loopEnd=\"%s\" is not valid; read without a loop",
                       startText.c_str(), endText.c_str());
    return;
  }
  show->setLoop(loop);
}

void ShowCodec::readMarker() {
  Marker marker;
  marker.name = readString("name");
  const std::string timeText = readString("time");
  if (!parseDouble(timeText, marker.time) || !std::isfinite(marker.time)) {
    kesh::Log::warning("Marker \"%s\": time \"%s\" is not a number of seconds; read as 0", marker.name.c_str(),
                       timeText.c_str());
    marker.time = 0.0;
  } else if (marker.time < 0.0 || marker.time > Effect::MAX_TIME) {
    const double clamped = std::clamp(marker.time, 0.0, Effect::MAX_TIME);
    kesh::Log::warning("Marker \"%s\": time %g lies outside 0 to %.0f seconds; clamped to %.0f",
                       marker.name.c_str(), marker.time, Effect::MAX_TIME, clamped);
    marker.time = clamped;
  }
  if (marker.name.empty() || markerNames.count(marker.name)) {
    const std::string given = marker.name;
    do
      marker.name = "Marker " + std::to_string(++markerNumber);
    while (markerNames.count(marker.name));
    if (given.empty())
      kesh::Log::warning("Marker at %g s has no name; read as \"%s\"", marker.time, marker.name.c_str());
    else
      kesh::Log::warning("Marker name \"%s\" is used twice; the one at %g s read as \"%s\"", given.c_str(),
                         marker.time, marker.name.c_str());
  }
  markerNames.insert(marker.name);
  markers.push_back(marker);
}

namespace {

// The shortest text that reads back as the same single-precision number.
std::string formatExactFloat(float value) {
  char text[32];
  const auto result = std::to_chars(text, text + sizeof text, value);
  return std::string(text, result.ptr);
}

// The whole text must be the number, in single precision: one beyond its
// range reads as infinite.
bool parseFloat(const std::string& text, float& value) {
  double read = 0.0;
  if (!parseDouble(text, read))
    return false;
  const double largest = std::numeric_limits<float>::max();
  value = read > largest ? std::numeric_limits<float>::infinity()
          : read < -largest ? -std::numeric_limits<float>::infinity()
                            : float(read);
  return true;
}

}  // namespace

void ShowCodec::readDriver() {
  Property& property = *currentProperty;
  const char* effectName = property.getEffect().getName().c_str();
  const char* propertyName = property.getName().c_str();
  // Every attribute is looked at, so that none is reported as unknown when
  // the driver as a whole is dropped.
  const std::string inputName = readString("input");
  const std::string* gain = findAttribute("gain");
  const std::string* offset = findAttribute("offset");
  const std::string* minimum = findAttribute("minimum");
  const std::string* maximum = findAttribute("maximum");
  // Warnings all: the property plays its keys, and the rest of the show
  // reads as it stands.
  PropertyDriver driver;
  if (!findDriverInput(inputName, driver.input) || !driver.isSet()) {
    kesh::Log::warning("Effect %s: %s driver has unknown input \"%s\"; read without a driver", effectName,
                       propertyName, inputName.c_str());
    return;
  }
  if (!property.canBeDriven()) {
    kesh::Log::warning("Effect %s: %s cannot follow the music; its driver is ignored", effectName, propertyName);
    return;
  }
  // A number that cannot be read takes the default, with a warning naming
  // it; infinite bounds are no bounds.
  auto number = [&](const std::string* text, const char* what, float& value, bool bound) {
    float read = 0.f;
    if (!text)
      return;
    if (parseFloat(*text, read) && (bound ? !std::isnan(read) : std::isfinite(read))) {
      value = read;
      return;
    }
    kesh::Log::warning("Effect %s: %s driver %s \"%s\" is not a finite number; read as %s", effectName,
                       propertyName, what, text->c_str(), bound ? "no bound" : formatExactFloat(value).c_str());
  };
  number(gain, "gain", driver.gain, false);
  number(offset, "offset", driver.offset, false);
  number(minimum, "minimum", driver.minimum, true);
  number(maximum, "maximum", driver.maximum, true);
  if (driver.minimum > driver.maximum) {
    kesh::Log::warning("Effect %s: %s driver minimum %g lies above its maximum %g; read without bounds", effectName,
                       propertyName, double(driver.minimum), double(driver.maximum));
    driver.minimum = PropertyDriver().minimum;
    driver.maximum = PropertyDriver().maximum;
  }
  property.setDriver(driver);
}

void ShowCodec::readInterpolation(std::size_t index) {
  // Without the attribute: "linear", the default, which a new key has.
  const std::string* name = findAttribute("interpolation");
  if (!name)
    return;
  Property& property = *currentProperty;
  Interpolation mode = Interpolation::LINEAR;
  // Both are warnings: the show plays, but not quite as its author meant.
  if (!findInterpolation(*name, mode)) {
    kesh::Log::warning("Effect %s: %s key at %g s has unknown interpolation \"%s\"; read as linear",
                       property.getEffect().getName().c_str(), property.getName().c_str(),
                       property.getKeyTime(index), name->c_str());
  } else if (property.isInterpolated()) {
    (void)property.setKeyInterpolation(index, mode);
  } else if (mode != Interpolation::LINEAR && mode != Interpolation::STEP) {
    // Linear here means its only way, step.
    kesh::Log::warning("Effect %s: %s key at %g s cannot be %s; its keys always step",
                       property.getEffect().getName().c_str(), property.getName().c_str(),
                       property.getKeyTime(index), name->c_str());
  }
}

void ShowCodec::readTangents(std::size_t index) {
  // One look-up for the keys of nearly every show, which have none: slopes
  // without a mode that keeps them mean nothing, and are reported as
  // unknown attributes.
  const std::string* modeName = findAttribute("tangent");
  if (!modeName)
    return;
  Property& property = *currentProperty;
  const unsigned count = property.getComponentCount();
  // Warnings all: the key plays, with the tangents a new key has.
  if (count == 0) {
    (void)findAttribute("in");
    (void)findAttribute("out");
    kesh::Log::warning("Effect %s: %s key at %g s cannot have tangents; ignored",
                       property.getEffect().getName().c_str(), property.getName().c_str(),
                       property.getKeyTime(index));
    return;
  }
  KeyTangents tangents;
  if (!findTangentMode(*modeName, tangents.mode)) {
    (void)findAttribute("in");
    (void)findAttribute("out");
    kesh::Log::warning("Effect %s: %s key at %g s has unknown tangent \"%s\"; read as auto",
                       property.getEffect().getName().c_str(), property.getName().c_str(),
                       property.getKeyTime(index), modeName->c_str());
    return;
  }
  // An aligned key's one slope is its "in"; a free key has both.
  if (storesSlopes(tangents.mode)) {
    const std::string* in = findAttribute("in");
    parseFloats(in ? *in : std::string(), tangents.in.data(), count);
    if (tangents.mode == TangentMode::ALIGNED) {
      tangents.out = tangents.in;
    } else {
      const std::string* out = findAttribute("out");
      parseFloats(out ? *out : std::string(), tangents.out.data(), count);
    }
  }
  property.setKeyTangents(index, tangents);
}

bool ShowCodec::onEndElement(const std::string& name) {
  if (!show)
    return true;
  if (isElement(name, "effect")) {
    if (!effectStack.empty())
      effectStack.pop_back();
  } else if (isElement(name, "property")) {
    currentProperty = nullptr;
  }
  return true;
}

bool ShowCodec::write(kesh::Stream& stream, const Show& show) {
  setStream(&stream);
  try {
    beginElement("show");
    addAttribute("title", show.getTitle());
    addAttribute("music", show.getMusicPath().asString());
    // Only a show with a tempo has these: others are written as before.
    if (show.getTempo().isSet()) {
      addAttribute("bpm", show.getTempo().bpm);
      addAttribute("beatsPerBar", show.getTempo().beatsPerBar);
      addAttribute("downbeat", show.getTempo().downbeat);
    }
    if (show.getLoop().isSet()) {
      addAttribute("loopStart", show.getLoop().start);
      addAttribute("loopEnd", show.getLoop().end);
    }
    for (const Effect* child : show.getRoot().getChildren())
      writeEffect(*child);
    for (const Marker& marker : show.getMarkers()) {
      beginElement("marker");
      addAttribute("name", marker.name);
      addAttribute("time", marker.time);
      endElement();
    }
    endElement();
  } catch (const kesh::Exception& e) {
    setStream(nullptr);
    kesh::Log::error("Failed to write demo show %s: %s", show.getName().c_str(), e.what());
    return false;
  }
  setStream(nullptr);
  return true;
}

void ShowCodec::writeEffect(const Effect& effect) {
  beginElement("effect");
  addAttribute("name", effect.getName());
  addAttribute("type", effect.getType().getName());
  addAttribute("start", effect.getStart());
  addAttribute("duration", effect.getDuration());
  for (const Property* property : effect.getProperties()) {
    if (!effect.isPropertyListed(*property))
      continue;
    beginElement("property");
    addAttribute("name", property->getName());
    // Only a property that follows the music has one: others are written
    // as before there were drivers.
    if (property->isDriven()) {
      const PropertyDriver& driver = property->getDriver();
      beginElement("driver");
      addAttribute("input", getDriverInputName(driver.input));
      addAttribute("gain", formatExactFloat(driver.gain));
      addAttribute("offset", formatExactFloat(driver.offset));
      if (driver.hasMinimum())
        addAttribute("minimum", formatExactFloat(driver.minimum));
      if (driver.hasMaximum())
        addAttribute("maximum", formatExactFloat(driver.maximum));
      endElement();
    }
    for (std::size_t i = 0; i < property->getKeyCount(); i++) {
      beginElement("key");
      addAttribute("moment", float(property->getKeyTime(i)));
      addAttribute("value", property->getKeyValueText(i));
      // Linear, the default, is never written: a show without other modes
      // is written as before there were any. A key that cannot be
      // interpolated writes none either.
      const Interpolation mode = property->getKeyInterpolation(i);
      if (property->isInterpolated() && mode != Interpolation::LINEAR)
        addAttribute("interpolation", getInterpolationName(mode));
      // Likewise automatic tangents, the default. An aligned key's one
      // slope is its "in".
      const KeyTangents tangents = property->getKeyTangents(i);
      if (tangents.mode != TangentMode::AUTO) {
        addAttribute("tangent", getTangentModeName(tangents.mode));
        const unsigned count = property->getComponentCount();
        if (storesSlopes(tangents.mode))
          addAttribute("in", formatFloats(tangents.in.data(), count));
        if (tangents.mode == TangentMode::FREE)
          addAttribute("out", formatFloats(tangents.out.data(), count));
      }
      endElement();
    }
    endElement();
  }
  for (const Effect* child : effect.getChildren())
    writeEffect(*child);
  endElement();
}

}  // namespace tovel::show
