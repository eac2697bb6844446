// Live reload with a real window: files the engine's resources came from
// are changed on disk while frames are drawn, and the pixels follow.
#include <tovel/Engine.h>
#include <tovel/GL/Context.h>
#include <tovel/GL/RenderPass.h>
#include <tovel/GL/Shader.h>
#include <tovel/GL/ShaderProgram.h>
#include <tovel/GL/Texture.h>
#include <tovel/GL/TextureLayer.h>

#include <tovel/GL/IndexBuffer.h>
#include <tovel/render/Font.h>
#include <tovel/render/Mesh.h>
#include <tovel/render/Style.h>

#include <kesh/Font.h>
#include <kesh/Image.h>
#include <kesh/Mesh.h>
#include <kesh/Model.h>
#include <kesh/ImageCodecPNG.h>
#include <kesh/Ref.h>
#include <kesh/Reloadable.h>
#include <kesh/Resource.h>

#include "LogCapture.h"
#include "TempDir.h"
#include "WindowFixture.h"
#include "XInput.h"

#include <GL/glew.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using tovel::GL::ShaderProgram;
using tovel::GL::Texture;

// Generous: a frame of the sanitizer build on a loaded machine is slow.
constexpr double kTimeout = 20.0;

// Fills all 16 pixels of a 4 by 4 image, three bytes each with no padding, so pixel 5 starts at
// byte 15. Because the image is one flat colour, it does not matter which texel a drawn pixel is
// sampled from.
kesh::Ref<kesh::Image> solidImage(unsigned char r, unsigned char g, unsigned char b) {
  kesh::Ref<kesh::Image> image(new kesh::Image(kesh::RGB888, 4, 4));
  for (unsigned i = 0; i < 16; i++) {
    image->getPixels()[i * 3] = r;
    image->getPixels()[i * 3 + 1] = g;
    image->getPixels()[i * 3 + 2] = b;
  }
  return image;
}

// A failed ASSERT ends only this helper, not the test that called it, and it needs the helper to
// return void.
void writePNG(const std::string& path, unsigned char r, unsigned char g, unsigned char b) {
  kesh::ImageCodecPNG codec;
  ASSERT_TRUE(codec.write(kesh::Path(path), *solidImage(r, g, b)));
}

// With both matrices set to identity the corners are already clip coordinates, so the quad fills
// the viewport and any pixel read back lies inside it. Colour, texture and program are whatever
// the caller has set up before.
void drawQuad() {
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
  glBegin(GL_QUADS);
  glTexCoord2f(0.f, 0.f);
  glVertex2f(-1.f, -1.f);
  glTexCoord2f(1.f, 0.f);
  glVertex2f(1.f, -1.f);
  glTexCoord2f(1.f, 1.f);
  glVertex2f(1.f, 1.f);
  glTexCoord2f(0.f, 1.f);
  glVertex2f(-1.f, 1.f);
  glEnd();
}

// The GL texture objects that exist, counted by name up to a bound past
// every name handed out so far.
unsigned countTextureObjects(unsigned upTo) {
  unsigned count = 0;
  // Names start at 1, since 0 is never the name of a texture object. A name that was generated but
  // never bound does not count, as glIsTexture says no to it.
  for (GLuint name = 1; name <= upTo; name++)
    if (glIsTexture(name))
      count++;
  return count;
}

// Holds an engine, a window and a temporary folder that the resource search paths point into.
// Tests write files there and draw frames; each reload the engine reports adds to one of the two
// counters, which tests wait on when there is no pixel to look at.
class Reload : public test::gl::WindowFixture {
protected:
  void SetUp() override {
    engine = tovel::Engine::create();
    ASSERT_TRUE(engine);
    ASSERT_TRUE(engine->getReloader());
    // A fatal failure in the base's SetUp would return from that function only, so it is checked
    // here to stop this one too.
    ASSERT_NO_FATAL_FAILURE(WindowFixture::SetUp());
    // Puts a file into each folder before the folder becomes a search path: ".keep" for the empty
    // name, "shaders/.keep" for the other.
    for (const char* folder : {"", "shaders"})
      dir.write(std::string(folder) + (*folder ? "/" : "") + ".keep", "");
    ASSERT_TRUE(kesh::Resource<kesh::Image>::addSearchPath(dir.path()));
    ASSERT_TRUE(kesh::Resource<tovel::GL::VertexShader>::addSearchPath(dir.file("shaders")));
    ASSERT_TRUE(kesh::Resource<tovel::GL::FragmentShader>::addSearchPath(dir.file("shaders")));
    ASSERT_TRUE(kesh::Resource<ShaderProgram>::addSearchPath(dir.file("shaders")));
    // The lambda keeps a pointer to the fixture, which outlives the engine because TearDown drops
    // the engine while the counters still exist.
    engine->getReloader()->reloadedSignal.connectFunction([this](const kesh::Path&, bool ok) {
      (ok ? reloads : failures)++;
    });
  }
  // The reverse of SetUp: the window goes first, then the engine that was made before it.
  void TearDown() override {
    WindowFixture::TearDown();
    engine.reset();
  }

  // One frame: what changed on disk comes in, then `draw` draws.
  void frame(const std::function<void()>& draw) {
    // Reloads come in before anything is drawn, so a frame in which a counter rises already shows
    // the result of that reload.
    engine->getReloader()->update();
    glClearColor(0.f, 0.f, 0.f, 1.f);
    glClear(GL_COLOR_BUFFER_BIT);
    draw();
    ASSERT_EQ(glGetError(), GLenum(GL_NO_ERROR));
  }
  // Draws frames until the condition holds, or gives up after kTimeout and returns false.
  // Conditions that compare a counter with == must name the exact number: two failures arriving in
  // one frame would step past a wait for one.
  bool frameUntil(const std::function<void()>& draw, const std::function<bool()>& condition) {
    return test::gl::waitFor(condition, [&] { frame(draw); }, kTimeout);
  }
  // Allows each channel to be off by 2 for rounding: 253 passes for 255, 252 does not.
  static bool isColor(const Pixel& p, int r, int g, int b) {
    return std::abs(p[0] - r) <= 2 && std::abs(p[1] - g) <= 2 && std::abs(p[2] - b) <= 2;
  }

  // Reset in TearDown and not left to the destructor, where `dir` would go first because it is
  // declared later.
  kesh::Ptr<tovel::Engine> engine;
  test::TempDir dir;
  int reloads = 0;
  int failures = 0;
};

// The texture an image effect holds is drawn through a render pass, as the
// effect draws it.
TEST_F(Reload, aRewrittenImageChangesTheSameTextureAndABrokenOneKeepsIt) {
  const std::string png = dir.file("picture.png");
  writePNG(png, 255, 0, 0);
  kesh::Ref<Texture> texture(Texture::readInstance("picture"));
  ASSERT_TRUE(texture);
  EXPECT_EQ(texture->getPath(), kesh::Path(png));
  tovel::GL::RenderPass pass;
  pass.createTextureLayer().setTexture(texture.get());
  // White, so that a colour multiplied with the texture leaves the texture's own colour.
  pass.setDefaultColor(kesh::ColorRGBA(1.f, 1.f, 1.f, 1.f));
  auto draw = [&] {
    pass.apply();
    drawQuad();
  };
  frame(draw);
  ASSERT_TRUE(isColor(pixelAt(32, 24), 255, 0, 0));

  writePNG(png, 0, 0, 255);
  EXPECT_TRUE(frameUntil(draw, [&] { return isColor(pixelAt(32, 24), 0, 0, 255); }));
  // The pixels changed but the object did not: whoever holds a reference sees the new picture
  // without asking for it again.
  EXPECT_EQ(Texture::find("picture"), texture.get());

  // Not a PNG: the error names the file, the blue texture stays.
  test::LogCapture log;
  dir.write("picture.png", "not a picture");
  ASSERT_TRUE(frameUntil(draw, [&] { return failures == 1; }));
  // Searching backwards from position 0 can match only at the very start, so this is a test for a
  // prefix.
  std::string error;
  for (const auto& entry : log.entries())
    if (entry.text.rfind("Cannot reload " + png + ": ", 0) == 0)
      error = entry.text;
  EXPECT_FALSE(error.empty()) << "no error naming the file";
  frame(draw);
  EXPECT_TRUE(isColor(pixelAt(32, 24), 0, 0, 255));

  // A failed reload must not end the watching: the next good file is taken as usual.
  writePNG(png, 0, 255, 0);
  EXPECT_TRUE(frameUntil(draw, [&] { return isColor(pixelAt(32, 24), 0, 255, 0); }));
}

TEST_F(Reload, aHundredImageChangesLeaveAsManyObjectsAsBefore) {
  const std::string png = dir.file("picture.png");
  writePNG(png, 255, 0, 0);
  kesh::Ref<Texture> texture(Texture::readInstance("picture"));
  ASSERT_TRUE(texture);
  std::vector<Texture*> textures;
  std::vector<kesh::Image*> images;
  // The same vectors are filled again after the loop and their sizes compared, so this relies on
  // collect replacing the contents and not appending to them.
  Texture::collect(textures);
  kesh::Image::collect(images);
  const std::size_t textureCount = textures.size(), imageCount = images.size();
  // Leaves room for names handed out during the loop: if the texture has name 5, names 1 to 1005
  // are counted. The check against `bound` after the loop makes sure the texture's own name is
  // still within the counted range.
  const unsigned bound = texture->getTextureName() + 1000;
  const unsigned objects = countTextureObjects(bound);

  for (int i = 1; i <= 100; i++) {
    // Red runs from 2 to 200, so each file differs from the one before and the value fits a byte.
    // Waiting for reload i before writing the next file keeps two changes from merging into one.
    writePNG(png, (unsigned char)(i * 2), 0, 0);
    ASSERT_TRUE(frameUntil([] {}, [&] { return reloads == i; })) << "change " << i;
  }
  EXPECT_EQ(failures, 0);
  Texture::collect(textures);
  kesh::Image::collect(images);
  EXPECT_EQ(textures.size(), textureCount);
  EXPECT_EQ(images.size(), imageCount);
  EXPECT_LT(texture->getTextureName(), bound);
  EXPECT_EQ(countTextureObjects(bound), objects);
  // A hundred reloads must not add the file to the watch list again.
  EXPECT_EQ(engine->getReloader()->getWatchedFiles(), std::vector<kesh::Path>{kesh::Path(png)});
}

// ftransform uses the fixed-function matrices, which drawQuad sets to identity, so the quad fills
// the viewport here as well.
const char* const kVertex = "void main() { gl_Position = ftransform(); }\n";
std::string fragment(const char* color) {
  return std::string("void main() { gl_FragColor = vec4(") + color + "); }\n";
}
// The vertex shader is the same in every program file; only the fragment shader's name varies.
std::string programFile(const char* fragmentName) {
  return std::string("<program version=\"1\"><vertex-shader name=\"quad\"/><fragment-shader name=\"") +
         fragmentName + "\"/></program>";
}

TEST_F(Reload, aBrokenShaderKeepsTheOldPictureUntilItIsFixed) {
  dir.write("shaders/quad.vs", kVertex);
  dir.write("shaders/quad.fs", fragment("1.0, 0.0, 0.0, 1.0"));
  dir.write("shaders/blue.fs", fragment("0.0, 0.0, 1.0, 1.0"));
  dir.write("shaders/quad.program", programFile("quad"));
  kesh::Ref<ShaderProgram> program(ShaderProgram::load("quad"));
  ASSERT_TRUE(program);
  auto draw = [&] {
    // If the program cannot be applied nothing is drawn and the frame stays black, which fails
    // each colour check below.
    if (program->apply())
      drawQuad();
    // Takes the program out of use again, so that it does not stay current between frames.
    ShaderProgram::useFixedFunction();
  };
  frame(draw);
  ASSERT_TRUE(isColor(pixelAt(32, 24), 255, 0, 0));

  test::LogCapture log;
  // A missing semicolon.
  dir.write("shaders/quad.fs", "void main() { gl_FragColor = vec4(0.0, 1.0, 0.0, 1.0) }\n");
  ASSERT_TRUE(frameUntil(draw, [&] { return failures == 1; }));
  // The error has to name the shader's file, although it is the program that is held and drawn.
  const std::string prefix = "Cannot reload " + dir.file("shaders/quad.fs") + ": Failed to compile GLSL shader: ";
  bool named = false;
  for (const auto& entry : log.entries())
    named = named || (entry.level == kesh::Log::ERROR && entry.text.rfind(prefix, 0) == 0);
  EXPECT_TRUE(named) << "no error naming the file and the compiler's reason";
  frame(draw);
  EXPECT_TRUE(isColor(pixelAt(32, 24), 255, 0, 0)) << "the old picture went";
  // The shader must also keep its old source text, so that text and picture still belong together.
  EXPECT_EQ(program->getFragmentShader().getText(), fragment("1.0, 0.0, 0.0, 1.0"));

  dir.write("shaders/quad.fs", fragment("0.0, 1.0, 0.0, 1.0"));
  EXPECT_TRUE(frameUntil(draw, [&] { return isColor(pixelAt(32, 24), 0, 255, 0); }));

  // The program file names another fragment shader: the same program
  // object takes it.
  dir.write("shaders/quad.program", programFile("blue"));
  EXPECT_TRUE(frameUntil(draw, [&] { return isColor(pixelAt(32, 24), 0, 0, 255); }));
  EXPECT_EQ(ShaderProgram::find("quad"), program.get());
}

// All triangles use the same three corners, as only their number matters: each adds three indices,
// so one triangle gives a range of 3 and two give 6.
std::string meshFile(int triangles) {
  std::string text = R"(<mesh version="1"><geometry shader="s">)";
  for (int i = 0; i < triangles; i++)
    text += R"(<triangle a="0" b="1" c="2"/>)";
  return text + R"(</geometry><vertex x="0"/><vertex x="1"/><vertex y="1"/></mesh>)";
}

// A GREY8 row of glyphs: one run of lit columns per width, a blank column
// between them.
void writeGlyphImage(const std::string& path, const std::vector<unsigned>& widths) {
  // Each glyph takes its width plus one blank column: {2, 2} makes an image 6 wide, {4, 3} one 9
  // wide. This total is also the row stride, at one byte a pixel.
  unsigned total = 0;
  for (unsigned w : widths)
    total += w + 1;
  kesh::Ref<kesh::Image> image(new kesh::Image(kesh::GREY8, total, 4));
  unsigned x = 0;
  for (unsigned w : widths) {
    for (unsigned column = x; column < x + w; column++)
      for (unsigned row = 0; row < 4; row++)
        image->getPixels()[row * total + column] = 255;
    x += w + 1;
  }
  kesh::ImageCodecPNG codec;
  ASSERT_TRUE(codec.write(kesh::Path(path), *image));
}

// The render layer's resources take their changed files in the same
// objects that meshes, the render queue and the widgets hold.
TEST_F(Reload, stylesMeshesAndFontsReloadInTheSameObjects) {
  ASSERT_TRUE(kesh::Resource<tovel::render::Style>::addSearchPath(dir.path()));
  ASSERT_TRUE(kesh::Resource<kesh::Mesh>::addSearchPath(dir.path()));
  ASSERT_TRUE(kesh::Resource<kesh::Font>::addSearchPath(dir.path()));
  dir.write("s.style", R"(<style version="3"><technique name="first"><pass/></technique></style>)");
  dir.write("m.mesh", meshFile(1));
  dir.write("f.font", R"(<font characters="AB" image="letters"/>)");
  writeGlyphImage(dir.file("letters.png"), {2, 2});

  kesh::Ptr<kesh::Mesh> base(kesh::Resource<kesh::Mesh>::load("m"));
  ASSERT_TRUE(base);
  kesh::Ref<tovel::render::Mesh> mesh(tovel::render::Mesh::createInstance(*base, "m"));
  ASSERT_TRUE(mesh);
  // The render mesh has to live without the mesh it was made from, and its later reload has to
  // come from the file.
  base.reset();
  // The test never loads the style itself: it is there because the mesh's geometry names it.
  kesh::Ref<tovel::render::Style> style(tovel::render::Style::find("s"));
  ASSERT_TRUE(style);
  kesh::Ref<tovel::render::Font> font(tovel::render::Font::readInstance("f"));
  ASSERT_TRUE(font);
  ASSERT_EQ(font->getWidth(), 2.f);
  // Makes "first" active, so that the check for no active technique after the reload means
  // something.
  ASSERT_TRUE(style->selectActiveTechnique());

  dir.write("s.style", R"(<style version="3"><technique name="second"><pass/></technique></style>)");
  dir.write("m.mesh", meshFile(2));
  // The font's own file stays; its glyph image changes.
  writeGlyphImage(dir.file("letters.png"), {4, 3});
  // Three files were rewritten: the style, the mesh and the glyph image, whose change counts as
  // the font's reload.
  ASSERT_TRUE(frameUntil([] {}, [&] { return reloads == 3; })) << reloads << " reloads";
  EXPECT_EQ(failures, 0);
  EXPECT_TRUE(style->findTechnique("second"));
  EXPECT_FALSE(style->findTechnique("first"));
  EXPECT_EQ(style->getActiveTechnique(), nullptr) << "a technique of the old file is still active";
  ASSERT_EQ(mesh->getGeometries().size(), 1u);
  EXPECT_EQ(mesh->getGeometries()[0]->range.getCount(), 6u);
  EXPECT_EQ(mesh->getGeometries()[0]->style.get(), style.get());
  EXPECT_EQ(font->getWidth(), 4.f);
  // The pass must point at the texture the font holds now, not at one from before the reload.
  EXPECT_EQ(font->getPass().getTextureLayer(0).getTexture(), &font->getTexture());

  // A mesh file that names a missing style keeps the mesh as it was.
  dir.write("m.mesh", "<mesh version=\"1\"><geometry shader=\"missing\"><triangle/></geometry><vertex/></mesh>");
  ASSERT_TRUE(frameUntil([] {}, [&] { return failures == 1; }));
  EXPECT_EQ(mesh->getGeometries()[0]->range.getCount(), 6u);
}

// A model re-exported from its 3D tool comes into the same render mesh,
// with styles made anew from its materials; a broken export keeps the old.
TEST_F(Reload, aModelFileReadsAgainIntoTheSameMesh) {
  ASSERT_TRUE(kesh::Resource<kesh::Model>::addSearchPath(dir.path()));
  const std::string corners = "v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\n";
  dir.write("shape.obj", corners + "f 1 2 3\n");
  kesh::Ptr<kesh::Model> base(kesh::Resource<kesh::Model>::load("shape"));
  ASSERT_TRUE(base);
  kesh::Ref<tovel::render::Mesh> mesh(tovel::render::Mesh::createInstance(*base, "shape"));
  ASSERT_TRUE(mesh);
  base.reset();
  ASSERT_EQ(mesh->getGeometries().size(), 1u);
  EXPECT_EQ(mesh->getGeometries()[0]->range.getCount(), 3u);

  // One face with four corners is split into two triangles, so the range grows from 3 to 6.
  dir.write("shape.obj", corners + "f 1 2 3 4\n");
  ASSERT_TRUE(frameUntil([] {}, [&] { return reloads == 1; })) << reloads << " reloads";
  EXPECT_EQ(failures, 0);
  ASSERT_EQ(mesh->getGeometries().size(), 1u);
  EXPECT_EQ(mesh->getGeometries()[0]->range.getCount(), 6u);
  // The active technique is dereferenced on the next line, so one has to be selected first; the
  // style made by the reload starts without this test having chosen any.
  ASSERT_TRUE(mesh->getGeometries()[0]->style->selectActiveTechnique());
  EXPECT_TRUE(mesh->getGeometries()[0]->style->getActiveTechnique()->getPass(0).isLit());

  // The face refers to corners the file no longer has, so reading fails and the six indices stay.
  dir.write("shape.obj", "f 1 2 3\n");
  ASSERT_TRUE(frameUntil([] {}, [&] { return failures == 1; }));
  EXPECT_EQ(mesh->getGeometries()[0]->range.getCount(), 6u);
}

}  // namespace
