#pragma once

#include <algorithm>
#include <vector>

namespace kesh {

// An owning tree: T derives from Node<T>. A node owns its children and
// deletes them last first; a deleted node leaves its parent's list.
template <typename T>
class Node {
public:
  Node() = default;
  Node(const Node&) = delete;
  Node& operator=(const Node&) = delete;
  virtual ~Node() {
    while (!children.empty())
      delete children.back();
    removeFromParent();
  }

  // Refuses (false, no change) when the child is this node or an ancestor.
  bool addChild(T* child) {
    for (Node* n = this; n; n = n->parent)
      if (n == child)
        return false;
    child->removeFromParent();
    children.push_back(child);
    child->parent = static_cast<T*>(this);
    return true;
  }

  void removeFromParent() {
    if (!parent)
      return;
    // Compare as Node pointers: this runs from ~Node too, when the T part
    // is already gone and a cast down to T would be undefined.
    auto& siblings = static_cast<Node*>(parent)->children;
    siblings.erase(std::find_if(siblings.begin(), siblings.end(),
                                [this](T* child) { return static_cast<Node*>(child) == this; }));
    parent = nullptr;
  }

  T* getParent() const { return parent; }
  const std::vector<T*>& getChildren() const { return children; }

protected:
  // For subclasses that reorder their children (the editor's Move Up/Down).
  std::vector<T*>& getChildList() { return children; }

private:
  T* parent = nullptr;
  std::vector<T*> children;
};

}  // namespace kesh
