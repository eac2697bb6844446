/*
 * Checks, against a live OpenGL context, that images become textures with the right size, format,
 * pixels and mipmap levels. Many tests fill an image with a byte pattern, pass it to
 * Texture::createInstance, read the texels back from GL and compare them with the image's rows
 * turned bottom row first. The reading helpers bind the texture and leave its target unbound, so a
 * test that checks the caller's bindings has to do so before it reads texels. Refusals are checked
 * by their log messages, which takes a LogCapture set up before the call. The last tests look
 * textures up by name, and there the image file and search path must exist first.
 */
#include <tovel/GL/Context.h>
#include <tovel/GL/Texture.h>

#include "CurrentRegistry.h"
#include "LogCapture.h"
#include "TempDir.h"
#include "WindowFixture.h"

#include <kesh/Exception.h>
#include <kesh/ImageCodecPNG.h>
#include <kesh/ImageGenerator.h>
#include <kesh/Ptr.h>

#include <GL/glew.h>
#include <gtest/gtest.h>


#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

using kesh::Image;
using kesh::ImageFormat;
using kesh::Ref;
using tovel::GL::Context;
using tovel::GL::Texture;

namespace {

class TextureGL : public test::gl::WindowFixture {
protected:
  // The settings are filled in the constructor because gtest runs it before SetUp.
  TextureGL() : WindowFixture(320, 240) { settings.depthBits = 24; }
};

// Byte i holds (i * 37 + 11) modulo 256, so the pattern starts 11, 48, 85 and wraps at i = 7,
// where 270 becomes 14. As 37 is odd, a value returns only after 256 bytes, which makes swapped
// channels or shifted rows show. Rows whose length is a multiple of 256 bytes come out alike, so
// such an image can't reveal a wrong row order. The caller owns the returned image; the tests put
// it straight into a Ref.
Image* filled(ImageFormat format, std::uint32_t w, std::uint32_t h) {
  Image* image = new Image(format, w, h);
  for (std::uint32_t i = 0; i < image->getPixelDataSize(); i++)
    image->getPixels()[i] = std::uint8_t(i * 37 + 11);
  return image;
}

// Asks GL rather than the Texture object. The value starts at -1, so a query that GL refuses
// doesn't pass for a real size. Afterwards nothing is bound to the texture's target.
int levelValue(const Texture& t, int level, GLenum name) {
  GLint value = -1;
  glBindTexture(t.getTarget(), t.getTextureName());
  glGetTexLevelParameteriv(t.getTarget(), level, name, &value);
  glBindTexture(t.getTarget(), 0);
  return value;
}

// Level 0 as OpenGL holds it, bottom row first, in the given layout.
std::vector<std::uint8_t> texels(const Texture& t, GLenum layout, unsigned channels, int level = 0) {
  const int w = levelValue(t, level, GL_TEXTURE_WIDTH);
  // A one-dimensional texture counts as a single row.
  const int h = t.getTarget() == GL_TEXTURE_2D ? levelValue(t, level, GL_TEXTURE_HEIGHT) : 1;
  // The length follows from GL's own sizes, so a level of the wrong size already fails a
  // comparison by its length.
  std::vector<std::uint8_t> out(std::size_t(w) * h * channels);
  // GL pads each row to 4 bytes by default: 3 RGB pixels would take 12 bytes instead of 9, and the
  // read would run past the end of the vector. The setting stays at 1 after the call.
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glBindTexture(t.getTarget(), t.getTextureName());
  glGetTexImage(t.getTarget(), level, layout, GL_UNSIGNED_BYTE, out.data());
  glBindTexture(t.getTarget(), 0);
  return out;
}

// The image's rows in OpenGL's order: bottom row first.
std::vector<std::uint8_t> bottomUp(const Image& image, unsigned channels) {
  // Rows are taken to follow each other without padding, which matches the pack alignment of 1 in
  // texels.
  const std::size_t row = std::size_t(image.getWidth()) * channels;
  std::vector<std::uint8_t> out;
  // The test comes before the decrement, so the unsigned counter never wraps inside the loop: a
  // height of 3 visits rows 2, 1 and 0, a height of 0 visits none.
  for (std::uint32_t r = image.getHeight(); r-- > 0;)
    out.insert(out.end(), image.getPixels() + r * row, image.getPixels() + (r + 1) * row);
  return out;
}

}  // namespace

TEST_F(TextureGL, sizesFollowTheFlags) {
  Ref<Image> image(filled(kesh::RGB888, 100, 60));
  // Where powers of two are needed, 100 by 60 grows to 128 by 64, or shrinks to 64 by 32 with
  // ROUND_DOWN.
  struct Case { unsigned flags; unsigned w, h; };
  // Only a context that needs powers of two resamples.
  std::vector<Case> cases = {{0, 128, 64}, {Texture::ROUND_DOWN, 64, 32}, {Texture::MIPMAPPED, 128, 64}};
  if (Context::hasNonPowerOfTwoTextures())
    cases = {{0, 100, 60}, {Texture::ROUND_DOWN, 100, 60}, {Texture::MIPMAPPED, 100, 60},
             {Texture::RECTANGULAR, 100, 60}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.flags);
    Ref<Texture> texture(Texture::createInstance(*image, c.flags));
    ASSERT_TRUE(texture);
    EXPECT_EQ(texture->getTarget(), unsigned(GL_TEXTURE_2D));
    EXPECT_EQ(texture->getSourceWidth(), 100u);
    EXPECT_EQ(texture->getSourceHeight(), 60u);
    EXPECT_EQ(texture->getPhysicalWidth(), c.w);
    EXPECT_EQ(texture->getPhysicalHeight(), c.h);
    EXPECT_EQ(texture->getFlags(), c.flags);
    // GL is asked as well, since the object could report one size and have uploaded another.
    EXPECT_EQ(levelValue(*texture, 0, GL_TEXTURE_WIDTH), int(c.w));
    EXPECT_EQ(levelValue(*texture, 0, GL_TEXTURE_HEIGHT), int(c.h));
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
  }
}

// Odd widths give rows that are not 4-byte aligned (3 RGB pixels: 9
// bytes); 1501 by 700 passes a mebibyte in every format, so it goes up in
// several bands of rows.
TEST_F(TextureGL, uploadsPixelsBottomRowFirstAtTheirOwnSizeInEveryByteFormat) {
  // Resampling would change the pixels, so the byte for byte comparison below holds only if the
  // context takes any size.
  ASSERT_TRUE(Context::hasNonPowerOfTwoTextures());
  struct Case { ImageFormat format; GLenum layout; unsigned channels; };
  // Each format is read back in the layout with the same channels, so GL hands out the stored
  // bytes without converting them.
  const Case cases[] = {
      {kesh::ALPHA8, GL_ALPHA, 1},
      {kesh::GREY8, GL_LUMINANCE, 1},
      {kesh::GREYALPHA88, GL_LUMINANCE_ALPHA, 2},
      {kesh::RGB888, GL_RGB, 3},
      {kesh::RGBA8888, GL_RGBA, 4},
  };
  struct Size { std::uint32_t w, h; };
  // At one byte per pixel 1501 by 700 is 1050700 bytes, just over the 1048576 of a mebibyte; the
  // wider formats pass it by more.
  const Size sizes[] = {{8, 4}, {3, 3}, {5, 2}, {1501, 700}};
  for (const Case& c : cases) {
    for (const Size& size : sizes) {
      // Building mipmaps must leave level 0 as it was uploaded, so both ways of creation face the
      // same comparison.
      for (unsigned flags : {0u, unsigned(Texture::MIPMAPPED)}) {
        SCOPED_TRACE(std::to_string(c.format) + " " + std::to_string(size.w) + "x" + std::to_string(size.h) +
                     " flags " + std::to_string(flags));
        Ref<Image> image(filled(c.format, size.w, size.h));
        Ref<Texture> texture(Texture::createInstance(*image, flags));
        ASSERT_TRUE(texture);
        EXPECT_EQ(texture->getFormat(), c.format);
        EXPECT_EQ(texture->getPhysicalWidth(), size.w);
        EXPECT_EQ(texture->getPhysicalHeight(), size.h);
        EXPECT_EQ(texels(*texture, c.layout, c.channels), bottomUp(*image, c.channels));
      }
    }
  }
}

TEST_F(TextureGL, paddedRGBIsUploadedAsOpaqueRGBA) {
  // The pattern also fills the padding byte: the first pixel's is 3 * 37 + 11 = 122. An upload
  // that took it for alpha would therefore differ from the 255 expected below.
  Ref<Image> image(filled(kesh::RGBX8888, 4, 2));
  Ref<Texture> texture(Texture::createInstance(*image, 0));
  ASSERT_TRUE(texture);
  EXPECT_EQ(texture->getFormat(), kesh::RGBA8888);
  std::vector<std::uint8_t> expected = bottomUp(*image, 4);
  for (std::size_t i = 3; i < expected.size(); i += 4)
    expected[i] = 255;
  EXPECT_EQ(texels(*texture, GL_RGBA, 4), expected);
}

TEST_F(TextureGL, mipmapsAreBuiltAndCounted) {
  Ref<Image> image(filled(kesh::RGB888, 256, 128));
  Ref<Texture> plain(Texture::createInstance(*image, 0));
  ASSERT_TRUE(plain);
  // A texture without mipmaps counts 1, while a mipmapped one counts the levels above level 0. The
  // count of a mipmapped texture is therefore also the index of its last level.
  EXPECT_EQ(plain->getLevelCount(), 1u);
  EXPECT_EQ(plain->getMinFilter(), unsigned(GL_LINEAR));
  EXPECT_EQ(plain->getMagFilter(), unsigned(GL_LINEAR));
  EXPECT_EQ(plain->getAddressMode(), unsigned(GL_REPEAT));

  Ref<Texture> mipmapped(Texture::createInstance(*image, Texture::MIPMAPPED));
  ASSERT_TRUE(mipmapped);
  // 256 halves eight times to reach 1, so the levels run from 0 to 8.
  EXPECT_EQ(mipmapped->getLevelCount(), 8u);
  EXPECT_EQ(mipmapped->getMinFilter(), unsigned(GL_NEAREST_MIPMAP_LINEAR));
  // The chain runs down to 1 by 1.
  EXPECT_EQ(levelValue(*mipmapped, 7, GL_TEXTURE_WIDTH), 2);
  // The shorter side reaches 1 first, at level 7 (128 halved seven times), and stays there while
  // the longer one goes on.
  EXPECT_EQ(levelValue(*mipmapped, 8, GL_TEXTURE_WIDTH), 1);
  EXPECT_EQ(levelValue(*mipmapped, 8, GL_TEXTURE_HEIGHT), 1);

  // An alpha image keeps its alpha in every level: a uniform alpha stays
  // uniform all the way down.
  Ref<Image> alpha(new Image(kesh::ALPHA8, 16, 16));
  std::memset(alpha->getPixels(), 200, alpha->getPixelDataSize());
  Ref<Texture> alphaTexture(Texture::createInstance(*alpha, Texture::MIPMAPPED));
  ASSERT_TRUE(alphaTexture);
  // Eight alpha bits show that GL stores the image as alpha and not as some other single channel.
  EXPECT_EQ(levelValue(*alphaTexture, 0, GL_TEXTURE_ALPHA_SIZE), 8);
  // Level 4 of a 16 by 16 texture is one pixel, and averaging equal values has to give 200 again.
  EXPECT_EQ(texels(*alphaTexture, GL_ALPHA, 1, 4), std::vector<std::uint8_t>{200});
}

// Small textures build their levels without glGenerateMipmap; every level
// must still hold what it makes of the same level 0 (within one step of
// rounding), in each byte format and for sides that differ.
TEST_F(TextureGL, smallMipmapsMatchTheDriversLevels) {
  struct Case { ImageFormat format; GLenum layout; unsigned channels; std::uint32_t w, h; };
  // Besides square sizes there are ones where one side reaches 1 before the other, such as 8 by 2,
  // and 1 by 4, where only the height can be halved.
  const Case cases[] = {{kesh::RGBA8888, GL_RGBA, 4, 2, 2}, {kesh::RGB888, GL_RGB, 3, 8, 8},
                        {kesh::GREY8, GL_LUMINANCE, 1, 8, 2}, {kesh::ALPHA8, GL_ALPHA, 1, 1, 4},
                        {kesh::GREYALPHA88, GL_LUMINANCE_ALPHA, 2, 4, 8}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << " channels " << c.channels);
    Ref<Image> image(filled(c.format, c.w, c.h));
    Ref<Texture> texture(Texture::createInstance(*image, Texture::MIPMAPPED));
    ASSERT_TRUE(texture);
    EXPECT_EQ(texels(*texture, c.layout, c.channels), bottomUp(*image, c.channels));

    // The reference texture gets the same level 0 bytes, but its levels come from
    // glGenerateMipmap. It is the yardstick for the levels that the Texture built.
    GLuint reference = 0;
    glGenTextures(1, &reference);
    glBindTexture(GL_TEXTURE_2D, reference);
    // The rows in base are unpadded, and a row of the 1 by 4 alpha image is a single byte. GL's
    // default of 4 is put back once the upload is done.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    const std::vector<std::uint8_t> base = bottomUp(*image, c.channels);
    glTexImage2D(GL_TEXTURE_2D, 0, GLint(c.layout), GLsizei(c.w), GLsizei(c.h), 0, c.layout, GL_UNSIGNED_BYTE,
                 base.data());
    glGenerateMipmap(GL_TEXTURE_2D);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    const unsigned levels = texture->getLevelCount();
    EXPECT_EQ(levelValue(*texture, int(levels), GL_TEXTURE_WIDTH), 1);
    EXPECT_EQ(levelValue(*texture, int(levels), GL_TEXTURE_HEIGHT), 1);
    // The upper bound is included because the count is the index of the last level: 8 by 2 counts
    // 3, with levels 4 by 1, 2 by 1 and 1 by 1.
    for (unsigned level = 1; level <= levels; level++) {
      const std::vector<std::uint8_t> ours = texels(*texture, c.layout, c.channels, int(level));
      std::vector<std::uint8_t> theirs(ours.size());
      glPixelStorei(GL_PACK_ALIGNMENT, 1);
      // The reference has to be bound anew for each level, because texels leaves the 2D target
      // unbound.
      glBindTexture(GL_TEXTURE_2D, reference);
      glGetTexImage(GL_TEXTURE_2D, GLint(level), c.layout, GL_UNSIGNED_BYTE, theirs.data());
      ASSERT_EQ(ours.size(), theirs.size());
      for (std::size_t i = 0; i < ours.size(); i++)
        EXPECT_LE(std::abs(int(ours[i]) - int(theirs[i])), 1) << "level " << level << " byte " << i;
    }
    glBindTexture(GL_TEXTURE_2D, 0);
    glDeleteTextures(1, &reference);
  }
  EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

TEST_F(TextureGL, oneDimensionalImagesMakeOneDimensionalTextures) {
  Ref<Image> line(filled(kesh::RGB888, 256, 1));
  Ref<Texture> texture(Texture::createInstance(*line, 0));
  ASSERT_TRUE(texture);
  // A height of 1 is what selects the 1D target; no flag asks for it.
  EXPECT_EQ(texture->getTarget(), unsigned(GL_TEXTURE_1D));
  EXPECT_EQ(texture->getPhysicalWidth(), 256u);
  EXPECT_EQ(texture->getPhysicalHeight(), 1u);
  EXPECT_EQ(texels(*texture, GL_RGB, 3), bottomUp(*line, 3));

  // A width of 5 is kept only where the context takes any size. Each level halves and rounds down,
  // so 5 gives 2 and not 3.
  Ref<Image> shortLine(filled(kesh::GREY8, 5, 1));
  Ref<Texture> mipmapped(Texture::createInstance(*shortLine, Texture::MIPMAPPED));
  ASSERT_TRUE(mipmapped);
  EXPECT_EQ(mipmapped->getTarget(), unsigned(GL_TEXTURE_1D));
  EXPECT_EQ(mipmapped->getPhysicalWidth(), 5u);
  EXPECT_EQ(texels(*mipmapped, GL_LUMINANCE, 1), bottomUp(*shortLine, 1));
  // 5, 2, 1.
  EXPECT_EQ(mipmapped->getLevelCount(), 2u);
  EXPECT_EQ(levelValue(*mipmapped, 1, GL_TEXTURE_WIDTH), 2);
  EXPECT_EQ(levelValue(*mipmapped, 2, GL_TEXTURE_WIDTH), 1);
}

TEST_F(TextureGL, mipmapsOfAnOddSizeRunDownToOnePixel) {
  Ref<Image> image(filled(kesh::RGB888, 1920, 1080));
  Ref<Texture> texture(Texture::createInstance(*image, Texture::MIPMAPPED));
  ASSERT_TRUE(texture);
  // 1920 by 1080 halves, rounding down, until both sides are 1. The width goes 1920, 960 and so on
  // to 15, 7, 3, 1, which is level 10, and 1080 reaches 1 at the same level.
  EXPECT_EQ(texture->getLevelCount(), 10u);
  EXPECT_EQ(levelValue(*texture, 1, GL_TEXTURE_WIDTH), 960);
  EXPECT_EQ(levelValue(*texture, 1, GL_TEXTURE_HEIGHT), 540);
  EXPECT_EQ(levelValue(*texture, 10, GL_TEXTURE_WIDTH), 1);
  EXPECT_EQ(levelValue(*texture, 10, GL_TEXTURE_HEIGHT), 1);
  EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

TEST_F(TextureGL, imagesBeyondTheLargestTextureAreRefused) {
  // The limit is read from the context, so the test fits whatever the driver allows. One row of
  // limit + 1 grey pixels is too wide by a single pixel yet takes little memory.
  const unsigned limit = Context::get()->getLimits().maxTextureSize;
  Image line(kesh::GREY8, limit + 1, 1, "too-long");
  test::LogCapture log;
  EXPECT_EQ(Texture::createInstance(line, 0), nullptr);
  EXPECT_EQ(log.texts(), std::vector<std::string>{"Image too-long of " + std::to_string(limit + 1) +
                                                  "x1 pixels is larger than the largest texture, " +
                                                  std::to_string(limit) + " pixels a side"});
  // The size is refused without leaving a GL error behind for the next caller.
  EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

// Where the context needs powers of two the image is resampled, corners
// onto corners; elsewhere it keeps every pixel.
TEST_F(TextureGL, aThreeByThreeImageKeepsItsPixelsOrAtLeastItsCorners) {
  Ref<Image> image(new Image(kesh::RGB888, 3, 3));
  // A row is 9 bytes, so the last pixel of the top row starts at 6, the bottom row at 18 and its
  // last pixel at 24.
  std::uint8_t* p = image->getPixels();
  const std::uint8_t corners[4][3] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 255}};
  std::memcpy(p, corners[0], 3);           // top left
  std::memcpy(p + 6, corners[1], 3);       // top right
  std::memcpy(p + 18, corners[2], 3);      // bottom left
  std::memcpy(p + 24, corners[3], 3);      // bottom right
  // Byte 12 is the red of the middle pixel: one row of 9 bytes plus one pixel of 3. A resampled
  // texture need not keep it, so it counts only in the full comparison.
  image->getPixels()[12] = 77;  // the middle
  Ref<Texture> texture(Texture::createInstance(*image, 0));
  ASSERT_TRUE(texture);
  if (Context::hasNonPowerOfTwoTextures()) {
    EXPECT_EQ(texture->getPhysicalWidth(), 3u);
    EXPECT_EQ(texture->getPhysicalHeight(), 3u);
    EXPECT_EQ(texels(*texture, GL_RGB, 3), bottomUp(*image, 3));
    return;
  }
  // The lookup below computes with rows of 4 pixels, so a different width has to end the test
  // here.
  ASSERT_EQ(texture->getPhysicalWidth(), 4u);
  std::vector<std::uint8_t> got = texels(*texture, GL_RGB, 3);
  // Here y counts from the bottom as in GL, so the image's top row is y = 3; at(3, 3) starts at
  // byte (3 * 4 + 3) * 3 = 45.
  auto at = [&](int x, int y) { return std::vector<std::uint8_t>(got.begin() + (y * 4 + x) * 3, got.begin() + (y * 4 + x) * 3 + 3); };
  EXPECT_EQ(at(0, 3), std::vector<std::uint8_t>(corners[0], corners[0] + 3));
  EXPECT_EQ(at(3, 3), std::vector<std::uint8_t>(corners[1], corners[1] + 3));
  EXPECT_EQ(at(0, 0), std::vector<std::uint8_t>(corners[2], corners[2] + 3));
  EXPECT_EQ(at(3, 0), std::vector<std::uint8_t>(corners[3], corners[3] + 3));
}

TEST_F(TextureGL, drawnCheckerboardKeepsItsTopRowOnTop) {
  kesh::CheckerImageGenerator checker;
  checker.defaultColor = kesh::ColorRGBA(1, 0, 1, 1);
  checker.checkColor = kesh::ColorRGBA(0, 1, 0, 1);
  // The top left and bottom right pixels get the default colour, magenta. Clearing byte 2, the
  // blue of the first pixel, turns it red, so each diagonal and each row can be told apart.
  Ref<Image> image(checker.generate(kesh::RGBX8888, 2, 2));
  // Make the top left pixel red, so the orientation shows.
  image->getPixels()[2] = 0;
  Ref<Texture> texture(Texture::createInstance(*image, 0));
  ASSERT_TRUE(texture);
  glBindTexture(GL_TEXTURE_2D, texture->getTextureName());
  // The texture's default linear filter would blend the four pixels across the window; nearest
  // gives four flat quarters that can be compared exactly.
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  glViewport(0, 0, 320, 240);
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
  glEnable(GL_TEXTURE_2D);
  // With GL_REPLACE the texel colour reaches the window unchanged, whatever the current colour is.
  glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
  glBegin(GL_QUADS);
  // With both matrices at identity the quad fills the window. Texture coordinate t = 0 lies at the
  // bottom edge, so the row uploaded first, the image's bottom row, must appear there.
  glTexCoord2f(0, 0); glVertex2f(-1, -1);
  glTexCoord2f(1, 0); glVertex2f(1, -1);
  glTexCoord2f(1, 1); glVertex2f(1, 1);
  glTexCoord2f(0, 1); glVertex2f(-1, 1);
  glEnd();
  glDisable(GL_TEXTURE_2D);
  glBindTexture(GL_TEXTURE_2D, 0);
  // The four points are the centres of the window's quarters, with y counted from the bottom: 180
  // of 240 lies in the upper half.
  EXPECT_EQ(pixelAt(80, 180), (Pixel{255, 0, 0}));    // top left: red
  EXPECT_EQ(pixelAt(240, 180), (Pixel{0, 255, 0}));   // top right: check
  EXPECT_EQ(pixelAt(80, 60), (Pixel{0, 255, 0}));     // bottom left: check
  EXPECT_EQ(pixelAt(240, 60), (Pixel{255, 0, 255}));  // bottom right: default
}

TEST_F(TextureGL, floatImagesAreRefused) {
  for (ImageFormat format : {kesh::GREY32F, kesh::RGBA32F}) {
    Image image(format, 4, 4);
    // A fresh capture for each format makes the comparison demand exactly one message per refusal.
    test::LogCapture log;
    EXPECT_EQ(Texture::createInstance(image, 0, "float-texture"), nullptr);
    EXPECT_EQ(log.texts(), std::vector<std::string>{"Invalid image target format"});
    // A refused texture must not stay registered under its name.
    EXPECT_EQ(Texture::find("float-texture"), nullptr);
  }
}

TEST_F(TextureGL, creationLeavesBindingsAndPixelStoreAlone) {
  GLuint other = 0;
  glGenTextures(1, &other);
  // The bound texture is a 2D one, the same target that creation has to bind for its own upload.
  glBindTexture(GL_TEXTURE_2D, other);
  // Neither value is GL's default, so creation that merely reset the state to defaults would be
  // noticed too. If they were used, rows would be taken as 3 pixels long and start 16 bytes apart,
  // 9 rounded up to a multiple of 8, instead of 15.
  glPixelStorei(GL_UNPACK_ALIGNMENT, 8);
  glPixelStorei(GL_UNPACK_ROW_LENGTH, 3);
  // Rows of 5 RGB pixels are not 8-byte aligned: the upload must not use
  // the caller's unpacking.
  Ref<Image> image(filled(kesh::RGB888, 5, 3));
  Ref<Texture> texture(Texture::createInstance(*image, Texture::RECTANGULAR));
  ASSERT_TRUE(texture);
  GLint bound = 0, alignment = 0, rowLength = 0;
  // The state is read before texels runs, since that helper unbinds the 2D target.
  glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
  glGetIntegerv(GL_UNPACK_ALIGNMENT, &alignment);
  glGetIntegerv(GL_UNPACK_ROW_LENGTH, &rowLength);
  EXPECT_EQ(GLuint(bound), other);
  EXPECT_EQ(alignment, 8);
  EXPECT_EQ(rowLength, 3);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
  glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
  EXPECT_EQ(texels(*texture, GL_RGB, 3), bottomUp(*image, 3));
  glDeleteTextures(1, &other);

  // The GL object goes with the texture.
  const GLuint name = texture->getTextureName();
  EXPECT_TRUE(glIsTexture(name));
  // This drops the only reference, which is why the GL name was copied beforehand.
  texture = nullptr;
  EXPECT_FALSE(glIsTexture(name));
}

TEST_F(TextureGL, copyFromReplacesAnAreaCountedFromTheBottomLeft) {
  // The zeros expected around the patch rely on a new image starting out black.
  Ref<Image> blank(new Image(kesh::RGB888, 4, 4));
  Ref<Texture> texture(Texture::createInstance(*blank, 0, "copy-target"));
  ASSERT_TRUE(texture);
  // A 2 × 2 grey patch, top row 10 20, bottom row 30 40; converted to RGB.
  Image patch(kesh::GREY8, 2, 2);
  const std::uint8_t grey[4] = {10, 20, 30, 40};
  std::memcpy(patch.getPixels(), grey, 4);
  // The area covers columns 1 and 2 and rows 2 and 3 from the bottom, so the patch's bottom row,
  // 30 40, lands in row 2 and its top row in row 3.
  ASSERT_TRUE(texture->copyFrom(patch, 1, 2));
  std::vector<std::uint8_t> got = texels(*texture, GL_RGB, 3);
  auto red = [&](int x, int y) { return int(got[(y * 4 + x) * 3]); };
  EXPECT_EQ(red(1, 2), 30);
  EXPECT_EQ(red(2, 2), 40);
  EXPECT_EQ(red(1, 3), 10);
  EXPECT_EQ(red(2, 3), 20);
  // The neighbours to the left of and below the patch must keep their old value.
  EXPECT_EQ(red(0, 2), 0);
  EXPECT_EQ(red(1, 1), 0);

  test::LogCapture log;
  // From (3, 3) the patch would reach column 4 and row 4, one beyond the last of each.
  EXPECT_FALSE(texture->copyFrom(patch, 3, 3));
  ASSERT_EQ(log.texts().size(), 1u);
  // Only the start of the message is compared; rfind from position 0 returns 0 exactly when the
  // text begins with the prefix.
  EXPECT_EQ(log.texts()[0].rfind("Error during copy to texture copy-target: ", 0), 0u) << log.texts()[0];

  Ref<Image> line(new Image(kesh::RGB888, 8, 1));
  Ref<Texture> lineTexture(Texture::createInstance(*line, 0));
  ASSERT_TRUE(lineTexture);
  log.clear();
  EXPECT_FALSE(lineTexture->copyFrom(patch, 0, 0));
  EXPECT_EQ(log.texts(), std::vector<std::string>{"Cannot blt to texture; source image has too many dimensions"});
  Image dot(kesh::RGB888, 2, 1);
  // Byte 3 is the red of the second pixel. Copied to x = 5, that pixel lands at x = 6, which is
  // where it is looked up.
  dot.getPixels()[3] = 77;
  EXPECT_TRUE(lineTexture->copyFrom(dot, 5, 0));
  EXPECT_EQ(texels(*lineTexture, GL_RGB, 3)[6 * 3], 77);
}

TEST_F(TextureGL, readInstanceSharesByNameAndInsistsOnMipmaps) {
  test::CurrentRegistry registry;
  registry.make<kesh::ImageCodecPNG>();
  test::TempDir dir;
  Image source(kesh::RGB888, 4, 2);
  source.getPixels()[0] = 200;
  ASSERT_TRUE(kesh::Resource<Image>::save(dir.file("brick.png"), source));
  // The search path lets the image be found as "brick", without directory or extension.
  ASSERT_TRUE(kesh::Resource<Image>::addSearchPath(dir.path()));

  Ref<Texture> brick(Texture::readInstance("brick"));
  ASSERT_TRUE(brick);
  EXPECT_EQ(brick->getName(), "brick");
  EXPECT_EQ(brick->getFlags(), unsigned(Texture::MIPMAPPED));
  // The second call must hand out the very same object, not an equal one.
  EXPECT_EQ(Texture::readInstance("brick"), brick.get());
  // The image was loaded for the texture only and is gone again.
  EXPECT_EQ(Image::find("brick"), nullptr);
  EXPECT_EQ(texels(*brick, GL_RGB, 3)[3 * 4], 200);  // top left is the last row up

  // A live image of the name is used without loading.
  Ref<Image> live(new Image(kesh::GREY8, 2, 2, "live-image"));
  Ref<Texture> fromLive(Texture::readInstance("live-image"));
  ASSERT_TRUE(fromLive);
  // No file of this name was saved, and the grey format shows that the live image was the source.
  EXPECT_EQ(fromLive->getFormat(), kesh::GREY8);

  // This texture has no mipmaps, but readInstance asks for them. A cached texture with other flags
  // is reported by an exception, neither returned nor rebuilt.
  Ref<Texture> plain(Texture::createInstance(source, 0, "plain-texture"));
  ASSERT_TRUE(plain);
  try {
    (void)Texture::readInstance("plain-texture");
    ADD_FAILURE() << "no exception";
  } catch (const kesh::Exception& e) {
    EXPECT_STREQ(e.what(), "Flags differ for cached texture");
  }

  test::LogCapture log;
  EXPECT_EQ(Texture::readInstance("no-such-image"), nullptr);
  EXPECT_EQ(log.texts(), std::vector<std::string>{"Cannot find image no-such-image for texture"});
}

TEST_F(TextureGL, readInstanceRefusesAFileBeyondTheLargestTextureFromItsHeader) {
  test::CurrentRegistry registry;
  registry.make<kesh::ImageCodecPNG>();
  test::TempDir dir;
  const unsigned limit = Context::get()->getLimits().maxTextureSize;
  // A single row keeps the file small although it is one pixel wider than the largest texture.
  ASSERT_TRUE(kesh::Resource<Image>::save(dir.file("long.png"), Image(kesh::GREY8, limit + 1, 1)));
  ASSERT_TRUE(kesh::Resource<Image>::addSearchPath(dir.path()));
  test::LogCapture log;
  EXPECT_EQ(Texture::readInstance("long"), nullptr);
  const std::string size = std::to_string(limit + 1) + "x1 pixels";
  // The order matters: the codec refuses the size first, then readInstance reports that it got no
  // image.
  EXPECT_EQ(log.texts(), (std::vector<std::string>{
                             "PNG image long of " + size + " is larger than the limit of " +
                                 std::to_string(limit) + " pixels a side",
                             "Cannot find image long for texture"}));
  // The limit is the texture's only: the image itself loads.
  EXPECT_TRUE(Ref<Image>(kesh::Resource<Image>::load("long")));
}
