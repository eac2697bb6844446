// Styles, render meshes, terrain and the render queue against real
// OpenGL: which technique becomes active, and what the queue draws.

#include <tovel/GL/Context.h>
#include <tovel/GL/Texture.h>
#include <tovel/render/Mesh.h>
#include <tovel/render/RenderQueue.h>
#include <tovel/render/Style.h>
#include <tovel/render/StyleCodec.h>
#include <tovel/render/Terrain.h>
#include <tovel/render/TerrainCodec.h>

#include "CurrentRegistry.h"
#include "LogCapture.h"
#include "TempDir.h"
#include "WindowFixture.h"

#include <kesh/Image.h>
#include <kesh/ImageCodecPNG.h>
#include <kesh/MemoryStream.h>
#include <kesh/Ptr.h>
#include <kesh/Ref.h>

#include <GL/glew.h>
#include <gtest/gtest.h>
// Heightmaps of 16 bits, which the project's own PNG writer does not make.
#include <png.h>

#include <array>
#include <cmath>
#include <string>

using kesh::ColorRGBA;
using kesh::Image;
using kesh::Matrix4;
using kesh::Ptr;
using kesh::Ref;
using kesh::Vector3;
using tovel::GL::BlendFactor;
using tovel::GL::CompareFunction;
using tovel::GL::Context;
using tovel::GL::RenderPass;
using tovel::GL::Texture;
using tovel::render::RenderQueue;
using tovel::render::Style;
using tovel::render::StyleCodec;
using tovel::render::Technique;
using tovel::render::Terrain;
using tovel::render::TerrainCodec;
namespace render = tovel::render;

namespace {

using Pixel = test::gl::WindowFixture::Pixel;

// A square of side 1 around the origin in the z = 0 plane, facing +z,
// in one geometry drawn with the named style.
Ptr<kesh::Mesh> unitQuad(const std::string& styleName) {
  // The mesh is returned in a Ptr that owns it; a render::Mesh is built from it separately, so
  // tests are free to alter its geometries and triangles before that step.
  Ptr<kesh::Mesh> mesh(new kesh::Mesh());
  const float corners[4][2] = {{-0.5f, -0.5f}, {0.5f, -0.5f}, {0.5f, 0.5f}, {-0.5f, 0.5f}};
  for (const auto& c : corners) {
    kesh::MeshVertex& v = mesh->vertices.emplace_back();
    v.position = Vector3(c[0], c[1], 0.f);
    v.normal = Vector3(0.f, 0.f, 1.f);
    // Shifts the corner range -0.5 to 0.5 onto texture coordinates 0 to 1: the corner (-0.5, 0.5)
    // gets (0, 1).
    v.texcoord = kesh::Vector2(c[0] + 0.5f, c[1] + 0.5f);
  }
  kesh::MeshGeometry& g = mesh->geometries.emplace_back();
  // The style is named, not linked, here. The name is looked up when a render::Mesh is created
  // from this mesh, so a style of that name has to exist by then.
  g.shaderName = styleName;
  g.triangles.resize(2);
  // Both triangles share the diagonal from corner 0 to corner 2 and run counter-clockwise seen
  // from +z, which agrees with the normals.
  const std::uint32_t indices[2][3] = {{0, 1, 2}, {0, 2, 3}};
  for (int t = 0; t < 2; t++)
    for (int i = 0; i < 3; i++)
      g.triangles[t].indices[i] = indices[t][i];
  return mesh;
}

// Builds the smallest style that can draw: one technique with a single pass in a plain colour. The
// caller has to hold on to the returned Ref, because being findable by name does not keep a style
// alive.
Ref<Style> flatStyle(const std::string& name, const ColorRGBA& color) {
  Ref<Style> style(new Style(name));
  style->createTechnique("flat").createPass().setDefaultColor(color);
  return style;
}

// Looks straight down the y axis from y = 5 onto x, z in [-1, 1]: x to
// the right, z downwards on the screen; depth from y = 4 (near) to -5.
void topDownCamera(RenderQueue& queue) {
  // Entries not assigned below keep the values of a new Matrix4, which has to be the identity for
  // x to pass through unchanged.
  Matrix4 view;
  view.at(1, 1) = 0.f, view.at(1, 2) = -1.f;  // eye y = -z
  view.at(2, 1) = 1.f, view.at(2, 2) = 0.f;   // eye z = y - 5
  view.at(2, 3) = -5.f;
  Matrix4 projection;  // orthographic, near 1, far 10
  // Maps eye z = -1 to 2/9 - 11/9 = -1 and eye z = -10 to 20/9 - 11/9 = 1, the two ends of the
  // depth range. Since eye z is y - 5, these are the planes y = 4 and y = -5.
  projection.at(2, 2) = -2.f / 9.f;
  projection.at(2, 3) = -11.f / 9.f;
  queue.setCamera(projection, view);
}

// Fixture with a 64 by 64 window and a depth buffer. Without a camera, clip coordinates -1 to 1
// cover the window, so one unit is 32 pixels and x = 0 falls on the boundary between pixels 31 and
// 32. The pixel positions in the tests are worked out from this.
class RenderGL : public test::gl::WindowFixture {
protected:
  // The depth setting is made in the constructor so that it is in place before the base SetUp
  // runs.
  RenderGL() : WindowFixture(64, 64) { settings.depthBits = 24; }
  void SetUp() override {
    // A fatal failure in the base SetUp only returns from that function; the macro also ends this
    // one, so that no OpenGL call follows a failed setup.
    ASSERT_NO_FATAL_FAILURE(WindowFixture::SetUp());
    glViewport(0, 0, 64, 64);
  }

  void clear() {
    glClearColor(0.f, 0.f, 0.f, 1.f);
    // glClear respects the depth mask. If a pass drawn earlier had left depth writes off, the old
    // depths would survive the clear and could hide the next drawing.
    glDepthMask(GL_TRUE);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  }

  // Collects what is logged during a test. Many tests end by requiring it to be empty, so a new
  // message on a path that works will make them fail.
  test::LogCapture log;
};

TEST_F(RenderGL, activeTechniqueIsTheBestThatFitsTheTextureUnits) {
  const unsigned units = Context::getTextureUnitCount();
  ASSERT_GE(units, 2u);
  // Adds a technique whose first pass has the given number of texture layers, the figure that is
  // weighed against the texture units.
  auto withLayers = [](Style& style, const char* name, float quality, unsigned layers) {
    Technique& t = style.createTechnique(name);
    t.setQuality(quality);
    RenderPass& pass = t.createPass();
    for (unsigned i = 0; i < layers; i++)
      pass.createTextureLayer();
    t.createPass();  // a second pass without layers changes nothing
  };

  // One layer more than there are units rules out the better technique, so the choice falls to
  // quality 0.2 although 0.5 is on offer.
  Style tooMany("tooMany");
  withLayers(tooMany, "rich", 0.5f, units + 1);
  withLayers(tooMany, "basic", 0.2f, 1);
  EXPECT_TRUE(tooMany.selectActiveTechnique());
  EXPECT_EQ(tooMany.getActiveTechnique()->getName(), "basic");

  // Exactly as many layers as units still fits: the limit is inclusive.
  Style fits("fits");
  withLayers(fits, "rich", 0.5f, units);
  withLayers(fits, "basic", 0.2f, 1);
  EXPECT_TRUE(fits.selectActiveTechnique());
  EXPECT_EQ(fits.getActiveTechnique()->getName(), "rich");

  // Of two techniques with equal quality the one created later wins. A change from "at least as
  // good" to "strictly better" in the comparison would pick "first" here.
  Style equal("equal");
  withLayers(equal, "first", 0.5f, 1);
  withLayers(equal, "second", 0.5f, 2);
  withLayers(equal, "worse", 0.25f, 0);
  EXPECT_TRUE(equal.selectActiveTechnique());
  EXPECT_EQ(equal.getActiveTechnique()->getName(), "second");
  // Destroying the active one leaves none until the next selection.
  equal.destroyTechnique(*equal.getActiveTechnique());
  EXPECT_EQ(equal.getActiveTechnique(), nullptr);
  EXPECT_TRUE(equal.selectActiveTechnique());
  // With "second" gone, 0.5 beats the 0.25 of "worse", so the selection works on the techniques
  // that remain.
  EXPECT_EQ(equal.getActiveTechnique()->getName(), "first");

  // A negative quality bars a technique even when nothing else is usable, and a high quality does
  // not make up for too many layers. With no candidate left the selection returns false and the
  // active technique is null.
  Style negative("negative");
  withLayers(negative, "bad", -0.1f, 0);
  withLayers(negative, "unfit", 1.f, units + 1);
  EXPECT_FALSE(negative.selectActiveTechnique());
  EXPECT_EQ(negative.getActiveTechnique(), nullptr);
  // A failed selection is silent; the complaint about a style without an active technique comes
  // when a mesh using it is queued.
  EXPECT_TRUE(log.entries().empty());
}

TEST_F(RenderGL, queueDrawsAMeshWithEveryPassAndItsTransform) {
  // The style comes before the mesh, whose creation looks it up by name.
  Ref<Style> style = flatStyle("quadStyle", ColorRGBA(1.f, 0.f, 0.f, 1.f));
  Ptr<kesh::Mesh> base = unitQuad("quadStyle");
  Ref<render::Mesh> mesh = render::Mesh::createInstance(*base, "quad");
  ASSERT_TRUE(mesh);
  EXPECT_EQ(render::Mesh::find("quad"), mesh.get());
  EXPECT_EQ(mesh->getVertexBuffer()->getCount(), 4u);
  EXPECT_EQ(mesh->getIndexBuffer()->getCount(), 6u);
  kesh::Sphere expected;
  base->getBounds(expected);
  // The bounds are compared exactly, without a tolerance, so the render mesh has to take over the
  // base mesh's sphere rather than compute one in another way.
  EXPECT_EQ(mesh->getBounds().center, expected.center);
  EXPECT_EQ(mesh->getBounds().radius, expected.radius);
  // The half diagonal of the quad is the square root of 0.5, about 0.707. This guards against both
  // spheres agreeing merely because both are empty.
  EXPECT_GT(expected.radius, 0.7f);

  // No camera is set, so the quad's corners at -0.5 and 0.5 land at pixels 16 and 48. Pixel 20 is
  // therefore inside and pixel 12 outside.
  RenderQueue queue;
  mesh->enqueue(queue, kesh::Transform3());
  ASSERT_EQ(queue.getOperationCount(), 1u);
  EXPECT_EQ(queue.getOperation(0).technique, style->findTechnique("flat"));
  EXPECT_EQ(queue.getOperation(0).count, 6u);

  clear();
  queue.render();
  EXPECT_EQ(pixelAt(32, 32), (Pixel{255, 0, 0}));
  EXPECT_EQ(pixelAt(20, 20), (Pixel{255, 0, 0}));
  EXPECT_EQ(pixelAt(12, 12), (Pixel{0, 0, 0}));  // outside the half-size quad

  // A second pass adds green over the red where the first drew.
  RenderPass& glow = style->getActiveTechnique()->createPass("glow");
  glow.setDefaultColor(ColorRGBA(0.f, 1.f, 0.f, 1.f));
  // With both factors ONE the colours are summed: red from the first pass plus green from this one
  // gives (255, 255, 0).
  glow.setSrcFactor(BlendFactor::ONE);
  glow.setDstFactor(BlendFactor::ONE);
  // The second pass draws the same triangles at the same depth as the first. A strict LESS would
  // reject each of its fragments and leave the quad red.
  glow.setDepthFunction(CompareFunction::LESS_EQUAL);
  // Moved right by half the view: the left of the centre stays clear.
  queue.removeOperations();
  kesh::Transform3 moved;
  // Half a unit is 16 pixels, so the quad now spans pixels 32 to 64 across: 40 is covered and 28
  // is not.
  moved.position = Vector3(0.5f, 0.f, 0.f);
  mesh->enqueue(queue, moved);
  clear();
  queue.render();
  EXPECT_EQ(pixelAt(40, 32), (Pixel{255, 255, 0}));
  EXPECT_EQ(pixelAt(28, 32), (Pixel{0, 0, 0}));
  EXPECT_TRUE(log.entries().empty()) << log.entries()[0].text;
}

TEST_F(RenderGL, meshGeometriesShareOneIndexBuffer) {
  Ref<Style> style = flatStyle("shared", ColorRGBA(1.f, 1.f, 1.f, 1.f));
  Ptr<kesh::Mesh> base = unitQuad("shared");
  base->geometries.push_back(base->geometries[0]);
  // The second geometry now has three triangles against the first one's two, so that a mix-up of
  // the two ranges would show in the counts.
  base->geometries[1].triangles.push_back(base->geometries[1].triangles[0]);
  Ref<render::Mesh> mesh = render::Mesh::createInstance(*base);
  ASSERT_TRUE(mesh);
  // 2 × 3 indices for the first geometry and 3 × 3 for the second make 15. The second range
  // therefore starts at 6 and is 9 long.
  EXPECT_EQ(mesh->getIndexBuffer()->getCount(), 15u);
  ASSERT_EQ(mesh->getGeometries().size(), 2u);
  EXPECT_EQ(mesh->getGeometries()[1]->range.getStart(), 6u);
  EXPECT_EQ(mesh->getGeometries()[1]->range.getCount(), 9u);
  EXPECT_EQ(mesh->getGeometries()[1]->style.get(), style.get());
  RenderQueue queue;
  mesh->enqueue(queue, kesh::Transform3());
  // Each geometry becomes an operation of its own, which carries the geometry's range in the
  // shared buffer.
  ASSERT_EQ(queue.getOperationCount(), 2u);
  EXPECT_EQ(queue.getOperation(1).start, 6u);
  EXPECT_EQ(queue.getOperation(1).count, 9u);
}

TEST_F(RenderGL, meshRefusals) {
  Ref<Style> style = flatStyle("present", ColorRGBA(1.f, 1.f, 1.f, 1.f));

  Ptr<kesh::Mesh> missing = unitQuad("absent");
  // The Ref takes charge of the result, so a mesh that was created against expectation would still
  // be released.
  EXPECT_FALSE(Ref<render::Mesh>(render::Mesh::createInstance(*missing, "missing")));
  EXPECT_EQ(log.texts(), std::vector<std::string>{"Cannot find render style absent for mesh missing"});
  // A refused mesh must not stay behind under its name, where a later lookup would find a
  // half-built object.
  EXPECT_EQ(render::Mesh::find("missing"), nullptr);

  log.clear();
  Ptr<kesh::Mesh> empty = unitQuad("present");
  // One geometry without triangles is enough to refuse the whole mesh, although the first geometry
  // is fine. The refusal comes from locking its index range, which is empty.
  empty->geometries.emplace_back().shaderName = "present";
  EXPECT_FALSE(Ref<render::Mesh>(render::Mesh::createInstance(*empty)));
  EXPECT_TRUE(log.contains("Cannot lock empty index buffer range"));

  log.clear();
  Ptr<kesh::Mesh> broken = unitQuad("present");
  // Four vertices allow indices 0 to 3. The index is checked when the mesh is created, so a bad
  // one does not reach a draw call.
  broken->geometries[0].triangles[1].indices[2] = 7;
  EXPECT_FALSE(Ref<render::Mesh>(render::Mesh::createInstance(*broken)));
  EXPECT_TRUE(log.contains("Mesh " + broken->getName() + " has triangle index 7 but only 4 vertices"));

  // A first style without any usable technique stops the queueing.
  log.clear();
  Ref<Style> unusable(new Style("unusable"));
  unusable->createTechnique("bad").setQuality(-1.f);
  Ptr<kesh::Mesh> two = unitQuad("unusable");
  two->geometries.push_back(two->geometries[0]);
  two->geometries[1].shaderName = "present";
  Ref<render::Mesh> mesh = render::Mesh::createInstance(*two);
  // Creation succeeds, since a style only has to exist for that. Whether it has a usable technique
  // matters when the mesh is queued.
  ASSERT_TRUE(mesh);
  RenderQueue queue;
  mesh->enqueue(queue, kesh::Transform3());
  // The second geometry has a usable style and is still left out, because queueing stops at the
  // first failure instead of skipping it.
  EXPECT_EQ(queue.getOperationCount(), 0u);
  EXPECT_EQ(log.texts(), std::vector<std::string>{"Render style unusable has no active technique"});
}

TEST_F(RenderGL, styleFileWithTextureLayersRoundTrips) {
  Ref<Image> image(new Image(kesh::RGBA8888, 4, 4));
  // The texture has to exist before the style is read, because the layers below refer to it by
  // this name.
  Ref<Texture> texture = Texture::createInstance(*image, Texture::MIPMAPPED, "layerTexture");
  ASSERT_TRUE(texture);
  const std::string xml =
      "<style version='3'><technique name='t' quality='0.5'><pass>"
      "<texture name='layerTexture' sampler='base'>"
      "<combine mode='blend' r='0.5'/><mapping mode='sphere'/>"
      "<filter min='nearest' mag='blurry'/><address mode='clamp'/>"
      "</texture>"
      "<texture name='layerTexture'><address mode='sideways'/><mapping mode='none'/>"
      "<combine mode='decal'/></texture>"
      "</pass></technique></style>";
  StyleCodec codec;
  kesh::MemoryStream in(xml);
  // An unknown filter or address mode is logged and the layer keeps its default, so the style is
  // still read. An unknown combine mode, mapping mode or texture refuses the style, as the table
  // further down shows.
  Ptr<Style> style(codec.read(in, "textured"));
  ASSERT_TRUE(style);
  EXPECT_EQ(log.texts(), (std::vector<std::string>{"Invalid texture layer mag filter type blurry",
                                                   "Invalid texture layer address mode sideways"}));
  const RenderPass& pass = style->getTechnique(0).getPass(0);
  ASSERT_EQ(pass.getTextureLayerCount(), 2u);
  const tovel::GL::TextureLayer& layer = pass.getTextureLayer(0);
  EXPECT_EQ(layer.getTexture(), texture.get());
  EXPECT_EQ(layer.getSamplerName(), "base");
  EXPECT_EQ(layer.getCombineMode(), unsigned(GL_BLEND));
  // The file gives just r='0.5'; the channels it leaves out are taken as 1.
  EXPECT_EQ(layer.getCombineColor(), ColorRGBA(0.5f, 1.f, 1.f, 1.f));
  EXPECT_TRUE(layer.isSphereMapped());
  EXPECT_EQ(layer.getMinFilter(), unsigned(GL_NEAREST));
  // The rejected name "blurry" leaves the linear filter in place, while the valid min filter of
  // the same element is applied.
  EXPECT_EQ(layer.getMagFilter(), unsigned(GL_LINEAR));
  EXPECT_EQ(layer.getAddressMode(), unsigned(GL_CLAMP));
  EXPECT_EQ(pass.getTextureLayer(1).getAddressMode(), unsigned(GL_REPEAT));
  EXPECT_EQ(pass.getTextureLayer(1).getCombineMode(), unsigned(GL_DECAL));
  EXPECT_TRUE(style->selectActiveTechnique());

  // The first output is compared with the output of its own copy, not with the text above. That
  // text holds invalid values and leaves out defaults, so it could not come back byte for byte.
  kesh::MemoryStream out;
  ASSERT_TRUE(codec.write(out, *style));
  kesh::MemoryStream again{std::string(out.getBytes())};
  Ptr<Style> copy(codec.read(again, "copy"));
  ASSERT_TRUE(copy);
  kesh::MemoryStream out2;
  ASSERT_TRUE(codec.write(out2, *copy));
  EXPECT_EQ(out2.getBytes(), out.getBytes());
  // Equal outputs would also result if the writer dropped the mapping both times; this makes sure
  // that it was written at all.
  EXPECT_NE(out.getBytes().find("<mapping mode=\"sphere\""), std::string::npos);

  struct Bad {
    const char* layer;
    const char* message;
  };
  const Bad bads[] = {
      {"<texture name='layerTexture'><combine mode='mix'/></texture>", "Invalid texture combine mix"},
      {"<texture name='layerTexture'><mapping mode='cube'/></texture>",
       "Invalid texture layer mapping mode name cube"},
      {"<texture name='nowhere'/>", "Cannot find image nowhere for texture"},
  };
  for (const Bad& bad : bads) {
    // Clears the messages of the previous row, so that the check below can be met just by this
    // one.
    log.clear();
    kesh::MemoryStream stream(std::string("<style version='3'><technique><pass>") + bad.layer +
                              "</pass></technique></style>");
    EXPECT_FALSE(Ptr<Style>(codec.read(stream, "bad")));
    EXPECT_TRUE(log.contains(bad.message)) << bad.message;
  }
}

TEST_F(RenderGL, terrainHeightsShowBrighterWhenLitFromAbove) {
  // The style every terrain is drawn with: lit, white, no specular.
  Ref<Style> purple(new Style("purple"));
  RenderPass& lit = purple->createTechnique("lit").createPass();
  lit.setLit(true);
  // A black specular colour leaves the diffuse term alone to decide the brightness, which the
  // comparisons further down depend on.
  lit.setSpecularColor(ColorRGBA(0.f, 0.f, 0.f, 1.f));

  // 16 by 16, black with a white 6 by 6 plateau around the centre.
  Ref<Image> hill(new Image(kesh::GREY8, 16, 16, "hill"));
  for (unsigned y = 0; y < 16; y++)
    for (unsigned x = 0; x < 16; x++)
      hill->getPixels()[y * 16 + x] = (x >= 5 && x <= 10 && y >= 5 && y <= 10) ? 255 : 0;

  TerrainCodec codec;
  // The heightmap is given by the name of the image above, which is found in memory without any
  // file. The plateau begins at grid point 5; with a step of 2/16 = 0.125 it covers x from -0.375
  // to 0.25, about pixels 20 to 40.
  kesh::MemoryStream file("<terrain version='1' heightmap='hill' x='2' y='1' z='2'/>");
  Ref<Terrain> terrain = codec.read(file, "hills");
  ASSERT_TRUE(terrain);
  EXPECT_EQ(terrain->getWidth(), 16u);
  EXPECT_EQ(terrain->getDepth(), 16u);
  // Tiles lie between grid points, so 16 by 16 points make 15 × 15 = 225 tiles, whereas the vertex
  // buffer holds one vertex for each of the 256 points.
  EXPECT_EQ(terrain->getTiles().size(), 225u);
  EXPECT_EQ(terrain->getMesh()->getVertexBuffer()->getCount(), 256u);
  // Half the diagonal of a box of 2 by 1 by 2: the square root of 1 + 0.25 + 1 is 1.5.
  EXPECT_FLOAT_EQ(terrain->getBounds().radius, 1.5f);
  EXPECT_EQ(terrain->getBounds().center, Vector3(0, 0, 0));

  RenderQueue queue;
  topDownCamera(queue);
  // A point light 1.5 above the centre, fading with distance: the
  // plateau's top is closer to it than the ground around.
  glMatrixMode(GL_MODELVIEW);
  // OpenGL transforms a light's position by the modelview matrix in force when the position is
  // set. The queue's view must therefore be loaded first; under an identity matrix the light would
  // sit at (0, 1.5, 0) in eye space instead of (0, 0, -3.5).
  glLoadMatrixf(queue.getView().m);
  const float position[] = {0.f, 1.5f, 0.f, 1.f};
  const float white[] = {1.f, 1.f, 1.f, 1.f};
  const float black[] = {0.f, 0.f, 0.f, 1.f};
  glLightfv(GL_LIGHT0, GL_POSITION, position);
  glLightfv(GL_LIGHT0, GL_DIFFUSE, white);
  glLightfv(GL_LIGHT0, GL_SPECULAR, black);
  glLightfv(GL_LIGHT0, GL_AMBIENT, black);
  // With the constant term at 0 and the linear term at 1 the light is scaled by one over the
  // distance: doubled, then clamped, at 0.5 and halved at 2.
  glLightf(GL_LIGHT0, GL_CONSTANT_ATTENUATION, 0.f);
  glLightf(GL_LIGHT0, GL_LINEAR_ATTENUATION, 1.f);
  const float noAmbient[] = {0.f, 0.f, 0.f, 1.f};
  // OpenGL's global ambient light is not black by default and would brighten the ground, blurring
  // the difference being measured.
  glLightModelfv(GL_LIGHT_MODEL_AMBIENT, noAmbient);
  glEnable(GL_LIGHT0);
  glLoadIdentity();

  terrain->enqueue(queue, kesh::Transform3());
  clear();
  queue.render();
  const Pixel top = pixelAt(32, 32);
  const Pixel ground = pixelAt(6, 6);
  // Nearly straight up: the normals follow the heights smoothed over
  // five grid points, which reach two points in from the plateau's edge.
  EXPECT_GT(top[0], 235);
  EXPECT_GT(ground[0], 40);  // lit, but dimmer
  EXPECT_LT(ground[0], 150);
  // White light on a white surface has to stay neutral, so red and blue must match.
  EXPECT_EQ(top[0], top[2]);

  // Flattened, the centre is just ground lit from 1.5 away.
  hill->getPixels()[7 * 16 + 7] = 0;
  for (unsigned i = 0; i < 256; i++)
    hill->getPixels()[i] = 0;
  Ref<Terrain> flat = Terrain::createInstance(*hill, Vector3(2, 1, 2));
  ASSERT_TRUE(flat);
  queue.removeOperations();
  flat->enqueue(queue, kesh::Transform3());
  clear();
  queue.render();
  // Straight below the light, at a distance of 1.5, the factor is 1/1.5, which gives about 170 of
  // 255. That is well below the 235 the plateau had to exceed.
  EXPECT_LT(pixelAt(32, 32)[0], 200);
  glDisable(GL_LIGHT0);
  EXPECT_TRUE(log.entries().empty()) << log.entries()[0].text;
}

// A 3 by 2 PNG of 16-bit samples, top row first; grey, or the same
// value in red, green and blue.
std::string sixteenBitPNG(const std::vector<unsigned>& values, bool rgb) {
  std::string out;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  // Sends libpng's output to a string in place of a file: the string's address is the user pointer
  // that the first callback gets back. The second callback, the flush, has nothing to do.
  png_set_write_fn(
      png, &out,
      [](png_structp p, png_bytep data, png_size_t length) {
        static_cast<std::string*>(png_get_io_ptr(p))->append(reinterpret_cast<char*>(data), length);
      },
      [](png_structp) {});
  // The size is fixed at 3 by 2, so the caller has to supply at least six values.
  png_set_IHDR(png, info, 3, 2, 16, rgb ? PNG_COLOR_TYPE_RGB : PNG_COLOR_TYPE_GRAY, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  for (unsigned y = 0; y < 2; y++) {
    // PNG stores 16-bit samples with the high byte first, so 0x8001 becomes 0x80, 0x01. A row
    // takes 3 × 2 = 6 bytes in grey and 18 in RGB, where the sample is repeated for each channel.
    std::vector<png_byte> row;
    for (unsigned x = 0; x < 3; x++)
      for (unsigned c = 0; c < (rgb ? 3u : 1u); c++)
        row.insert(row.end(), {png_byte(values[y * 3 + x] >> 8), png_byte(values[y * 3 + x])});
    png_write_row(png, row.data());
  }
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return out;
}

// Heights one apart in a 16-bit file's low byte, which 8 bits would make
// one, stay apart through the terrain file, in grey and in RGB alike.
TEST_F(RenderGL, sixteenBitHeightmapsKeepEveryStep) {
  Ref<Style> purple = flatStyle("purple", ColorRGBA(1.f, 0.f, 1.f, 1.f));
  test::TempDir dir;
  // The bottom row is z = 0: 0x8000, 0x8001, 0x8002.
  const std::vector<unsigned> values = {0, 0, 0, 0x8000, 0x8001, 0x8002};
  dir.write("deepGrey.png", sixteenBitPNG(values, false));
  dir.write("deepRGB.png", sixteenBitPNG(values, true));
  test::CurrentRegistry registry;
  // The PNG codec and the search path below work together: they let the heightmap name "deepGrey"
  // lead to the file deepGrey.png in the temporary directory.
  registry.make<kesh::ImageCodecPNG>();
  ASSERT_TRUE(Image::addSearchPath(dir.path()));
  TerrainCodec codec;
  for (const char* map : {"deepGrey", "deepRGB"}) {
    SCOPED_TRACE(map);
    // A height of 65535 makes one step of a 16-bit sample exactly one unit: 0x8000 becomes 32768
    // and 0x8001 becomes 32769. Cut to 8 bits, all three samples of the row would be 0x80 and the
    // heights equal.
    kesh::MemoryStream file(std::string("<terrain version='1' heightmap='") + map +
                            "' x='3' y='65535' z='2'/>");
    Ref<Terrain> terrain = codec.read(file, std::string("terrain-") + map);
    ASSERT_TRUE(terrain) << ::testing::PrintToString(log.texts());
    // Three by two grid points enclose 2 × 1 tiles.
    ASSERT_EQ(terrain->getTiles().size(), 2u);
    // Floats of this size are 1/256, about 0.004, apart, so the tolerance allows for rounding and
    // is still far below the step of one that is being tested.
    EXPECT_NEAR(terrain->getTiles()[0].height, 32768.f, 0.01f);
    EXPECT_NEAR(terrain->getTiles()[1].height, 32769.f, 0.01f);
    EXPECT_EQ(terrain->getHeightmapName(), map);
  }
  // The deep image is not what a texture of the same name would get: it
  // is loaded for the terrain alone and released with it.
  EXPECT_EQ(Image::find("deepGrey"), nullptr);
  EXPECT_TRUE(log.entries().empty()) << log.entries()[0].text;
}

// A camera at eye looking down -z, tilted down by pitch radians, with a
// 90-degree field of view, near 0.1 and far 1000.
void flyingCamera(RenderQueue& queue, const Vector3& eye, float pitch) {
  Matrix4 projection;
  // For near 0.1 and far 1000, (far + near) / (far - near) is 1.0002 and 2 × far × near / (far -
  // near) is 0.20002. The x and y scales stay at 1, the cotangent of half of 90 degrees.
  projection.at(2, 2) = -1.0002f, projection.at(2, 3) = -0.20002f;
  // Makes w equal to minus eye z, so that the perspective division shrinks things with distance.
  projection.at(3, 2) = -1.f, projection.at(3, 3) = 0.f;
  Matrix4 view;
  const float c = std::cos(pitch), s = std::sin(pitch);
  // Rotates about the x axis. Pitch 0 leaves the axes alone; at a quarter turn eye y becomes -z
  // and eye z becomes y, which looks straight down.
  view.at(1, 1) = c, view.at(1, 2) = -s;
  view.at(2, 1) = s, view.at(2, 2) = c;
  // The rotation applied to the negated eye position, so that the eye itself lands on the origin.
  // For an eye at (0, 400, 0) looking straight down this is (0, 0, -400).
  const Vector3 moved(-eye.x, -(c * eye.y - s * eye.z), -(s * eye.y + c * eye.z));
  view.at(0, 3) = moved.x, view.at(1, 3) = moved.y, view.at(2, 3) = moved.z;
  queue.setCamera(projection, view);
}

TEST_F(RenderGL, terrainQueuesTheChunksSeenNearestFirstWithCoarseBordersThatMeetTheGrid) {
  Ref<Style> purple = flatStyle("purple", ColorRGBA(1.f, 1.f, 1.f, 1.f));
  // 129 by 129 grid points, 4 by 4 chunks of 32 cells, one unit a cell,
  // ridged so that any crack would matter.
  const unsigned side = 129;
  Ref<Image> map(new Image(kesh::GREY8, side, side, "ridges"));
  for (unsigned i = 0; i < side * side; i++)
    map->getPixels()[i] = std::uint8_t((i * 37u + (i / side) * 11u) % 256u);
  // The size is divided by the number of points, not of cells: 129 / 129 gives one unit a cell,
  // and the grid runs from -64.5 to 63.5 in x and z.
  Ref<Terrain> terrain = Terrain::createInstance(*map, Vector3(float(side), 10.f, float(side)));
  ASSERT_TRUE(terrain);
  const unsigned fullIndices = terrain->getMesh()->getIndexBuffer()->getCount();

  // Looking away from the terrain, off its far side: nothing is queued.
  RenderQueue queue;
  // The far side lies at z = -64.5. From z = -70, looking along -z, the whole terrain is behind
  // the eye. The camera has to be set before enqueue, which picks the chunks by it.
  flyingCamera(queue, Vector3(0.f, 5.f, -70.f), 0.f);
  terrain->enqueue(queue, kesh::Transform3());
  EXPECT_EQ(queue.getOperationCount(), 0u);

  // From the near edge, low, looking along the terrain: some chunks
  // behind the eye are left out, and the queue runs from near to far.
  flyingCamera(queue, Vector3(0.f, 12.f, 40.f), 0.2f);
  terrain->enqueue(queue, kesh::Transform3());
  ASSERT_GT(queue.getOperationCount(), 1u);
  // Sixteen is the number of all chunks, so fewer means that some were left out.
  EXPECT_LT(queue.getOperationCount(), 16u);
  // The farthest earlier chunk's distance less the slack: a lower bound for what may follow.
  float last = 0.f;
  for (unsigned i = 0; i < queue.getOperationCount(); i++) {
    const render::RenderOperation& op = queue.getOperation(i);
    // The first vertex of the run stands for its chunk.
    auto* indices = static_cast<const std::uint32_t*>(op.indexBuffer->lock());
    ASSERT_TRUE(indices);
    // Taken while the buffer is locked, since the pointer must not be used after unlock.
    const std::uint32_t first = indices[op.start];
    op.indexBuffer->unlock();
    auto* vertices = static_cast<const float*>(terrain->getMesh()->getVertexBuffer()->lock());
    ASSERT_TRUE(vertices);
    // A vertex is 8 floats with the position first. The eye's height replaces the vertex's own, so
    // the distance is measured over the ground and the ridges do not disturb it.
    const Vector3 corner(vertices[first * 8], 12.f, vertices[first * 8 + 2]);
    terrain->getMesh()->getVertexBuffer()->unlock();
    const float distance = (corner - Vector3(0.f, 12.f, 40.f)).length();
    // The first vertex can be a chunk's diagonal away from the chunk's nearest point, 32 × 1.414 =
    // 45 units, so 48 are allowed on both sides. After a corner at 120, last is 72 and the next
    // corner has to be more than 24 away.
    EXPECT_GT(distance + 32.f * 1.5f, last) << i;
    last = std::max(last, distance - 32.f * 1.5f);
  }

  // From high above, every chunk is seen and drawn at a coarse level:
  // fewer triangles, the same ground in x and z, and along each chunk's
  // border only edges of one cell, as the full grid has, so that chunks of
  // any levels meet without cracks.
  queue.removeOperations();
  // From 400 up, a 90-degree view reaches about 400 units to each side, far beyond the terrain's
  // 64.5.
  flyingCamera(queue, Vector3(0.f, 400.f, 0.f), 1.5707963f);
  terrain->enqueue(queue, kesh::Transform3());
  ASSERT_EQ(queue.getOperationCount(), 16u);
  auto* vertices = static_cast<const float*>(terrain->getMesh()->getVertexBuffer()->lock());
  ASSERT_TRUE(vertices);
  double area = 0.0;
  unsigned drawn = 0;
  for (unsigned i = 0; i < queue.getOperationCount(); i++) {
    const render::RenderOperation& op = queue.getOperation(i);
    // The coarse levels have index buffers apart from the mesh's own, yet index the same vertices,
    // which is why a single vertex lock serves the whole loop.
    EXPECT_NE(op.indexBuffer, terrain->getMesh()->getIndexBuffer());
    drawn += op.count;
    auto* indices = static_cast<const std::uint32_t*>(op.indexBuffer->lock());
    ASSERT_TRUE(indices);
    // Grid coordinates: x and z are whole units from -64.5.
    auto grid = [&](std::uint32_t v, int axis) { return std::lround(vertices[v * 8 + axis] + 64.5f); };
    // Starting values outside the grid's 0 to 128, so that the first vertex replaces them. The
    // extremes must be complete before the triangles are examined, because they define the chunk's
    // border.
    long lowX = 1000, lowZ = 1000, highX = -1, highZ = -1;
    for (unsigned k = op.start; k < op.start + op.count; k++) {
      lowX = std::min(lowX, grid(indices[k], 0)), highX = std::max(highX, grid(indices[k], 0));
      lowZ = std::min(lowZ, grid(indices[k], 2)), highZ = std::max(highZ, grid(indices[k], 2));
    }
    for (unsigned k = op.start; k < op.start + op.count; k += 3) {
      long x[3], z[3];
      for (int j = 0; j < 3; j++)
        x[j] = grid(indices[k + j], 0), z[j] = grid(indices[k + j], 2);
      // Twice the signed area in the x, z plane. The points (0, 0), (0, 1), (1, 0) give -1: a
      // triangle of area 0.5 whose front faces up. A zero fails as well, so degenerate triangles
      // are caught.
      const long twice = (x[1] - x[0]) * (z[2] - z[0]) - (z[1] - z[0]) * (x[2] - x[0]);
      EXPECT_LT(twice, 0) << "triangle " << k / 3 << " of operation " << i << " winds the other way";
      area += double(-twice) / 2.0;
      for (int j = 0; j < 3; j++) {
        const int n = (j + 1) % 3;
        // An edge lies on the border if both its ends share the chunk's lowest or highest row; the
        // next line does the same for columns. Edges inside the chunk may be of any length.
        const bool alongX = z[j] == z[n] && (z[j] == lowZ || z[j] == highZ);
        const bool alongZ = x[j] == x[n] && (x[j] == lowX || x[j] == highX);
        if (alongX || alongZ) {
          // A border edge of two cells would skip the grid point in the middle, and a neighbour
          // using that point at another height would leave a gap.
          EXPECT_EQ(std::abs(x[n] - x[j]) + std::abs(z[n] - z[j]), 1) << "operation " << i;
        }
      }
    }
    op.indexBuffer->unlock();
  }
  terrain->getMesh()->getVertexBuffer()->unlock();
  // As no triangle is turned over, gaps would make the sum smaller and overlaps larger. Areas are
  // multiples of one half, which doubles add exactly.
  EXPECT_DOUBLE_EQ(area, 128.0 * 128.0);
  EXPECT_LT(drawn, fullIndices / 4);
  EXPECT_TRUE(log.entries().empty()) << log.entries()[0].text;
}

TEST_F(RenderGL, terrainFileRoundTripsAndHoldsOneTerrain) {
  Ref<Style> purple = flatStyle("purple", ColorRGBA(1.f, 0.f, 1.f, 1.f));
  Ref<Image> map(new Image(kesh::GREY8, 3, 2, "smallMap"));
  TerrainCodec codec;

  Ref<Terrain> terrain = Terrain::createInstance(*map, Vector3(4.5f, 2.f, 8.f), "small");
  ASSERT_TRUE(terrain);
  kesh::MemoryStream out;
  ASSERT_TRUE(codec.write(out, *terrain));
  // The file holds the heightmap's name and the size, but not the terrain's own name "small"; a
  // reader supplies that, as "smallCopy" below.
  EXPECT_EQ(out.getBytes(),
            "<?xml version=\"1.0\" encoding=\"ISO-8859-1\" ?>\n"
            "<terrain version=\"1\" heightmap=\"smallMap\" x=\"4.500000\" y=\"2.000000\" "
            "z=\"8.000000\" />\n");
  kesh::MemoryStream in{std::string(out.getBytes())};
  Ref<Terrain> copy = codec.read(in, "smallCopy");
  ASSERT_TRUE(copy);
  EXPECT_EQ(copy->getSize(), Vector3(4.5f, 2.f, 8.f));
  EXPECT_EQ(copy->getWidth(), 3u);
  EXPECT_EQ(copy->getHeightmapName(), "smallMap");

  kesh::MemoryStream two("<t><terrain version='1' heightmap='smallMap'/><terrain version='1'/></t>");
  // The first terrain in the file is readable, yet the second one refuses the file as a whole, and
  // nothing stays registered under the name.
  EXPECT_FALSE(Ref<Terrain>(codec.read(two, "two")));
  EXPECT_TRUE(log.contains("Only one terrain per file allowed"));
  EXPECT_EQ(Terrain::find("two"), nullptr);

  // Without a style "purple" the mesh cannot be made.
  log.clear();
  // The terrains go first: their meshes hold references to the style, which would otherwise
  // outlive the release of purple and still be found by name.
  terrain = copy = nullptr;
  purple = nullptr;
  ASSERT_EQ(Style::find("purple"), nullptr);
  EXPECT_FALSE(Ref<Terrain>(Terrain::createInstance(*map, Vector3(1, 1, 1))));
  // rfind from position 0 tests for a prefix. The mesh was given no name here, so the end of the
  // message is left open.
  EXPECT_EQ(log.texts().back().rfind("Cannot find render style purple for mesh ", 0), 0u);
}

// Every name a style file may give a render state value, and what OpenGL
// holds once a pass read with it is applied: the file's names, the typed
// values and the GL tables must line up.
struct NamedState {
  // Labels the row in failure messages. The element is the sole content of the pass, query is the
  // OpenGL state to read back, and expected is its first value.
  const char* name;
  const char* element;
  GLenum query;
  GLint expected;
};
// The rows run in one context, so state carries over from row to row. Neighbouring rows that query
// the same state expect different values, so a pass that changed nothing would be noticed.
const NamedState kNamedStates[] = {
    {"cull none", R"(<polygon cull="none"/>)", GL_CULL_FACE, GL_FALSE},
    {"cull front", R"(<polygon cull="front"/>)", GL_CULL_FACE_MODE, GL_FRONT},
    {"cull back", R"(<polygon cull="back"/>)", GL_CULL_FACE_MODE, GL_BACK},
    {"cull both", R"(<polygon cull="both"/>)", GL_CULL_FACE_MODE, GL_FRONT_AND_BACK},
    {"points", R"(<polygon mode="points"/>)", GL_POLYGON_MODE, GL_POINT},
    {"lines", R"(<polygon mode="lines"/>)", GL_POLYGON_MODE, GL_LINE},
    {"faces", R"(<polygon mode="faces"/>)", GL_POLYGON_MODE, GL_FILL},
    {"src zero", R"(<blending src="zero" dst="one"/>)", GL_BLEND_SRC, GL_ZERO},
    {"src one", R"(<blending src="one" dst="one"/>)", GL_BLEND_SRC, GL_ONE},
    {"src src color", R"(<blending src="src color" dst="one"/>)", GL_BLEND_SRC, GL_SRC_COLOR},
    {"src dst color", R"(<blending src="dst color" dst="one"/>)", GL_BLEND_SRC, GL_DST_COLOR},
    {"src src alpha", R"(<blending src="src alpha" dst="one"/>)", GL_BLEND_SRC, GL_SRC_ALPHA},
    {"src dst alpha", R"(<blending src="dst alpha" dst="one"/>)", GL_BLEND_SRC, GL_DST_ALPHA},
    {"src one minus src color", R"(<blending src="one minus src color" dst="one"/>)", GL_BLEND_SRC,
     GL_ONE_MINUS_SRC_COLOR},
    {"src one minus dst color", R"(<blending src="one minus dst color" dst="one"/>)", GL_BLEND_SRC,
     GL_ONE_MINUS_DST_COLOR},
    {"src one minus src alpha", R"(<blending src="one minus src alpha" dst="one"/>)", GL_BLEND_SRC,
     GL_ONE_MINUS_SRC_ALPHA},
    {"src one minus dst alpha", R"(<blending src="one minus dst alpha" dst="one"/>)", GL_BLEND_SRC,
     GL_ONE_MINUS_DST_ALPHA},
    {"dst zero", R"(<blending src="src alpha" dst="zero"/>)", GL_BLEND_DST, GL_ZERO},
    {"dst one", R"(<blending src="src alpha" dst="one"/>)", GL_BLEND_DST, GL_ONE},
    {"dst src color", R"(<blending src="src alpha" dst="src color"/>)", GL_BLEND_DST, GL_SRC_COLOR},
    {"dst dst color", R"(<blending src="src alpha" dst="dst color"/>)", GL_BLEND_DST, GL_DST_COLOR},
    {"dst src alpha", R"(<blending src="one" dst="src alpha"/>)", GL_BLEND_DST, GL_SRC_ALPHA},
    {"dst dst alpha", R"(<blending src="one" dst="dst alpha"/>)", GL_BLEND_DST, GL_DST_ALPHA},
    {"dst one minus src color", R"(<blending src="one" dst="one minus src color"/>)", GL_BLEND_DST,
     GL_ONE_MINUS_SRC_COLOR},
    {"dst one minus dst color", R"(<blending src="one" dst="one minus dst color"/>)", GL_BLEND_DST,
     GL_ONE_MINUS_DST_COLOR},
    {"dst one minus src alpha", R"(<blending src="one" dst="one minus src alpha"/>)", GL_BLEND_DST,
     GL_ONE_MINUS_SRC_ALPHA},
    {"dst one minus dst alpha", R"(<blending src="one" dst="one minus dst alpha"/>)", GL_BLEND_DST,
     GL_ONE_MINUS_DST_ALPHA},
    {"depth never", R"(<depth function="never"/>)", GL_DEPTH_FUNC, GL_NEVER},
    {"depth always", R"(<depth function="always"/>)", GL_DEPTH_FUNC, GL_ALWAYS},
    {"depth equal", R"(<depth function="equal"/>)", GL_DEPTH_FUNC, GL_EQUAL},
    {"depth not equal", R"(<depth function="not equal"/>)", GL_DEPTH_FUNC, GL_NOTEQUAL},
    {"depth lesser", R"(<depth function="lesser"/>)", GL_DEPTH_FUNC, GL_LESS},
    {"depth lesser or equal", R"(<depth function="lesser or equal"/>)", GL_DEPTH_FUNC, GL_LEQUAL},
    {"depth greater", R"(<depth function="greater"/>)", GL_DEPTH_FUNC, GL_GREATER},
    {"depth greater or equal", R"(<depth function="greater or equal"/>)", GL_DEPTH_FUNC, GL_GEQUAL},
};

TEST_F(RenderGL, styleNamesReachOpenGLAsTheirValues) {
  StyleCodec codec;
  for (const NamedState& row : kNamedStates) {
    SCOPED_TRACE(row.name);
    kesh::MemoryStream stream(std::string("<style version=\"3\"><technique name=\"t\" quality=\"1\"><pass>") +
                              row.element + "</pass></technique></style>");
    Ptr<Style> style(codec.read(stream, "named"));
    ASSERT_TRUE(style);
    // Applies the pass directly, without a queue or a mesh, so the state read next is what the
    // pass itself has set.
    style->getTechnique(0).getPass(0).apply();
    // Some queries return more than one value: GL_POLYGON_MODE writes one for front faces and one
    // for back faces, which would overrun a single GLint. The first value is the one compared.
    GLint values[4] = {};
    glGetIntegerv(row.query, values);
    EXPECT_EQ(values[0], row.expected);
  }
  EXPECT_TRUE(log.entries().empty());
}

}  // namespace
