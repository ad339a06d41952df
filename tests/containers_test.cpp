// The engine's own small containers, where they do more than std::vector and
// std::unique_ptr would: element lifetimes across growth, insertion and
// removal (ASan reports any element used after it moved or freed twice).

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/box.h"
#include "core/hash_index.h"
#include "core/small_vec.h"
#include "core/vec.h"
#include "tests/colliding_names.h"

namespace zarnel {
namespace {

// Long enough that every value owns heap memory.
std::string value(int i) { return "a string too long for the inline buffer #" + std::to_string(i); }

std::vector<std::string> contents(const Vec<std::string>& v) {
  return std::vector<std::string>(v.begin(), v.end());
}

// Counts live objects, so a missed or doubled destructor shows.
struct Counted {
  static inline int live = 0;
  std::string text;
  Counted() { ++live; }
  explicit Counted(std::string t) : text(std::move(t)) { ++live; }
  Counted(const Counted& o) : text(o.text) { ++live; }
  Counted(Counted&& o) noexcept : text(std::move(o.text)) { ++live; }
  Counted& operator=(const Counted&) = default;
  Counted& operator=(Counted&&) noexcept = default;
  ~Counted() { --live; }
};

TEST(Vec, AppendingAnElementOfItselfAcrossGrowth) {
  // Each append that grows the storage reads its argument from the old
  // storage: the new element must be made before the old ones move.
  Vec<std::string> v;
  v.push_back(value(0));
  std::vector<std::string> expected = {value(0)};
  for (int i = 0; i < 40; ++i) {
    if (i % 2 == 0) {
      v.push_back(v[0]);
    } else {
      v.emplace_back(v.back());
    }
    expected.push_back(expected[i % 2 == 0 ? 0 : expected.size() - 1]);
  }
  EXPECT_EQ(contents(v), expected);
}

TEST(Vec, EditsKeepOrderAndLifetimes) {
  struct Case {
    const char* name;
    void (*edit)(Vec<std::string>&, std::vector<std::string>&);
  };
  const Case cases[] = {
      {"insert at front, middle, end",
       [](Vec<std::string>& v, std::vector<std::string>& e) {
         v.insert(v.begin(), value(100));
         e.insert(e.begin(), value(100));
         v.insert(v.begin() + 3, value(101));
         e.insert(e.begin() + 3, value(101));
         v.insert(v.end(), value(102));
         e.insert(e.end(), value(102));
       }},
      {"erase a middle run, then the tail",
       [](Vec<std::string>& v, std::vector<std::string>& e) {
         v.erase(v.begin() + 1, v.begin() + 3);
         e.erase(e.begin() + 1, e.begin() + 3);
         v.erase(v.begin() + 2, v.end());
         e.erase(e.begin() + 2, e.end());
       }},
      {"resize up and down, pop",
       [](Vec<std::string>& v, std::vector<std::string>& e) {
         v.resize(9);
         e.resize(9);
         v.resize(3);
         e.resize(3);
         v.pop_back();
         e.pop_back();
       }},
      {"assign from a range and by count",
       [](Vec<std::string>& v, std::vector<std::string>& e) {
         const std::string more[] = {value(7), value(8)};
         v.assign(more, more + 2);
         e.assign(more, more + 2);
         v.assign(3, value(9));
         e.assign(3, value(9));
       }},
      {"copy, then change the copy",
       [](Vec<std::string>& v, std::vector<std::string>& e) {
         Vec<std::string> copy = v;
         copy.push_back(value(50));
         copy[0] = value(51);
         v = copy;
         e.push_back(value(50));
         e[0] = value(51);
       }},
      {"move out and back",
       [](Vec<std::string>& v, std::vector<std::string>&) {
         Vec<std::string> taken = std::move(v);
         EXPECT_TRUE(v.empty());
         v = std::move(taken);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Vec<std::string> v;
    std::vector<std::string> expected;
    for (int i = 0; i < 5; ++i) {
      v.push_back(value(i));
      expected.push_back(value(i));
    }
    c.edit(v, expected);
    EXPECT_EQ(contents(v), expected);
  }
}

TEST(Vec, DestroysEachElementOnce) {
  {
    Vec<Counted> v = {Counted("x"), Counted("y")};
    for (int i = 0; i < 20; ++i) v.emplace_back(value(i));
    v.insert(v.begin() + 1, Counted("z"));
    v.erase(v.begin(), v.begin() + 5);
    Vec<Counted> copy = v;
    copy.resize(40);
    EXPECT_EQ(Counted::live, static_cast<int>(v.size() + copy.size()));
    v.clear();
    EXPECT_EQ(Counted::live, 40);
  }
  EXPECT_EQ(Counted::live, 0);
}

// Every edit across the inline boundary (N = 3): filling the inline slots,
// spilling to the heap, popping back below N and to empty, and copies and
// moves in both states, against std::vector.
TEST(SmallVec, EditsAcrossTheInlineBoundary) {
  using Small = SmallVec<std::string, 3>;
  auto same = [](const Small& v, const std::vector<std::string>& e) {
    return std::vector<std::string>(v.begin(), v.end()) == e && v.size() == e.size();
  };
  Small v;
  std::vector<std::string> e;
  EXPECT_TRUE(v.empty());
  for (int i = 0; i < 3; ++i) {
    v.push_back(value(i));
    e.push_back(value(i));
  }
  Small inline_copy = v;
  // The spill reads its argument from the inline slots it empties.
  v.push_back(v[0]);
  e.push_back(e[0]);
  EXPECT_TRUE(same(v, e));
  EXPECT_TRUE(same(inline_copy, {value(0), value(1), value(2)}));
  v.insert(0, value(10));
  e.insert(e.begin(), value(10));
  v.insert(2, v.back());
  e.insert(e.begin() + 2, e.back());
  EXPECT_TRUE(same(v, e));
  Small heap_copy = v;
  heap_copy[0] = value(11);
  EXPECT_EQ(v[0], value(10));
  while (v.size() > 1) {
    v.pop_back();
    e.pop_back();
    EXPECT_EQ(v.back(), e.back());
  }
  v.pop_back();
  e.pop_back();
  EXPECT_TRUE(v.empty());
  // Emptied, it is inline again.
  v.push_back(value(20));
  v.insert(0, value(21));
  e = {value(21), value(20)};
  EXPECT_TRUE(same(v, e));
  Small moved_inline = std::move(v);
  EXPECT_TRUE(same(moved_inline, e));
  Small moved_heap = std::move(heap_copy);
  EXPECT_EQ(moved_heap.size(), 6u);
  EXPECT_EQ(moved_heap[0], value(11));
  moved_heap = inline_copy;
  EXPECT_TRUE(same(moved_heap, {value(0), value(1), value(2)}));
  inline_copy = std::move(moved_inline);
  EXPECT_TRUE(same(inline_copy, e));
}

TEST(Box, OwnsObjectsAndArrays) {
  Counted::live = 0;
  {
    Box<Counted> one(new Counted("one"));
    Box<Counted[]> many(new Counted[3]);
    many[2].text = "last";
    Box<Counted> moved = std::move(one);
    EXPECT_FALSE(one);
    EXPECT_EQ(moved->text, "one");
    EXPECT_EQ(Counted::live, 4);
    moved.reset(new Counted("two"));
    EXPECT_EQ(Counted::live, 4);
    Counted* kept = moved.release();
    delete kept;
    EXPECT_EQ(Counted::live, 3);
    EXPECT_EQ(many[2].text, "last");
  }
  EXPECT_EQ(Counted::live, 0);
}

// Keys whose hashes collide, in all their bits or only in their low ones,
// are each found, across the rehashes of a growing index.
TEST(HashIndex, FindsEveryPositionOfAHash) {
  HashIndex index;
  EXPECT_FALSE(index.probe(7).more());
  EXPECT_EQ(index.probe_length(7), 0u);
  // Eight keys share each hash; the hashes of each sixteen share their low
  // 32 bits.
  auto hash = [](size_t i) -> uint64_t {
    const uint64_t h = (i / 16) * 0x9E3779B97F4A7C15ull;
    return i % 16 < 8 ? h : h ^ 0x1234567800000000ull;
  };
  const size_t kKeys = 16 * 64;
  for (size_t i = 0; i < kKeys; ++i) index.add(hash(i), i);
  for (size_t i = 0; i < kKeys; ++i) {
    size_t found = 0;
    bool self = false;
    for (HashIndex::Probe p = index.probe(hash(i)); p.more(); p.next()) {
      ++found;
      self |= p.position() == i;
      EXPECT_LT(p.position(), kKeys);
    }
    EXPECT_TRUE(self) << i;
    EXPECT_GE(found, 8u) << i;
  }
  EXPECT_EQ(hash_text("ab", hash_text("r#")), hash_text("r#ab"));
}

// Names whose FNV-1a hashes agree in every bit the table takes a slot from
// (its low 11 bits at 1,000 keys) spread over the table: a lookup looks at a
// few slots, not at a run of all of them.
TEST(HashIndex, NamesAgreeingInLowBitsSpreadOut) {
  const std::vector<std::string> names = testing::names_colliding_in_low_bits(1000, 11);
  HashIndex index;
  for (size_t i = 0; i < names.size(); ++i) index.add(hash_text(names[i]), i);
  size_t looked_at = 0;
  for (const std::string& name : names) looked_at += index.probe_length(hash_text(name));
  // Half full, linear probing: about four slots a lookup up to the free one
  // (all 1,000 names in one run: about 500).
  EXPECT_LT(looked_at, 8 * names.size());
}

}  // namespace
}  // namespace zarnel
