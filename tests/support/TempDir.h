#pragma once

#include <string>

namespace test {

// A fresh folder under /tmp, removed with everything in it on destruction.
class TempDir {
public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return root; }
  std::string file(const std::string& name) const { return root + "/" + name; }
  // Writes bytes to a file below the folder, creating subfolders.
  std::string write(const std::string& name, const std::string& bytes) const;

private:
  std::string root;
};

std::string readFile(const std::string& path);

}  // namespace test
