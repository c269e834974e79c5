// Assembly of the normal equations M = A S A' + sum_k (u_k v_k' + v_k u_k')
// straight into the factor storage, against two ways of forming M as a sparse
// matrix and loading it: the planned product (spaat, with blocks = panels) and
// a row-by-row direct product. The assembly runs per-panel item lists of all
// three kinds (tails, dense tail groups, staircases, rank-2 triples) in a
// cotton loop over the panels, then column groups of all six kinds (dense
// columns, staircases of whole and of partial tails, one- and two-entry
// columns). Also the parallel triangular solves (forward and backward)
// against the sequential ones. Every thread count has its own pool.
//
// Cases: the three largest netlib problems (A: the constraint matrix plus a
// slack column per inequality row, columns scaled by random d in [0.1, 10],
// about one column in ten with sign -1) and a 3-D grid whose edge incidence
// matrix gives the 7-point Laplacian. The assembled panels are checked
// against both references before any timing.
//
// Usage: bench_spcholasm [benchmark flags] [--netlib=DIR] [--grid=K] [--case=NAME]
// DIR holds maros-r7.mps.gz, pilot87.mps.gz and dfl001.mps.gz; without it
// the netlib cases are skipped. --case keeps the cases whose name holds NAME.
// Tables follow the runs: medians and bests of the wall times, the process
// CPU time per run, the load average.
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "cpub/bufenv.h"
#include "cpub/cotton.h"
#include "cpub/sysenv.h"
#include "math/mathenv.h"
#include "math/spaat.h"
#include "math/spchol.h"

namespace {

int32_t allthreads() {
  const unsigned n = std::thread::hardware_concurrency();
  return n > 0 ? static_cast<int32_t>(n) : 1;
}

// A by columns (rows increasing), m rows.
struct Problem {
  std::string name;
  int32_t m = 0;
  std::vector<std::vector<std::pair<int32_t, double>>> cols;
};

std::string field(const std::string &line, size_t from, size_t len) {
  if (line.size() <= from) return "";
  std::string s = line.substr(from, len);
  const size_t a = s.find_first_not_of(' '), b = s.find_last_not_of(" \r");
  return a == std::string::npos ? "" : s.substr(a, b - a + 1);
}

// Fixed-format MPS, the constraint matrix only (objective row dropped), then
// a slack column for every L or G row as an interior point's standard form has.
bool readmps(const std::string &path, const std::string &name, Problem *out) {
  gzFile g = gzopen(path.c_str(), "rb");
  if (!g) return false;
  std::unordered_map<std::string, int32_t> rows, colnum;
  std::vector<int32_t> inequality;
  Problem p;
  p.name = name;
  std::string section;
  char buf[512];
  while (gzgets(g, buf, sizeof buf)) {
    std::string line(buf);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
    if (line.empty() || line[0] == '*') continue;
    if (line[0] != ' ') {
      section = field(line, 0, 14);
      if (section == "ENDATA") break;
      continue;
    }
    if (section == "ROWS") {
      const std::string type = field(line, 1, 2);
      if (type == "N") continue;
      if (type != "E") inequality.push_back(p.m);
      rows[field(line, 4, 8)] = p.m++;
    } else if (section == "COLUMNS") {
      if (field(line, 14, 8) == "'MARKER'") continue;
      const std::string col = field(line, 4, 8);
      auto it = colnum.find(col);
      if (it == colnum.end()) {
        it = colnum.emplace(col, static_cast<int32_t>(p.cols.size())).first;
        p.cols.emplace_back();
      }
      for (size_t at : {size_t{14}, size_t{39}}) {
        const auto r = rows.find(field(line, at, 8));
        if (r != rows.end())
          p.cols[it->second].push_back({r->second, std::atof(field(line, at + 10, 12).c_str())});
      }
    }
  }
  gzclose(g);
  for (auto &c : p.cols) std::sort(c.begin(), c.end());
  for (int32_t r : inequality) p.cols.push_back({{r, 1.0}});
  *out = std::move(p);
  return out->m > 0;
}

// The edge incidence matrix of a k x k x k grid: A A' is the Laplacian.
Problem grid(int32_t k) {
  Problem p;
  p.m = k * k * k;
  p.name = "grid3d " + std::to_string(p.m);
  for (int32_t z = 0; z < k; ++z)
    for (int32_t y = 0; y < k; ++y)
      for (int32_t x = 0; x < k; ++x) {
        const int32_t v = (z * k + y) * k + x;
        for (int32_t w :
             {x + 1 < k ? v + 1 : -1, y + 1 < k ? v + k : -1, z + 1 < k ? v + k * k : -1})
          if (w >= 0) p.cols.push_back({{v, 1.0}, {w, -1.0}});
      }
  return p;
}

struct Env {
  sysenv *sys;
  bufenv *pool, *zpool;
  mathenv *math;
  std::map<int32_t, cottont *> pools;  // one per thread count
  Env() {
    sys = sysenv_create(1, 0, -1, allthreads(), nullptr, nullptr, nullptr, nullptr, nullptr);
    pool = bufenv_create(sys, 64, 0);
    zpool = bufenv_create(sys, 64, 1);
    math = mathenv_create(sys, pool);
  }
  cottont *threads(int32_t t) {
    cottont *&c = pools[t];
    if (!c) c = cotton_create(sys, t);
    return c;
  }
} env;

// Column-compressed matrix, rows in the factor's order.
struct Csc {
  std::vector<int32_t> count, row;
  std::vector<int64_t> start;
  std::vector<double> val;
  void add(const std::vector<std::pair<int32_t, double>> &e) {
    start.push_back(static_cast<int64_t>(row.size()));
    count.push_back(static_cast<int32_t>(e.size()));
    for (auto [i, v] : e) {
      row.push_back(i);
      val.push_back(v);
    }
  }
};

// One case set up once: A in the factor's row order with columns scaled by
// sqrt(d), the signs, the rank-2 terms, an analysed object, the assembly plan.
struct Setup {
  Problem p;
  int32_t n = 0, ncols = 0;
  Csc a, u, v;                  // scaled A; the rank-2 terms' U and V (same patterns)
  std::vector<uint32_t> signs;  // bit set: -1 where clear
  double shift = 0;
  spchol *obj = nullptr;
  // Plan: per panel its item list and triples; the column groups.
  std::vector<std::vector<int32_t>> items, triples;
  std::vector<int64_t> groupstart;
  std::vector<int32_t> desc;
  std::map<std::string, int64_t> plancount;  // what the plan holds, by path
  // M in the load form: column i holds rows k <= i (factor order), pattern
  // fixed; rowsof[i]: the entries (column, position) of row i of A.
  std::vector<int32_t> mcnt, mrow;
  std::vector<int64_t> mptr;
  std::vector<double> mval;
  std::vector<std::vector<std::pair<int32_t, int32_t>>> rowsof;
  std::vector<int32_t> blocksize, blocklo;      // panels as the product's blocks
  std::vector<std::vector<int32_t>> blockrows;  // U_b, ascending
  std::vector<std::vector<int64_t>> blockmap;   // (position in U_b, column) -> entry, -1 if none
  std::map<int32_t, spaat *> plans;             // one per thread count
  double sign(int32_t j) const { return (signs[j >> 5] >> (j & 31)) & 1u ? 1.0 : -1.0; }
};

std::map<std::string, Setup *> setups;

int32_t panelof(const spchol *obj, int32_t r) { return obj->colpanel[r]; }
int32_t firstcol(const spchol *obj, int32_t P) { return obj->subs[obj->substart[P]]; }

// Splits the columns into the assembly paths the way a product plan does:
// one- and two-entry columns to the singleton groups, dense columns to sparse
// groups, columns ending in a shared multi-panel pattern to dense and
// staircase groups (whole or partial tails, cut at a panel boundary), and the
// rest into per-panel tails, which are batched into dense tail groups and
// staircases where their patterns nest.
// Stairs of a group: (height, members (column, first entry)), tallest first.
using Stairs = std::vector<std::pair<int32_t, std::vector<std::pair<int32_t, int32_t>>>>;

// Batches need this many members whose longest tail has this many entries.
constexpr size_t kGroupMembers = 4;
constexpr int32_t kGroupRows = 8;

void buildplan(Setup *s, int32_t nterms) {
  spchol *obj = s->obj;
  const Csc &a = s->a;
  const int32_t ncols = s->ncols, np = obj->npanels;
  auto R = [&](int32_t j, int32_t o) { return a.row[a.start[j] + o]; };
  int64_t nnz = 0;
  for (int32_t j = 0; j < ncols; ++j) nnz += a.count[j];
  const int32_t dense = std::max<int32_t>(40, static_cast<int32_t>(5 * nnz / std::max(ncols, 1)));
  std::vector<int32_t> headend(a.count);  // entries [0, headend) go to per-panel tails
  std::vector<int32_t> singles, denses;
  std::vector<std::vector<int32_t>> records(static_cast<size_t>(np));
  std::map<int32_t, std::vector<int32_t>> bylast;  // multi-panel candidates by last row
  for (int32_t j = 0; j < ncols; ++j) {
    const int32_t k = a.count[j];
    if (k == 0) continue;
    if (k == 1) {
      singles.push_back(j);
      headend[j] = 0;
    } else if (k == 2) {
      const int32_t P = panelof(obj, R(j, 0));
      const int32_t *sub = obj->subs + obj->substart[P];
      const int32_t r =
          static_cast<int32_t>(std::lower_bound(sub, sub + obj->rows[P], R(j, 1)) - sub);
      auto &rec = records[P];
      rec.insert(rec.end(), {j, 0, r});
      if (obj->width[P] > 1) rec.push_back(R(j, 0) - firstcol(obj, P));
      headend[j] = 0;
    } else if (k >= dense) {
      denses.push_back(j);
      headend[j] = 0;
    } else if (k >= 3 && panelof(obj, R(j, 0)) != panelof(obj, R(j, k - 1))) {
      bylast[R(j, k - 1)].push_back(j);
    }
  }
  auto &pc = s->plancount;
  auto group = [&](std::initializer_list<int32_t> words) {
    s->groupstart.push_back(static_cast<int64_t>(s->desc.size()));
    s->desc.insert(s->desc.end(), words);
  };
  // Stairs (height, members (j, o)) into a kind 1, 2 or 3 group; the first
  // stair's first member is the pattern column.
  auto staircase = [&](Stairs &st, bool partial) {
    if (!partial && st.size() == 1) {
      group({1, static_cast<int32_t>(st[0].second.size()), st[0].first});
      for (auto [j, o] : st[0].second) s->desc.push_back(j);
      ++pc["group 1 dense tails"];
      return;
    }
    group({partial ? 3 : 2, static_cast<int32_t>(st.size())});
    for (auto &[d, mem] : st) {
      s->desc.push_back(static_cast<int32_t>(mem.size()));
      s->desc.push_back(d);
      for (auto [j, o] : mem) {
        s->desc.push_back(j);
        if (partial) s->desc.push_back(o);
      }
    }
    ++pc[partial ? "group 3 partial staircase" : "group 2 staircase"];
  };
  // Common suffix length of column c (from o) with the pattern column r.
  auto suffix = [&](int32_t c, int32_t o, int32_t r) {
    int32_t k = 0;
    while (k < a.count[c] - o && k < a.count[r] &&
           R(c, a.count[c] - 1 - k) == R(r, a.count[r] - 1 - k))
      ++k;
    return k;
  };
  for (auto &[last, cand] : bylast) {
    std::stable_sort(cand.begin(), cand.end(),
                     [&](int32_t x, int32_t y) { return a.count[x] > a.count[y]; });
    std::vector<char> used(cand.size(), 0);
    for (size_t x = 0; x < cand.size(); ++x) {
      if (used[x]) continue;
      const int32_t r = cand[x];
      std::map<int32_t, std::vector<std::pair<int32_t, int32_t>>, std::greater<>> stairs;
      stairs[a.count[r]].push_back({r, 0});
      bool partial = false;
      for (size_t y = x + 1; y < cand.size(); ++y) {
        if (used[y]) continue;
        const int32_t c = cand[y];
        int32_t k = suffix(c, 0, r);
        if (k == a.count[c]) {
          stairs[k].push_back({c, 0});
        } else {
          int32_t o = a.count[c] - k;  // cut where a panel begins, keep two panels
          while (k >= 2 && panelof(obj, R(c, o)) == panelof(obj, R(c, o - 1))) --k, ++o;
          if (k < 2 || panelof(obj, R(c, o)) == panelof(obj, last)) continue;
          stairs[k].push_back({c, o});
          partial = true;
        }
        used[y] = 1;
      }
      size_t members = 0, whole = 0, wholestairs = 0;
      for (auto &[d, mem] : stairs) {
        members += mem.size();
        size_t w = 0;
        for (auto [j, o] : mem) w += o == 0 ? 1 : 0;
        whole += w;
        wholestairs += w > 0 ? 1 : 0;
      }
      if (members < kGroupMembers || a.count[r] < kGroupRows) continue;
      // Whole tails enough for a staircase of their own leave the partial
      // ones to the panels.
      if (partial && wholestairs >= 2) {
        for (auto &[d, mem] : stairs)
          mem.erase(std::remove_if(mem.begin(), mem.end(), [](auto m) { return m.second != 0; }),
                    mem.end());
        partial = false;
      }
      Stairs st;
      for (auto &[d, mem] : stairs)
        if (!mem.empty()) st.push_back({d, mem});
      for (auto &[d, mem] : st)
        for (auto [j, o] : mem) headend[j] = o;
      staircase(st, partial);
    }
  }
  // Dense columns: sparse groups of neighbouring columns whose rows stay
  // within twice the longest member's count (the group's block is dense).
  for (size_t x = 0; x < denses.size();) {
    std::vector<int32_t> rows, members;
    int32_t longest = 0;
    while (x < denses.size()) {
      std::vector<int32_t> u = rows;
      for (int32_t o = 0; o < a.count[denses[x]]; ++o) u.push_back(R(denses[x], o));
      std::sort(u.begin(), u.end());
      u.erase(std::unique(u.begin(), u.end()), u.end());
      longest = std::max(longest, a.count[denses[x]]);
      if (!members.empty() && u.size() > 2 * static_cast<size_t>(longest)) break;
      rows = std::move(u);
      members.push_back(denses[x++]);
    }
    group({4, static_cast<int32_t>(members.size()), static_cast<int32_t>(rows.size())});
    s->desc.insert(s->desc.end(), rows.begin(), rows.end());
    for (int32_t j : members) s->desc.insert(s->desc.end(), {j, 0});
    ++pc["group 4 dense columns"];
  }
  if (!singles.empty()) {
    group({5, static_cast<int32_t>(singles.size())});
    for (int32_t j : singles) s->desc.insert(s->desc.end(), {j, 0});
    pc["group 5 singletons"] += static_cast<int64_t>(singles.size());
  }
  int32_t nrec = 0;
  for (auto &r : records) nrec += r.empty() ? 0 : 1;
  if (nrec > 0) {
    group({6, 0, nrec});
    for (int32_t P = 0; P < np; ++P) {
      if (records[P].empty()) continue;
      const int32_t per = obj->width[P] > 1 ? 4 : 3;
      s->desc.insert(s->desc.end(), {P, static_cast<int32_t>(records[P].size()) / per});
      s->desc.insert(s->desc.end(), records[P].begin(), records[P].end());
      pc["group 6 two-entry columns"] += static_cast<int64_t>(records[P].size()) / per;
    }
  }
  // Per-panel tails: from each head entry that starts a panel.
  std::vector<std::vector<std::pair<int32_t, int32_t>>> tails(static_cast<size_t>(np));
  for (int32_t j = 0; j < ncols; ++j)
    for (int32_t o = 0; o < headend[j]; ++o)
      if (o == 0 || panelof(obj, R(j, o)) != panelof(obj, R(j, o - 1)))
        tails[panelof(obj, R(j, o))].push_back({j, o});
  s->items.assign(static_cast<size_t>(np), {});
  for (int32_t P = 0; P < np; ++P) {
    std::vector<int32_t> &it = s->items[P];
    it.push_back(0);
    std::vector<int32_t> pairs;
    std::map<int32_t, std::vector<std::pair<int32_t, int32_t>>> last;
    for (auto [j, o] : tails[P]) last[R(j, a.count[j] - 1)].push_back({j, o});
    for (auto &[l, list] : last) {
      std::stable_sort(list.begin(), list.end(), [&](auto x, auto y) {
        return a.count[x.first] - x.second > a.count[y.first] - y.second;
      });
      std::vector<char> used(list.size(), 0);
      for (size_t x = 0; x < list.size(); ++x) {
        if (used[x]) continue;
        const auto [r, ro] = list[x];
        std::map<int32_t, std::vector<int32_t>, std::greater<>> stairs;
        stairs[a.count[r] - ro].push_back(r);
        for (size_t y = x + 1; y < list.size(); ++y) {
          const auto [c, co] = list[y];
          if (used[y] || suffix(c, co, r) != a.count[c] - co) continue;
          stairs[a.count[c] - co].push_back(c);
          used[y] = 1;
        }
        size_t members = 0;
        for (auto &[d, cols] : stairs) members += cols.size();
        if (members < kGroupMembers || a.count[r] - ro < kGroupRows) {
          for (auto &[d, cols] : stairs)
            for (int32_t c : cols) pairs.insert(pairs.end(), {c, a.count[c] - d});
        } else if (stairs.size() == 1 || obj->width[P] == 1) {
          for (auto &[d, cols] : stairs) {
            it.insert(it.end(), {1, static_cast<int32_t>(cols.size()), d});
            it.insert(it.end(), cols.begin(), cols.end());
            ++it[0];
            ++pc["item 1 dense tails"];
          }
        } else {
          it.insert(it.end(), {2, static_cast<int32_t>(stairs.size())});
          for (auto &[d, cols] : stairs) {
            it.insert(it.end(), {static_cast<int32_t>(cols.size()), d});
            it.insert(it.end(), cols.begin(), cols.end());
          }
          ++it[0];
          ++pc["item 2 staircase"];
        }
      }
    }
    if (!pairs.empty()) {
      it.insert(it.end(), {0, static_cast<int32_t>(pairs.size() / 2)});
      it.insert(it.end(), pairs.begin(), pairs.end());
      ++it[0];
      pc["item 0 tails"] += static_cast<int64_t>(pairs.size() / 2);
    }
  }
  // Rank-2 terms: U and V share the pattern of a long column of A, so each
  // panel holding one of its rows as an own column gets one triple.
  std::vector<int32_t> order(static_cast<size_t>(ncols));
  for (int32_t j = 0; j < ncols; ++j) order[j] = j;
  std::stable_sort(order.begin(), order.end(),
                   [&](int32_t x, int32_t y) { return a.count[x] > a.count[y]; });
  std::mt19937 rng(11);
  std::uniform_real_distribution<double> uv(-1.0, 1.0);
  s->triples.assign(static_cast<size_t>(np), {});
  for (int32_t k = 0; k < nterms && k < ncols; ++k) {
    const int32_t j = order[std::min<int32_t>(ncols - 1, static_cast<int32_t>(denses.size()) + k)];
    std::vector<std::pair<int32_t, double>> ue, ve;
    for (int32_t o = 0; o < a.count[j]; ++o) {
      ue.push_back({R(j, o), uv(rng)});
      ve.push_back({R(j, o), uv(rng)});
    }
    s->u.add(ue);
    s->v.add(ve);
    for (int32_t o = 0; o < a.count[j]; ++o)
      if (o == 0 || panelof(obj, R(j, o)) != panelof(obj, R(j, o - 1))) {
        s->triples[panelof(obj, R(j, o))].insert(s->triples[panelof(obj, R(j, o))].end(),
                                                 {k, o, o});
        ++pc["triples"];
      }
  }
}

// Adds column c's pairs (t >= i, entries from pos, smaller row below hi) into
// the load form with weight w (rank-2: x y' + y x' when y is given), finding
// each entry by a search in its column.
void addpairs(Setup *s, const int32_t *r, const double *x, const double *y, int32_t k, int32_t pos,
              int32_t hi, double w) {
  for (int32_t t = pos; t < k; ++t) {
    const int32_t *base = s->mrow.data() + s->mptr[r[t]], *b = base, *e = base + s->mcnt[r[t]];
    double *mv = s->mval.data() + s->mptr[r[t]];
    for (int32_t i = pos; i <= t && r[i] < hi; ++i) {
      b = std::lower_bound(b, e, r[i]);
      mv[b - base] += y ? x[t] * y[i] + y[t] * x[i] : w * x[t] * x[i];
    }
  }
}

void addcolumn(Setup *s, int32_t c, int32_t pos, int32_t hi) {
  const int64_t st = s->a.start[c];
  addpairs(s, s->a.row.data() + st, s->a.val.data() + st, nullptr, s->a.count[c], pos, hi,
           s->sign(c));
}

// The pull work of one block finds its entries through the block's map: the
// rows U_b of M below the block's columns, and for (row position, column) the
// entry of the load form. rowpos: the thread's row positions of U_b.
thread_local std::vector<int32_t> spcholasm_rowpos;

void addblockcolumn(Setup *s, int32_t b, const int32_t *rowpos, int32_t c, int32_t pos) {
  const int32_t lo = s->blocklo[b], hi = s->blocklo[b + 1], w = hi - lo;
  const int64_t st = s->a.start[c];
  const int32_t *r = s->a.row.data() + st;
  const double *x = s->a.val.data() + st;
  const int64_t *map = s->blockmap[b].data();
  double *mv = s->mval.data();
  const double sg = s->sign(c);
  for (int32_t t = pos; t < s->a.count[c]; ++t) {
    const int64_t *m = map + int64_t{rowpos[r[t]]} * w - lo;
    const double xt = sg * x[t];
    for (int32_t i = pos; i <= t && r[i] < hi; ++i) mv[m[r[i]]] += xt * x[i];
  }
}

void addrank2(Setup *s) {
  for (size_t k = 0; k < s->u.count.size(); ++k) {
    const int64_t st = s->u.start[k];
    addpairs(s, s->u.row.data() + st, s->u.val.data() + st, s->v.val.data() + st, s->u.count[k], 0,
             s->n, 1.0);
  }
}

int32_t spaatblock(void *user, cottont *, int32_t, int32_t b, int32_t, const int32_t *region,
                   void *, const int32_t *nzs, const int64_t *, const int32_t *, const double *,
                   int32_t, int32_t, const int32_t *, void *, void *, void *, void *, void *,
                   void *, void *, void *) {
  auto *s = static_cast<Setup *>(user);
  std::vector<int32_t> &rp = spcholasm_rowpos;
  if (rp.size() < static_cast<size_t>(s->n)) rp.resize(static_cast<size_t>(s->n));
  const std::vector<int32_t> &ub = s->blockrows[b];
  for (size_t p = 0; p < ub.size(); ++p) rp[ub[p]] = static_cast<int32_t>(p);
  const int32_t *rowpos = rp.data();
  int32_t q = 1;
  for (int32_t k = 0; k < region[0]; ++k) {
    const int32_t type = region[q];
    if (type == SPAAT_CMD_SINGLE) {
      for (int32_t t = 0; t < region[q + 1]; ++t)
        addblockcolumn(s, b, rowpos, region[q + 2 + 2 * t], region[q + 3 + 2 * t]);
      q += 2 + 2 * region[q + 1];
    } else if (type == SPAAT_CMD_DENSEGROUP) {
      for (int32_t t = 0; t < region[q + 1]; ++t) {
        const int32_t c = region[q + 3 + t];
        addblockcolumn(s, b, rowpos, c, nzs[c] - region[q + 2]);
      }
      q += 3 + region[q + 1];
    } else {
      const int32_t g = region[q + 1];
      q += 2;
      for (int32_t x = 0; x < g; ++x) {
        for (int32_t t = 0; t < region[q]; ++t) {
          const int32_t c = region[q + 2 + t];
          addblockcolumn(s, b, rowpos, c, nzs[c] - region[q + 1]);
        }
        q += 2 + region[q];
      }
    }
  }
  return 0;
}

int32_t spaatpush(void *user, cottont *, int32_t, int32_t, int32_t npush, const int64_t *pushoff,
                  const int32_t *cmd, const uint32_t *, const int32_t *nzs, const int64_t *,
                  const int32_t *, const double *) {
  auto *s = static_cast<Setup *>(user);
  for (int32_t k = 0; k < npush; ++k) {
    const int32_t *c = cmd + pushoff[k];
    if (c[0] == SPAAT_CMD_DENSEGROUP) {
      for (int32_t t = 0; t < c[1]; ++t) addcolumn(s, c[3 + t], nzs[c[3 + t]] - c[2], s->n);
    } else if (c[0] == SPAAT_CMD_PUSHGROUPS) {
      const int32_t *g = c + 2;
      for (int32_t x = 0; x < c[1]; ++x, g += 2 + 2 * g[0])
        for (int32_t t = 0; t < g[0]; ++t) addcolumn(s, g[2 + 2 * t], g[3 + 2 * t], s->n);
    } else if (c[0] == SPAAT_CMD_GLOBALDENSE) {
      for (int32_t t = 0; t < c[1]; ++t) addcolumn(s, c[3 + c[2] + 2 * t], 0, s->n);
    }
  }
  return 0;
}

Setup *setup(const Problem &p) {
  auto it = setups.find(p.name);
  if (it != setups.end()) return it->second;
  auto *s = new Setup;
  s->p = p;
  const int32_t n = p.m;
  s->n = n;
  const size_t un = static_cast<size_t>(n);
  // Pattern of A A'.
  std::vector<std::vector<int32_t>> adj(un);
  for (const auto &c : p.cols)
    for (size_t x = 0; x < c.size(); ++x)
      for (size_t y = x + 1; y < c.size(); ++y) {
        adj[c[x].first].push_back(c[y].first);
        adj[c[y].first].push_back(c[x].first);
      }
  std::vector<int32_t> fcnt, fidx;
  std::vector<int64_t> fptr;
  for (auto &l : adj) {
    std::sort(l.begin(), l.end());
    l.erase(std::unique(l.begin(), l.end()), l.end());
    fptr.push_back(static_cast<int64_t>(fidx.size()));
    fcnt.push_back(static_cast<int32_t>(l.size()));
    fidx.insert(fidx.end(), l.begin(), l.end());
  }
  cottont *pool = env.threads(allthreads());
  int32_t failed = 0;
  s->obj = spchol_create(env.sys, pool, env.pool, env.zpool, env.math, allthreads(), n, 0, nullptr,
                         &failed);
  spchol *obj = s->obj;
  std::vector<int32_t> perm(un), w(un), r(un), te(un), tp(un + 1), tpar(un);
  std::vector<int32_t> work(11 * un + fidx.size());
  std::vector<int64_t> work64(2 * un);
  int32_t np = 0, nt = 0;
  obj->ops.order(obj, pool, 3, 0, n, nullptr, fcnt.data(), fptr.data(), fidx.data(), perm.data(),
                 &np, w.data(), r.data(), te.data(), &nt, tp.data(), tpar.data(), 0,
                 static_cast<int64_t>(work.size()), work.data(), 0,
                 static_cast<int64_t>(work64.size()), work64.data());
  std::vector<int32_t> invp(un);
  for (int32_t k = 0; k < n; ++k) invp[perm[k]] = k;
  std::vector<int32_t> scnt(un, 0);
  std::vector<std::vector<int32_t>> upper(un);
  for (int32_t i = 0; i < n; ++i)
    for (int32_t j : adj[i])
      if (invp[j] > invp[i]) upper[invp[i]].push_back(invp[j]);
  std::vector<int32_t> sidx;
  std::vector<int64_t> sptr;
  for (size_t k = 0; k < un; ++k) {
    sptr.push_back(static_cast<int64_t>(sidx.size()));
    scnt[k] = static_cast<int32_t>(upper[k].size());
    sidx.insert(sidx.end(), upper[k].begin(), upper[k].end());
  }
  obj->ops.analyze(obj, n, scnt.data(), sptr.data(), sidx.data(), np, w.data(), r.data(), te.data(),
                   nt, tp.data(), tpar.data());
  // Scaled A in factor order, and the signs.
  std::mt19937 rng(5);
  std::uniform_real_distribution<double> u(std::log(0.1), std::log(10.0));
  double diag = 0;
  for (const auto &c : p.cols) {
    const double sd = std::sqrt(std::exp(u(rng)));
    std::vector<std::pair<int32_t, double>> e;
    for (auto [i, v] : c) e.push_back({invp[i], v * sd});
    std::sort(e.begin(), e.end());
    s->a.add(e);
    for (auto [i, v] : e) diag += v * v;
  }
  s->ncols = static_cast<int32_t>(s->a.count.size());
  s->signs.assign(static_cast<size_t>(s->ncols / 32 + 1), ~0u);
  for (int32_t j = 0; j < s->ncols; ++j)
    if (rng() % 10 == 0) s->signs[j >> 5] &= ~(1u << (j & 31));
  s->shift = 1e-6 * diag / std::max(n, 1);
  buildplan(s, 8);
  // M's pattern in the load form.
  const Csc &a = s->a;
  s->rowsof.assign(un, {});
  for (int32_t j = 0; j < s->ncols; ++j)
    for (int32_t o = 0; o < a.count[j]; ++o) s->rowsof[a.row[a.start[j] + o]].push_back({j, o});
  s->mcnt.assign(un, 0);
  for (int32_t i = 0; i < n; ++i) {
    std::vector<int32_t> ks;
    for (auto [j, o] : s->rowsof[i])
      for (int32_t q = 0; q <= o; ++q) ks.push_back(a.row[a.start[j] + q]);
    ks.push_back(i);
    std::sort(ks.begin(), ks.end());
    ks.erase(std::unique(ks.begin(), ks.end()), ks.end());
    s->mptr.push_back(static_cast<int64_t>(s->mrow.size()));
    s->mcnt[i] = static_cast<int32_t>(ks.size());
    s->mrow.insert(s->mrow.end(), ks.begin(), ks.end());
  }
  s->mval.assign(s->mrow.size(), 0.0);
  s->blocklo.push_back(0);
  for (int32_t P = 0; P < obj->npanels; ++P) {
    s->blocksize.push_back(obj->width[P]);
    s->blocklo.push_back(s->blocklo.back() + obj->width[P]);
  }
  s->blockrows.assign(static_cast<size_t>(obj->npanels), {});
  s->blockmap.assign(static_cast<size_t>(obj->npanels), {});
  for (int32_t i = 0; i < n; ++i)
    for (int64_t e = s->mptr[i]; e < s->mptr[i] + s->mcnt[i]; ++e) {
      const int32_t k = s->mrow[e], b = obj->colpanel[k], w = obj->width[b];
      std::vector<int32_t> &ub = s->blockrows[b];
      std::vector<int64_t> &bm = s->blockmap[b];
      if (ub.empty() || ub.back() != i) {
        ub.push_back(i);
        bm.resize(bm.size() + static_cast<size_t>(w), -1);
      }
      bm[(ub.size() - 1) * static_cast<size_t>(w) + static_cast<size_t>(k - s->blocklo[b])] = e;
    }
  setups[p.name] = s;
  return s;
}

// The row-by-row product: column i of the load form accumulated in a dense
// vector, then gathered on the fixed pattern; the rank-2 terms after it.
void product(Setup *s, std::vector<double> &acc, bool withsigns) {
  const Csc &a = s->a;
  for (int32_t i = 0; i < s->n; ++i) {
    for (auto [j, o] : s->rowsof[i]) {
      const double *v = a.val.data() + a.start[j];
      const int32_t *r = a.row.data() + a.start[j];
      const double vi = withsigns ? s->sign(j) * v[o] : v[o];
      for (int32_t q = 0; q <= o; ++q) acc[r[q]] += vi * v[q];
    }
    for (int64_t e = s->mptr[i]; e < s->mptr[i] + s->mcnt[i]; ++e) {
      s->mval[e] = acc[s->mrow[e]];
      acc[s->mrow[e]] = 0.0;
    }
  }
}

spaat *plan(Setup *s, int32_t threads) {
  spaat *&p = s->plans[threads];
  if (!p)
    p = spaat_create(env.sys, env.math, env.pool, nullptr, 0, threads, s->n, s->ncols,
                     s->a.count.data(), s->a.start.data(), s->a.row.data(), 0, nullptr, nullptr,
                     nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                     nullptr, nullptr, static_cast<int32_t>(s->blocksize.size()),
                     s->blocksize.data(), nullptr, nullptr, nullptr);
  return p;
}

// Forms M with the planned product and loads it.
int32_t spaatload(Setup *s, int32_t threads) {
  std::fill(s->mval.begin(), s->mval.end(), 0.0);
  int32_t rc = spaat_compute(plan(s, threads), env.threads(threads), threads, nullptr, nullptr,
                             s->a.count.data(), s->a.start.data(), s->a.row.data(), s->a.val.data(),
                             nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                             s, spaatblock, spaatpush, nullptr);
  addrank2(s);
  rc |= s->obj->ops.loadmatrix(s->obj, 0, s->mcnt.data(), s->mptr.data(), s->mrow.data(),
                               s->mval.data());
  return rc;
}

int32_t rowload(Setup *s, std::vector<double> &acc) {
  product(s, acc, true);
  addrank2(s);
  return s->obj->ops.loadmatrix(s->obj, 0, s->mcnt.data(), s->mptr.data(), s->mrow.data(),
                                s->mval.data());
}

struct PanelRun {
  Setup *s;
  cottont *pool;
  int32_t nthreads;
  int32_t status;
};

void panelbody(int32_t P, void *user) {
  auto *r = static_cast<PanelRun *>(user);
  Setup *s = r->s;
  const std::vector<int32_t> &tr = s->triples[P];
  const int32_t st = s->obj->ops.assemblepanel(
      s->obj, r->pool, r->nthreads, P, 0, s->items[P].data(), s->signs.data(), s->a.count.data(),
      s->a.start.data(), s->a.row.data(), s->a.val.data(), 0, static_cast<int32_t>(tr.size() / 3),
      tr.data(), s->u.count.data(), s->u.start.data(), s->u.row.data(), s->u.val.data(),
      s->v.count.data(), s->v.start.data(), s->v.row.data(), s->v.val.data());
  if (st != 0) r->status = st;
}

int32_t assemble(Setup *s, int32_t threads) {
  spchol *obj = s->obj;
  obj->ops.zerofactor(obj);
  PanelRun run{s, env.threads(threads), threads, 0};
  cotton_for32(run.pool, threads > 1, 0, obj->npanels, 1, panelbody, &run);
  const int32_t rc = obj->ops.assemblegroups(
      obj, run.pool, threads, s->ncols, static_cast<int32_t>(s->groupstart.size()),
      s->groupstart.data(), s->desc.data(), s->signs.data(), s->a.count.data(), s->a.start.data(),
      s->a.row.data(), s->a.val.data());
  return run.status != 0 ? run.status : rc;
}

// The L part of every panel (d x w values, lower triangle of the diagonal block).
std::vector<double> panels(const spchol *obj) {
  std::vector<double> out;
  for (int32_t P = 0; P < obj->npanels; ++P) {
    const double *L = obj->values + obj->valstart[P];
    const int32_t w = obj->width[P];
    for (int32_t r = 0; r < obj->rows[P]; ++r)
      for (int32_t c = 0; c < w && c <= r; ++c) out.push_back(L[int64_t{r} * w + c]);
  }
  return out;
}

double reldiff(const std::vector<double> &x, const std::vector<double> &y) {
  double d = 0, m = 0;
  for (size_t i = 0; i < x.size(); ++i) {
    d = std::max(d, std::fabs(x[i] - y[i]));
    m = std::max(m, std::fabs(y[i]));
  }
  return x.size() == y.size() ? d / std::max(m, 1e-300) : INFINITY;
}

// Checks that the assembly and the planned product agree with the row-by-row
// product; prints the plan's paths.
void verify(Setup *s) {
  std::vector<double> acc(static_cast<size_t>(s->n), 0.0);
  rowload(s, acc);
  const std::vector<double> ref = panels(s->obj);
  const int32_t all = allthreads();
  const int32_t rc1 = assemble(s, 1);
  const double d1 = reldiff(panels(s->obj), ref);
  const int32_t rcn = assemble(s, all);
  const double dn = reldiff(panels(s->obj), ref);
  const int32_t rcp = spaatload(s, all);
  const double dp = reldiff(panels(s->obj), ref);
  std::fprintf(stderr,
               "%s: n %d, %d columns, %d panels; assembly vs product: %.1e (1 thread), "
               "%.1e (%d threads); planned product: %.1e%s\n  plan:",
               s->p.name.c_str(), s->n, s->ncols, s->obj->npanels, d1, dn, all, dp,
               rc1 || rcn || rcp || std::max({d1, dn, dp}) > 1e-12 ? "  MISMATCH" : "");
  for (auto &[k, c] : s->plancount) std::fprintf(stderr, " %s %lld;", k.c_str(), (long long)c);
  const spchol_symbolic *sym = s->obj->symbolic;
  // Entries of L per task, and along the heaviest leaf-to-root path: their
  // ratio bounds the speed-up of the task-parallel solves.
  std::vector<double> work(static_cast<size_t>(sym->ntask), 0.0), path = work;
  double seq = 0, widest = 0;
  for (int32_t k = 0; k < sym->ntask; ++k)
    for (int32_t P = sym->taskpanel[k]; P < sym->taskpanel[k + 1]; ++P) {
      const double w = s->obj->width[P], d = s->obj->rows[P];
      work[k] += d * w - w * (w - 1) / 2;
    }
  for (int32_t k = 0; k < sym->ntask; ++k) {  // children come before their parents
    path[k] += work[k];
    if (k < sym->nseqtask) seq += work[k];
    if (sym->taskparent[k] < sym->ntask)
      path[sym->taskparent[k]] = std::max(path[sym->taskparent[k]], path[k]);
    widest = std::max(widest, path[k]);
  }
  double total = 0;
  for (double w : work) total += w;
  std::fprintf(stderr,
               "\n  solve schedule: %d tasks, %d sequential, %d leaves; L %lld entries;"
               " heaviest path %.0f%% of L, sequential tasks %.0f%%: task speed-up at most %.2f",
               sym->ntask, sym->nseqtask, sym->nleaftask, static_cast<long long>(sym->lnz),
               100 * widest / total, 100 * seq / total, total / (widest + seq));
  std::fprintf(stderr, "; forward segments %lld entries, of them trailing %lld",
               static_cast<long long>(sym->segstart[sym->ntask]),
               static_cast<long long>(sym->trailmapstart[sym->ntask]));
  // Where the planned product's time goes (one run at all threads).
  auto now = [] { return std::chrono::steady_clock::now(); };
  auto ms = [](auto d) { return 1e3 * std::chrono::duration<double>(d).count(); };
  const auto t0 = now();
  std::fill(s->mval.begin(), s->mval.end(), 0.0);
  const auto t1 = now();
  spaat_compute(plan(s, all), env.threads(all), all, nullptr, nullptr, s->a.count.data(),
                s->a.start.data(), s->a.row.data(), s->a.val.data(), nullptr, nullptr, nullptr,
                nullptr, nullptr, nullptr, nullptr, nullptr, s, spaatblock, spaatpush, nullptr);
  const auto t2 = now();
  addrank2(s);
  const auto t3 = now();
  s->obj->ops.loadmatrix(s->obj, 0, s->mcnt.data(), s->mptr.data(), s->mrow.data(), s->mval.data());
  const auto t4 = now();
  std::fprintf(
      stderr,
      "\n  planned product at %d threads: zero %.2f ms, product %.2f ms (%d chunks, %d pushes),"
      " rank-2 %.2f ms, load %.2f ms\n",
      all, ms(t1 - t0), ms(t2 - t1), plan(s, all)->nchunks, plan(s, all)->npush, ms(t3 - t2),
      ms(t4 - t3));
}

// Samples of one measurement: wall and process CPU seconds per run.
struct Samples {
  std::vector<double> wall, cpu;
};
std::map<std::string, Samples> results;  // "name|what|threads"
std::vector<std::string> caseorder;

double cputime() {
  timespec t;
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

template <class F>
void timed(benchmark::State &state, const std::string &key, F run) {
  Samples &out = results[key];
  for (auto _ : state) {
    const double c0 = cputime();
    const auto t0 = std::chrono::steady_clock::now();
    const int32_t rc = run();
    const double sec = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    const double cpu = cputime() - c0;
    if (rc != 0) state.SkipWithError("failed");
    state.SetIterationTime(sec);
    out.wall.push_back(sec);
    out.cpu.push_back(cpu);
  }
}

double median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}
double best(const std::vector<double> &v) {
  return v.empty() ? 0 : *std::min_element(v.begin(), v.end());
}

void runassemble(benchmark::State &state, const Problem &p, int32_t threads) {
  Setup *s = setup(p);
  timed(state, p.name + "|assemble|" + std::to_string(threads),
        [&] { return assemble(s, threads); });
}

void runspaat(benchmark::State &state, const Problem &p, int32_t threads) {
  Setup *s = setup(p);
  plan(s, threads);
  timed(state, p.name + "|spaat|" + std::to_string(threads), [&] { return spaatload(s, threads); });
}

void runrow(benchmark::State &state, const Problem &p) {
  Setup *s = setup(p);
  std::vector<double> acc(static_cast<size_t>(s->n), 0.0);
  timed(state, p.name + "|row|1", [&] { return rowload(s, acc); });
}

// Factors once (the unsigned shifted product), then solves forward and backward.
void runsolve(benchmark::State &state, const Problem &p, int32_t threads) {
  Setup *s = setup(p);
  spchol *obj = s->obj;
  static std::map<std::string, bool> factored;
  if (!factored[p.name]) {
    std::vector<double> acc(static_cast<size_t>(s->n), 0.0);
    product(s, acc, false);
    for (int32_t i = 0; i < s->n; ++i) s->mval[s->mptr[i] + s->mcnt[i] - 1] += s->shift;
    obj->ops.loadmatrix(obj, 0, s->mcnt.data(), s->mptr.data(), s->mrow.data(), s->mval.data());
    if (obj->ops.factor(obj, env.threads(allthreads()), nullptr, nullptr) != 0) {
      state.SkipWithError("factorization failed");
      return;
    }
    factored[p.name] = true;
  }
  std::vector<double> x(static_cast<size_t>(s->n));
  cottont *pool = env.threads(threads);
  const std::string ts = "|" + std::to_string(threads);
  Samples &fw = results[p.name + "|forward" + ts], &bw = results[p.name + "|backward" + ts];
  timed(state, p.name + "|solve" + ts, [&] {
    for (int32_t i = 0; i < s->n; ++i) x[i] = std::sin(1.0 + i);
    const double c0 = cputime();
    const auto t0 = std::chrono::steady_clock::now();
    int32_t rc = obj->ops.solvel(obj, pool, threads, x.data());
    const double c1 = cputime();
    const auto t1 = std::chrono::steady_clock::now();
    rc |= obj->ops.solvelt(obj, pool, threads, x.data());
    fw.wall.push_back(std::chrono::duration<double>(t1 - t0).count());
    fw.cpu.push_back(c1 - c0);
    bw.wall.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - t1).count());
    bw.cpu.push_back(cputime() - c1);
    return rc;
  });
}

std::vector<Problem> problems;

}  // namespace

int main(int argc, char **argv) {
  std::string dir, only;
  int32_t k = 40;
  std::vector<char *> args;
  for (int i = 0; i < argc; ++i) {
    if (std::strncmp(argv[i], "--netlib=", 9) == 0)
      dir = argv[i] + 9;
    else if (std::strncmp(argv[i], "--grid=", 7) == 0)
      k = std::atoi(argv[i] + 7);
    else if (std::strncmp(argv[i], "--case=", 7) == 0)
      only = argv[i] + 7;
    else
      args.push_back(argv[i]);
  }
  int nargs = static_cast<int>(args.size());
  problems.push_back(grid(k));
  if (!dir.empty())
    for (const char *name : {"maros-r7", "pilot87", "dfl001"}) {
      Problem p;
      if (readmps(dir + "/" + name + ".mps.gz", name, &p)) problems.push_back(std::move(p));
    }
  const int32_t all = allthreads();
  std::vector<int32_t> counts = {1, 2, 4};
  if (all > 4) counts.push_back(all);
  double load0[3] = {0, 0, 0}, load1[3] = {0, 0, 0};
  getloadavg(load0, 3);
  for (const Problem &p : problems) {
    if (!only.empty() && p.name.find(only) == std::string::npos) continue;
    verify(setup(p));
    caseorder.push_back(p.name);
    benchmark::RegisterBenchmark(("rowproduct+load/" + p.name).c_str(),
                                 [&p](benchmark::State &st) { runrow(st, p); })
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);
    for (int32_t t : counts) {
      const std::string ts = "/" + std::to_string(t);
      benchmark::RegisterBenchmark(("spaat+load/" + p.name + ts).c_str(),
                                   [&p, t](benchmark::State &st) { runspaat(st, p, t); })
          ->UseManualTime()
          ->Unit(benchmark::kMillisecond);
      benchmark::RegisterBenchmark(("assemble/" + p.name + ts).c_str(),
                                   [&p, t](benchmark::State &st) { runassemble(st, p, t); })
          ->UseManualTime()
          ->Unit(benchmark::kMillisecond);
    }
    for (int32_t t : counts)
      benchmark::RegisterBenchmark(("solve/" + p.name + "/" + std::to_string(t)).c_str(),
                                   [&p, t](benchmark::State &st) { runsolve(st, p, t); })
          ->UseManualTime()
          ->Unit(benchmark::kMillisecond);
  }
  benchmark::Initialize(&nargs, args.data());
  benchmark::RunSpecifiedBenchmarks();
  getloadavg(load1, 3);
  std::printf(
      "\nload average (1 min) %.2f before, %.2f after; times in ms, median (best); "
      "cpu: median process CPU ms per run\n",
      load0[0], load1[0]);
  std::printf("%-14s %3s %16s %16s %16s %6s %6s %8s %8s %8s\n", "case", "thr", "row+load",
              "spaat+load", "assemble", "r/as", "sp/as", "cpu row", "cpu sp", "cpu as");
  auto ms = [](const Samples &x, char *buf) {
    std::snprintf(buf, 32, "%.3f (%.3f)", 1e3 * median(x.wall), 1e3 * best(x.wall));
    return buf;
  };
  for (const std::string &name : caseorder)
    for (int32_t t : counts) {
      const std::string ts = "|" + std::to_string(t);
      const Samples &row = results[name + "|row|1"], &sp = results[name + "|spaat" + ts],
                    &as = results[name + "|assemble" + ts];
      char b1[32], b2[32], b3[32];
      const double a = median(as.wall);
      std::printf("%-14s %3d %16s %16s %16s %6.2f %6.2f %8.3f %8.3f %8.3f\n", name.c_str(), t,
                  ms(row, b1), ms(sp, b2), ms(as, b3), a > 0 ? median(row.wall) / a : 0.0,
                  a > 0 ? median(sp.wall) / a : 0.0, 1e3 * median(row.cpu), 1e3 * median(sp.cpu),
                  1e3 * median(as.cpu));
    }
  std::printf(
      "\nsolves: ms median (best) and median process CPU ms; speed-up = sequential median"
      " / parallel median\n%-14s %3s %22s %22s %22s %6s %6s %6s\n",
      "case", "thr", "forward", "backward", "both", "fwd", "bwd", "both");
  auto cell = [](const Samples &x, char *buf) {
    std::snprintf(buf, 48, "%.3f (%.3f) %.3f", 1e3 * median(x.wall), 1e3 * best(x.wall),
                  1e3 * median(x.cpu));
    return buf;
  };
  for (const std::string &name : caseorder)
    for (int32_t t : counts) {
      const std::string ts = "|" + std::to_string(t);
      const Samples &f = results[name + "|forward" + ts], &b = results[name + "|backward" + ts],
                    &st = results[name + "|solve" + ts], &f1 = results[name + "|forward|1"],
                    &b1 = results[name + "|backward|1"], &s1 = results[name + "|solve|1"];
      char c1[48], c2[48], c3[48];
      auto up = [](const Samples &seq, const Samples &par) {
        return median(par.wall) > 0 ? median(seq.wall) / median(par.wall) : 0.0;
      };
      std::printf("%-14s %3d %22s %22s %22s %6.2f %6.2f %6.2f\n", name.c_str(), t, cell(f, c1),
                  cell(b, c2), cell(st, c3), up(f1, f), up(b1, b), up(s1, st));
    }
  benchmark::Shutdown();
  return 0;
}
