#pragma once

#include <string>

namespace kesh {

// A file-system path with forward slashes. Trailing "/" characters are
// removed as long as the path is longer than one character ("/" stays).
class Path {
public:
  Path() = default;
  Path(const std::string& name);
  Path(const char* name);
  // A path from a printf-style format (at most 65535 characters). A plain
  // string is never taken as a format: a file name may hold '%'.
  static Path format(const char* format, ...) __attribute__((format(printf, 1, 2)));

  // The path, "/", and the child; the child alone when this path is empty,
  // and no doubled slash after "/".
  Path operator+(const std::string& child) const;
  Path join(const std::string& child) const { return *this + child; }

  // The text after the last "." of the last component; empty when that
  // component has none. "data/a.png.gz" gives "gz", "data.dir/readme" "".
  std::string getSuffix() const;
  // The last component ("data/a.png" gives "a.png").
  std::string getName() const;
  // Everything before the last "/": "." for a bare name, "/" for "/x".
  Path getParent() const;

  // Queries of the file system, following symbolic links; the files and
  // folders of a mounted pack (kesh/PackFiles.h) count as there.
  bool exists() const;
  bool isFile() const;
  bool isDirectory() const;

  const std::string& asString() const { return text; }
  const char* c_str() const { return text.c_str(); }
  bool isEmpty() const { return text.empty(); }
  bool operator==(const Path& other) const { return text == other.text; }
  bool operator<(const Path& other) const { return text < other.text; }

private:
  std::string text;
};

}  // namespace kesh
