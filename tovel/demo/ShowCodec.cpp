#include <tovel/demo/ShowCodec.h>

#include <tovel/demo/Effect.h>
#include <tovel/demo/EffectType.h>
#include <tovel/demo/Property.h>

#include <kesh/Exception.h>
#include <kesh/Log.h>

#include <cmath>

namespace tovel::demo {

namespace {

// Numbers that are not finite (or overflow single precision) read as 0: a
// time or a length of infinity would stall the time pass.
double finiteOrZero(float value) {
  return std::isfinite(value) ? double(value) : 0.0;
}

}  // namespace

ShowCodec::ShowCodec() : kesh::ResourceCodec<Show>("Demo show XML codec") {
  addSuffix("show");
}

ShowCodec::~ShowCodec() = default;

Show* ShowCodec::read(kesh::Stream& stream, const std::string&) {
  effectStack.clear();
  currentProperty = nullptr;
  bool ok = false;
  try {
    ok = kesh::XML::Reader::read(stream);
  } catch (const kesh::Exception& e) {
    // Two effects of one name, or a second show element, in one file.
    kesh::Log::error("%s", e.what());
  }
  effectStack.clear();
  currentProperty = nullptr;
  if (!ok) {
    // Drop the partial show at once so its effect names are free again.
    show.reset();
    return nullptr;
  }
  return show.release();
}

bool ShowCodec::onBeginElement(const std::string& name) {
  if (name == "show") {
    effectStack.clear();
    currentProperty = nullptr;
    // The new show is made while the old one still exists: a second show
    // element in one file fails on the root's name like any duplicate.
    show = Show::create(std::string());
    if (!show)
      return false;
    show->setTitle(readString("title"));
    show->setMusicPath(kesh::Path(readString("music")));
    effectStack.push_back(&show->getRoot());
    return true;
  }
  if (!show || effectStack.empty())
    return true;

  if (name == "effect") {
    std::string typeName = readString("type");
    EffectType* type = EffectType::find(typeName);
    if (!type) {
      kesh::Log::error("Effect type %s does not exist", typeName.c_str());
      return false;
    }
    Effect* effect = type->createEffect(readString("name"));
    if (!effect)
      return false;
    effectStack.back()->addChild(effect);
    effect->setStart(finiteOrZero(readFloat("start")));
    effect->setDuration(finiteOrZero(readFloat("duration")));
    effectStack.push_back(effect);
  } else if (name == "property") {
    std::string propertyName = readString("name");
    currentProperty = effectStack.back()->findProperty(propertyName);
    if (!currentProperty) {
      kesh::Log::error("Effect %s does not have property %s", effectStack.back()->getName().c_str(),
                       propertyName.c_str());
      return false;
    }
  } else if (name == "key" && currentProperty) {
    std::string value = readString("value");
    currentProperty->createKey(finiteOrZero(readFloat("moment")), value);
  }
  return true;
}

bool ShowCodec::onEndElement(const std::string& name) {
  if (!show)
    return true;
  if (name == "effect") {
    if (!effectStack.empty())
      effectStack.pop_back();
  } else if (name == "property") {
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
    for (const Effect* child : show.getRoot().getChildren())
      writeEffect(*child);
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
    beginElement("property");
    addAttribute("name", property->getName());
    for (const PropertyKey* key : property->getKeys()) {
      beginElement("key");
      addAttribute("moment", float(key->getTime()));
      addAttribute("value", key->getValueText());
      endElement();
    }
    endElement();
  }
  for (const Effect* child : effect.getChildren())
    writeEffect(*child);
  endElement();
}

}  // namespace tovel::demo
