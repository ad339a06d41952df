// The text of an identifier or a literal token, in 15 bytes where a
// std::string takes 32: a token tree is then 40 bytes rather than 64, and a
// wide declaration's decoded input, the largest thing a derive holds, takes
// that much less memory and cache. Up to 14 bytes are kept inline (nearly
// every identifier and literal); a longer text has a heap block of its own.
//
// Byte layout, all of it read and written through memcpy (no alignment):
//   inline: the bytes, then at kTag the length (0..14)
//   heap:   at 0 a pointer to a block holding the length (a size_t) and
//           then the bytes; kHeap at kTag
// Leak checkers (LeakSanitizer, valgrind) find a heap text only through a
// copy of its pointer at an aligned address, so a holder places its Text at
// an offset aligned for a pointer, as TokenTree does; elsewhere a long text
// held until exit would be reported as leaked.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>
#include <string_view>

namespace zarnel {

class Text {
 public:
  Text() { bytes_[kTag] = 0; }
  explicit Text(std::string_view s) { init(s); }
  Text(const Text& other) { init(other.view()); }
  Text(Text&& other) noexcept {
    std::memcpy(bytes_, other.bytes_, sizeof bytes_);
    other.bytes_[kTag] = 0;
  }
  Text& operator=(const Text& other) {
    if (this != &other) {
      Text copy(other);
      swap(copy);
    }
    return *this;
  }
  Text& operator=(Text&& other) noexcept {
    Text taken(static_cast<Text&&>(other));
    swap(taken);
    return *this;
  }
  Text& operator=(std::string_view s) {
    Text made(s);
    swap(made);
    return *this;
  }
  ~Text() {
    if (on_heap()) ::operator delete(block());
  }

  std::string_view view() const {
    return on_heap() ? std::string_view(heap_data(), heap_size())
                     : std::string_view(bytes_, static_cast<unsigned char>(bytes_[kTag]));
  }
  operator std::string_view() const { return view(); }
  const char* data() const { return on_heap() ? heap_data() : bytes_; }
  size_t size() const { return on_heap() ? heap_size() : static_cast<unsigned char>(bytes_[kTag]); }
  bool empty() const { return size() == 0; }
  char operator[](size_t i) const { return data()[i]; }
  const char* begin() const { return data(); }
  const char* end() const { return data() + size(); }

  friend bool operator==(const Text& a, const Text& b) { return a.view() == b.view(); }
  friend bool operator==(const Text& a, std::string_view b) { return a.view() == b; }

  void swap(Text& other) noexcept {
    char held[sizeof bytes_];
    std::memcpy(held, bytes_, sizeof bytes_);
    std::memcpy(bytes_, other.bytes_, sizeof bytes_);
    std::memcpy(other.bytes_, held, sizeof bytes_);
  }

 private:
  static constexpr size_t kTag = 14;
  static constexpr size_t kInline = kTag;  // the bytes before the tag
  static constexpr char kHeap = static_cast<char>(0xFF);

  bool on_heap() const { return bytes_[kTag] == kHeap; }
  char* block() const {
    char* p;
    std::memcpy(&p, bytes_, sizeof p);
    return p;
  }
  const char* heap_data() const { return block() + sizeof(size_t); }
  size_t heap_size() const {
    size_t n;
    std::memcpy(&n, block(), sizeof n);
    return n;
  }
  void init(std::string_view s) {
    if (s.size() <= kInline) {
      if (!s.empty()) std::memcpy(bytes_, s.data(), s.size());
      bytes_[kTag] = static_cast<char>(s.size());
      return;
    }
    const size_t n = s.size();
    char* p = static_cast<char*>(::operator new(sizeof n + n));
    std::memcpy(p, &n, sizeof n);
    std::memcpy(p + sizeof n, s.data(), n);
    std::memcpy(bytes_, &p, sizeof p);
    bytes_[kTag] = kHeap;
  }

  char bytes_[15];
};

static_assert(sizeof(Text) == 15);
static_assert(sizeof(char*) <= 14);

}  // namespace zarnel
