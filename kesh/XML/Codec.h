#pragma once

#include <kesh/XML/Reader.h>
#include <kesh/XML/Writer.h>

namespace kesh::XML {

// The second base of every XML resource codec (the first is
// ResourceCodec<T>). Its write(stream, resource) sets the writer's stream,
// emits the document, clears the stream, and turns an Exception thrown on
// the way into a logged error and false.
class Codec : public Reader, public Writer {};

}  // namespace kesh::XML
