// A plain implementation of the ordering core's elimination rules for one
// block: vector lists instead of one shared storage, no parking, no timing,
// nothing tuned. Its orders must equal the core's entry for entry; it shares
// with the core only the duplicate search and the grouping of equal keys,
// which have tests of their own.
#ifndef KOVRA_TESTS_ORDER_PLAINCORE_H
#define KOVRA_TESTS_ORDER_PLAINCORE_H

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "cpub/sysenv.h"
#include "ivec/i64vec.h"
#include "misc/dupsub.h"

namespace ordertest {

class PlainCore {
 public:
  struct Result {
    std::vector<int32_t> perm;
    int64_t merged = 0, mass = 0, multiple = 0;
  };

  // Orders the pattern (lists holding their own node) as one block with the
  // given score variant.
  static Result order(sysenv *sys, int32_t variant, const std::vector<std::vector<int32_t>> &lists,
                      const std::vector<int32_t> &weight) {
    PlainCore c(sys, variant, lists, weight);
    c.run();
    return c.res_;
  }

 private:
  enum State { kGone, kVariable, kElement };

  PlainCore(sysenv *sys, int32_t variant, const std::vector<std::vector<int32_t>> &lists,
            const std::vector<int32_t> &weight)
      : sys_(sys),
        n_(static_cast<int32_t>(lists.size())),
        variant_(variant),
        list_(lists.size()),
        state_(lists.size(), kVariable),
        key_(lists.size(), 0),
        aux_(lists.size(), 0),
        weight_(weight),
        member_(lists.size(), n_),
        ext_(lists.size(), 0),
        mark_(lists.size(), 0),
        next_(lists.size(), n_),
        prev_(lists.size(), n_) {
    for (int32_t j = 0; j < n_; ++j) {
      total_ += weight[j];
      for (int32_t x : lists[j])
        if (x != j) list_[j].push_back(x);
    }
    head_.assign(static_cast<size_t>(total_) + 1, n_);
  }

  // Variables of a list: all but the trailing aux_ elements.
  int32_t varend(int32_t u) const {
    return static_cast<int32_t>(list_[u].size()) - (state_[u] == kVariable ? aux_[u] : 0);
  }
  void insert(int32_t j) {
    const int32_t k = key_[j];
    low_ = std::min(low_, k);
    next_[j] = head_[k];
    prev_[j] = n_;
    if (head_[k] != n_) prev_[head_[k]] = j;
    head_[k] = j;
  }
  void remove(int32_t j) {
    const int32_t k = key_[j];
    if (head_[k] == j)
      head_[k] = next_[j];
    else
      next_[prev_[j]] = next_[j];
    if (next_[j] != n_) prev_[next_[j]] = prev_[j];
  }
  void drop(int32_t j) {
    state_[j] = kGone;
    aux_[j] = 0;
    list_[j].clear();
  }
  void eliminate(int32_t u) {
    eliminated_ += weight_[u];
    for (int32_t v = u; v != n_; v = member_[v]) res_.perm.push_back(v);
  }
  void merge(int32_t a, int32_t b) {
    ++res_.merged;
    drop(b);
    weight_[a] += weight_[b];
    weight_[b] = 0;
    int32_t t = b;
    while (member_[t] != n_) t = member_[t];
    member_[t] = member_[a];
    member_[a] = b;
    remove(b);
  }
  // Classes of equal lists among cand (in place: class heads, chains in link).
  void classes(std::vector<int32_t> *cand, const std::vector<std::vector<int32_t>> &lists,
               std::vector<int32_t> *link) {
    // The search's work arrays are kept between calls (its head array is all
    // zero again on return).
    start_.resize(n_);
    count_.resize(n_);
    pos_.resize(n_);
    dhead_.resize(n_, 0);
    std::vector<int32_t> flat(1, 0);
    for (int32_t c : *cand) {
      start_[c] = static_cast<int64_t>(flat.size());
      count_[c] = static_cast<int32_t>(lists[c].size());
      flat.insert(flat.end(), lists[c].begin(), lists[c].end());
    }
    int32_t k = static_cast<int32_t>(cand->size());
    cand->resize(n_);
    link->resize(n_);
    dupsub_find(sys_, n_, n_, start_.data(), count_.data(), flat.data(), nullptr, &k, cand->data(),
                link->data(), n_, pos_.data(), n_, dhead_.data());
    cand->resize(k);
  }
  int32_t score(int64_t d, int64_t s, bool element) const {
    if (variant_ != 0) return static_cast<int32_t>(d);
    double a = static_cast<double>(d - 1) * static_cast<double>(d);
    if (element) a -= static_cast<double>(s - 1) * static_cast<double>(s);
    return a > 0 ? static_cast<int32_t>(std::sqrt(a)) : 0;
  }

  void run() {
    // Set-up: isolated nodes go first, in node order; the others score by
    // their degree, inserted from the last node to the first.
    std::vector<int32_t> cand, link;
    for (int32_t k = 0; k < n_; ++k) {
      if (!list_[k].empty()) {
        cand.push_back(k);
        continue;
      }
      eliminate(k);
      state_[k] = kElement;
    }
    classes(&cand, std::vector<std::vector<int32_t>>(n_), &link);
    for (int32_t g = static_cast<int32_t>(cand.size()) - 1; g >= 0; --g)
      for (int32_t u = cand[g]; u != n_; u = link[u]) {
        int64_t d = 0;
        for (int32_t x : list_[u]) d += weight_[x];
        d = std::min(d + weight_[u], total_ - eliminated_) - weight_[u];
        key_[u] = score(d, 0, false);
        insert(u);
      }
    while (static_cast<int32_t>(res_.perm.size()) < n_) pivot();
  }

  void pivot() {
    while (head_[low_] == n_) ++low_;
    const int32_t p = head_[low_], keyp = key_[p];
    remove(p);
    eliminate(p);
    // The new element: the members of p's elements, then p's variables.
    mark_[p] = 1;
    std::vector<int32_t> lp;
    auto add = [&](int32_t x) {
      if (state_[x] == kVariable && !mark_[x]) {
        mark_[x] = 1;
        lp.push_back(x);
      }
    };
    for (size_t q = varend(p); q < list_[p].size(); ++q) {
      const int32_t e = list_[p][q];
      if (state_[e] != kElement) continue;
      for (int32_t x : list_[e]) add(x);
      drop(e);
    }
    for (int32_t q = 0; q < varend(p); ++q) add(list_[p][q]);
    // Multiple elimination from the pivot's bucket.
    for (int32_t u = head_[keyp]; u != n_;) {
      const int32_t following = next_[u];
      if (mark_[u] || key_[u] > keyp || aux_[u] > 0) break;
      bool covered = true;
      for (int32_t x : list_[u]) covered &= state_[x] != kVariable || mark_[x];
      if (!covered) break;
      remove(u);
      eliminate(u);
      drop(u);
      ++res_.multiple;
      u = following;
    }
    // Update: lists lose what the new element covers and gain p.
    int64_t slp = 0;
    std::vector<int32_t> touched, recorded;
    std::vector<int64_t> hashes;
    for (int32_t u : lp) {
      slp += weight_[u];
      std::vector<int32_t> kept;
      int64_t h = 0, dv = 0;
      for (int32_t q = 0; q < varend(u); ++q) {
        const int32_t x = list_[u][q];
        if (state_[x] != kVariable) continue;
        h += x;
        if (mark_[x]) continue;
        kept.push_back(x);
        dv += weight_[x];
      }
      ext_[u] = dv;
      int32_t ne = 0;
      for (size_t q = varend(u); q < list_[u].size(); ++q) {
        const int32_t e = list_[u][q];
        if (state_[e] != kElement) continue;
        if (!mark_[e]) {
          mark_[e] = 1;
          ext_[e] = 0;
          touched.push_back(e);
        }
        ext_[e] += weight_[u];
        h += e;
        kept.push_back(e);
        ++ne;
      }
      kept.push_back(p);
      list_[u] = kept;
      aux_[u] = ne + 1;
      recorded.push_back(u);
      hashes.push_back(h);
    }
    for (int32_t e : touched) mark_[e] = 0;
    // Diff: elements inside the new element go; is it inside an older one?
    bool inside = false;
    for (int32_t e : touched) {
      const int64_t overlap = ext_[e];
      ext_[e] = aux_[e] - overlap;
      if (ext_[e] == 0)
        drop(e);
      else if (overlap == slp)
        inside = true;
    }
    // Mass elimination: variables that see nothing but the new element.
    std::vector<int32_t> stay;
    int64_t size = 0;
    for (int32_t u : lp) {
      bool alone = aux_[u] == static_cast<int32_t>(list_[u].size());
      for (int32_t e : list_[u]) alone &= e == p || state_[e] == kGone;
      if (!alone) {
        stay.push_back(u);
        size += weight_[u];
        continue;
      }
      res_.mass += weight_[u];
      remove(u);
      eliminate(u);
      mark_[u] = 0;
      drop(u);
    }
    lp = stay;
    aux_[p] = static_cast<int32_t>(size);
    // Duplicates among the updated variables: equal hash, then equal lists.
    std::vector<int32_t> live;
    std::vector<int64_t> keys;
    for (size_t i = 0; i < recorded.size(); ++i)
      if (state_[recorded[i]] == kVariable) {
        live.push_back(recorded[i]);
        keys.push_back(hashes[i]);
      }
    const int32_t nl = static_cast<int32_t>(live.size());
    int32_t ng = 0;
    std::vector<int32_t> reps(nl), links(nl), work(2 * static_cast<size_t>(nl));
    if (nl > 0) i64vec_groupkeys(sys_, nl, keys.data(), &ng, reps.data(), links.data(), work.data());
    for (int32_t g = 0; g < ng && ng < nl; ++g) {
      std::vector<int32_t> group;
      for (int32_t h = reps[g]; h != nl; h = links[h]) group.push_back(live[h]);
      if (group.size() == 2) {
        if (list_[group[0]] == list_[group[1]]) merge(group[0], group[1]);
      } else if (group.size() > 2) {
        classes(&group, list_, &chain_);
        for (int32_t cl = static_cast<int32_t>(group.size()) - 1; cl >= 0; --cl)
          for (int32_t u = chain_[group[cl]]; u != n_;) {
            const int32_t following = chain_[u];
            merge(group[cl], u);
            u = following;
          }
      }
    }
    // New scores.
    const int64_t remaining = total_ - eliminated_;
    for (int32_t u : lp) {
      if (state_[u] != kVariable) continue;
      int64_t d;
      int32_t sc;
      if (variant_ == 2) {
        // Exact external degree: the union of the element lists and the
        // variables, p's element counted by its weight.
        d = slp - weight_[u];
        std::vector<int32_t> seen, kept;
        auto see = [&](int32_t x) {
          if (state_[x] == kVariable && !mark_[x]) {
            mark_[x] = 1;
            seen.push_back(x);
          }
        };
        const int32_t ve = varend(u);
        for (int32_t q = 0; q < ve; ++q) {
          see(list_[u][q]);
          kept.push_back(list_[u][q]);
        }
        for (size_t q = ve; q < list_[u].size(); ++q) {
          const int32_t e = list_[u][q];
          if (e == p) {
            kept.push_back(e);
          } else if (state_[e] == kElement) {
            kept.push_back(e);
            for (int32_t x : list_[e]) see(x);
          }
        }
        aux_[u] -= static_cast<int32_t>(list_[u].size() - kept.size());
        list_[u] = kept;
        for (int32_t x : seen) {
          d += weight_[x];
          mark_[x] = 0;
        }
        sc = static_cast<int32_t>(d);
      } else {
        d = ext_[u] + aux_[p];
        int64_t smax = aux_[p];
        for (size_t q = varend(u); q + 1 < list_[u].size(); ++q) {
          d += ext_[list_[u][q]];
          smax = std::max<int64_t>(smax, aux_[list_[u][q]]);
        }
        d = std::min(d, remaining) - weight_[u];
        sc = score(d, smax - weight_[u], true);
      }
      if (sc != key_[u]) {
        remove(u);
        key_[u] = sc;
        insert(u);
      }
    }
    mark_[p] = 0;
    for (int32_t u : lp) mark_[u] = 0;
    // The new element stays unless trivial or inside an older one.
    if (lp.size() <= 1 || inside) {
      drop(p);
      return;
    }
    state_[p] = kElement;
    list_[p] = lp;
  }

  sysenv *sys_;
  int32_t n_, variant_;
  std::vector<std::vector<int32_t>> list_;
  std::vector<int32_t> state_, key_, aux_, weight_, member_;
  std::vector<int64_t> ext_;
  std::vector<char> mark_;
  std::vector<int32_t> head_, next_, prev_;
  std::vector<int64_t> start_;
  std::vector<int32_t> count_, pos_, dhead_, chain_;
  int32_t low_ = 0;
  int64_t total_ = 0, eliminated_ = 0;
  Result res_;
};

}  // namespace ordertest

#endif  // KOVRA_TESTS_ORDER_PLAINCORE_H
