// The LC groups in memory: the list in the file's order, and the set that
// finds a route among them whatever their number.
#include "files/groups.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <new>

#include <string>
#include <vector>
#include "fixture.h"

namespace {

// A distinct group of 6 characters for each number below 36^6.
std::string group_of(uint64_t i) {
  std::string g(6, '0');
  for (char& c : g) {
    c = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ"[i % 36];
    i /= 36;
  }
  return g;
}

TEST(GroupList, KeepsTheOrderTheRepeatsAndEachLength) {
  files::GroupList list;
  const std::vector<std::string> words = {"news", "A", "7plus", "SP\x82rt", "ABCDEFGH", "news", "\xFF"};
  for (const std::string& w : words) list.add(w);
  list.add("");
  std::vector<std::string> got(list.begin(), list.end());
  EXPECT_EQ(got, (std::vector<std::string>{"NEWS", "A", "7PLUS", "SP\x82RT", "ABCDEF", "NEWS", "\xFF"}));
  EXPECT_EQ(list.size(), 7u);
  // Growing past many pages moves nothing out of place.
  files::GroupList big;
  for (uint64_t i = 0; i < 300000; ++i) big.add(group_of(i).substr(0, 1 + i % 6));
  uint64_t i = 0;
  for (std::string_view g : big) {
    ASSERT_EQ(g, group_of(i).substr(0, 1 + i % 6)) << i;
    ++i;
  }
  EXPECT_EQ(i, 300000u);
  files::GroupList moved = std::move(big);
  EXPECT_EQ(moved.size(), 300000u);
  EXPECT_TRUE(big.empty());
}

TEST(GroupSet, FindsEveryGroupAndNothingElse) {
  struct Case {
    const char* what;
    size_t groups, repeats;
  } cases[] = {
      {"none", 0, 1},
      {"a few", 5, 1},
      {"each one many times", 50, 2000},
      // More distinct groups than the table is first made for: it grows.
      {"two hundred thousand", 200000, 1},
  };
  for (const Case& c : cases) {
    // Groups of every length; distinct ones of 6 where there are many.
    auto nth = [&c](size_t i) { return c.groups > 1000 ? group_of(i) : group_of(i * 7919).substr(0, 1 + i % 6); };
    files::GroupList list;
    for (size_t r = 0; r < c.repeats; ++r)
      for (size_t i = 0; i < c.groups; ++i) list.add(nth(i));
    files::GroupSet set(list);
    for (size_t i = 0; i < c.groups; ++i) {
      std::string g = nth(i);
      ASSERT_TRUE(set.contains(files::group_key(g))) << c.what << ": " << g;
      std::string lower = g;
      for (char& ch : lower) ch = char(std::tolower(static_cast<unsigned char>(ch)));
      ASSERT_TRUE(set.contains(files::group_key(lower))) << c.what << ": " << lower;
      // A longer or changed text is another group.
      std::string longer = g;
      longer += '!';
      ASSERT_FALSE(set.contains(files::group_key(longer))) << c.what << ": " << longer;
    }
    for (uint64_t i = 0; i < 1000; ++i) {
      std::string other = "#";
      other += group_of(i).substr(0, 4);
      ASSERT_FALSE(set.contains(files::group_key(other))) << c.what << ": " << other;
    }
    EXPECT_FALSE(set.contains(files::group_key(""))) << c.what;
    EXPECT_FALSE(set.contains(files::group_key("ABCDEFG"))) << c.what;
  }
}

TEST(GroupSet, GroupsPastTheSixteenMillionthAreFoundToo) {
  // From 2^24 groups on, a slot takes four bytes: the groups that lie there
  // must still be found.
  files::GroupList list;
  for (size_t i = 0; i < (size_t(1) << 24); ++i) list.add("A");
  list.add("LAST");
  list.add("NEWS");
  files::GroupSet set(list);
  EXPECT_TRUE(set.contains(files::group_key("A")));
  EXPECT_TRUE(set.contains(files::group_key("LAST")));
  EXPECT_TRUE(set.contains(files::group_key("news")));
  EXPECT_FALSE(set.contains(files::group_key("SPORT")));
}

}  // namespace

// When the heap is used up, the group list's first allocation answers with
// bad_alloc (the run says "Out of memory."), never with a crash.
TEST(GroupList, AFailedFirstAllocationIsBadAlloc) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "AddressSanitizer's allocator does not return a null pointer";
#else
  if (fixture::emulated()) GTEST_SKIP() << "RLIMIT_DATA: qemu-user does not apply it to the emulated program";
  pid_t pid = fork();
  if (pid == 0) {
    struct rlimit limit = {size_t(64) << 20, size_t(64) << 20};
    if (setrlimit(RLIMIT_DATA, &limit) != 0) _exit(3);
    void* chain = nullptr;  // every block holds the one before: none can be left out
    // Large blocks first, then every small size: a free chunk that the
    // parent left in a bin of its own size is taken too.
    std::vector<size_t> sizes = {65536, 4096, 256};
    for (size_t size = 128; size >= sizeof(void*); size -= sizeof(void*)) sizes.push_back(size);
    for (size_t size : sizes)
      for (void* p = std::malloc(size); p != nullptr; p = std::malloc(size)) {
        *static_cast<void**>(p) = chain;
        chain = p;
      }
    if (chain == nullptr) _exit(4);
    files::GroupList list;
    try {
      list.add("NEWS");
    } catch (const std::bad_alloc&) {
      _exit(0);
    }
    _exit(2);  // the heap was not used up
  }
  int status = 0;
  waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status)) << "a crash, signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
  EXPECT_EQ(WEXITSTATUS(status), 0);
#endif
}
