#pragma once

#include <tovel/UI/Widget.h>

#include <string>

namespace tovel::UI {

// One page of a Book: a raised frame (never drawn as active) holding
// widgets, with a title for its tab. The book sizes it.
class Page : public Widget {
public:
  explicit Page(const std::string& title = "");
  ~Page() override;

  void draw() const override;

  const std::string& getTitle() const { return title; }
  void setTitle(const std::string& newTitle) { title = newTitle; }

private:
  std::string title;
};

}  // namespace tovel::UI
