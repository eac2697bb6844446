#pragma once

#include <cstddef>
#include <type_traits>
#include <utility>

namespace kesh {

// Sole owner of one heap object: the one owning pointer of this code base.
// Factories of solely owned objects return it. The owner is the only party
// that deletes; a Ptr does not notice when the object is deleted elsewhere.
// Objects shared by count are held by Ref instead.
template <typename T>
class Ptr {
public:
  Ptr(T* object = nullptr) : object(object) {}
  Ptr(const Ptr&) = delete;
  Ptr& operator=(const Ptr&) = delete;
  Ptr(Ptr&& other) noexcept : object(other.release()) {}
  // From the owner of a derived object: the object changes hands.
  template <typename U, typename = std::enable_if_t<std::is_convertible_v<U*, T*>>>
  Ptr(Ptr<U>&& other) noexcept : object(other.release()) {}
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
  friend bool operator==(const Ptr& owner, std::nullptr_t) { return owner.object == nullptr; }

private:
  T* object;
};

// A new T made from the arguments, owned by the returned Ptr.
template <typename T, typename... Arguments>
Ptr<T> makePtr(Arguments&&... arguments) {
  return Ptr<T>(new T(std::forward<Arguments>(arguments)...));
}

}  // namespace kesh
