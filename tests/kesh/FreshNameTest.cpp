#include <kesh/FreshName.h>
#include <kesh/Managed.h>

#include <gtest/gtest.h>

#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

struct Named : kesh::Managed<Named> {
  using Managed::Managed;
};

// The eight letters as a number, "aaaaaaaa" being 0.
unsigned long counted(const std::string& name) {
  unsigned long n = 0;
  for (char c : name.substr(5))
    n = n * 26 + unsigned(c - 'a');
  return n;
}

}  // namespace

// One counter behind every automatic name: a managed object's name and the
// next fresh one are neighbours, and threads never get the same name.
TEST(FreshName, oneCounterForEveryAutomaticName) {
  const std::regex pattern("auto:[a-z]{8}");
  Named named;
  const std::string next = kesh::freshName();
  ASSERT_TRUE(std::regex_match(named.getName(), pattern)) << named.getName();
  ASSERT_TRUE(std::regex_match(next, pattern)) << next;
  EXPECT_EQ(counted(next), counted(named.getName()) + 1);

  std::vector<std::vector<std::string>> made(4);
  std::vector<std::thread> threads;
  for (auto& names : made)
    threads.emplace_back([&names] {
      for (int i = 0; i < 1000; i++)
        names.push_back(kesh::freshName());
    });
  for (std::thread& thread : threads)
    thread.join();
  std::set<std::string> all;
  for (const auto& names : made)
    all.insert(names.begin(), names.end());
  EXPECT_EQ(all.size(), 4000u);
}
