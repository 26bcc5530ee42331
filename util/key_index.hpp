#pragma once
// An index from fixed-size keys (register images, patches) to list entries:
// open addressing over a power-of-two table at most half full; the key is
// hashed and compared byte for byte.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <type_traits>
#include <vector>

#include "util/bytes_hash.hpp"

namespace tonecap {

template <class Key>
class KeyIndex {
  static_assert(std::has_unique_object_representations_v<Key>, "keys are hashed and compared byte for byte");

public:
  // The entry `key` went to, if it was added.
  std::optional<uint32_t> find(const Key& key) const {
    if (table_.empty()) return std::nullopt;
    const Slot& s = table_[slotOf(key, hashBytes<sizeof(Key)>(&key))];
    return s.entry ? std::optional<uint32_t>(s.entry - 1) : std::nullopt;
  }
  void add(const Key& key, uint32_t entry) {
    if (2 * (size_ + 1) > table_.size()) grow();
    Slot& s = table_[slotOf(key, hashBytes<sizeof(Key)>(&key))];
    if (!s.entry) ++size_;
    s = {key, entry + 1};
  }
  void clear() {
    table_.clear();
    size_ = 0;
  }

private:
  struct Slot {
    Key key{};
    uint32_t entry = 0;  // the entry + 1; 0: empty
  };

  size_t slotOf(const Key& key, uint64_t hash) const {
    const size_t mask = table_.size() - 1;
    for (size_t i = hash & mask;; i = (i + 1) & mask)
      if (!table_[i].entry || sameBytes<sizeof(Key)>(&table_[i].key, &key)) return i;
  }
  void grow() {
    std::vector<Slot> old = std::move(table_);
    table_.assign(old.empty() ? 64 : 2 * old.size(), Slot{});
    for (const Slot& s : old)
      if (s.entry) table_[slotOf(s.key, hashBytes<sizeof(Key)>(&s.key))] = s;
  }

  std::vector<Slot> table_;
  size_t size_ = 0;
};

}  // namespace tonecap
