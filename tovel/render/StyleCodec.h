#pragma once

#include <tovel/render/Style.h>

#include <kesh/Resource.h>
#include <kesh/XML/Codec.h>

#include <string>

namespace tovel::GL {
class RenderPass;
class TextureLayer;
}  // namespace tovel::GL

namespace tovel::render {

// Reads and writes render styles as XML, suffix "style". A file holds one
// style of version 3; every setting is an attribute, and only settings
// that differ from a fresh pass are written:
//
//   <style version="3">
//    <technique name="lit" quality="1.000000">
//     <pass>
//      <lighting enabled="1"/>
//      <blending src="src alpha" dst="one minus src alpha"/>
//      <texture name="stone" sampler="base">
//       <combine mode="modulate" r="1" g="1" b="1" a="1"/> <mapping mode="none"/>
//       <filter min="linear mipmap linear" mag="linear"/> <address mode="wrap"/>
//      </texture>
//      <shader-program name="bump"/>
//     </pass>
//    </technique>
//   </style>
//
// Textures are found or read by name (so reading one needs a context);
// a technique with a GLSL program is skipped, with a warning, on a
// context without GLSL. A refused file logs why (kesh::XML::Codec::read):
// the exceptions of duplicate technique and pass names, and of a name held
// by a live style, among them.
class StyleCodec : public kesh::XML::Codec<Style> {
public:
  StyleCodec();

  using kesh::XML::Codec<Style>::write;

  // False, with "Failed to write render style %s: %s" logged, when a
  // value has no name in the file format or the writer throws.
  [[nodiscard]] bool write(kesh::Stream& stream, const Style& style) override;

protected:
  void clear() override;
  void begin(const std::string& name) override;
  Style* finish(const std::string& name) override;
  bool onBeginElement(const std::string& name) override;
  bool onEndElement(const std::string& name) override;

private:
  bool beginPassElement(const std::string& name);
  bool beginLayerElement(const std::string& name);
  void writePass(const GL::RenderPass& pass);
  void writeLayer(const GL::TextureLayer& layer);

  kesh::Ptr<Style> style;
  std::string styleName;
  bool styleOpen = false;
  Technique* technique = nullptr;
  GL::RenderPass* pass = nullptr;
  GL::TextureLayer* layer = nullptr;
};

}  // namespace tovel::render
