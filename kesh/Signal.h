#pragma once

#include <kesh/Trackable.h>

#include <functional>
#include <type_traits>
#include <vector>

namespace kesh {

// A slot of one signature; the signal calls it through call().
template <typename R, typename... A>
class SignalSlotT : public SignalSlot {
public:
  virtual R call(A... args) = 0;

protected:
  explicit SignalSlotT(Trackable* target) : SignalSlot(target) {}
};

// Calls a free function; bound to no object.
template <typename R, typename... A>
class GlobalSlot : public SignalSlotT<R, A...> {
public:
  using Function = R (*)(A...);
  explicit GlobalSlot(Function function) : SignalSlotT<R, A...>(nullptr), function(function) {}
  R call(A... args) override { return function(args...); }

private:
  Function function;
};

// Calls a method of a live object; dies with the object.
template <typename T, typename R, typename... A>
class MethodSlot : public SignalSlotT<R, A...> {
public:
  using Method = R (T::*)(A...);
  MethodSlot(T* object, Method method)
      : SignalSlotT<R, A...>(object), object(object), method(method) {}
  R call(A... args) override { return (object->*method)(args...); }

private:
  T* object;
  Method method;
};

// Calls any callable; dies with the optional target object.
template <typename R, typename... A>
class FunctionSlot : public SignalSlotT<R, A...> {
public:
  FunctionSlot(std::function<R(A...)> function, Trackable* target)
      : SignalSlotT<R, A...>(target), function(std::move(function)) {}
  R call(A... args) override { return function(args...); }

private:
  std::function<R(A...)> function;
};

// A list of slots, called most recently connected first. The signal owns
// its slots; the returned slot pointer is a handle whose deletion
// disconnects it. Slots may be connected or deleted during an emission:
// a slot deleted before its turn is not called, one connected during an
// emission is called from the next emission on.
template <typename R, typename... A>
class Signal {
public:
  using Slot = SignalSlotT<R, A...>;

  Signal() = default;
  Signal(const Signal&) = delete;
  Signal& operator=(const Signal&) = delete;

  Slot* connect(R (*function)(A...)) { return add(new GlobalSlot<R, A...>(function)); }

  // The method may belong to a base class of the object's class.
  template <typename T, typename U>
  Slot* connect(T* object, R (U::*method)(A...)) {
    static_assert(std::is_base_of_v<U, T>, "the method must belong to the object's class");
    static_assert(std::is_base_of_v<Trackable, U>, "slot objects must be Trackable");
    return add(new MethodSlot<U, R, A...>(object, method));
  }

  // Connects a callable; when target is given the slot dies with it.
  Slot* connectFunction(std::function<R(A...)> function, Trackable* target = nullptr) {
    return add(new FunctionSlot<R, A...>(std::move(function), target));
  }

  void emit(A... args)
    requires std::is_void_v<R>
  {
    SlotList::Cursor cursor;
    slots.beginEmit(cursor);
    while (SignalSlot* slot = SlotList::advance(cursor))
      static_cast<Slot*>(slot)->call(args...);
    SlotList::endEmit(&slots, cursor);
  }

  // Clears results, then appends one value per slot in call order.
  void emit(std::vector<R>& results, A... args)
    requires(!std::is_void_v<R>)
  {
    results.clear();
    SlotList::Cursor cursor;
    slots.beginEmit(cursor);
    while (SignalSlot* slot = SlotList::advance(cursor))
      results.push_back(static_cast<Slot*>(slot)->call(args...));
    SlotList::endEmit(&slots, cursor);
  }

  bool hasSlots() const { return !slots.isEmpty(); }

private:
  Slot* add(Slot* slot) {
    slots.pushFront(slot);
    return slot;
  }
  SlotList slots;
};

// Signals named by their argument count, as the widgets and the context
// declare them: Signal2<void, Widget&, bool> is Signal<void, Widget&, bool>.
template <typename R = void>
using Signal0 = Signal<R>;
template <typename R, typename A1>
using Signal1 = Signal<R, A1>;
template <typename R, typename A1, typename A2>
using Signal2 = Signal<R, A1, A2>;
template <typename R, typename A1, typename A2, typename A3>
using Signal3 = Signal<R, A1, A2, A3>;
template <typename R, typename A1, typename A2, typename A3, typename A4>
using Signal4 = Signal<R, A1, A2, A3, A4>;

}  // namespace kesh
