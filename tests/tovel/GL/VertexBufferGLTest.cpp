/*
 * Checks vertex and index buffers, whose contents are written between lock and unlock, both with
 * GL buffer objects and with plain client memory. The parameterised fixture switches between the
 * two by changing a GLEW flag after the context exists and putting it back before teardown. Its
 * tests cover contents, ranges, misuse messages, size limits and a drawn triangle. The second
 * fixture holds what makes sense only with buffer objects: bindings, GL errors, refused mappings
 * and a lost context. What GL stores is read back after unlock, since a mapped buffer object can't
 * be read that way.
 */
#include <LogCapture.h>
#include <WindowFixture.h>

#include <tovel/GL/Context.h>
#include <tovel/GL/IndexBuffer.h>
#include <tovel/GL/VertexBuffer.h>

#include <kesh/Exception.h>
#include <kesh/Ptr.h>

#include <GL/glew.h>
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

using kesh::Ptr;
using namespace tovel::GL;

namespace {

// Runs every case twice: with the context's buffer objects, and with the
// extension flag that the context answers hasBufferObjects() from cleared,
// which is what a driver without the extension reports.
class VertexBufferGL : public test::gl::WindowFixture, public ::testing::WithParamInterface<bool> {
protected:
  VertexBufferGL() : WindowFixture(64, 64) { settings.depthBits = 24; }
  void SetUp() override {
    // The base has to run first, as GLEW's flags mean nothing before there is a context. The macro
    // is needed because a failed ASSERT in the base returns only from the base's own SetUp.
    ASSERT_NO_FATAL_FAILURE(WindowFixture::SetUp());
    ASSERT_TRUE(GLEW_ARB_vertex_buffer_object) << "the driver lacks buffer objects";
    // GLEW_ARB_vertex_buffer_object reads this variable, so the driver's real answer is checked
    // before it is overwritten. The assertion below then proves that the context follows the
    // changed flag.
    __GLEW_ARB_vertex_buffer_object = GetParam() ? GL_TRUE : GL_FALSE;
    ASSERT_EQ(Context::hasBufferObjects(), GetParam());
  }
  void TearDown() override {
    // The flag is global and would outlive the test. GL_TRUE is the value it had, as SetUp
    // asserted.
    __GLEW_ARB_vertex_buffer_object = GL_TRUE;
    WindowFixture::TearDown();
  }
  bool withBufferObjects() const { return GetParam(); }

  // What GL holds in a buffer object.
  static std::vector<std::uint8_t> contents(GLenum target, unsigned name, std::size_t bytes) {
    std::vector<std::uint8_t> result(bytes);
    GLint previous = 0;
    // The binding is remembered and put back, so looking into a buffer doesn't disturb what the
    // test has bound.
    glGetIntegerv(target == GL_ARRAY_BUFFER_ARB ? GL_ARRAY_BUFFER_BINDING_ARB
                                                : GL_ELEMENT_ARRAY_BUFFER_BINDING_ARB,
                  &previous);
    glBindBufferARB(target, name);
    glGetBufferSubDataARB(target, 0, GLsizeiptrARB(bytes), result.data());
    glBindBufferARB(target, GLuint(previous));
    return result;
  }
};

// Byte i is (i * 31 + seed) modulo 256; seed 3 gives 3, 34, 65. No value repeats within 256 bytes,
// so a shifted copy shows.
std::vector<std::uint8_t> pattern(std::size_t bytes, unsigned seed) {
  std::vector<std::uint8_t> result(bytes);
  for (std::size_t i = 0; i < bytes; i++)
    result[i] = std::uint8_t(i * 31 + seed);
  return result;
}

GLint binding(GLenum name) {
  GLint value = -1;
  glGetIntegerv(name, &value);
  return value;
}

}  // namespace

TEST_P(VertexBufferGL, lockedVerticesReachTheBufferAndComeBack) {
  test::LogCapture log;
  // Three floats of position, three of normal and two of texture coordinates make 8 floats, or 32
  // bytes per vertex.
  const VertexFormat format("3fv3fn2ft");
  Ptr<VertexBuffer> buffer(VertexBuffer::createInstance(5, format, VertexBuffer::STATIC_DRAW, "quad"));
  ASSERT_TRUE(buffer);
  EXPECT_EQ(VertexBuffer::find("quad"), buffer.get());
  EXPECT_EQ(buffer->getCount(), 5u);
  EXPECT_EQ(buffer->getFormat(), format);
  EXPECT_EQ(buffer->getUsage(), VertexBuffer::STATIC_DRAW);
  // A buffer name of 0 stands for client memory, so the name tells which of the two kinds of
  // storage is in use.
  EXPECT_EQ(buffer->getBufferName() != 0, withBufferObjects());
  EXPECT_FALSE(buffer->isLocked());

  const std::vector<std::uint8_t> bytes = pattern(5 * 32, 3);
  void* first = buffer->lock();
  ASSERT_TRUE(first);
  EXPECT_TRUE(buffer->isLocked());
  std::memcpy(first, bytes.data(), bytes.size());
  buffer->unlock();
  EXPECT_FALSE(buffer->isLocked());

  if (withBufferObjects()) {
    EXPECT_EQ(contents(GL_ARRAY_BUFFER_ARB, buffer->getBufferName(), bytes.size()), bytes);
  }
  void* second = buffer->lock();
  ASSERT_TRUE(second);
  // A second lock must show the earlier contents; locking may not discard them.
  EXPECT_EQ(std::memcmp(second, bytes.data(), bytes.size()), 0);
  if (!withBufferObjects()) {
    EXPECT_EQ(second, first);  // client memory stays where it is
  }
  // With a buffer object bound, GL takes array pointers as offsets into it, so the base is null.
  // In client memory it is the real address.
  EXPECT_EQ(buffer->getArrayBase(), withBufferObjects() ? nullptr : first);
  buffer->unlock();
  EXPECT_TRUE(log.texts().empty());
}

TEST_P(VertexBufferGL, lockTwiceFailsAndUnlockTwiceOnlyWarns) {
  Ptr<VertexBuffer> buffer(VertexBuffer::createInstance(2, VertexFormat::V3F, VertexBuffer::STATIC_DRAW));
  ASSERT_TRUE(buffer);
  test::LogCapture log;
  ASSERT_TRUE(buffer->lock());
  EXPECT_EQ(buffer->lock(), nullptr);
  // The failed second lock must not undo the first one.
  EXPECT_TRUE(buffer->isLocked());
  buffer->unlock();
  buffer->unlock();
  // Exactly two messages are expected, in the order of the calls: locking twice is an error,
  // unlocking twice just a warning.
  ASSERT_EQ(log.entries().size(), 2u);
  EXPECT_EQ(log.entries()[0].level, kesh::Log::ERROR);
  EXPECT_EQ(log.entries()[0].text, "Vertex buffer already locked");
  EXPECT_EQ(log.entries()[1].level, kesh::Log::WARNING);
  EXPECT_EQ(log.entries()[1].text, "Cannot unlock non-locked vertex buffer");
  // Still usable afterwards.
  EXPECT_TRUE(buffer->lock());
  buffer->unlock();
}

TEST_P(VertexBufferGL, indexBufferLockUnlockAndItsMessages) {
  Ptr<IndexBuffer> buffer(IndexBuffer::createInstance(4, "indices"));
  ASSERT_TRUE(buffer);
  // Type and usage were not passed to createInstance, so these are its defaults.
  EXPECT_EQ(buffer->getType(), IndexBuffer::UNSIGNED_INT);
  EXPECT_EQ(buffer->getUsage(), VertexBuffer::STATIC_DRAW);
  EXPECT_EQ(buffer->getCount(), 4u);
  EXPECT_EQ(buffer->getBufferName() != 0, withBufferObjects());
  test::LogCapture log;
  auto* indices = static_cast<std::uint32_t*>(buffer->lock());
  ASSERT_TRUE(indices);
  EXPECT_EQ(buffer->lock(), nullptr);
  for (std::uint32_t i = 0; i < 4; i++)
    indices[i] = 100 + i;
  buffer->unlock();
  buffer->unlock();
  EXPECT_EQ(log.texts(), (std::vector<std::string>{"Index buffer already locked",
                                                   "Cannot unlock non-locked index buffer"}));
  if (withBufferObjects()) {
    std::vector<std::uint8_t> expected(16);
    const std::uint32_t values[] = {100, 101, 102, 103};
    // The expected bytes are copied from real integers, so they follow the machine's byte order as
    // the buffer does.
    std::memcpy(expected.data(), values, 16);
    EXPECT_EQ(contents(GL_ELEMENT_ARRAY_BUFFER_ARB, buffer->getBufferName(), 16), expected);
  }
}

TEST_P(VertexBufferGL, rangesLockAtTheirStartInsideTheBuffer) {
  Ptr<IndexBuffer> buffer(IndexBuffer::createInstance(6));
  ASSERT_TRUE(buffer);
  auto* all = static_cast<std::uint32_t*>(buffer->lock());
  ASSERT_TRUE(all);
  for (std::uint32_t i = 0; i < 6; i++)
    all[i] = i;
  buffer->unlock();

  IndexBufferRange range(buffer.get(), 3, 3);
  auto* tail = static_cast<std::uint32_t*>(range.lock());
  ASSERT_TRUE(tail);
  // Locking a range locks the whole buffer, which is why the buffer itself is unlocked further
  // down.
  EXPECT_TRUE(buffer->isLocked());
  if (!withBufferObjects()) {
    // The range starts at index 3, and 3 indices of 4 bytes make 12.
    EXPECT_EQ(reinterpret_cast<std::uint8_t*>(tail), reinterpret_cast<std::uint8_t*>(all) + 12);
  }
  // The array base stays that of the whole buffer, whichever range was locked.
  EXPECT_EQ(buffer->getArrayBase(), withBufferObjects() ? nullptr : all);
  EXPECT_EQ(tail[0], 3u);
  tail[0] = 70, tail[1] = 80, tail[2] = 90;
  buffer->unlock();

  all = static_cast<std::uint32_t*>(buffer->lock());
  ASSERT_TRUE(all);
  // The first three indices must survive a write through the range.
  EXPECT_EQ(std::vector<std::uint32_t>(all, all + 6), (std::vector<std::uint32_t>{0, 1, 2, 70, 80, 90}));
  buffer->unlock();

  EXPECT_NO_THROW(IndexBufferRange(buffer.get(), 0, 6));
  // For six indices, 4 + 3 ends one too far, and a start of 7 is outside even with nothing to
  // cover. 1 + 0xFFFFFFFF wraps to 0 in 32 bits, so a check of the plain sum would let it through.
  for (auto [start, count] : {std::pair{4u, 3u}, std::pair{7u, 0u}, std::pair{1u, 0xFFFFFFFFu}}) {
    try {
      IndexBufferRange bad(buffer.get(), start, count);
      ADD_FAILURE() << start << " " << count;
    } catch (const kesh::Exception& e) {
      EXPECT_STREQ(e.what(), "Invalid index buffer range");
    }
  }
  test::LogCapture log;
  // An empty range at the very end, start 6, is valid to construct; it is the lock that gets
  // refused, and the buffer stays unlocked.
  EXPECT_EQ(IndexBufferRange(buffer.get(), 6, 0).lock(), nullptr);
  EXPECT_EQ(log.texts(), std::vector<std::string>{"Cannot lock empty index buffer range"});
  EXPECT_FALSE(buffer->isLocked());
}

TEST_P(VertexBufferGL, destroyedWhileLockedWarnsAndFreesTheBufferObject) {
  test::LogCapture log;
  // Plain pointers are used because the test decides itself when the buffers die, while still
  // locked.
  VertexBuffer* vertices = VertexBuffer::createInstance(3, VertexFormat::V3F, VertexBuffer::STATIC_DRAW);
  IndexBuffer* indices = IndexBuffer::createInstance(3);
  ASSERT_TRUE(vertices && indices);
  // The names are read before the buffers are deleted. Without buffer objects they are 0, which
  // glIsBufferARB never counts as a buffer.
  const GLuint names[] = {vertices->getBufferName(), indices->getBufferName()};
  ASSERT_TRUE(vertices->lock());
  ASSERT_TRUE(indices->lock());
  delete vertices;
  delete indices;
  EXPECT_EQ(log.texts(), (std::vector<std::string>{"Vertex buffer destroyed while locked",
                                                   "Index buffer destroyed while locked"}));
  for (GLuint name : names)
    EXPECT_FALSE(glIsBufferARB(name));
}

TEST_P(VertexBufferGL, emptyAndOversizedBuffers) {
  test::LogCapture log;
  // 4294967295 vertices of 20 bytes far exceed 32 bits. The 0x40000000 indices below need exactly
  // 2^32 bytes, which would wrap to 0 in 32 bits and look like an empty buffer.
  EXPECT_EQ(VertexBuffer::createInstance(0xFFFFFFFFu, VertexFormat::T2F_V3F, VertexBuffer::STATIC_DRAW),
            nullptr);
  EXPECT_EQ(IndexBuffer::createInstance(0x40000000u), nullptr);
  // A count of 0 is no error at creation; only locking such a buffer is refused.
  Ptr<VertexBuffer> noVertices(VertexBuffer::createInstance(0, VertexFormat::V3F, VertexBuffer::STATIC_DRAW));
  Ptr<IndexBuffer> noIndices(IndexBuffer::createInstance(0));
  ASSERT_TRUE(noVertices && noIndices);
  EXPECT_EQ(noVertices->lock(), nullptr);
  EXPECT_EQ(noIndices->lock(), nullptr);
  EXPECT_FALSE(noVertices->isLocked());
  EXPECT_EQ(log.texts(), (std::vector<std::string>{
                             "Vertex buffer of 4294967295 vertices of 20 bytes is too large",
                             "Index buffer of 1073741824 indices is too large",
                             "Cannot lock empty vertex buffer", "Cannot lock empty index buffer"}));
}

TEST_P(VertexBufferGL, drawsATriangleFromTheBuffers) {
  // Positions in the 3fv3fn2ft layout; the triangle covers the lower left
  // half of the window and is addressed through the range's second run.
  const float vertices[][8] = {{9, 9, 0}, {-1, -1, 0}, {1, -1, 0}, {-1, 1, 0}};
  Ptr<VertexBuffer> vertexBuffer(
      VertexBuffer::createInstance(4, VertexFormat("3fv3fn2ft"), VertexBuffer::STATIC_DRAW));
  Ptr<IndexBuffer> indexBuffer(IndexBuffer::createInstance(6));
  ASSERT_TRUE(vertexBuffer && indexBuffer);
  std::memcpy(vertexBuffer->lock(), vertices, sizeof vertices);
  vertexBuffer->unlock();
  // The first three indices all name vertex 0, a triangle without area. If the range's start were
  // ignored, nothing would be drawn and the colour checks would fail.
  const std::uint32_t indices[] = {0, 0, 0, 1, 2, 3};
  std::memcpy(indexBuffer->lock(), indices, sizeof indices);
  indexBuffer->unlock();
  IndexBufferRange range(indexBuffer.get(), 3, 3);

  glViewport(0, 0, 64, 64);
  glClearColor(0, 0, 0, 1);
  glClear(GL_COLOR_BUFFER_BIT);
  glColor3f(1, 0.5f, 0);
  // This has to come before glVertexPointer, which ties the array to the buffer bound at that
  // moment. Without buffer objects both names are 0, so GL reads client memory.
  glBindBufferARB(GL_ARRAY_BUFFER_ARB, vertexBuffer->getBufferName());
  glBindBufferARB(GL_ELEMENT_ARRAY_BUFFER_ARB, indexBuffer->getBufferName());
  glEnableClientState(GL_VERTEX_ARRAY);
  glVertexPointer(3, GL_FLOAT, GLsizei(vertexBuffer->getFormat().getSize()),
                  vertexBuffer->getArrayBase());
  // The last argument is the array base plus 3 * 4 = 12 bytes: an offset of 12 into the bound
  // index buffer, or an address in client memory.
  glDrawElements(GL_TRIANGLES, GLsizei(range.getCount()), GL_UNSIGNED_INT,
                 static_cast<const std::uint8_t*>(indexBuffer->getArrayBase()) + range.getStart() * 4);
  glDisableClientState(GL_VERTEX_ARRAY);
  glBindBufferARB(GL_ARRAY_BUFFER_ARB, 0);
  glBindBufferARB(GL_ELEMENT_ARRAY_BUFFER_ARB, 0);
  glFinish();

  std::uint8_t pixels[64 * 64 * 3];
  // Without padding, pixel (x, y) starts at byte (y * 64 + x) * 3, which the lookup below relies
  // on.
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadPixels(0, 0, 64, 64, GL_RGB, GL_UNSIGNED_BYTE, pixels);
  auto at = [&](int x, int y) { return std::vector<int>(pixels + (y * 64 + x) * 3, pixels + (y * 64 + x) * 3 + 3); };
  // The half intensity green, 127.5 of 255, is expected as 128. For (20, 30) the sum 50 lies below
  // 64 and so inside; (40, 40) gives 80 and stays black.
  EXPECT_EQ(at(4, 4), (std::vector<int>{255, 128, 0}));  // inside: x + y < 64
  EXPECT_EQ(at(20, 30), (std::vector<int>{255, 128, 0}));
  EXPECT_EQ(at(60, 60), (std::vector<int>{0, 0, 0}));    // outside
  EXPECT_EQ(at(40, 40), (std::vector<int>{0, 0, 0}));
}

// The parameter becomes a readable suffix of each test's name, so a failure tells which kind of
// storage it happened with.
INSTANTIATE_TEST_SUITE_P(, VertexBufferGL, ::testing::Bool(), [](const auto& info) {
  return std::string(info.param ? "withBufferObjects" : "withoutBufferObjects");
});

// Cases that only buffer objects have.
class BufferObjectGL : public test::gl::WindowFixture {
protected:
  BufferObjectGL() : WindowFixture(64, 64) {}
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(WindowFixture::SetUp());
    ASSERT_TRUE(Context::hasBufferObjects());
  }
};

TEST_F(BufferObjectGL, callersArrayBindingsSurviveEveryOperation) {
  // The two names get no storage; they serve only as bindings that the buffers must leave alone.
  GLuint own[2];
  glGenBuffersARB(2, own);
  glBindBufferARB(GL_ARRAY_BUFFER_ARB, own[0]);
  glBindBufferARB(GL_ELEMENT_ARRAY_BUFFER_ARB, own[1]);
  {
    // The inner scope ends with both buffers destroyed, so the checks after it cover destruction
    // as well as creation, lock and unlock.
    Ptr<VertexBuffer> vertices(VertexBuffer::createInstance(3, VertexFormat::V3F, VertexBuffer::STATIC_DRAW));
    Ptr<IndexBuffer> indices(IndexBuffer::createInstance(3));
    ASSERT_TRUE(vertices && indices);
    ASSERT_TRUE(vertices->lock());
    ASSERT_TRUE(indices->lock());
    // Checked while both are locked, as the lock has to bind the buffer to map it and then restore
    // the binding.
    EXPECT_EQ(binding(GL_ARRAY_BUFFER_BINDING_ARB), GLint(own[0]));
    EXPECT_EQ(binding(GL_ELEMENT_ARRAY_BUFFER_BINDING_ARB), GLint(own[1]));
    vertices->unlock();
    indices->unlock();
  }
  EXPECT_EQ(binding(GL_ARRAY_BUFFER_BINDING_ARB), GLint(own[0]));
  EXPECT_EQ(binding(GL_ELEMENT_ARRAY_BUFFER_BINDING_ARB), GLint(own[1]));
  glBindBufferARB(GL_ARRAY_BUFFER_ARB, 0);
  glBindBufferARB(GL_ELEMENT_ARRAY_BUFFER_ARB, 0);
  glDeleteBuffersARB(2, own);
}

TEST_F(BufferObjectGL, creationClearsOlderErrorsAndReportsItsOwn) {
  // A pending error would otherwise be taken for a failure of the creation that follows.
  glEnable(0x1234);  // leaves GL_INVALID_ENUM pending
  Ptr<VertexBuffer> fine(VertexBuffer::createInstance(3, VertexFormat::V3F, VertexBuffer::STATIC_DRAW));
  EXPECT_TRUE(fine);

  test::LogCapture log;
  // 0x1234 is not a usage that GL knows, so it answers with an invalid enumerant. The refused
  // buffer must not be found under its name afterwards.
  EXPECT_EQ(VertexBuffer::createInstance(3, VertexFormat::V3F, 0x1234, "refused"), nullptr);
  EXPECT_EQ(VertexBuffer::find("refused"), nullptr);
  ASSERT_EQ(log.entries().size(), 1u);
  EXPECT_EQ(log.entries()[0].level, kesh::Log::WARNING);
  EXPECT_EQ(log.entries()[0].text, "Error during vertex buffer object creation: invalid enumerant");
}

TEST_F(BufferObjectGL, aMappingRefusedByGLIsReported) {
  Ptr<VertexBuffer> vertices(VertexBuffer::createInstance(3, VertexFormat::V3F, VertexBuffer::STATIC_DRAW));
  Ptr<IndexBuffer> indices(IndexBuffer::createInstance(3));
  ASSERT_TRUE(vertices && indices);
  // Someone else maps them first; GL refuses a second mapping.
  glBindBufferARB(GL_ARRAY_BUFFER_ARB, vertices->getBufferName());
  // Mapping behind the buffer's back leaves its own state at unlocked, so lock gets as far as GL
  // and meets the refusal there.
  ASSERT_TRUE(glMapBufferARB(GL_ARRAY_BUFFER_ARB, GL_READ_WRITE_ARB));
  glBindBufferARB(GL_ELEMENT_ARRAY_BUFFER_ARB, indices->getBufferName());
  ASSERT_TRUE(glMapBufferARB(GL_ELEMENT_ARRAY_BUFFER_ARB, GL_READ_WRITE_ARB));
  test::LogCapture log;
  EXPECT_EQ(vertices->lock(), nullptr);
  EXPECT_EQ(indices->lock(), nullptr);
  EXPECT_FALSE(vertices->isLocked());
  EXPECT_EQ(log.texts(), (std::vector<std::string>{"Unable to map vertex buffer object: invalid operation",
                                                   "Unable to map index buffer object: invalid operation"}));
  // Both targets still hold these buffers because the failed locks kept the bindings, so unmapping
  // needs no new bind.
  glUnmapBufferARB(GL_ARRAY_BUFFER_ARB);
  glUnmapBufferARB(GL_ELEMENT_ARRAY_BUFFER_ARB);
  glBindBufferARB(GL_ARRAY_BUFFER_ARB, 0);
  glBindBufferARB(GL_ELEMENT_ARRAY_BUFFER_ARB, 0);
  // After a refused mapping the buffer can be locked again once GL allows it.
  EXPECT_TRUE(vertices->lock());
  vertices->unlock();
}

TEST_F(BufferObjectGL, buffersOutlivingTheContextStayHarmless) {
  VertexBuffer* vertices = VertexBuffer::createInstance(3, VertexFormat::V3F, VertexBuffer::STATIC_DRAW);
  ASSERT_TRUE(vertices);
  // Ending the session takes the context away while the buffer lives on.
  session.reset();
  test::LogCapture log;
  EXPECT_EQ(vertices->lock(), nullptr);
  delete vertices;
  // One message only: the lock reports the lost context, and the delete after it must stay silent.
  EXPECT_EQ(log.texts(), std::vector<std::string>{"Cannot lock vertex buffer without OpenGL context"});
  session = tovel::Session::create(settings, parts);  // for TearDown
  ASSERT_TRUE(session);
}
