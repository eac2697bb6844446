#pragma once

#include <kesh/Ptr.h>

namespace kesh {

// One program-wide instance of T, owned by a static Ptr. Each singleton
// class supplies its own static create() that builds, initialises and set()s.
template <typename T>
class Singleton {
public:
  static T* get() { return instance().get(); }
  static void set(T* object) { instance() = object; }
  static void destroy() { instance().reset(); }

private:
  static Ptr<T>& instance() {
    static Ptr<T> object;
    return object;
  }
};

}  // namespace kesh
