// Assembly of A S A^T plus rank-2 terms into the factor storage, through
// per-panel item lists and column groups, against the same matrix formed
// densely and loaded.
#include "math/spcholasm.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "spcholtest.h"

namespace spcholasm_test {

using spcholtest::Dense;
using spcholtest::Pattern;

// Source columns in factor order, with a plan of how each is assembled.
struct Sources {
  int32_t n = 0;
  std::vector<std::vector<int32_t>> rows;
  std::vector<std::vector<double>> vals;
  // Makeplan routes a column by this number: 0 and up is a family of suffixes, -1 a loose column,
  // -2 a column of one entry, -3 one of two entries.
  std::vector<int32_t> family;  // columns of one family: suffixes of one pattern
  // One bit per column, 32 to a word; left empty, every column counts as positive.
  std::vector<uint32_t> signs;
  // Rank-2 part: U and V share each column's pattern.
  std::vector<std::vector<int32_t>> r2rows;
  std::vector<std::vector<double>> uvals, vvals;

  std::vector<int32_t> skip;  // leading entries a family member drops in factor order
  // Rows renumbered to the factor's order (newpos) and sorted; family members
  // then drop their leading entries, so that they are suffixes of their base.
  void tofactororder(const std::vector<int32_t> &newpos) {
    // Renumbering breaks the ascending order that the panel walk and the binary search in makeplan
    // rely on, so the list is sorted again. The values are not permuted with it: they are random,
    // and dense() uses the same pairing afterwards.
    auto renumber = [&](std::vector<int32_t> &r) {
      for (int32_t &x : r) x = newpos[x];
      std::sort(r.begin(), r.end());
    };
    for (size_t j = 0; j < rows.size(); ++j) {
      renumber(rows[j]);
      // The drop has to follow the sort. A base renumbered to {7, 1, 4} sorts to {1, 4, 7} and
      // skip 1 leaves {4, 7}, a suffix; dropping first would remove row 7 and leave {1, 4}, which
      // is not one.
      rows[j].erase(rows[j].begin(), rows[j].begin() + skip[j]);
      // Keeps the values as long as the row list, since compress() records one count for both
      // arrays.
      vals[j].resize(rows[j].size());
    }
    for (auto &r : r2rows) renumber(r);
  }
  // Returns the index of the new column. The drop is recorded here but applied by tofactororder,
  // so pattern(), called before that, sees the whole base for each member and the analysed
  // structure covers any suffix of it. A drop must not exceed the column's length.
  int32_t add(std::vector<int32_t> r, int32_t fam, std::mt19937 &rng, int32_t drop = 0) {
    skip.push_back(drop);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    std::vector<double> v(r.size());
    for (double &x : v) x = u(rng);
    rows.push_back(std::move(r));
    vals.push_back(std::move(v));
    family.push_back(fam);
    return static_cast<int32_t>(rows.size()) - 1;
  }
  // Column 37 is bit 5 of word 1: 37 >> 5 is 1 and 37 & 31 is 5.
  bool positive(int32_t j) const { return signs.empty() || ((signs[j >> 5] >> (j & 31)) & 1u); }
  // Compressed arrays.
  std::vector<int32_t> count, row;
  std::vector<int64_t> start;
  std::vector<double> val;
  std::vector<int32_t> ucount, urow;
  std::vector<int64_t> ustart;
  std::vector<double> uval, vval;
  // Appends to the arrays without clearing them, so it may run once per object, after
  // tofactororder has settled the lengths. Lengths 3 and 2 give count {3, 2} and start {0, 3};
  // each start is taken before the column's rows go in.
  void compress() {
    for (size_t j = 0; j < rows.size(); ++j) {
      start.push_back(static_cast<int64_t>(row.size()));
      count.push_back(static_cast<int32_t>(rows[j].size()));
      row.insert(row.end(), rows[j].begin(), rows[j].end());
      val.insert(val.end(), vals[j].begin(), vals[j].end());
    }
    for (size_t k = 0; k < r2rows.size(); ++k) {
      ustart.push_back(static_cast<int64_t>(urow.size()));
      ucount.push_back(static_cast<int32_t>(r2rows[k].size()));
      urow.insert(urow.end(), r2rows[k].begin(), r2rows[k].end());
      uval.insert(uval.end(), uvals[k].begin(), uvals[k].end());
      vval.insert(vval.end(), vvals[k].begin(), vvals[k].end());
    }
  }
  // A column times its own transpose couples all pairs of its rows, so each column contributes a
  // clique; the rank-2 columns do the same. Columns with one entry add no edge. The numbering is
  // whatever the rows have at the time of the call.
  Pattern pattern() const {
    Pattern p(n);
    for (const auto &r : rows)
      for (size_t a = 0; a < r.size(); ++a)
        for (size_t b = a + 1; b < r.size(); ++b) p.edge(r[a], r[b]);
    for (const auto &r : r2rows)
      for (size_t a = 0; a < r.size(); ++a)
        for (size_t b = a + 1; b < r.size(); ++b) p.edge(r[a], r[b]);
    return p;
  }
  // Fills both triangles with the sum of s v v^T over the columns, then u v^T + v u^T for the
  // rank-2 part. It must see the same rows and values as compress(), hence a call after
  // tofactororder.
  Dense dense() const {
    Dense m(n, std::vector<double>(n, 0.0));
    for (size_t j = 0; j < rows.size(); ++j) {
      const double s = positive(static_cast<int32_t>(j)) ? 1.0 : -1.0;
      for (size_t a = 0; a < rows[j].size(); ++a)
        for (size_t b = 0; b < rows[j].size(); ++b)
          m[rows[j][a]][rows[j][b]] += s * vals[j][a] * vals[j][b];
    }
    for (size_t k = 0; k < r2rows.size(); ++k)
      for (size_t a = 0; a < r2rows[k].size(); ++a)
        for (size_t b = 0; b < r2rows[k].size(); ++b)
          m[r2rows[k][a]][r2rows[k][b]] += uvals[k][a] * vvals[k][b] + vvals[k][a] * uvals[k][b];
    return m;
  }
};

// Takes the first k of a shuffled 0..n-1, which makes the rows distinct without a retry loop; k
// must lie in 0..n.
std::vector<int32_t> randomrows(int32_t n, int32_t k, std::mt19937 &rng) {
  std::vector<int32_t> all(n);
  for (int32_t i = 0; i < n; ++i) all[i] = i;
  std::shuffle(all.begin(), all.end(), rng);
  all.resize(k);
  std::sort(all.begin(), all.end());
  return all;
}

// Families of suffixes, loose columns, one- and two-entry columns, rank-2
// columns, a random sign set.
Sources makesources(int32_t n, std::mt19937 &rng) {
  Sources s;
  s.n = n;
  // A base can have 14 distinct rows, so n must be at least 14.
  std::uniform_int_distribution<int32_t> len(3, 14);
  for (int32_t f = 0; f < 10; ++f) {
    const std::vector<int32_t> base = randomrows(n, len(rng), rng);
    const int32_t members = 2 + f % 5;
    for (int32_t m = 0; m < members; ++m) {
      // Members 0, 1 and 4 keep the full length, so a family has at least two equal columns for
      // the equal-length kinds. The others drop at most size - 1 entries and are therefore never
      // empty.
      const int32_t st = m == 0 || m % 3 == 1 ? 0 : static_cast<int32_t>(rng() % base.size());
      s.add(base, f, rng, st);
    }
  }
  for (int32_t j = 0; j < 12; ++j)
    s.add(randomrows(n, 1 + static_cast<int32_t>(rng() % 9), rng), -1, rng);
  for (int32_t j = 0; j < 6; ++j) s.add(randomrows(n, 1, rng), -2, rng);
  for (int32_t j = 0; j < 6; ++j) s.add(randomrows(n, 2, rng), -3, rng);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  for (int32_t k = 0; k < 4; ++k) {
    s.r2rows.push_back(randomrows(n, 1 + static_cast<int32_t>(rng() % 6), rng));
    std::vector<double> a(s.r2rows.back().size()), b(a.size());
    for (double &x : a) x = u(rng);
    for (double &x : b) x = u(rng);
    s.uvals.push_back(a);
    s.vvals.push_back(b);
  }
  return s;
}

// Runs after tofactororder, because compress() freezes the column lengths. The signs are drawn per
// column, about two in three positive.
void finishsources(Sources &s, std::mt19937 &rng, bool withsigns) {
  if (withsigns) {
    // Rounds up to whole words: the 64 columns of makesources need (64 + 31) / 32 = 2 words.
    s.signs.assign((s.rows.size() + 31) / 32, 0u);
    for (size_t j = 0; j < s.rows.size(); ++j)
      if (rng() % 3 != 0) s.signs[j >> 5] |= 1u << (j & 31);
  }
  s.compress();
}

// Column j from its entry o to its end; o is the first entry that lies in the columns of the panel
// holding the tail, and len counts the entries from o on.
struct Tail {
  int32_t j, o, len;
};

// Item lists and groups for the sources on the factor of obj. Half of the
// families go through the panels' items (kinds 0, 1, 2), the others through
// groups (kinds 1, 2, 3); loose columns through items or a kind-4 group;
// short columns through kinds 5 and 6.
struct Plan {
  // Each list begins with its number of items, followed by the items one after another, each led
  // by its kind.
  std::vector<std::vector<int32_t>> items;    // per panel
  // Three numbers per entry: the rank-2 column, then the offset of its tail in U and in V.
  std::vector<std::vector<int32_t>> triples;  // per panel
  // Offset in desc at which each group's descriptor begins.
  std::vector<int64_t> groupstart;
  std::vector<int32_t> desc;
};

// Splits the work so that each product of two entries is added once, by an item or by a group. Any
// overlap would count a product twice and a gap would lose it, and either shows up against the
// loaded matrix. Needs an analysed obj and compressed sources in its order.
Plan makeplan(const spchol *obj, const Sources &s, std::mt19937 &rng) {
  const int32_t np = obj->npanels;
  const int32_t ncols = static_cast<int32_t>(s.rows.size());
  Plan plan;
  // An empty list is the single number 0, the item count that is raised as items are appended.
  plan.items.assign(np, {0});
  plan.triples.assign(np, {});
  auto panelof = [&](int32_t r) { return obj->colpanel[r]; };
  auto first = [&](int32_t P) { return obj->subs[obj->substart[P]]; };
  // Tails per panel of the columns assembled by items: the first entry in
  // each panel's own columns.
  std::vector<std::vector<Tail>> tails(np);
  // Starts a tail wherever the sorted rows enter a new panel. With panels of 4 columns, rows {1,
  // 2, 6, 9} give tails at offsets 0, 2 and 3 with lengths 4, 2 and 1. The length runs to the end
  // of the column even if the range stops at an earlier entry.
  auto bypanels = [&](int32_t j, int32_t from, int32_t to) {
    for (int32_t o = from; o < to; ++o) {
      const int32_t r = s.rows[j][o];
      if (o == from || panelof(s.rows[j][o - 1]) != panelof(r))
        tails[panelof(r)].push_back({j, o, s.count[j] - o});
    }
  };
  auto group = [&](std::initializer_list<int32_t> head, const std::vector<int32_t> &body) {
    plan.groupstart.push_back(static_cast<int64_t>(plan.desc.size()));
    plan.desc.insert(plan.desc.end(), head);
    plan.desc.insert(plan.desc.end(), body.begin(), body.end());
  };
  std::vector<std::vector<int32_t>> famcols;
  for (int32_t j = 0; j < ncols; ++j) {
    const int32_t f = s.family[j];
    if (f >= 0) {
      if (static_cast<int32_t>(famcols.size()) <= f) famcols.resize(f + 1);
      famcols[f].push_back(j);
    }
  }
  // Families.
  for (size_t f = 0; f < famcols.size(); ++f) {
    const std::vector<int32_t> &cols = famcols[f];
    // Families 0, 1, 4, 5, 8 and 9 go to the items, 2 and 6 to whole-column groups, 3 and 7 to
    // partial tails.
    const int32_t mode = static_cast<int32_t>(f % 4);
    if (mode == 0 || mode == 1) {
      for (int32_t j : cols) bypanels(j, 0, s.count[j]);
      continue;
    }
    if (mode == 2) {
      // Whole columns: equal lengths as kind 1, the rest a staircase.
      std::vector<int32_t> sorted = cols;
      // Stairs have to come in order of falling height, so the longest columns are put first.
      std::stable_sort(sorted.begin(), sorted.end(),
                       [&](int32_t a, int32_t b) { return s.count[a] > s.count[b]; });
      // The longest ones (equal) as kind 1, the others as a staircase.
      size_t top = 0;
      while (top < sorted.size() && s.count[sorted[top]] == s.count[sorted[0]]) ++top;
      group({1, static_cast<int32_t>(top), s.count[sorted[0]]},
            std::vector<int32_t>(sorted.begin(), sorted.begin() + top));
      sorted.erase(sorted.begin(), sorted.begin() + top);
      if (sorted.empty()) continue;
      std::vector<int32_t> body;
      int32_t z = 0;
      // Each stair is its number of columns, its height and the columns. Remaining lengths 6, 4, 4
      // for columns a, b, c give {1, 6, a, 2, 4, b, c} with z = 2.
      for (size_t a = 0; a < sorted.size();) {
        size_t b = a;
        while (b < sorted.size() && s.count[sorted[b]] == s.count[sorted[a]]) ++b;
        body.push_back(static_cast<int32_t>(b - a));
        body.push_back(s.count[sorted[a]]);
        for (size_t e = a; e < b; ++e) body.push_back(sorted[e]);
        ++z;
        a = b;
      }
      group({2, z}, body);
      continue;
    }
    // Partial tails from the first panel at or after a split row; the part
    // before it through items.
    const int32_t base = cols[0];
    // The split is the first column of a panel, taken from the panel of the base's middle row.
    // Members are suffixes of the base, so the one split serves all of them.
    const int32_t split = first(panelof(s.rows[base][s.count[base] / 2]));
    std::vector<std::pair<int32_t, int32_t>> pairs;
    int32_t dmax = 0, lead = -1;
    for (int32_t j : cols) {
      int32_t o = 0;
      while (o < s.count[j] && s.rows[j][o] < split) ++o;
      // The tails made here still reach to the column's end, so products of a row before the split
      // with a row after it come from the items. The group is left with products among rows at or
      // after the split.
      bypanels(j, 0, o);
      if (o == s.count[j]) continue;
      if (s.count[j] - o > dmax) {
        dmax = s.count[j] - o;
        lead = static_cast<int32_t>(pairs.size());
      }
      pairs.push_back({j, o});
    }
    if (pairs.empty()) continue;
    // The longest tail must lead, as dmax in the header is its length. The test for an empty list
    // above keeps lead = -1 from being used as an index.
    std::swap(pairs[0], pairs[lead]);
    std::vector<int32_t> body = {static_cast<int32_t>(pairs.size()), dmax};
    for (auto &pr : pairs) {
      body.push_back(pr.first);
      body.push_back(pr.second);
    }
    group({3, 1}, body);
  }
  // Loose columns: half through items, half through one sparse group.
  std::vector<int32_t> loose;
  for (int32_t j = 0; j < ncols; ++j)
    if (s.family[j] == -1) {
      if (rng() % 2)
        bypanels(j, 0, s.count[j]);
      else
        loose.push_back(j);
    }
  // A coin flip decides for each loose column, so the list can be empty, and then no group is
  // written.
  if (!loose.empty()) {
    std::vector<int32_t> rowsunion;
    for (int32_t j : loose) rowsunion.insert(rowsunion.end(), s.rows[j].begin(), s.rows[j].end());
    std::sort(rowsunion.begin(), rowsunion.end());
    rowsunion.erase(std::unique(rowsunion.begin(), rowsunion.end()), rowsunion.end());
    std::vector<int32_t> body = rowsunion;
    for (int32_t j : loose) {
      body.push_back(j);
      body.push_back(0);
    }
    // Descriptor: kind, number of columns, number of rows in the union, the ascending union
    // without duplicates, then a column and offset 0 for each column.
    group({4, static_cast<int32_t>(loose.size()), static_cast<int32_t>(rowsunion.size())}, body);
  }
  // One-entry columns: a kind-5 group and the singletons of a kind-6 group;
  // two-entry columns: records of the kind-6 group.
  std::vector<int32_t> ones, twos;
  for (int32_t j = 0; j < ncols; ++j) {
    if (s.family[j] == -2) ones.push_back(j);
    if (s.family[j] == -3) twos.push_back(j);
  }
  {
    std::vector<int32_t> body;
    for (size_t e = 0; e < ones.size() / 2; ++e) {
      body.push_back(ones[e]);
      body.push_back(0);
    }
    group({5, static_cast<int32_t>(ones.size() / 2)}, body);
  }
  {
    std::vector<int32_t> body;
    // The second half by subtraction, so that an odd number of one-entry columns would still be
    // covered in full.
    const int32_t q = static_cast<int32_t>(ones.size() - ones.size() / 2);
    for (size_t e = ones.size() / 2; e < ones.size(); ++e) {
      body.push_back(ones[e]);
      body.push_back(0);
    }
    for (int32_t j : twos) {
      // The record is addressed to the panel of the column's first row. The second row is a row of
      // that panel too, because pattern() joined the two, so the search below finds it.
      const int32_t P = panelof(s.rows[j][0]);
      const int32_t *sub = obj->subs + obj->substart[P];
      const int32_t r =
          static_cast<int32_t>(std::find(sub, sub + obj->rows[P], s.rows[j][1]) - sub);
      body.push_back(P);
      body.push_back(1);
      body.push_back(j);
      body.push_back(0);
      body.push_back(r);
      // Records have 5 numbers in a panel of one column and 6 otherwise, the last being the column
      // within the panel. For subscripts {4, 5, 6, 7, 9}, width 4 and rows {5, 9}, the record is
      // P, 1, j, 0, 4, 1.
      if (obj->width[P] > 1) body.push_back(s.rows[j][0] - sub[0]);
    }
    group({6, q, static_cast<int32_t>(twos.size())}, body);
  }
  // Items of every panel.
  for (int32_t P = 0; P < np; ++P) {
    std::vector<Tail> &t = tails[P];
    std::vector<int32_t> &it = plan.items[P];
    std::vector<int32_t> singles;
    // Marks tails already placed, so that a family gathered from its first tail is not listed
    // again at its later ones.
    std::vector<char> done(t.size(), 0);
    for (size_t a = 0; a < t.size(); ++a) {
      if (done[a]) continue;
      const int32_t f = s.family[t[a].j];
      std::vector<size_t> same;
      for (size_t b = a; b < t.size(); ++b)
        if (!done[b] && f >= 0 && s.family[t[b].j] == f) same.push_back(b);
      // A family's tails in a panel are suffixes of its longest one.
      std::stable_sort(same.begin(), same.end(),
                       [&](size_t x, size_t y) { return t[x].len > t[y].len; });
      const bool equal = same.size() >= 2 && t[same.front()].len == t[same.back()].len;
      const bool wide = obj->width[P] > 1;
      // Unequal tails in a panel of one column do not become a staircase. The first goes to the
      // singles and the rest are looked at again: lengths 5, 4, 4 give one single and then an
      // equal pair.
      if (same.size() >= 2 && (equal || wide)) {
        // In wider panels equal tails of odd families are written as a staircase of one stair, so
        // both forms are exercised on equal lengths.
        if (equal && (!wide || f % 2 == 0)) {
          it.push_back(1);
          it.push_back(static_cast<int32_t>(same.size()));
          it.push_back(t[same[0]].len);
          // No offset is stored: the tail is the last len entries of the column, so it starts at
          // count - len.
          for (size_t b : same) it.push_back(t[b].j);
        } else {
          std::vector<int32_t> body;
          int32_t z = 0;
          for (size_t a2 = 0; a2 < same.size();) {
            size_t b2 = a2;
            while (b2 < same.size() && t[same[b2]].len == t[same[a2]].len) ++b2;
            body.push_back(static_cast<int32_t>(b2 - a2));
            body.push_back(t[same[a2]].len);
            for (size_t e = a2; e < b2; ++e) body.push_back(t[same[e]].j);
            ++z;
            a2 = b2;
          }
          it.push_back(2);
          it.push_back(z);
          it.insert(it.end(), body.begin(), body.end());
        }
        for (size_t b : same) done[b] = 1;
        ++it[0];
        continue;
      }
      singles.push_back(t[a].j);
      singles.push_back(t[a].o);
      done[a] = 1;
    }
    // All remaining tails of the panel share one item of kind 0, as pairs of column and offset.
    if (!singles.empty()) {
      it.push_back(0);
      it.push_back(static_cast<int32_t>(singles.size() / 2));
      it.insert(it.end(), singles.begin(), singles.end());
      ++it[0];
    }
    // Rank-2 triples whose tails have an entry in the panel's columns.
    const int32_t c = first(P), w = obj->width[P];
    for (size_t k = 0; k < s.r2rows.size(); ++k) {
      const std::vector<int32_t> &r = s.r2rows[k];
      // For rows {2, 5, 9} and a panel of columns 4 to 7 this gives o = 1, and row 5 is inside, so
      // the triple is (k, 1, 1). The offset appears twice because U and V share the pattern.
      const int32_t o = static_cast<int32_t>(std::lower_bound(r.begin(), r.end(), c) - r.begin());
      if (o < static_cast<int32_t>(r.size()) && r[o] < c + w) {
        plan.triples[P].push_back(static_cast<int32_t>(k));
        plan.triples[P].push_back(o);
        plan.triples[P].push_back(o);
      }
    }
  }
  return plan;
}

class SpcholAsm : public spcholtest::SpcholTest {
 protected:
  // Carries the arguments of the loop through the single user pointer of panelbody.
  struct Body {
    spchol *obj;
    cottont *pool;
    int32_t nthreads;
    const Sources *s;
    const Plan *plan;
    int32_t status;
  };
  // Assembles one panel from its own items and triples. A nonzero status is kept in the body,
  // since the callback itself returns nothing.
  static void panelbody(int32_t P, void *user) {
    auto *b = static_cast<Body *>(user);
    const Sources &s = *b->s;
    const std::vector<int32_t> &tr = b->plan->triples[P];
    const int32_t st = b->obj->ops.assemblepanel(
        b->obj, b->pool, b->nthreads, P, 0, b->plan->items[P].data(),
        s.signs.empty() ? nullptr : s.signs.data(), s.count.data(), s.start.data(), s.row.data(),
        s.val.data(), 0, static_cast<int32_t>(tr.size() / 3), tr.data(), s.ucount.data(),
        s.ustart.data(), s.urow.data(), s.uval.data(), s.ucount.data(), s.ustart.data(),
        s.urow.data(), s.vval.data());
    if (st != 0) b->status = st;
  }
};

TEST_F(SpcholAsm, ItemsAndGroupsGiveTheLoadedMatrix) {
  std::mt19937 rng(30);
  struct Case {
    int32_t n, method, maxwidth, nthreads;
    bool signs;
  };
  for (const Case &c : {Case{40, 0, 4, 1, true}, Case{60, 3, 8, 4, false}, Case{90, 3, 0, 8, true},
                        Case{70, 0, 2, 3, true}}) {
    SCOPED_TRACE(c.n);
    Sources s = makesources(c.n, rng);
    std::vector<int32_t> perm;
    // The analysis comes first because it produces the order; the pattern is therefore still in
    // the sources' original numbering.
    spchol *obj = analysed(s.pattern(), c.method, c.maxwidth, c.nthreads, 0, &perm);
    ASSERT_NE(obj, nullptr);
    std::vector<int32_t> newpos(c.n);
    // Inverts perm: {2, 0, 1} puts original row 2 at position 0 and gives newpos {1, 2, 0}.
    for (int32_t k = 0; k < c.n; ++k) newpos[perm[k]] = k;
    s.tofactororder(newpos);
    finishsources(s, rng, c.signs);
    const Plan plan = makeplan(obj, s, rng);
    const Dense m = s.dense();
    ASSERT_EQ(loaddense(obj, m), 0);
    const int64_t slots = obj->symbolic->valslots;
    // A copy, because the assembly below writes to the same storage that the loaded reference
    // occupies.
    const std::vector<double> ref(obj->values, obj->values + slots);
    double scale = 0;
    for (double v : ref) scale = std::max(scale, std::fabs(v));

    // Assembly adds to what is stored, so the loaded values have to go first.
    obj->ops.zerofactor(obj);
    Body body{obj, threads_, c.nthreads, &s, &plan, 0};
    cotton_for32(threads_, c.nthreads > 1, 0, obj->npanels, 1, panelbody, &body);
    ASSERT_EQ(body.status, 0);
    ASSERT_EQ(obj->ops.assemblegroups(
                  obj, threads_, c.nthreads, static_cast<int32_t>(s.rows.size()),
                  static_cast<int32_t>(plan.groupstart.size()), plan.groupstart.data(),
                  plan.desc.data(), s.signs.empty() ? nullptr : s.signs.data(), s.count.data(),
                  s.start.data(), s.row.data(), s.val.data()),
              0);
    double diff = 0;
    // Compares all slots, not just those with sources, so a stray write counts too. The terms are
    // summed in another order than in dense(), hence a tolerance relative to the largest entry.
    for (int64_t k = 0; k < slots; ++k) diff = std::max(diff, std::fabs(obj->values[k] - ref[k]));
    EXPECT_LE(diff, 1e-12 * scale);
  }
}

// The dense-block store directly: a row that is not a row of the panel
// holding an earlier column is skipped; both store forms agree; panelupdate
// adds W W^T.
TEST_F(SpcholAsm, DenseBlockStores) {
  // Two cliques, 0 to 5 and 6 to 11, joined by the one edge 5-6, so that many pairs across them
  // have no place in the factor.
  Pattern p(12);
  for (int32_t i = 0; i < 6; ++i)
    for (int32_t j = i + 1; j < 6; ++j) p.edge(i, j);
  for (int32_t i = 6; i < 12; ++i)
    for (int32_t j = i + 1; j < 12; ++j) p.edge(i, j);
  p.edge(5, 6);
  std::vector<int32_t> perm;
  spchol *obj = analysed(p, 1, 4, 1, 0, &perm);
  ASSERT_NE(obj, nullptr);
  const std::vector<int32_t> rows = {1, 3, 5, 7, 9};  // rows 7 and 9 are not rows of 1, 3, 5
  // Tells whether row r is among the subscripts of the panel that holds column c.
  auto inL = [obj](int32_t r, int32_t c) {
    const int32_t P = obj->colpanel[c];
    const int32_t *sub = obj->subs + obj->substart[P];
    return std::find(sub, sub + obj->rows[P], r) != sub + obj->rows[P];
  };
  // A leading dimension one above m leaves an unused entry after each column of W, so mistaking m
  // for ld would give other values.
  const int32_t m = 5, d = 3, ld = 6;
  std::vector<double> W(ld * d);
  for (int32_t i = 0; i < ld * d; ++i) W[i] = std::sin(1.0 + i);
  Dense want(12, std::vector<double>(12, 0.0));
  for (int32_t a = 0; a < m; ++a)
    for (int32_t b = a; b < m; ++b) {
      double v = 0;
      // The scale 2.0 and the count 2 passed below: the first two columns of W enter with +2, the
      // third with -2.
      for (int32_t k = 0; k < d; ++k) v += (k < 2 ? 2.0 : -2.0) * W[k * ld + a] * W[k * ld + b];
      if (inL(rows[b], rows[a])) want[rows[b]][rows[a]] = v;
    }
  obj->ops.zerofactor(obj);
  ASSERT_EQ(obj->ops.assembledense(obj, threads_, 1, 1, m, d, 2.0, 2, rows.data(), W.data(), ld),
            0);
  const Dense got = spcholtest::spcholtest_denseL(obj);
  for (int32_t i = 0; i < 12; ++i)
    for (int32_t j = 0; j <= i; ++j) EXPECT_NEAR(got[i][j], want[i][j], 1e-14) << i << " " << j;

  // Row-major W (rows of W are list positions) with f = d.
  std::vector<double> Wr(m * 4, 0.0);
  // Row stride 4 against 3 columns again leaves padding, here zero.
  for (int32_t a = 0; a < m; ++a)
    for (int32_t k = 0; k < d; ++k) Wr[a * 4 + k] = W[k * ld + a];
  obj->ops.zerofactor(obj);
  ASSERT_EQ(obj->ops.assembledense(obj, threads_, 1, 0, m, d, 1.0, d, rows.data(), Wr.data(), 4),
            0);
  const Dense got2 = spcholtest::spcholtest_denseL(obj);
  for (int32_t a = 0; a < m; ++a)
    for (int32_t b = a; b < m; ++b) {
      double v = 0;
      for (int32_t k = 0; k < d; ++k) v += W[k * ld + a] * W[k * ld + b];
      EXPECT_NEAR(got2[rows[b]][rows[a]], inL(rows[b], rows[a]) ? v : 0.0, 1e-14);
    }

  // panelupdate on the first panel with the rows 1, 2, 5 of columns k = 1 and 3.
  const int32_t P = obj->colpanel[1];
  // Maps a row to its position among the panel's rows, -1 where the panel does not have it.
  std::vector<int32_t> posmap(12, -1);
  for (int32_t i = 0; i < obj->rows[P]; ++i) posmap[obj->subs[obj->substart[P] + i]] = i;
  const std::vector<int32_t> prow = {1, 2, 5};
  // The same W serves both times, with its first column and then with all three.
  for (int32_t k : {1, 3}) {
    obj->ops.zerofactor(obj);
    ASSERT_EQ(obj->ops.panelupdate(obj, threads_, 1, P, posmap.data(), 1, 1.0, 3, k, prow.data(),
                                   W.data(), ld),
              0);
    const Dense g = spcholtest::spcholtest_denseL(obj);
    for (int32_t a = 0; a < 3; ++a)
      for (int32_t b = a; b < 3; ++b) {
        double v = 0;
        for (int32_t l = 0; l < k; ++l) v += W[l * ld + a] * W[l * ld + b];
        if (prow[a] < obj->width[P]) {
          EXPECT_NEAR(g[prow[b]][prow[a]], v, 1e-14) << k;
        }
      }
  }
}

// The merge store skips long stretches of a panel's subscripts between list
// rows: a dense 40 x 40 matrix in panels of 4 columns, list rows with gaps of
// 1 to 17 rows.
TEST_F(SpcholAsm, DenseBlockStoreSkipsLongStretchesOfAPanel) {
  const int32_t n = 40;
  Pattern p(n);
  for (int32_t i = 0; i < n; ++i)
    for (int32_t j = i + 1; j < n; ++j) p.edge(i, j);
  spchol *obj = analysed(p, 0, 4, 1);
  ASSERT_NE(obj, nullptr);
  // With panels of 4 columns, rows 0, 1 and 3 fall in the first panel, 13 in the fourth, 30 and 31
  // in the eighth and 39 in the tenth.
  const std::vector<int32_t> rows = {0, 1, 3, 13, 30, 31, 39};
  const int32_t m = static_cast<int32_t>(rows.size()), d = 2, ld = 8;
  std::vector<double> W(ld * d);
  for (int32_t i = 0; i < ld * d; ++i) W[i] = std::cos(0.3 + i);
  obj->ops.zerofactor(obj);
  ASSERT_EQ(obj->ops.assembledense(obj, threads_, 1, 1, m, d, 1.0, d, rows.data(), W.data(), ld),
            0);
  Dense want(n, std::vector<double>(n, 0.0));
  for (int32_t a = 0; a < m; ++a)
    for (int32_t b = a; b < m; ++b)
      want[rows[b]][rows[a]] = W[a] * W[b] + W[ld + a] * W[ld + b];
  const Dense got = spcholtest::spcholtest_denseL(obj);
  // Entries outside the list are expected to be zero, so a value stored at a wrong row fails
  // twice.
  for (int32_t i = 0; i < n; ++i)
    for (int32_t j = 0; j <= i; ++j) EXPECT_NEAR(got[i][j], want[i][j], 1e-14) << i << " " << j;
}

TEST_F(SpcholAsm, EmptyListsChangeNothing) {
  spchol *obj = analysed(ordertest::grid2d(4), 0, 0, 1);
  ASSERT_NE(obj, nullptr);
  obj->ops.zerofactor(obj);
  // A list with zero items. The other arrays are passed as null, so the calls must return before
  // reading them.
  const int32_t none[1] = {0};
  for (int32_t P = 0; P < obj->npanels; ++P)
    EXPECT_EQ(obj->ops.assemblepanel(obj, threads_, 1, P, 0, none, nullptr, nullptr, nullptr,
                                     nullptr, nullptr, 0, 0, nullptr, nullptr, nullptr, nullptr,
                                     nullptr, nullptr, nullptr, nullptr, nullptr),
              0);
  EXPECT_EQ(obj->ops.assemblegroups(obj, threads_, 1, 0, 0, nullptr, nullptr, nullptr, nullptr,
                                    nullptr, nullptr, nullptr),
            0);
  for (int64_t k = 0; k < obj->symbolic->valslots; ++k) EXPECT_EQ(obj->values[k], 0.0);
}

using SpcholAsmDeathTest = SpcholAsm;

TEST_F(SpcholAsmDeathTest, StairTallerThanItsStaircaseIsFatal) {
  Pattern p(6);
  for (int32_t i = 0; i < 6; ++i)
    for (int32_t j = i + 1; j < 6; ++j) p.edge(i, j);
  spchol *obj = analysed(p, 0, 0, 1);
  ASSERT_NE(obj, nullptr);
  // Column 0 holds rows 3 to 5 and column 1 rows 1 to 5, one after the other as compress() would
  // lay them out.
  const std::vector<int32_t> count = {3, 5}, row = {3, 4, 5, 1, 2, 3, 4, 5};
  const std::vector<int64_t> start = {0, 3};
  const std::vector<double> val(8, 1.0);
  // The first stair (column 0, 3 rows) is lower than the second (5 rows).
  const std::vector<int32_t> items = {1, 2, 2, 1, 3, 0, 1, 5, 1};
  // The list reads: one item, kind 2, two stairs; one column of height 3, column 0; one column of
  // height 5, column 1. Death tests match the pattern against stderr.
  EXPECT_DEATH(
      obj->ops.assemblepanel(obj, threads_, 1, 0, 0, items.data(), nullptr, count.data(),
                             start.data(), row.data(), val.data(), 0, 0, nullptr, nullptr, nullptr,
                             nullptr, nullptr, nullptr, nullptr, nullptr, nullptr),
      "staircase");
}

}  // namespace spcholasm_test
