/*
 * Converts between seconds and the editor's time texts. Formatting cuts digits off and never
 * rounds up; parsing checks the whole text before it writes a result, so callers can keep their
 * old value on failure.
 */
#include <tovel/editor/TimeText.h>

#include <tovel/show/Effect.h>

#include <kesh/Format.h>

#include <algorithm>
#include <cctype>
#include <cmath>

namespace tovel::editor {

namespace {

bool isDigit(char c) {
  // std::isdigit is undefined for negative values other than EOF, which a plain char may hold,
  // hence the cast.
  return std::isdigit((unsigned char)c) != 0;
}

// Digits with at most one point and at least one digit; its value in `value`.
bool parseDecimal(const std::string& text, double& value) {
  bool digit = false, point = false;
  for (char c : text) {
    if (isDigit(c))
      digit = true;
    else if (c == '.' && !point)
      point = true;
    else
      return false;
  }
  if (!digit)
    return false;
  const char* end = nullptr;
  value = kesh::parseDouble(text.c_str(), &end);
  // A long enough run of digits can overflow to infinity, which is refused here.
  return end == text.c_str() + text.size() && std::isfinite(value);
}

}  // namespace

std::string formatTime(double seconds) {
  double x = std::max(seconds, 0.0);
  double whole = std::trunc(x);
  auto minutes = unsigned(whole / 60.0);
  auto rest = unsigned(std::fmod(whole, 60.0));
  // Taken from the full time: 61.25 gives 6125, whose remainder by 100 is 25, hence "1:01.25".
  auto hundredths = unsigned(std::fmod(std::trunc(x * 100.0), 100.0));
  return kesh::format("%u:%02u.%02u", minutes, rest, hundredths);
}

std::string formatWholeTime(double seconds) {
  const std::string full = formatTime(seconds);
  return full.substr(0, full.find('.'));
}

bool parseTime(const std::string& text, double& seconds) {
  const std::size_t first = text.find_first_not_of(' ');
  if (first == std::string::npos)
    return false;
  const std::string trimmed = text.substr(first, text.find_last_not_of(' ') - first + 1);
  double minutes = 0.0, rest = 0.0;
  const std::size_t colon = trimmed.find(':');
  if (colon == std::string::npos) {
    if (!parseDecimal(trimmed, rest))
      return false;
  } else {
    const std::string head = trimmed.substr(0, colon);
    // The minutes must be bare digits, so "1.5:00" fails. "1:75" fails too, though "75" alone
    // passes.
    if (head.empty() || !std::all_of(head.begin(), head.end(), isDigit) ||
        !parseDecimal(trimmed.substr(colon + 1), rest) || !parseDecimal(head, minutes) || rest >= 60.0)
      return false;
  }
  const double total = minutes * 60.0 + rest;
  if (total > show::Effect::MAX_TIME)
    return false;
  // "1:15.5" arrives here as 1 * 60 + 15.5 = 75.5.
  seconds = total;
  return true;
}

}  // namespace tovel::editor
