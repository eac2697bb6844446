/*
 * Checks how signals call their slots and how connections end: by deleting the slot handle, by
 * destroying the target or by destroying the signal, even in the middle of an emission. Slots are
 * methods of a Trackable target, free functions or lambdas. The tests record calls as numbers, so
 * that both their order and their count can be compared.
 */
#include <kesh/Signal.h>

#include <gtest/gtest.h>

using namespace kesh;

namespace {

struct Recorder : Trackable {
  explicit Recorder(std::vector<int>* calls, int id) : calls(calls), id(id) {}
  // Packs receiver and value into one number: id 3 with value 7 gives 307.
  void onEvent(int value) { calls->push_back(id * 100 + value); }
  bool answer() { return id % 2 == 1; }
  std::vector<int>* calls;
  int id;
};

// Shared by the whole program, so a test sets it to 0 before counting.
int globalCalls = 0;
void countCall(int) {
  ++globalCalls;
}

}  // namespace

TEST(Signal, callsNewestSlotFirst) {
  std::vector<int> calls;
  Recorder first(&calls, 1), second(&calls, 2), third(&calls, 3);
  Signal1<void, int> signal;
  signal.connect(&first, &Recorder::onEvent);
  signal.connect(&second, &Recorder::onEvent);
  signal.connect(&third, &Recorder::onEvent);
  signal.emit(7);
  EXPECT_EQ(calls, (std::vector<int>{307, 207, 107}));
}

TEST(Signal, resultListFollowsCallOrder) {
  std::vector<int> calls;
  Recorder odd(&calls, 1), even(&calls, 2);
  Signal0<bool> signal;
  // Filled beforehand to show that an emission replaces the list, even when there are no slots.
  std::vector<bool> results{true, true, true};
  signal.emit(results);
  EXPECT_TRUE(results.empty());
  signal.connect(&odd, &Recorder::answer);   // true
  signal.connect(&even, &Recorder::answer);  // false
  signal.emit(results);
  EXPECT_EQ(results, (std::vector<bool>{false, true}));
}

TEST(Signal, destroyingTargetRemovesExactlyItsSlots) {
  std::vector<int> calls;
  Recorder keep(&calls, 1);
  Signal1<void, int> a, b;
  a.connect(&keep, &Recorder::onEvent);
  {
    // Holds two slots on a and one on b. When it goes, only the slot of keep remains, so emitting
    // b calls nothing.
    Recorder gone(&calls, 2);
    a.connect(&gone, &Recorder::onEvent);
    a.connect(&gone, &Recorder::onEvent);
    b.connect(&gone, &Recorder::onEvent);
  }
  a.emit(1);
  b.emit(2);
  EXPECT_EQ(calls, (std::vector<int>{101}));
}

TEST(Signal, deletingSlotHandleDisconnectsOnlyIt) {
  std::vector<int> calls;
  Recorder r(&calls, 1);
  Signal1<void, int> signal;
  auto* s1 = signal.connect(&r, &Recorder::onEvent);
  signal.connect(&r, &Recorder::onEvent);
  globalCalls = 0;
  signal.connect(&countCall);
  // The next connection has the same target and method, so slots must be told apart by handle.
  delete s1;
  signal.emit(5);
  EXPECT_EQ(calls.size(), 1u);
  EXPECT_EQ(globalCalls, 1);
}

TEST(Signal, destroyedSignalLeavesTargetsClean) {
  std::vector<int> calls;
  auto* target = new Recorder(&calls, 1);
  {
    Signal1<void, int> signal;
    signal.connect(target, &Recorder::onEvent);
  }
  delete target;  // must not touch the freed slot (ASan checks this)
  SUCCEED();
}

TEST(Signal, slotsMayDisconnectDuringEmission) {
  Signal0<void> signal;
  std::vector<int> order;
  // Captured by reference, so the slot connected last sees the handle assigned below.
  SignalSlot* second = nullptr;
  signal.connectFunction([&] { order.push_back(1); });
  second = signal.connectFunction([&] { order.push_back(2); });
  // Newest first: this runs first and deletes the next slot before its turn.
  signal.connectFunction([&] {
    order.push_back(3);
    delete second;
  });
  signal.emit();
  EXPECT_EQ(order, (std::vector<int>{3, 1}));
}

TEST(Signal, signalMayBeDestroyedByItsOwnSlot) {
  auto* signal = new Signal0<void>;
  int calls = 0;
  signal->connectFunction([&] { ++calls; });
  signal->connectFunction([&] {
    ++calls;
    // The older slot has not had its turn yet and must not get it, and emit may not touch the
    // signal after this returns.
    delete signal;
  });
  signal->emit();
  EXPECT_EQ(calls, 1);
}
