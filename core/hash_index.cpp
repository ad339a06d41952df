/*
 * Linear probing: an entry goes into the first free slot from its home slot, wrapping at the end,
 * and a probe walks the same path. Entries are never removed, so a free slot ends the search.
 */
#include "core/hash_index.h"

#include <cassert>

namespace zarnel {

HashIndex::Probe::Probe(const HashIndex& index, uint32_t hash)
    : index_(&index), hash_(hash), slot_(kDone) {
  // An empty table has no slot to read, and its mask would wrap to all ones.
  if (index.slots_.empty()) return;
  slot_ = hash & index.mask();
  settle();
}

void HashIndex::Probe::settle() {
  for (;; slot_ = (slot_ + 1) & index_->mask()) {
    const Slot& s = index_->slots_[slot_];
    if (s.position == kUnused) {
      slot_ = kDone;
      return;
    }
    if (s.hash == hash_) return;
  }
}

size_t HashIndex::probe_length(uint64_t hash) const {
  if (slots_.empty()) return 0;
  size_t length = 1;
  for (size_t at = fold(hash) & mask(); slots_[at].position != kUnused; at = (at + 1) & mask()) {
    ++length;
  }
  return length;
}

void HashIndex::reserve(size_t keys) {
  size_t capacity = slots_.empty() ? 16 : slots_.size();
  while (capacity < 2 * keys) capacity *= 2;
  // Eight keys fit 16 slots; a ninth needs 18, so capacity doubles to 32.
  if (capacity > slots_.size()) rehash(capacity);
}

void HashIndex::add(uint64_t hash, size_t position) {
  assert(position < kUnused);
  // Must precede place(), whose loop ends only at a free slot.
  reserve(count_ + 1);
  place(Slot{fold(hash), static_cast<uint32_t>(position)});
  ++count_;
}

void HashIndex::place(Slot slot) {
  size_t at = slot.hash & mask();
  while (slots_[at].position != kUnused) at = (at + 1) & mask();
  slots_[at] = slot;
}

void HashIndex::rehash(size_t capacity) {
  Vec<Slot> old;
  old.swap(slots_);
  slots_.assign(capacity, Slot{0, kUnused});
  for (const Slot& s : old) {
    // The kept hash suffices to place an entry again, without its key.
    if (s.position != kUnused) place(s);
  }
}

}  // namespace zarnel
