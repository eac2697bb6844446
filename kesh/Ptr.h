#pragma once

#include <utility>

namespace kesh {

// Sole owner of one heap object. The owner is the only party that deletes;
// a Ptr does not notice when the object is deleted elsewhere.
template <typename T>
class Ptr {
public:
  Ptr(T* object = nullptr) : object(object) {}
  Ptr(const Ptr&) = delete;
  Ptr& operator=(const Ptr&) = delete;
  Ptr(Ptr&& other) noexcept : object(other.release()) {}
  Ptr& operator=(Ptr&& other) noexcept {
    reset(other.release());
    return *this;
  }
  ~Ptr() { delete object; }

  // Assigning the object already owned keeps it.
  Ptr& operator=(T* newObject) {
    reset(newObject);
    return *this;
  }
  void reset(T* newObject = nullptr) {
    if (newObject == object)
      return;
    T* old = object;
    object = newObject;
    delete old;
  }
  // Hands the object over without deleting it.
  T* release() {
    T* result = object;
    object = nullptr;
    return result;
  }

  T* get() const { return object; }
  T& operator*() const { return *object; }
  T* operator->() const { return object; }
  explicit operator bool() const { return object != nullptr; }

private:
  T* object;
};

}  // namespace kesh
