// Test patterns of the ordering tests and a dense reference of symbolic
// elimination.
#ifndef KOVRA_TESTS_ORDER_PATTERNS_H
#define KOVRA_TESTS_ORDER_PATTERNS_H

#include <algorithm>
#include <cstdint>
#include <random>
#include <set>
#include <vector>

namespace ordertest {

// A symmetric pattern as sorted adjacency sets, with list-of-lists views.
struct Pattern {
  int32_t n = 0;
  std::vector<std::set<int32_t>> adj;  // off-diagonal neighbours
  explicit Pattern(int32_t nodes = 0) : n(nodes), adj(static_cast<size_t>(nodes)) {}
  void edge(int32_t i, int32_t j) {
    if (i == j) return;
    adj[i].insert(j);
    adj[j].insert(i);
  }
  // Lists in node order; withdiag adds each node to its own list; lower keeps
  // entries < i only (row form), upper entries > i only (column form).
  struct Lists {
    std::vector<int32_t> cnt;
    std::vector<int64_t> ptr;
    std::vector<int32_t> idx;
  };
  enum Part { kFull, kLower, kUpper };
  Lists lists(bool withdiag, Part part = kFull) const {
    Lists l;
    for (int32_t i = 0; i < n; ++i) {
      l.ptr.push_back(static_cast<int64_t>(l.idx.size()));
      std::set<int32_t> s;
      for (int32_t j : adj[i])
        if (part == kFull || (part == kLower && j < i) || (part == kUpper && j > i)) s.insert(j);
      if (withdiag) s.insert(i);
      l.idx.insert(l.idx.end(), s.begin(), s.end());
      l.cnt.push_back(static_cast<int32_t>(s.size()));
    }
    return l;
  }
  // The pattern renumbered: node i becomes newpos[i].
  Pattern permuted(const std::vector<int32_t> &newpos) const {
    Pattern p(n);
    for (int32_t i = 0; i < n; ++i)
      for (int32_t j : adj[i]) p.edge(newpos[i], newpos[j]);
    return p;
  }
};

inline Pattern grid2d(int32_t k) {
  Pattern p(k * k);
  for (int32_t y = 0; y < k; ++y)
    for (int32_t x = 0; x < k; ++x) {
      const int32_t v = y * k + x;
      if (x + 1 < k) p.edge(v, v + 1);
      if (y + 1 < k) p.edge(v, v + k);
    }
  return p;
}

inline Pattern grid3d(int32_t k) {
  Pattern p(k * k * k);
  for (int32_t z = 0; z < k; ++z)
    for (int32_t y = 0; y < k; ++y)
      for (int32_t x = 0; x < k; ++x) {
        const int32_t v = (z * k + y) * k + x;
        if (x + 1 < k) p.edge(v, v + 1);
        if (y + 1 < k) p.edge(v, v + k);
        if (z + 1 < k) p.edge(v, v + k * k);
      }
  return p;
}

inline Pattern randompattern(int32_t n, int32_t edges, std::mt19937 &rng) {
  Pattern p(n);
  for (int32_t e = 0; e < edges && n > 1; ++e)
    p.edge(static_cast<int32_t>(rng() % n), static_cast<int32_t>(rng() % n));
  return p;
}

inline Pattern star(int32_t n) {
  Pattern p(n);
  for (int32_t i = 1; i < n; ++i) p.edge(0, i);
  return p;
}

// Dense symbolic factorization in the natural order: the strictly lower pattern
// of L as bool rows, L[i][j] for i > j.
inline std::vector<std::vector<char>> denselower(const Pattern &p) {
  const int32_t n = p.n;
  std::vector<std::vector<char>> l(n, std::vector<char>(n, 0));
  for (int32_t i = 0; i < n; ++i)
    for (int32_t j : p.adj[i])
      if (j < i) l[i][j] = 1;
  for (int32_t j = 0; j < n; ++j)
    for (int32_t a = j + 1; a < n; ++a)
      if (l[a][j])
        for (int32_t b = a + 1; b < n; ++b)
          if (l[b][j]) l[b][a] = 1;
  return l;
}

inline bool ispermutation(const std::vector<int32_t> &perm, int32_t lo, int32_t hi) {
  std::vector<int32_t> s(perm.begin(), perm.end());
  std::sort(s.begin(), s.end());
  for (int32_t k = 0; k < static_cast<int32_t>(s.size()); ++k)
    if (s[k] != lo + k) return false;
  return static_cast<int32_t>(s.size()) == hi - lo;
}

}  // namespace ordertest

#endif  // KOVRA_TESTS_ORDER_PATTERNS_H
