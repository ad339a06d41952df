// The lookup side of a hash map or set whose keys are kept elsewhere, in
// insertion order (a Vec of them): positions found by a hash of the key.
// The caller compares the keys at the positions a probe yields, so a
// collision of hashes costs one comparison. Open addressing in a
// power-of-two table at most half full; nothing depends on the table's
// layout, so lookups are as deterministic as the keys. Every bit of the
// hash takes part in choosing a slot (see `fold`).
//
//   for (HashIndex::Probe p = index.probe(hash); p.more(); p.next()) {
//     if (keys[p.position()] == key) return p.position();
//   }
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/vec.h"

namespace zarnel {

// FNV-1a over the bytes of `text`, continuing from `hash`: the hash of two
// texts one after the other is that of their concatenation.
constexpr uint64_t kTextHashSeed = 14695981039346656037ull;
inline uint64_t hash_text(std::string_view text, uint64_t hash = kTextHashSeed) {
  for (char c : text) {
    hash ^= static_cast<unsigned char>(c);
    hash *= 1099511628211ull;
  }
  return hash;
}

class HashIndex {
  struct Slot {
    uint32_t hash;
    uint32_t position;  // kUnused: a free slot
  };
  static constexpr uint32_t kUnused = UINT32_MAX;

 public:
  // The positions added under one hash (and a few under hashes that agree
  // in the bits kept).
  class Probe {
   public:
    bool more() const { return slot_ != kDone; }
    size_t position() const { return index_->slots_[slot_].position; }
    void next() {
      slot_ = (slot_ + 1) & index_->mask();
      settle();
    }

   private:
    friend class HashIndex;
    static constexpr size_t kDone = SIZE_MAX;
    Probe(const HashIndex& index, uint32_t hash);
    // Moves to the first slot from here on that holds the hash, or to
    // kDone at a free one.
    void settle();

    const HashIndex* index_;
    uint32_t hash_;
    size_t slot_;
  };

  bool empty() const { return count_ == 0; }
  // Room for `keys` keys in all without another rehash.
  void reserve(size_t keys);
  // Adds the position of a key that is not there yet.
  void add(uint64_t hash, size_t position);
  Probe probe(uint64_t hash) const { return Probe(*this, fold(hash)); }
  // The slots a probe for `hash` looks at, the free one that ends it
  // included: what a lookup costs (for tests).
  size_t probe_length(uint64_t hash) const;

 private:
  // The 32 bits a slot keeps, from which the table takes its low ones. FNV-1a
  // leaves its low bits to the last bytes and a few multiplications, so
  // names that agree in them are easy to find (a struct of 40,000 fields
  // that agree in 17 bits would share one run of slots and make every
  // lookup walk it): the hash is first mixed so that each of its bits moves
  // about half of all others (the 64-bit finaliser of MurmurHash3).
  static uint32_t fold(uint64_t hash) {
    hash ^= hash >> 33;
    hash *= 0xFF51AFD7ED558CCDull;
    hash ^= hash >> 33;
    hash *= 0xC4CEB9FE1A85EC53ull;
    hash ^= hash >> 33;
    return static_cast<uint32_t>(hash);
  }
  size_t mask() const { return slots_.size() - 1; }
  void place(Slot slot);
  void rehash(size_t capacity);

  Vec<Slot> slots_;  // empty, or a power of two in size
  size_t count_ = 0;
};

}  // namespace zarnel
