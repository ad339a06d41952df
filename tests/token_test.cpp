#include "core/token.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "text/printer.h"

#if defined(__SANITIZE_ADDRESS__)
#define ZARNEL_LEAK_CHECK 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ZARNEL_LEAK_CHECK 1
#endif
#endif
#ifdef ZARNEL_LEAK_CHECK
#include <sanitizer/lsan_interface.h>
#endif

namespace zarnel {
namespace {

TokenStream words(std::initializer_list<const char*> list) {
  TokenStream s;
  for (const char* w : list) s.push(TokenTree::ident(w, Span{1}));
  return s;
}

// Copies share storage until one of them changes; the other never sees it.
TEST(TokenStream, CopiesAreIndependentAfterAWrite) {
  TokenStream a = words({"a", "b"});
  TokenStream b = a;
  EXPECT_EQ(a.storage(), b.storage());
  b.push(TokenTree::punct(';', Spacing::Alone, Span{2}));
  a.append(words({"c"}));
  EXPECT_NE(a.storage(), b.storage());
  EXPECT_EQ(to_text(a), "a b c");
  EXPECT_EQ(to_text(b), "a b ;");

  TokenStream c = b;
  TokenStream moved = std::move(c);
  EXPECT_TRUE(c.empty());
  c = moved;  // a moved-from stream is usable again
  c.clear();
  EXPECT_TRUE(c.empty());
  EXPECT_EQ(to_text(moved), "a b ;");
}

// Appending a stream's own trees to it, shared or not, while its storage
// has to grow: the source range must survive the reallocation.
TEST(TokenStream, AppendsItsOwnTreesWhileGrowing) {
  for (bool shared : {false, true}) {
    TokenStream s = words({"x", "y", "z"});
    TokenStream other;
    if (shared) other = s;
    for (int i = 0; i < 4; ++i) s.append(s.begin(), s.end());
    EXPECT_EQ(s.size(), 48u) << shared;
    EXPECT_EQ(s[47].text, "z") << shared;
    if (shared) {
      EXPECT_EQ(to_text(other), "x y z");
    }
  }
}

// Nested groups keep their streams through growth of the parent, and a
// copy of a group tree taken out of a stream outlives the stream.
TEST(TokenStream, GroupsSurviveGrowthAndOutliveTheirParent) {
  TokenTree kept;
  {
    TokenStream top;
    for (int i = 0; i < 100; ++i) {
      top.push(TokenTree::group(Delimiter::Parenthesis,
                                words({"n", std::to_string(i).size() > 1 ? "big" : "small"}),
                                Span{3}));
    }
    EXPECT_EQ(to_text(top[99].stream), "n big");
    kept = top[5];
  }
  EXPECT_EQ(to_text(kept.stream), "n small");
  TokenStream reserved;
  reserved.reserve(10);
  const void* before = reserved.storage();
  for (int i = 0; i < 10; ++i) reserved.push(TokenTree::punct(',', Spacing::Alone, Span{}));
  EXPECT_EQ(reserved.storage(), before);  // no reallocation within the reserve
}

// Streams carved from one allocation live on after the arena and after each
// other, grow out of their room when pushed past it, and share like any
// stream.
TEST(TokenArena, CarvedStreamsAreOrdinaryStreams) {
  TokenStream first, second, copy;
  {
    TokenArena arena(2, 5);
    first = arena.carve(2);
    second = arena.carve(3);
    EXPECT_TRUE(arena.carve(0).empty());
    for (const char* w : {"a", "b"}) first.push(TokenTree::ident(w, Span{1}));
    second.push(TokenTree::group(Delimiter::Brace, first, Span{2}));
    copy = second;
  }
  first.push(TokenTree::ident("c", Span{1}));  // past its room: moves out
  second.push(TokenTree::ident("d", Span{1}));
  first = TokenStream();
  EXPECT_EQ(to_text(second), "{a b} d");
  EXPECT_EQ(to_text(copy), "{a b}");
}

// Leak checkers find live blocks by scanning memory for aligned pointers.
// Trees reachable only through a global, one on its own and one inside a
// group's stream, must keep their long texts' blocks reachable too: were a
// text's pointer at an unaligned offset of its tree, the text would be
// reported as leaked.
#ifdef ZARNEL_LEAK_CHECK
TokenTree* volatile held_tree = nullptr;
TokenTree* volatile held_group = nullptr;
#endif

TEST(TokenTree, LongTextIsReachableForLeakCheckers) {
#ifndef ZARNEL_LEAK_CHECK
  GTEST_SKIP() << "built without the leak checker";
#else
  held_tree = new TokenTree(TokenTree::ident("a_long_identifier_name", Span{1}));
  TokenStream inner;
  inner.push(TokenTree::ident("another_long_identifier", Span{2}));
  inner.push(TokenTree::literal("\"a literal past the inline bytes\"", Span{3}));
  held_group = new TokenTree(TokenTree::group(Delimiter::Brace, std::move(inner), Span{4}));
  EXPECT_EQ(__lsan_do_recoverable_leak_check(), 0);
  delete held_tree;
  delete held_group;
#endif
}

}  // namespace
}  // namespace zarnel
