/*
 * Builds the hidden per-process name a video is written under, and deletes files of that shape
 * whose process no longer exists.
 */
#include <tovel/video/TemporaryName.h>

#include <dirent.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>

namespace tovel::video {

TemporaryName::TemporaryName(const std::string& output) {
  const std::size_t slash = output.rfind('/');
  const std::size_t base = slash == std::string::npos ? 0 : slash + 1;
  // For "dir/out.mkv", base is 4 and dot is 7.
  const std::size_t dot = output.size() - 4;  // ".mp4" or ".mkv"
  folder = output.substr(0, base);
  prefix = "." + output.substr(base, dot - base) + ".part-";
  suffix = output.substr(dot);
}

void removeStaleTemporaries(const TemporaryName& names) {
  DIR* dir = ::opendir(names.folder.empty() ? "." : names.folder.c_str());
  if (!dir)
    return;
  const std::size_t fixed = names.prefix.size() + names.suffix.size();
  while (dirent* entry = ::readdir(dir)) {
    const std::string name = entry->d_name;
    // Leaves one to nine digits between prefix and suffix, so stol cannot overflow and the number
    // fits a pid_t.
    if (name.size() <= fixed || name.size() > fixed + 9 || name.compare(0, names.prefix.size(), names.prefix) != 0 ||
        name.compare(name.size() - names.suffix.size(), names.suffix.size(), names.suffix) != 0)
      continue;
    const std::string digits = name.substr(names.prefix.size(), name.size() - fixed);
    if (digits.find_first_not_of("0123456789") != std::string::npos)
      continue;
    const pid_t pid = pid_t(std::stol(digits));
    // Signal 0 only probes. ESRCH means no such process; EPERM means it runs under another user,
    // so its file stays.
    if (pid > 0 && ::kill(pid, 0) != 0 && errno == ESRCH)
      ::unlink((names.folder + name).c_str());
  }
  ::closedir(dir);
}

}  // namespace tovel::video
