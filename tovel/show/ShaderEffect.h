#pragma once

#include <tovel/GL/RenderPass.h>
#include <tovel/GL/Shader.h>
#include <tovel/GL/ShaderProgram.h>
#include <tovel/GL/Texture.h>
#include <tovel/show/Compositor.h>
#include <tovel/show/Effect.h>
#include <tovel/show/FloatProperty.h>
#include <tovel/show/FrameTargets.h>
#include <tovel/show/StringProperty.h>
#include <tovel/sound/AnalysisRows.h>

#include <kesh/Color.h>
#include <kesh/Ref.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace tovel::show {

// The effect "Shader": fills the current canvas with a quad drawn by the
// fragment program its "Program" keys name. A name N is the fragment
// shader resource N (the file N.fs or N.frag on the fragment shader
// search paths); the effect supplies the vertex stage, which passes the
// position through the matrices in force and the quad's texture
// coordinate, (0, 0) bottom left to (1, 1) top right, in gl_TexCoord[0].
//
// Every frame the program gets `time` (the effect's local time, seconds),
// `resolution` (the canvas viewport in pixels, vec2) and, when the show
// has a tempo, `beat` (the beat position at the show's time, 0 on its
// downbeat: Tempo::getBeat; without a tempo it is not set), and the
// music's analysis at the show's time (Show::getAnalysis), each from 0 to
// 1: `bass` (the low band), `mid`, `treble` (the high band), `level` (the
// whole) and `beatEnvelope` (1 on each beat, decaying). Each other
// `uniform float` and `uniform vec3` the program's text declares becomes
// a keyed property of the same name, made as soon as a key names the
// program: a float property (range 0 to 1, or the one a "// range LOW
// HIGH" note in the line comment that ends the declaration's line gives)
// or a colour property ("r g b"). Without keys a uniform has its declared
// default: a "// default V" note ("default R G B" for a vec3; beside a
// range note in either order), else the declaration's initialiser
// (`uniform float x = 0.5;`, `uniform vec3 c = vec3(1.0, 0.5, 0.0);`),
// else 0; a declared float default is kept within the range. A declaration whose
// initialiser is no such number is left alone. A vec3 is bound as three
// floats. A property holding keys of a uniform that no
// named program declares stays, with its keys as text, so that nothing
// of a show is lost while its shader changes.
//
// A program that cannot be found or fails to compile is logged once (the
// compiler's log as an error) and the effect draws nothing while it is
// named. Its children take part in time but are never drawn.
//
// Programs compile as the newest GLSL version the context offers, in its
// compatibility profile ("#version 450 compatibility"), unless their
// text names a version itself; so `precision` lines and constants
// initialised from built-in functions compile. Two conventions of shared
// programs are followed:
// - sandbox style: `time`, `resolution` and `mouse` (vec2, the pointer
//   from 0 bottom left to 1 top right) are fed, and `void main()` draws;
// - a program that defines `mainImage(out vec4, in vec2)` and no `main`
//   gets the declarations of `iResolution` (vec3: width, height, 1),
//   `iTime`, `iTimeDelta`, `iFrame` (int, frames drawn since the effect
//   began, 0 first), `iFrameRate`, `iMouse` (pixels: xy where the pointer
//   is, zw where the press began, negative while no button is down),
//   `iDate` (0, 0, 0, the show's time in seconds: a render stays the
//   same from run to run), `iSampleRate` (the music's frames per second,
//   44100 until they are known), `iChannel0` to
//   `iChannel3`, `iChannelResolution[4]` and `iChannelTime[4]`, the text
//   of the fragment shader its "Common" key names in front of its own,
//   and a `main` that calls `mainImage` with the pixel's position from the
//   canvas's bottom left corner.
// The pointer is the show's (Show::getPointer): where it is over the
// editor's preview, and zero in a render. These uniforms are fed, never
// made into keyed properties.
//
// Inputs: a key of "iChannel0" to "iChannel3" names what the sampler of
// that name reads. "canvas" is the canvas as it stands before this effect
// draws; "music" is the show's music at the show's time as a 512 by 2
// texture, one byte a texel: row 0 (t below 0.5) the spectrum, 512 bins
// from 0 Hz up in steps of the rate / 1024, -100 dB (0) to -30 dB (1);
// row 1 the newest 512 samples of the mono mix, 0.5 for silence (all
// silence without music; the name hides an effect or image so named); "previous" is this effect's own previous frame (transparent
// black at its first); the name of a Layer effect of the show is that
// layer (its previous frame while it has not drawn in this frame, so a
// layer's shader may read the layer itself); any other name is an image.
// No key, or a name that gives nothing, reads transparent black.
// "iChannelN filter" is "linear" (the default), "nearest" or "mipmap";
// "iChannelN wrap" is "clamp" (the default) or "repeat". An input
// property is listed while the program's text names its sampler or it
// holds keys; its filter and wrap while they hold keys.
//
// "Blend" and "Opacity" (Blend.h): without a blend the program's colour
// overwrites the canvas as it always did; with one, the colour is taken
// as premultiplied by its alpha. An opacity below 1, or an input reading
// "previous", makes the effect draw into textures of its own, the
// canvas's size, which are then drawn into the canvas. These properties
// are listed while they hold keys.
class ShaderEffect : public Effect {
public:
  static constexpr unsigned INPUT_COUNT = 4;

  ShaderEffect(EffectType& type, const std::string& name);
  ~ShaderEffect() override;

  void prepare() override;
  void render() override;
  void restart() override;
  bool readsEarlierFrames() const override;

  StringProperty& getInputProperty(unsigned index) { return *inputs[index].name; }

  Property* createExtraProperty(const std::string& name) override;
  // Uniform properties are listed while a "Program" key names a program
  // that declares them or while they hold keys or follow the music.
  bool isPropertyListed(const Property& property) const override;

  StringProperty& getProgramProperty() { return program; }

  // A uniform the text declares: name, and whether it is a vec3 (else a
  // float), with its range for floats and its default (defaultValue for a
  // float, defaultColor for a vec3). Comments are skipped, except the
  // notes on a declaration's line. Built-in inputs (time, resolution,
  // beat, the analysis values) and other types are left out.
  struct Declaration {
    std::string name;
    bool color = false;
    float minimum = 0.f;
    float maximum = 1.f;
    float defaultValue = 0.f;
    kesh::ColorRGB defaultColor;
  };
  static std::vector<Declaration> findDeclarations(const std::string& text);

private:
  // What the effect knows of one program name.
  struct Source {
    kesh::Ref<GL::FragmentShader> fragment;
    std::vector<Declaration> declarations;
    kesh::Ref<GL::ShaderProgram> program;
    // The shader text the declarations and a failure belong to: a text
    // changed on disk (live reload) is read again and built again.
    std::string text;
    // Building the program failed (logged by the program): not retried
    // until the text changes.
    bool failed = false;
    // The text compiled: the prelude, the Common text and this.
    kesh::Ref<GL::FragmentShader> composed;
    // The "Common" name the program was built with.
    std::string common;
    bool shadertoy = false;
    // Bit i set when the text names iChannel<i>.
    unsigned channels = 0;
  };
  struct Input {
    std::unique_ptr<StringProperty> name;
    std::unique_ptr<StringProperty> filter;
    std::unique_ptr<StringProperty> wrap;
    // The copy of the canvas for "canvas".
    kesh::Ref<GL::Texture> canvasCopy;
    // The image an image name reads, and that name.
    kesh::Ref<GL::Texture> image;
    std::string imageName;
    // The last value warned about, so that each is logged once.
    std::string warned;
  };
  bool build(Source& source, const std::string& name, const std::string& commonName);
  // The texture input i reads now (never null once GL is there).
  GL::Texture* resolveInput(unsigned index, double time, unsigned width, unsigned height, int x, int y);
  GL::Texture* getEmptyTexture();
  // The show's music rows as a 512 by 2 texture, sent again when they
  // changed.
  GL::Texture* getMusicTexture();
  Source& learn(const std::string& programName);
  // Reads the declarations of the shader's text, adding a property for
  // each new uniform.
  void declare(Source& source);
  void bindUniforms(GL::ProgramVariant& variant);

  StringProperty program{"Program", *this};
  StringProperty common{"Common", *this};
  StringProperty blend{"Blend", *this};
  FloatProperty opacity{"Opacity", *this, 0.f, 1.f, 1.f};
  Input inputs[INPUT_COUNT];
  std::vector<std::unique_ptr<Property>> uniforms;
  std::map<std::string, Source> sources;
  GL::RenderPass pass;
  // Drawing through textures of its own (feedback, opacity).
  FrameTargets targets;
  Compositor compositor;
  kesh::Ref<GL::Texture> empty;
  kesh::Ref<GL::Texture> musicTexture;
  sound::AnalysisRows musicRows;
  bool clearPending = false;
  // Frames of distinct times since the effect began, and the time step.
  unsigned frame = 0;
  bool timeKnown = false;
  double lastTime = 0.0;
  double timeDelta = 0.0;
  std::string blendWarned;
};

}  // namespace tovel::show
