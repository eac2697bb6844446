/*
 * Keeps a path as plain text and takes it apart by searching for "/" and ".", without asking the
 * file system. Only exists, isFile and isDirectory look further: first in the mounted pack, if
 * there is one, then with stat.
 */
#include <kesh/Path.h>

#include <kesh/Format.h>
#include <kesh/PackFiles.h>

#include <cstdarg>
#include <sys/stat.h>

namespace kesh {

Path::Path(const std::string& name) : text(name) {
  // "a//" becomes "a" and "//" becomes "/". getName relies on this: a slash left at the end would
  // make the name empty.
  while (text.size() > 1 && text.back() == '/')
    text.pop_back();
}

Path::Path(const char* name) : Path(std::string(name ? name : "")) {}

Path Path::format(const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  std::string text = formatArguments(format, arguments);
  va_end(arguments);
  return Path(text);
}

Path Path::operator+(const std::string& child) const {
  if (text.empty())
    return Path(child);
  if (text == "/")
    return Path(text + child);
  return Path(text + "/" + child);
}

std::string Path::getSuffix() const {
  std::string name = getName();
  // A dot at the start of the name counts too: ".profile" gives "profile", while "a." gives an
  // empty suffix.
  std::size_t dot = name.rfind('.');
  return dot == std::string::npos ? std::string() : name.substr(dot + 1);
}

std::string Path::getName() const {
  std::size_t slash = text.rfind('/');
  return slash == std::string::npos ? text : text.substr(slash + 1);
}

Path Path::getParent() const {
  std::size_t slash = text.rfind('/');
  if (slash == std::string::npos)
    return Path(".");
  if (slash == 0)
    return Path("/");
  return Path(text.substr(0, slash));
}

// A mounted pack's files and folders come first (kesh/PackFiles.h).
bool Path::exists() const {
  // An empty path is ruled out before the pack is asked, so it does not exist whatever the pack
  // holds.
  if (const PackFiles* pack = PackFiles::getCurrent(); pack && !text.empty() && (pack->find(*this) || pack->isFolder(*this)))
    return true;
  struct stat status;
  return !text.empty() && ::stat(text.c_str(), &status) == 0;
}

bool Path::isFile() const {
  // The pack adds to the disk: a path it does not hold as a file still goes to stat.
  if (const PackFiles* pack = PackFiles::getCurrent(); pack && !text.empty() && pack->find(*this))
    return true;
  struct stat status;
  return !text.empty() && ::stat(text.c_str(), &status) == 0 && S_ISREG(status.st_mode);
}

bool Path::isDirectory() const {
  if (const PackFiles* pack = PackFiles::getCurrent(); pack && !text.empty() && pack->isFolder(*this))
    return true;
  struct stat status;
  return !text.empty() && ::stat(text.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

}  // namespace kesh
