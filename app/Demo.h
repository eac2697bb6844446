#pragma once

#include <kesh/Trackable.h>

// The production: sets the engine up around the show "brindel", and its
// destructor takes everything down again in reverse order, tolerating a
// start-up that stopped half way.
class Demo : public kesh::Trackable {
public:
  Demo() = default;
  ~Demo() override;

  // True when the editor can run.
  [[nodiscard]] bool init();
};
