/*
 * Interns texts: hashes them with seeded keys, probes a power-of-two slot array, and appends new
 * texts to byte pools cut up by offset arrays. A non-empty key is probed first and appended only
 * when absent; its slot is written last, so a throw on the way leaves no slot that names a missing
 * entry. Empty keys bypass the slot array and count only as entries. Growth rebuilds the slots
 * from the pooled texts: entry indexes stay, but slot numbers found earlier become stale.
 */
#include "api/kovrapp/namemap.h"

#include <sys/random.h>
#include <time.h>

#include <cmath>
#include <cstring>

namespace KVR::ptf {

namespace {

// Advances x in place, so repeated calls on one variable give a sequence fixed by its start value.
uint64_t splitmix(uint64_t &x) {
  uint64_t z = (x += 0x9E3779B97F4A7C15ull);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}


int64_t log2ceil(double x) { return x <= 1.0 ? 0 : static_cast<int64_t>(std::ceil(std::log2(x))); }

// Appends text to v; text may lie inside v itself.
template <typename Vec>
void appendbytes(Vec &v, std::string_view text) {
  if (text.empty()) return;
  const char *base = v.data();
  if (base && text.data() >= base && text.data() < base + v.size()) {
    // The reserve may move the storage text points into, so its position is kept as an offset and
    // the pointers are taken afresh afterwards.
    const size_t at = static_cast<size_t>(text.data() - base), n = text.size();
    v.reserve(v.size() + n);
    v.insert(v.end(), v.data() + at, v.data() + at + n);
  } else {
    v.insert(v.end(), text.begin(), text.end());
  }
}

}  // namespace

uint64_t drawseed() {
  uint64_t seed = 0;
  // With GRND_NONBLOCK the call fails instead of waiting when the system's random pool is not
  // ready yet; the clock mix below then takes over.
  if (getrandom(&seed, sizeof seed, GRND_NONBLOCK) == static_cast<ssize_t>(sizeof seed)) return seed;
  static uint64_t counter = 0;
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  uint64_t x = static_cast<uint64_t>(t.tv_nsec) ^ static_cast<uint64_t>(t.tv_sec) << 32 ^
               reinterpret_cast<uintptr_t>(&seed) ^ ++counter * 0xD6E8FEB86659FD93ull;
  return splitmix(x);
}

namehash::namehash(uint64_t seed) {
  uint64_t x = seed;
  k0 = splitmix(x);
  k1 = splitmix(x);
  // The low bit keeps the multiplier nonzero; a zero k2 would fold every word to 0.
  k2 = splitmix(x) | 1;
}

// ---------------------------------------------------------------- slots

uint64_t firstword(std::string_view text) {
  if (text.size() >= 8) {
    uint64_t w;
    std::memcpy(&w, text.data(), 8);
    return w;
  }
  // The first byte lands lowest: "ab" gives 0x6261. "a" and "a\0" give the same word, and only the
  // length in the slot tag tells them apart.
  uint64_t w = 0;
  for (size_t k = 0; k < text.size(); ++k)
    w |= static_cast<uint64_t>(static_cast<unsigned char>(text[k])) << (8 * k);
  return w;
}

// Slots per bucket: at least 1.6 times the keys a bucket takes, so that the
// array is at most about 60% full.
int64_t keyslots::slotsperbucket(int64_t s) {
  // Rounded up to a power of two so that hash & mask can pick a slot: s = 10 needs 16 and gets 16,
  // s = 1 needs 2 and gets 2.
  const int64_t need = (16 * s + 9) / 10;
  int64_t f = 1;
  while (f < need) f <<= 1;
  return f;
}

keyslots::keyslots(sysenv *env, int64_t log2buckets, int64_t bucketsize)
    : L(log2buckets), s(bucketsize < 1 ? 1 : bucketsize), slots(KVR::IO::envallocator<slot>(env)) {
  const int64_t n = (int64_t{1} << L) * slotsperbucket(s);
  slots.assign(static_cast<size_t>(n), slot{0, 0});
  mask = static_cast<uint64_t>(n - 1);
}

// ---------------------------------------------------------------- (name, id) keys

base_nameidmap::base_nameidmap(sysenv *env, int32_t capacity, int64_t bucketsize, uint64_t seed)
    : hash(seed),
      names(KVR::IO::envallocator<char>(env)),
      ids(KVR::IO::envallocator<char>(env)),
      nameoff(1, 0, KVR::IO::envallocator<int64_t>(env)),
      idoff(1, 0, KVR::IO::envallocator<int64_t>(env)),
      table(env, log2ceil(capacity), bucketsize) {}

int64_t base_nameidmap::append(std::string_view name, std::string_view id) {
  // Entry e spans offsets e to e + 1, hence the leading 0 and the result count - 1. On a throw all
  // four vectors shrink back to these sizes, which keeps them in step.
  const size_t n0 = names.size(), i0 = ids.size(), count = nameoff.size();
  try {
    appendbytes(names, name);
    appendbytes(ids, id);
    nameoff.push_back(static_cast<int64_t>(names.size()));
    idoff.push_back(static_cast<int64_t>(ids.size()));
  } catch (...) {
    names.resize(n0);
    ids.resize(i0);
    nameoff.resize(count);
    idoff.resize(count);
    throw;
  }
  return static_cast<int64_t>(count) - 1;
}

int64_t base_nameidmap::insert(int64_t k, const slotkey &key, std::string_view name,
                               std::string_view id) {
  if (table.keys() >= table.capacity()) {
    double_buckets();
    // The doubling moved the keys, so k no longer marks the free slot for this one.
    k = table.probe(key, [&](int64_t e) { return equal(e, name, id); });
  }
  const int64_t e = append(name, id);
  table.put(k, key, e);
  return e;
}

base_nameidmap::found base_nameidmap::index_of(std::string_view name, std::string_view id) const {
  if (name.empty() && id.empty()) return {0, false};
  const int64_t k = table.probe(keyof(name, id), [&](int64_t e) { return equal(e, name, id); });
  if (!table.holds(k)) return {0, false};
  return {table.entry(k), true};
}

int64_t base_nameidmap::base_add_unnamed(int64_t n) {
  const int64_t first = size();
  const size_t count = nameoff.size();
  nameoff.reserve(count + static_cast<size_t>(n));
  idoff.reserve(count + static_cast<size_t>(n));
  // Repeating the last offset gives empty spans without pool bytes: 0, 3 with n = 2 becomes 0, 3,
  // 3, 3. Both reserves come first, so neither resize has to allocate.
  nameoff.resize(count + static_cast<size_t>(n), nameoff.back());
  idoff.resize(count + static_cast<size_t>(n), idoff.back());
  return first;
}

int64_t base_nameidmap::longest_name() const {
  int64_t longest = 0;
  for (size_t i = 1; i < nameoff.size(); ++i)
    if (nameoff[i] - nameoff[i - 1] > longest) longest = nameoff[i] - nameoff[i - 1];
  return longest;
}

// ---------------------------------------------------------------- single names

base_namemap::base_namemap(sysenv *env, uint32_t capacity, uint64_t seed)
    : hash(seed),
      pool(KVR::IO::envallocator<char>(env)),
      offsets(1, 0, KVR::IO::envallocator<int64_t>(env)),
      table(env, log2ceil(capacity), 1) {}

int64_t base_namemap::append(std::string_view name) {
  const size_t p0 = pool.size(), count = offsets.size();
  try {
    appendbytes(pool, name);
    // The zero byte counts in the offsets and name_at takes it off again: "ab", "c" give offsets
    // 0, 3, 5, and entry 1 has length 5 - 3 - 1 = 1.
    pool.push_back('\0');
    offsets.push_back(static_cast<int64_t>(pool.size()));
  } catch (...) {
    pool.resize(p0);
    offsets.resize(count);
    throw;
  }
  return static_cast<int64_t>(count) - 1;
}

base_namemap::found base_namemap::base_add(std::string_view name) {
  if (name.empty()) return {true, append(name)};
  const slotkey key = keyof(name);
  auto same = [&](int64_t e) { return name_at(e) == name; };
  int64_t k = table.probe(key, same);
  if (table.holds(k)) return {false, table.entry(k)};
  if (table.keys() >= table.capacity()) {
    table.resize(table.log2buckets() + 1, [this](int64_t e) { return keyof(name_at(e)); });
    k = table.probe(key, same);
  }
  const int64_t e = append(name);
  table.put(k, key, e);
  return {true, e};
}

base_namemap::found base_namemap::find(std::string_view name) const {
  if (name.empty()) return {false, 0};
  const int64_t k = table.probe(keyof(name), [&](int64_t e) { return name_at(e) == name; });
  // Index 0 is also a real entry, so callers must test the flag.
  if (!table.holds(k)) return {false, 0};
  return {true, table.entry(k)};
}

void base_namemap::reserve(int64_t b, int64_t n) {
  if (n <= 0) return;
  const int64_t need = log2ceil(static_cast<double>(n));
  const double digits = std::ceil(std::log10(static_cast<double>(n)));
  // Totals, not additions to what is stored: b = 5000, n = 1000 reserves 5000 + 1000 * (3 + 2) =
  // 10000 bytes.
  pool.reserve(static_cast<size_t>(b + n * (static_cast<int64_t>(digits) + 2)));
  offsets.reserve(static_cast<size_t>(n + 1));
  // Never shrinks the table. With one key per bucket, n = 1000 needs 2^10 buckets.
  if (need <= table.log2buckets()) return;
  table.resize(need, [this](int64_t e) { return keyof(name_at(e)); });
}

}  // namespace KVR::ptf
