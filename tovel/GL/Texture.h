#pragma once

#include <kesh/Image.h>
#include <kesh/Ref.h>
#include <kesh/Reloadable.h>
#include <kesh/Resource.h>

#include <string>

namespace tovel::GL {

struct Limits;

// An OpenGL texture object made from an image: one-dimensional when the
// image is one pixel high, two-dimensional otherwise; optionally
// mipmapped. It keeps the image's exact size wherever the context takes
// textures of any size (Limits::nonPowerOfTwoTextures, every Mesa driver),
// so that texel (x, y) is the image's pixel; only a context without that
// gets a copy resampled to powers of two. Texture coordinates are the
// same either way: 0 to 1 spans the whole image. Named and counted: render passes, fonts and properties share
// textures by name through Ref<Texture>. Every texture must be released
// before the context goes; its GL object dies with the context.
//
// GL enums are held as unsigned so that this header needs no GL header.
// The count comes first among the bases: a Ref deleting through a base at
// a non-zero offset makes g++ 12 warn (-Wfree-nonheap-object) wherever it
// cannot see the allocation.
//
// A texture read for a resource name (readInstance) remembers its image
// file as its path and reloads in place when that file changes: the same
// Texture object, render passes and properties need not know.
class Texture : public kesh::RefObject<Texture>, public kesh::Resource<Texture>, public kesh::Reloadable {
public:
  // Creation flags, a bit set.
  enum Flags : unsigned {
    // Refuse to resample: without non-power-of-two support creation fails
    // rather than change the size. (With it every texture is exact.)
    RECTANGULAR = 1,
    // Build the whole mipmap chain.
    MIPMAPPED = 2,
    // Where the context needs powers of two, round each side down to one
    // instead of up. No effect where it takes any size.
    ROUND_DOWN = 4,
    // Made empty by createTarget, to be drawn into (FramebufferCanvas).
    TARGET = 8,
  };

  // What a render target holds per pixel: four bytes, or four half floats
  // (values above 1 survive, for glow).
  enum class TargetFormat { RGBA8, RGBA16F };

  ~Texture() override;
  Texture(const Texture&) = delete;
  Texture& operator=(const Texture&) = delete;

  // A texture named name (empty: an automatic name) holding the image's
  // pixels; the caller owns it (wrap it in a Ref). The image is only read:
  // it is sent in bands of rows, bottom row first, so no whole copy of it
  // is made unless it must be converted (RGBX8888) or resampled. Null,
  // with the reason logged, without a context, for a float or invalid
  // image format ("Invalid image target format"), for an image with a
  // side beyond Limits::maxTextureSize ("Image %s of %ux%u pixels is
  // larger than the largest texture, %u pixels a side"), for RECTANGULAR
  // without non-power-of-two support, or when OpenGL reports an error.
  // Throws "Duplicate name for managed object" when a texture has the
  // name.
  [[nodiscard]] static Texture* createInstance(const kesh::Image& image, unsigned flags,
                                 const std::string& name = std::string());
  // The mipmapped texture for a resource name: the live texture of that
  // name, else one made from the live image of that name, else one made
  // from the image loaded by that name (released again afterwards: only
  // OpenGL keeps the pixels, and a reload reads the file anew); its
  // path is the image's file, which it watches for reloading. The image
  // is loaded under an ImageSizeLimit of the largest texture side, so a
  // file too large for a texture is refused from its header, before its
  // pixels are decoded. Null when the texture cannot be made, and with
  // the error "Cannot find image %s for texture" when no image of that
  // name can be loaded. Throws
  // "Flags differ for cached texture" when the live texture of that name
  // was made with flags other than MIPMAPPED.
  [[nodiscard]] static Texture* readInstance(const std::string& name);

  // An empty two-dimensional texture of exactly width by height texels,
  // its contents undefined until drawn into or cleared, sampled linearly
  // and clamped to its edge; flags TARGET. Null, with the reason logged,
  // without a context, for a zero side or one beyond
  // Limits::maxTextureSize, or when OpenGL reports an error (a float
  // format the driver lacks). Throws "Duplicate name for managed object"
  // when a texture has the name.
  [[nodiscard]] static Texture* createTarget(unsigned width, unsigned height, TargetFormat format,
                                             const std::string& name = std::string());
  // Rebuilds every mipmap level from level 0 and marks the texture
  // MIPMAPPED, so that mipmap filters sample it; for a target after it was
  // drawn into. The texture bindings are left as they were. False, with
  // the error logged, without a context or glGenerateMipmap.
  bool generateMipmaps();
  // Copies the current read framebuffer's pixels with their bottom left
  // corner at (x, y) into level 0, filling it: a target the size of a
  // canvas's viewport takes what that canvas shows. False, with the error
  // logged, without a context or when OpenGL refuses.
  bool copyFromFramebuffer(int x, int y);

  // Replaces part of level 0 with the image, its lower left corner at
  // (x, y) in texture pixels counted from the bottom left. The image is
  // converted to the texture's format first. False, with the error
  // logged, for an image taller than a one-dimensional texture, without a
  // context, or when OpenGL refuses (the area passes the texture's edge).
  bool copyFrom(const kesh::Image& image, unsigned x, unsigned y);

  // Takes in the image as a whole, with the flags it was made with: a new
  // GL object replaces the old one, which is deleted, and the state cache
  // forgets what it had bound. False, with the reason logged and the old
  // contents kept, when the texture cannot be made (see createInstance).
  bool replace(const kesh::Image& image);
  // Reads the image file at path again and replaces the contents with it.
  Result reload(const kesh::Path& path) override;

  // GL_TEXTURE_1D or GL_TEXTURE_2D.
  unsigned getTarget() const { return target; }
  unsigned getTextureName() const { return textureName; }
  unsigned getSourceWidth() const { return sourceWidth; }
  unsigned getSourceHeight() const { return sourceHeight; }
  unsigned getPhysicalWidth() const { return physicalWidth; }
  unsigned getPhysicalHeight() const { return physicalHeight; }
  // 1 without mipmaps; with mipmaps the base-2 logarithm of the larger
  // physical side, truncated (8 for a 256 by 128 texture): the index of
  // the last level, which is 1 by 1.
  unsigned getLevelCount() const { return levelCount; }
  unsigned getFlags() const { return flags; }
  // The format of the uploaded data: the image's, with RGBX8888 uploaded
  // as RGBA8888; for a target, RGBA8888, or RGBA32F for a float one.
  kesh::ImageFormat getFormat() const { return format; }

  // The sampling values last set on the GL object. Texture layers set
  // them on the object and record them here, so that they only send
  // what differs; these setters issue no GL calls.
  unsigned getMinFilter() const { return minFilter; }
  unsigned getMagFilter() const { return magFilter; }
  // Wrap mode of both S and T.
  unsigned getAddressMode() const { return addressMode; }
  void setMinFilter(unsigned filter) { minFilter = filter; }
  void setMagFilter(unsigned filter) { magFilter = filter; }
  void setAddressMode(unsigned mode) { addressMode = mode; }

  // The uploaded size of one side of sourceSize pixels for a texture made
  // with flags in a context with these limits. Where the context takes
  // any size (or with RECTANGULAR) the size itself; otherwise, without
  // ROUND_DOWN, the power of two at or above it unless that would pass
  // limits.maxTextureSize (then the one below), with ROUND_DOWN the power
  // of two at or below it. Never above the limit; sizes of 0 give 0.
  static unsigned getPhysicalSize(unsigned sourceSize, const Limits& limits, unsigned flags);

private:
  explicit Texture(const std::string& name);
  [[nodiscard]] bool init(const kesh::Image& image, unsigned newFlags);

  unsigned target = 0;
  unsigned textureName = 0;
  unsigned minFilter = 0;
  unsigned magFilter = 0;
  unsigned addressMode = 0;
  unsigned sourceWidth = 0;
  unsigned sourceHeight = 0;
  unsigned physicalWidth = 0;
  unsigned physicalHeight = 0;
  unsigned levelCount = 0;
  unsigned flags = 0;
  kesh::ImageFormat format = kesh::INVALID_IMAGE_FORMAT;
};

}  // namespace tovel::GL
