/*
 * Covers what vertex buffers, index buffers and index buffer ranges do without an OpenGL context:
 * creation logs an error and gives null, a range without a buffer can be built but not locked, and
 * the sizes of index types are known without GL.
 */
#include <LogCapture.h>

#include <tovel/GL/IndexBuffer.h>
#include <tovel/GL/VertexBuffer.h>

#include <kesh/Exception.h>

#include <gtest/gtest.h>

using namespace tovel::GL;

TEST(VertexBuffer, creationWithoutContextLogsAndGivesNull) {
  test::LogCapture log;
  EXPECT_EQ(VertexBuffer::createInstance(3, VertexFormat("3fv"), VertexBuffer::STATIC_DRAW, "vb"),
            nullptr);
  EXPECT_EQ(IndexBuffer::createInstance(3, "ib"), nullptr);
  EXPECT_EQ(log.texts(), (std::vector<std::string>{"Cannot create vertex buffer without OpenGL context",
                                                   "Cannot create index buffer without OpenGL context"}));
  // Nothing of the failed buffers stays registered.
  EXPECT_EQ(VertexBuffer::find("vb"), nullptr);
  EXPECT_EQ(IndexBuffer::find("ib"), nullptr);
}

TEST(IndexBufferRange, withoutBufferOnlyTheEmptyRangeExistsAndItCannotLock) {
  IndexBufferRange empty;
  EXPECT_EQ(empty.getBuffer(), nullptr);
  EXPECT_EQ(empty.getStart() + empty.getCount(), 0u);
  test::LogCapture log;
  EXPECT_EQ(empty.lock(), nullptr);
  EXPECT_EQ(log.texts(), std::vector<std::string>{"Cannot lock empty index buffer range"});
  // With no buffer, a start or a count other than 0 is refused. The pair (1, 0) therefore fails
  // although it covers no index, just as a start beyond the end does in a real buffer.
  for (auto [start, count] : {std::pair{1u, 0u}, std::pair{0u, 1u}}) {
    try {
      IndexBufferRange range(nullptr, start, count);
      FAIL() << start << " " << count;
    } catch (const kesh::Exception& e) {
      EXPECT_STREQ(e.what(), "Invalid index buffer range");
    }
  }
}

TEST(IndexBuffer, typeSizes) {
  EXPECT_EQ(IndexBuffer::getTypeSize(IndexBuffer::UNSIGNED_BYTE), 1u);
  EXPECT_EQ(IndexBuffer::getTypeSize(IndexBuffer::UNSIGNED_SHORT), 2u);
  EXPECT_EQ(IndexBuffer::getTypeSize(IndexBuffer::UNSIGNED_INT), 4u);
}
