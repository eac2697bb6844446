#pragma once

#include <cstdarg>
#include <string>

namespace kesh {

// printf-style formatting, cut to at most 65535 characters.
std::string format(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string formatArguments(const char* format, va_list arguments);

// "%f" and "%i".
std::string toString(float value);
std::string toString(int value);

constexpr std::size_t MAX_FORMATTED_LENGTH = 65535;

// The standard string-to-double conversion (leading white space, sign,
// hexadecimal, infinities), with a fast path for plain decimal text, the
// form every file of ours holds. *end is set past the number, or to text
// when there is none.
double parseDouble(const char* text, const char** end);
// The same for text that ends at `limit`, where a '\0' stands (the end of
// a std::string's c_str()): no need to measure it first.
double parseDouble(const char* text, const char* limit, const char** end);

}  // namespace kesh
