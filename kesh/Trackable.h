#pragma once

namespace kesh {

class Trackable;
class SlotList;

// Base of every slot. A slot belongs to its signal's list and, when it is
// bound to an object, to that object's Trackable list; deleting the slot
// takes it out of both, which is the only way to disconnect it.
class SignalSlot {
public:
  SignalSlot(const SignalSlot&) = delete;
  SignalSlot& operator=(const SignalSlot&) = delete;
  virtual ~SignalSlot();

  Trackable* getTarget() const { return target; }

protected:
  explicit SignalSlot(Trackable* target);

private:
  friend class Trackable;
  friend class SlotList;
  Trackable* target;
  SignalSlot* trackPrev = nullptr;
  SignalSlot* trackNext = nullptr;
  SlotList* signal = nullptr;
  SignalSlot* signalPrev = nullptr;
  SignalSlot* signalNext = nullptr;
};

// An object that slots can be bound to. Destroying it deletes every slot
// bound to it first, so no signal ever calls into a dead object. Copies
// start with no slots.
class Trackable {
public:
  Trackable() = default;
  Trackable(const Trackable&) {}
  Trackable& operator=(const Trackable&) { return *this; }
  virtual ~Trackable();

private:
  friend class SignalSlot;
  SignalSlot* slots = nullptr;  // newest first
};

// The slot list of one signal, newest first. Emission walks it through a
// cursor that removals step past, so a slot may delete itself, another
// slot, or the signal, from inside a call.
class SlotList {
public:
  SlotList() = default;
  SlotList(const SlotList&) = delete;
  SlotList& operator=(const SlotList&) = delete;
  ~SlotList();

  void pushFront(SignalSlot* slot);
  void remove(SignalSlot* slot);
  bool isEmpty() const { return head == nullptr; }

  struct Cursor {
    SignalSlot* next;
    Cursor* outer;
    bool listDestroyed;
  };
  void beginEmit(Cursor& cursor);
  // Returns the next slot to call, or null at the end or when the list
  // was destroyed during the previous call.
  static SignalSlot* advance(Cursor& cursor);
  static void endEmit(SlotList* list, Cursor& cursor);

private:
  SignalSlot* head = nullptr;
  Cursor* cursors = nullptr;
};

}  // namespace kesh
