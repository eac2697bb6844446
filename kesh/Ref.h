#pragma once

namespace kesh {

template <typename T>
class Ref;

// Intrusive reference count. The count starts at 0 and a copy starts at 0
// too: an object that no Ref ever held is owned by its creator.
template <typename T>
class RefObject {
public:
  RefObject() = default;
  RefObject(const RefObject&) : count(0) {}
  RefObject& operator=(const RefObject&) { return *this; }
  virtual ~RefObject() = default;

  int getReferenceCount() const { return count; }

private:
  friend class Ref<T>;
  void retain() { ++count; }
  void releaseReference() {
    if (--count == 0)
      delete this;
  }
  int count = 0;
};

// A counted reference to a T derived from RefObject<T>.
template <typename T>
class Ref {
public:
  Ref(T* object = nullptr) : object(object) { retain(object); }
  Ref(const Ref& other) : object(other.object) { retain(object); }
  ~Ref() { releaseObject(object); }

  // Retains the new object before releasing the old one, so assigning the
  // object already held is safe.
  Ref& operator=(T* newObject) {
    retain(newObject);
    T* old = object;
    object = newObject;
    releaseObject(old);
    return *this;
  }
  Ref& operator=(const Ref& other) { return *this = other.object; }

  T* get() const { return object; }
  T& operator*() const { return *object; }
  T* operator->() const { return object; }
  explicit operator bool() const { return object != nullptr; }
  bool operator==(const Ref& other) const { return object == other.object; }
  bool operator==(const T* other) const { return object == other; }

private:
  static void retain(T* o) {
    if (o)
      static_cast<RefObject<T>*>(o)->retain();
  }
  static void releaseObject(T* o) {
    if (o)
      static_cast<RefObject<T>*>(o)->releaseReference();
  }
  T* object;
};

}  // namespace kesh
