#pragma once

namespace tovel::GL {

// What the context can do, asked once while it is created and unchanged
// for its life (Context::getLimits). Nothing in the frame loop asks
// OpenGL for a limit again.
struct Limits {
  // Fixed-function texture units; at least 1.
  unsigned textureUnits = 0;
  // The largest texture width or height, in texels; at least 1.
  unsigned maxTextureSize = 0;
  // Whether a texture may have any size (OpenGL 2.0, or the extension
  // before it; every Mesa driver). Without it textures are resampled to
  // powers of two.
  bool nonPowerOfTwoTextures = false;
  // Whether glGenerateMipmap exists (OpenGL 3.0 or the framebuffer object
  // extension); without it mipmaps are generated through the texture
  // parameter of OpenGL 1.4.
  bool mipmapGeneration = false;
  // Whether glTexStorage makes a texture's every level at once (OpenGL 4.2
  // or its extension).
  bool textureStorage = false;
  // Fixed-function lights, the entries of gl_LightSource.
  unsigned lights = 0;
  // The newest GLSL version the context compiles, as "#version" writes it
  // (110, 120, 450, ...); 0 without GLSL programs.
  unsigned glslVersion = 0;
  // Whether the context draws on the CPU (Mesa's llvmpipe or softpipe,
  // or a configuration the server calls slow): work that pays on a GPU
  // may cost more there than the same work in plain code.
  bool software = false;
};

}  // namespace tovel::GL
