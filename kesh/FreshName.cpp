/*
 * Spells a shared atomic counter in base 26 letters.
 */
#include <kesh/FreshName.h>

#include <atomic>

namespace kesh {

std::string freshName() {
  static std::atomic<unsigned long> next{0};
  unsigned long n = next.fetch_add(1, std::memory_order_relaxed);
  std::string letters(8, 'a');
  // Fills from the right, so 27 becomes "aaaaaabb".
  for (int i = 7; i >= 0 && n; i--, n /= 26)
    letters[std::size_t(i)] = char('a' + n % 26);
  return "auto:" + letters;
}

}  // namespace kesh
