/*
 * Links each slot into up to two intrusive lists, its target's and its signal's, and unlinks it
 * from both when it is deleted. Running emissions register their cursors with the signal's list,
 * so removals and the list's own destruction can adjust them.
 */
#include <kesh/Trackable.h>

namespace kesh {

SignalSlot::SignalSlot(Trackable* target) : target(target) {
  if (target) {
    trackNext = target->slots;
    if (trackNext)
      trackNext->trackPrev = this;
    target->slots = this;
  }
}

SignalSlot::~SignalSlot() {
  if (signal)
    signal->remove(this);
  if (target) {
    if (trackPrev)
      trackPrev->trackNext = trackNext;
    else
      target->slots = trackNext;
    if (trackNext)
      trackNext->trackPrev = trackPrev;
  }
}

Trackable::~Trackable() {
  // Each delete moves slots on to the following entry through ~SignalSlot, which ends the loop.
  while (slots)
    delete slots;
}

SlotList::~SlotList() {
  // Marks the emissions still running, so that endEmit() does not touch the destroyed list.
  for (Cursor* c = cursors; c; c = c->outer) {
    c->listDestroyed = true;
    c->next = nullptr;
  }
  while (head)
    delete head;
}

void SlotList::pushFront(SignalSlot* slot) {
  slot->signal = this;
  slot->signalPrev = nullptr;
  slot->signalNext = head;
  if (head)
    head->signalPrev = slot;
  head = slot;
}

void SlotList::remove(SignalSlot* slot) {
  // With slots A, B, C and a cursor waiting at B, removing B moves it to C.
  for (Cursor* c = cursors; c; c = c->outer)
    if (c->next == slot)
      c->next = slot->signalNext;
  if (slot->signalPrev)
    slot->signalPrev->signalNext = slot->signalNext;
  else
    head = slot->signalNext;
  if (slot->signalNext)
    slot->signalNext->signalPrev = slot->signalPrev;
  slot->signal = nullptr;
  slot->signalPrev = slot->signalNext = nullptr;
}

void SlotList::beginEmit(Cursor& cursor) {
  // A slot pushed to the front after this point is not reached by this emission.
  cursor.next = head;
  cursor.outer = cursors;
  cursor.listDestroyed = false;
  cursors = &cursor;
}

SignalSlot* SlotList::advance(Cursor& cursor) {
  if (cursor.listDestroyed || !cursor.next)
    return nullptr;
  SignalSlot* slot = cursor.next;
  // Stepped before the caller runs the slot, whose links may be gone afterwards.
  cursor.next = slot->signalNext;
  return slot;
}

void SlotList::endEmit(SlotList* list, Cursor& cursor) {
  // Restores the enclosing cursor, so nested emissions must end innermost first.
  if (!cursor.listDestroyed)
    list->cursors = cursor.outer;
}

}  // namespace kesh
