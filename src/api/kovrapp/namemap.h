// Name maps of the text formats: names, or (name, id) pairs, to dense entry
// indexes 0, 1, 2, ... in the order of insertion, with all texts in byte pools
// (no heap block per name). An entry whose key is empty takes an index but is
// never found.
//
// The maps keep the logical table size of the format code (2^L buckets with
// room for s keys each; the table doubles when one more key would pass that
// capacity) and store the keys in an open-addressing slot array about 1.6
// times as large, probed linearly. The hash is keyed with a seed, by default
// drawn anew for every map, so that no text can be crafted to pile its names
// into one place: the hash is internal and never written anywhere.
#ifndef KOVRA_API_KOVRAPP_NAMEMAP_H
#define KOVRA_API_KOVRAPP_NAMEMAP_H

#include <cstdint>
#include <cstring>
#include <string_view>
#include <vector>

#include "cpub/gio.h"

namespace KVR::ptf {

// A random 64-bit seed from the system (a mix of clocks and addresses when
// the system has none to give).
uint64_t drawseed();

// The keyed hash of the maps.
class namehash {
 public:
  explicit namehash(uint64_t seed);
  uint64_t operator()(std::string_view text) const { return bytes(text, k0); }
  // A (name, id) key: the id continues from the name's hash, so that moving
  // bytes between the two parts changes the hash.
  uint64_t operator()(std::string_view name, std::string_view id) const {
    const uint64_t h = bytes(name, k0);
    return id.empty() ? h : bytes(id, h ^ k1);
  }

 private:
  // The 128-bit product folded to 64 bits.
  static uint64_t fold(uint64_t a, uint64_t b) {
    const unsigned __int128 r = static_cast<unsigned __int128>(a) * b;
    return static_cast<uint64_t>(r) ^ static_cast<uint64_t>(r >> 64);
  }
  static uint64_t load64(const char *p) {
    uint64_t w;
    std::memcpy(&w, p, 8);
    return w;
  }
  static uint64_t load32(const char *p) {
    uint32_t w;
    std::memcpy(&w, p, 4);
    return w;
  }
  // Whole words, then the rest as one word from loads that may overlap (the
  // length is in the hash, so the bytes still decide the word).
  uint64_t bytes(std::string_view text, uint64_t state) const {
    const char *p = text.data();
    const size_t n = text.size();
    uint64_t h = state ^ (n * 0xA0761D6478BD642Full);
    size_t at = 0;
    for (; at + 8 <= n; at += 8) h = fold(h ^ load64(p + at) ^ k1, k2);
    const size_t rest = n - at;
    if (rest) {
      uint64_t w;
      if (n >= 8)
        w = load64(p + n - 8);
      else if (rest >= 4)
        w = load32(p) << 32 | load32(p + rest - 4);
      else
        w = static_cast<uint64_t>(static_cast<unsigned char>(p[0])) << 16 |
            static_cast<uint64_t>(static_cast<unsigned char>(p[rest / 2])) << 8 |
            static_cast<unsigned char>(p[rest - 1]);
      h = fold(h ^ w ^ k1, k2);
    }
    return fold(h ^ k0, k2 ^ 0xE7037ED1A0B428DBull);
  }
  uint64_t k0, k1, k2;
};

// A key as the slot array sees it: its hash, its first 8 bytes (zero-padded)
// and, when it is short (a name of at most 8 bytes and no id part), its
// length; 255 for every other key.
struct slotkey {
  uint64_t hash, word;
  uint32_t len;
};

// The slot array shared by both families. A slot holds the first 8 bytes of
// its key and, in one more word, 16 bits of the hash, the short length and
// the entry index, so that a short key is found or refused without a look
// at the pools; the owner compares the other keys.
class keyslots {
 public:
  keyslots(sysenv *env, int64_t log2buckets, int64_t bucketsize);

  // The slot where key k is, or the free slot where it would go; equal(e)
  // compares a long key with the key of entry e.
  template <typename Equal>
  int64_t probe(const slotkey &k, Equal equal) const {
    const uint64_t want = tagof(k);
    for (uint64_t i = k.hash & mask;; i = (i + 1) & mask) {
      const slot &s = slots[i];
      if (s.meta == 0) return static_cast<int64_t>(i);
      if ((s.meta & kTagMask) == want && s.word == k.word && (k.len <= 8 || equal(entryof(s))))
        return static_cast<int64_t>(i);
    }
  }
  void prefetch(const slotkey &k) const { __builtin_prefetch(&slots[k.hash & mask]); }
  bool holds(int64_t i) const { return slots[i].meta != 0; }
  int64_t entry(int64_t i) const { return entryof(slots[i]); }
  // Entry indexes stay below 2^40.
  void put(int64_t i, const slotkey &k, int64_t e) {
    slots[i] = {k.word, tagof(k) | static_cast<uint64_t>(e + 1) << 24};
    ++used;
  }
  // The table for 2^log2buckets buckets, with every key moved over; keyof(e)
  // gives the key of entry e.
  template <typename Keyof>
  void resize(int64_t log2buckets, Keyof keyof) {
    const int64_t n = (int64_t{1} << log2buckets) * slotsperbucket(s);
    std::vector<slot, KVR::IO::envallocator<slot>> fresh(static_cast<size_t>(n), slot{0, 0},
                                                         slots.get_allocator());
    const uint64_t m = static_cast<uint64_t>(n - 1);
    for (const slot &old : slots) {
      if (old.meta == 0) continue;
      uint64_t i = keyof(entryof(old)).hash & m;
      while (fresh[i].meta != 0) i = (i + 1) & m;
      fresh[i] = old;
    }
    slots.swap(fresh);
    mask = m;
    L = log2buckets;
  }

  int64_t log2buckets() const { return L; }
  int64_t capacity() const { return (int64_t{1} << L) * s; }
  int64_t keys() const { return used; }
  // The longest run of slots a lookup walks (1 for a key at its home slot).
  template <typename Keyof>
  int64_t longest_chain(Keyof keyof) const {
    int64_t longest = 0;
    for (uint64_t i = 0; i <= mask; ++i) {
      if (slots[i].meta == 0) continue;
      const uint64_t home = keyof(entryof(slots[i])).hash & mask;
      const int64_t run = static_cast<int64_t>((i - home) & mask) + 1;
      if (run > longest) longest = run;
    }
    return longest;
  }

 private:
  struct slot {
    uint64_t word, meta;  // meta: hash bits 48-63, short length, entry + 1 (0: free)
  };
  static constexpr uint64_t kTagMask = 0xFFFFFF;
  static uint64_t tagof(const slotkey &k) {
    return k.hash >> 48 | static_cast<uint64_t>(k.len & 0xFF) << 16;
  }
  static int64_t entryof(const slot &s) { return static_cast<int64_t>(s.meta >> 24) - 1; }
  static int64_t slotsperbucket(int64_t s);

  int64_t L, s;
  uint64_t mask = 0;
  int64_t used = 0;
  std::vector<slot, KVR::IO::envallocator<slot>> slots;
};

// The first 8 bytes of text, zero-padded.
uint64_t firstword(std::string_view text);

// (name, id) keys.
class base_nameidmap {
 public:
  struct found {
    int64_t index;
    bool flag;  // inserted (base_add) or found (index_of)
  };

  // The table has ceil(log2(capacity)) log2 buckets of bucketsize keys each.
  base_nameidmap(sysenv *env, int32_t capacity, int64_t bucketsize, uint64_t seed);
  base_nameidmap(const base_nameidmap &) = default;
  virtual ~base_nameidmap() = default;

  // The index of the key, added when absent (an empty key is always added).
  found base_add(std::string_view name, std::string_view id) {
    return name.empty() && id.empty() ? found{append(name, id), true}
                                      : base_add(keyof(name, id), name, id);
  }
  // The same with the key computed before (keyof), perhaps with prefetch of
  // its slot in between: a lookup of a large map waits for memory.
  found base_add(const slotkey &key, std::string_view name, std::string_view id) {
    const int64_t k = table.probe(key, [&](int64_t e) { return equal(e, name, id); });
    if (table.holds(k)) return {table.entry(k), false};
    return {insert(k, key, name, id), true};
  }
  slotkey keyof(std::string_view name, std::string_view id) const {
    return {hash(name, id), firstword(name),
            id.empty() && name.size() <= 8 ? static_cast<uint32_t>(name.size()) : 255u};
  }
  void prefetch(const slotkey &key) const { table.prefetch(key); }
  // (index, true), or (0, false) when absent or empty.
  found index_of(std::string_view name, std::string_view id) const;
  void double_buckets() {
    table.resize(table.log2buckets() + 1, [this](int64_t e) { return keyof(name_at(e), id_at(e)); });
  }

  // Views of the stored texts; valid until the next insertion.
  std::string_view name_at(int64_t i) const {
    return {names.data() + nameoff[i], static_cast<size_t>(nameoff[i + 1] - nameoff[i])};
  }
  std::string_view id_at(int64_t i) const {
    return {ids.data() + idoff[i], static_cast<size_t>(idoff[i + 1] - idoff[i])};
  }
  void key_at(int64_t i, std::string_view *name, std::string_view *id) const {
    *name = name_at(i);
    *id = id_at(i);
  }

  int64_t size() const { return static_cast<int64_t>(nameoff.size()) - 1; }
  int64_t keyed() const { return table.keys(); }
  int64_t log2buckets() const { return table.log2buckets(); }
  int64_t capacity() const { return table.capacity(); }
  int64_t longest_chain() const {
    return table.longest_chain([this](int64_t e) { return keyof(name_at(e), id_at(e)); });
  }
  // The longest name part of any entry (0 without entries).
  int64_t longest_name() const;
  sysenv *env() const { return names.get_allocator().env; }

 protected:
  // n entries with empty keys; the index of the first.
  int64_t base_add_unnamed(int64_t n);

 private:
  bool equal(int64_t e, std::string_view name, std::string_view id) const {
    return name_at(e) == name && id_at(e) == id;
  }
  int64_t append(std::string_view name, std::string_view id);
  // A new key whose free slot is k.
  int64_t insert(int64_t k, const slotkey &key, std::string_view name, std::string_view id);

  namehash hash;
  std::vector<char, KVR::IO::envallocator<char>> names, ids;
  std::vector<int64_t, KVR::IO::envallocator<int64_t>> nameoff, idoff;
  keyslots table;
};

// Makes room for one more element without a reallocation in push_back, so
// that a map grows its values before it adds the key they belong to.
template <typename Vec>
void roomforone(Vec &v) {
  if (v.size() == v.capacity()) v.reserve(2 * v.size() + 16);
}

// One value per entry; new keys get the default value.
template <typename V>
class nameidmap : public base_nameidmap {
 public:
  // 128 buckets of 10 keys.
  nameidmap(sysenv *env, V defaultvalue, uint64_t seed = drawseed())
      : base_nameidmap(env, 128, 10, seed),
        defaultvalue(defaultvalue),
        values(KVR::IO::envallocator<V>(env)) {}

  // The entry of the key; a new one gets the default value, an existing one
  // keeps its value.
  int64_t add(std::string_view name, std::string_view id) {
    roomforone(values);
    const found f = base_add(name, id);
    if (f.flag) values.push_back(defaultvalue);
    return f.index;
  }
  // The same for a non-empty key whose slotkey is known.
  int64_t add(const slotkey &key, std::string_view name, std::string_view id) {
    roomforone(values);
    const found f = base_add(key, name, id);
    if (f.flag) values.push_back(defaultvalue);
    return f.index;
  }
  // n unnamed entries with the value 0; the index of the first.
  int64_t add_unnamed(int64_t n) {
    values.reserve(values.size() + static_cast<size_t>(n));
    const int64_t first = base_add_unnamed(n);
    values.resize(values.size() + static_cast<size_t>(n), V{});
    return first;
  }
  V &value_at(int64_t i) { return values[static_cast<size_t>(i)]; }
  const V &value_at(int64_t i) const { return values[static_cast<size_t>(i)]; }

 private:
  V defaultvalue;
  std::vector<V, KVR::IO::envallocator<V>> values;
};

// Single names. The pool keeps each name followed by a zero byte, so that
// name_at(i).data() is a C string.
class base_namemap {
 public:
  struct found {
    bool flag;
    int64_t index;
  };

  base_namemap(sysenv *env, uint32_t capacity, uint64_t seed);
  base_namemap(const base_namemap &) = default;
  virtual ~base_namemap() = default;

  // (index, inserted): the empty name is always a new entry.
  found base_add(std::string_view name);
  // (found, index); the empty name is never found.
  found find(std::string_view name) const;
  // Room for n names of b bytes in all: the pool and the offsets reserved,
  // and the table made large enough that adding them doubles nothing.
  void reserve(int64_t b, int64_t n);
  void rehash() {
    table.resize(table.log2buckets(), [this](int64_t e) { return keyof(name_at(e)); });
  }

  std::string_view name_at(int64_t i) const {
    return {pool.data() + offsets[i], static_cast<size_t>(offsets[i + 1] - offsets[i] - 1)};
  }
  int64_t size() const { return static_cast<int64_t>(offsets.size()) - 1; }
  int64_t keyed() const { return table.keys(); }
  int64_t log2buckets() const { return table.log2buckets(); }
  int64_t capacity() const { return table.capacity(); }
  int64_t longest_chain() const {
    return table.longest_chain([this](int64_t e) { return keyof(name_at(e)); });
  }
  sysenv *env() const { return pool.get_allocator().env; }

 private:
  int64_t append(std::string_view name);
  slotkey keyof(std::string_view name) const {
    return {hash(name), firstword(name),
            name.size() <= 8 ? static_cast<uint32_t>(name.size()) : 255u};
  }

  namehash hash;
  std::vector<char, KVR::IO::envallocator<char>> pool;
  std::vector<int64_t, KVR::IO::envallocator<int64_t>> offsets;
  keyslots table;
};

template <typename V>
class namemap : public base_namemap {
 public:
  // 128 buckets of one name.
  namemap(sysenv *env, V defaultvalue, uint64_t seed = drawseed())
      : base_namemap(env, 128, seed), defaultvalue(defaultvalue), values(KVR::IO::envallocator<V>(env)) {}

  int64_t add(std::string_view name) {
    roomforone(values);
    const found f = base_add(name);
    if (f.flag) values.push_back(defaultvalue);
    return f.index;
  }
  V &value_at(int64_t i) { return values[static_cast<size_t>(i)]; }
  const V &value_at(int64_t i) const { return values[static_cast<size_t>(i)]; }

 private:
  V defaultvalue;
  std::vector<V, KVR::IO::envallocator<V>> values;
};

}  // namespace KVR::ptf

#endif  // KOVRA_API_KOVRAPP_NAMEMAP_H
