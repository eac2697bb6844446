/*
 * Each wrapper adds one to its kind's count through count() and then issues exactly one GL call;
 * the two-argument enable() reaches both through the overload it picks. Nothing here compares
 * values or drops redundant calls: that is left to the caller. The wrappers pass the cache a count
 * but not the value sent, so changing state through them leaves the cache's record of applied
 * state as it was.
 */
#pragma once

// Counted GL entry points. The state cache, the immediate renderer and the
// drawing code built on it call OpenGL through these, so that
// StateCache::getCallCount() reports what they really send. Each call is
// counted by the current context's cache. Sources only: public headers
// never include this (it brings in the GL headers).

#include <tovel/GL/Context.h>
#include <tovel/GL/StateCache.h>

#include <GL/glew.h>

#include <cstddef>
#include <cstdint>

namespace tovel::GL::counted {

// Without a current context the call goes uncounted, but the wrapper still issues it.
inline void count(GLCallKind kind, unsigned calls = 1) {
  if (Context* context = Context::get())
    context->getStateCache().count(kind, calls);
}

inline void enable(GLenum capability) {
  count(GLCallKind::ENABLE);
  glEnable(capability);
}
inline void disable(GLenum capability) {
  count(GLCallKind::DISABLE);
  glDisable(capability);
}
// Must not count here: the chosen overload already does, under ENABLE or DISABLE.
inline void enable(GLenum capability, bool on) {
  on ? enable(capability) : disable(capability);
}
inline void cullFace(GLenum face) {
  count(GLCallKind::CULL_FACE);
  glCullFace(face);
}
inline void blendFunction(GLenum source, GLenum destination) {
  count(GLCallKind::BLEND_FUNCTION);
  glBlendFunc(source, destination);
}
inline void polygonMode(GLenum mode) {
  count(GLCallKind::POLYGON_MODE);
  glPolygonMode(GL_FRONT_AND_BACK, mode);
}
inline void lineWidth(float width) {
  count(GLCallKind::LINE_WIDTH);
  glLineWidth(width);
}
inline void depthMask(bool on) {
  count(GLCallKind::DEPTH_MASK);
  glDepthMask(on ? GL_TRUE : GL_FALSE);
}
inline void depthFunction(GLenum function) {
  count(GLCallKind::DEPTH_FUNCTION);
  glDepthFunc(function);
}
inline void colorMask(bool on) {
  count(GLCallKind::COLOR_MASK);
  const GLboolean b = on ? GL_TRUE : GL_FALSE;
  glColorMask(b, b, b, b);
}
// Only sets the value; clear() does the clearing. Both count as CLEAR, so clearing to a new colour
// adds 2.
inline void clearColor(const kesh::ColorRGBA& c) {
  count(GLCallKind::CLEAR);
  glClearColor(c.r, c.g, c.b, c.a);
}
inline void clearDepth(double depth) {
  count(GLCallKind::CLEAR);
  glClearDepth(depth);
}
// glClear obeys the colour and depth masks and the scissor test, so those must be set beforehand.
inline void clear(GLbitfield buffers) {
  count(GLCallKind::CLEAR);
  glClear(buffers);
}
inline void color(const float* rgba) {
  count(GLCallKind::COLOR);
  glColor4fv(rgba);
}
inline void material(GLenum name, const float* rgba) {
  count(GLCallKind::MATERIAL);
  glMaterialfv(GL_FRONT_AND_BACK, name, rgba);
}
inline void shininess(float value) {
  count(GLCallKind::MATERIAL);
  glMaterialf(GL_FRONT_AND_BACK, GL_SHININESS, value);
}
// Takes a zero-based index: unit 2 becomes GL_TEXTURE0_ARB + 2. Later binds, environment and
// parameter calls act on this unit.
inline void activeTexture(unsigned unit) {
  count(GLCallKind::ACTIVE_TEXTURE);
  glActiveTextureARB(GL_TEXTURE0_ARB + unit);
}
inline void bindTexture(GLenum target, GLuint texture) {
  count(GLCallKind::BIND_TEXTURE);
  glBindTexture(target, texture);
}
inline void textureEnvironmentMode(GLenum mode) {
  count(GLCallKind::TEXTURE_ENVIRONMENT);
  glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GLint(mode));
}
inline void textureEnvironmentColor(const float* rgba) {
  count(GLCallKind::TEXTURE_ENVIRONMENT);
  glTexEnvfv(GL_TEXTURE_ENV, GL_TEXTURE_ENV_COLOR, rgba);
}
// Changes the texture bound to `target` on the active unit, so activate and bind first.
inline void textureParameter(GLenum target, GLenum name, GLenum value) {
  count(GLCallKind::TEXTURE_PARAMETER);
  glTexParameteri(target, name, GLint(value));
}
// Sets the mode for one coordinate only; generation must also be enabled for that coordinate.
inline void sphereMapGeneration(GLenum coordinate) {
  count(GLCallKind::TEXTURE_GENERATION);
  glTexGeni(coordinate, GL_TEXTURE_GEN_MODE, GL_SPHERE_MAP);
}
inline void pushAttributes(GLbitfield mask) {
  count(GLCallKind::ATTRIBUTE_STACK);
  glPushAttrib(mask);
}
inline void popAttributes() {
  count(GLCallKind::ATTRIBUTE_STACK);
  glPopAttrib();
}
// Selects the stack that the matrix calls below act on. None of them touches the cache's matrix
// nesting, which callers report through enterMatrices and leaveMatrices.
inline void matrixMode(GLenum mode) {
  count(GLCallKind::MATRIX);
  glMatrixMode(mode);
}
inline void pushMatrix() {
  count(GLCallKind::MATRIX);
  glPushMatrix();
}
inline void popMatrix() {
  count(GLCallKind::MATRIX);
  glPopMatrix();
}
inline void loadIdentity() {
  count(GLCallKind::MATRIX);
  glLoadIdentity();
}
// Column-major, as kesh::Matrix4 keeps it.
inline void loadMatrix(const float* matrix) {
  count(GLCallKind::MATRIX);
  glLoadMatrixf(matrix);
}
// glOrtho multiplies the current matrix, so load the identity first. With 640 by 480, the point
// (320, 240) then lands at the centre, (0, 0).
inline void orthographic(double width, double height) {
  count(GLCallKind::MATRIX);
  glOrtho(0.0, width, 0.0, height, -1.0, 1.0);
}
// Each vertex and coordinate counts separately: a quad with four of both costs 1 + 4 + 4 + 1 = 10
// DRAW calls.
inline void begin(GLenum primitive) {
  count(GLCallKind::DRAW);
  glBegin(primitive);
}
inline void end() {
  count(GLCallKind::DRAW);
  glEnd();
}
inline void vertex(float x, float y) {
  count(GLCallKind::DRAW);
  glVertex2f(x, y);
}
// Must come before the vertex it belongs to.
inline void textureCoordinate(float s, float t) {
  count(GLCallKind::DRAW);
  glTexCoord2f(s, t);
}
inline void rectangle(float x1, float y1, float x2, float y2) {
  count(GLCallKind::DRAW);
  glRectf(x1, y1, x2, y2);
}
inline void pushClientAttributes(GLbitfield mask) {
  count(GLCallKind::ATTRIBUTE_STACK);
  glPushClientAttrib(mask);
}
inline void popClientAttributes() {
  count(GLCallKind::ATTRIBUTE_STACK);
  glPopClientAttrib();
}
// While an array buffer is bound, `pointer` is a byte offset into it. The format also decides
// which client arrays get enabled or disabled.
inline void interleavedArrays(GLenum format, GLsizei stride, const void* pointer) {
  count(GLCallKind::DRAW);
  glInterleavedArrays(format, stride, pointer);
}
// Adds 1 whatever the number of vertices.
inline void drawArrays(GLenum primitive, GLint first, GLsizei vertices) {
  count(GLCallKind::DRAW);
  glDrawArrays(primitive, first, vertices);
}
inline void scissor(int x, int y, int width, int height) {
  count(GLCallKind::SCISSOR);
  glScissor(x, y, width, height);
}
inline void viewport(int x, int y, int width, int height) {
  count(GLCallKind::SCISSOR);
  glViewport(x, y, width, height);
}
inline void bindBuffer(GLenum target, GLuint buffer) {
  count(GLCallKind::BUFFER);
  glBindBufferARB(target, buffer);
}
// Replaces the bound buffer's whole storage; null `data` allocates it without filling it.
inline void bufferData(GLenum target, std::size_t bytes, const void* data, GLenum usage) {
  count(GLCallKind::BUFFER);
  glBufferDataARB(target, GLsizeiptrARB(bytes), data, usage);
}

}  // namespace tovel::GL::counted
