#include "optimize/conic/conicblk.h"

#include <algorithm>
#include <cstring>

#include "cpub/sysenv.h"
#include "math/mathenv.h"
#include "optimize/conic/conicchg.h"
#include "optimize/conic/conicnorm.h"
#include "optimize/conic/conicref.h"

static const char *const kSrc = "src/optimize/conic/conicblk";

int32_t conic_classifymember(const conicref *ref, int64_t row, int32_t marker,
                             const int32_t *claims, double *b, int32_t *j, double *a) {
  const conic_rowview r = conic_getrow(ref, row);
  int32_t nfree = 0;
  double cst = r.g;
  *j = -1;
  *a = 0;
  for (int32_t t = 0; t < r.nz; ++t) {
    const int32_t v = r.idx[t];
    if (conic_bit(ref->varbits, v, CONIC_FX)) {
      cst += r.val[t] * ref->blx[v];
    } else if (r.val[t] != 0) {
      ++nfree;
      *j = v;
      *a = r.val[t];
    }
  }
  *b = cst;
  if (nfree == 0) return CONIC_MEMBER_CONST;
  if (nfree == 1 && claims[*j] == marker) return CONIC_MEMBER_DIRECT;
  return CONIC_MEMBER_SLACK;
}

namespace {

// Bounds of a direct member a x_j + b, oriented by the sign of a (0 counts as positive).
enum : int32_t { MFREE = 0, MBELOW = 1, MABOVE = 2, MRANGED = 3 };

int32_t orientation(const conicref *ref, int32_t j, double a) {
  bool lo = conic_bit(ref->varbits, j, CONIC_LO), up = conic_bit(ref->varbits, j, CONIC_UP);
  if (a < 0) std::swap(lo, up);
  return lo && up ? MRANGED : lo ? MBELOW : up ? MABOVE : MFREE;
}

int32_t kindof(uint32_t ct) {
  switch (ct) {
    case CONE_QUAD: return CONIC_KIND_QUAD;
    case CONE_RQUAD: return CONIC_KIND_RQUAD;
    case CONE_PEXP: return CONIC_KIND_PEXP;
    case CONE_PPOW: return CONIC_KIND_PPOW;
    case CONE_PINF: return CONIC_KIND_PINF;
    case CONE_DINF: return CONIC_KIND_DINF;
    default: return -1;
  }
}

template <typename T>
bool zalloc(sysenv *sys, int32_t line, int64_t n, T **out) {
  *out = n > 0 ? sysenv_callocn<T>(sys, kSrc, line, static_cast<size_t>(n)) : nullptr;
  return n <= 0 || *out;
}

bool zdbls(mathenv *menv, int32_t line, int64_t n, double **out) {
  *out = mathenv_allocdbl(menv, kSrc, line, n);
  if (*out) std::memset(*out, 0, static_cast<size_t>(n) * sizeof(double));
  return n <= 0 || *out;
}

// Slots are given to the bounded members of a head or a tail by position:
// those bounded below come first, then the ranged ones, then all others. A
// single-variable member that would break this order (or that is bounded
// above only, which no head or tail takes) is made a row member instead.
struct Order {
  int32_t phase = 0;  // 0: below still fits, 1: ranged still fits, 2: only loose members
  bool fits(int32_t bound) {
    switch (bound) {
      case MBELOW: return phase == 0;
      case MRANGED:
        if (phase > 1) return false;
        phase = 1;
        return true;
      case MFREE: phase = 2; return true;
      default: return false;
    }
  }
};

// Classifies and lays out the members of the blocks, cone by cone.
struct Layout {
  const conicref *ref;
  sysenv *sys;
  conic_coneblocks *out;
  int32_t *claims = nullptr;  // per variable: S until a single-variable member takes it
  int32_t S = 0;       // member slots; the marker of unclaimed variables and plain slots
  int32_t R = 0;       // entries written to conelist
  int32_t nslack = 0;

  // One member: its class, and for a direct member the orientation of its bounds.
  struct Member {
    int32_t cls, bound;
    int32_t j;  // direct members: the variable and its coefficient
    double a;
  };

  // The member's class. A single-variable member takes its variable (later
  // members of it become row members, as the unbounded-member count that
  // orders the blocks assumes) but is a direct member only when fits accepts
  // its bounds; with constrow a constant member becomes a row member too.
  template <typename Fits>
  Member member(int32_t o, int32_t i, int64_t row, Fits fits, bool constrow = false) {
    double b, a;
    int32_t j;
    int32_t cls = conic_classifymember(ref, row, S, claims, &b, &j, &a);
    if (cls == CONIC_MEMBER_DIRECT) {
      claims[j] = o + i;
      const int32_t bound = orientation(ref, j, a);
      if (fits(bound)) {
        out->conepos[j] = o + i;
        out->memscale[j] = a;
        out->memshift[j] = b;
        return {cls, bound, j, a};
      }
      cls = CONIC_MEMBER_SLACK;
    }
    if (cls == CONIC_MEMBER_SLACK || constrow) {
      out->rowmemmap[o + i] = nslack++;
      return {CONIC_MEMBER_SLACK, MFREE, -1, 0};
    }
    return {cls, MFREE, -1, 0};
  }

  // A member of a head or a tail with bound slots by position.
  Member ordered(Order *ord, int32_t o, int32_t i, int64_t row) {
    const Member m = member(o, i, row, [ord](int32_t bound) { return ord->fits(bound); });
    if (m.cls == CONIC_MEMBER_SLACK) ord->phase = 2;
    return m;
  }

  void quadratic(int32_t p, int32_t o, int32_t d, const int64_t *mem) {
    sysenv_assert(sys, kSrc, __LINE__, d >= 2);
    int32_t *c = out->conelo, *e = out->conebox, *f = out->conefix;
    Order head, tail;
    const Member h = ordered(&head, o, 0, mem[0]);
    if (h.cls == CONIC_MEMBER_CONST) ++f[2 * p];
    if (h.cls == CONIC_MEMBER_DIRECT && h.bound == MBELOW) ++c[2 * p];
    if (h.cls == CONIC_MEMBER_DIRECT && h.bound == MRANGED) ++e[2 * p];
    for (int32_t i = 1; i < d; ++i) {
      const Member t = ordered(&tail, o, i, mem[i]);
      if (t.cls == CONIC_MEMBER_CONST) {
        sysenv_assert(sys, kSrc, __LINE__, i == d - 1);
        ++f[2 * p + 1];
      } else if (t.cls == CONIC_MEMBER_DIRECT && t.bound == MBELOW) {
        ++c[2 * p + 1];
      } else if (t.cls == CONIC_MEMBER_DIRECT && t.bound == MRANGED) {
        ++e[2 * p + 1];
      }
    }
  }

  void rotated(int32_t p, int32_t o, int32_t d, const int64_t *mem) {
    sysenv_assert(sys, kSrc, __LINE__, d >= 3);
    int32_t *c = out->conelo, *e = out->conebox, *f = out->conefix;
    Order heads, tail;
    for (int32_t i = 0; i < 2; ++i) {
      const bool first = heads.phase == 0 && c[2 * p] == 0 && e[2 * p] == 0 && f[2 * p] == 0;
      const Member h = ordered(&heads, o, i, mem[i]);
      if (h.cls == CONIC_MEMBER_CONST) {
        // A constant head comes first: normalisation put it there.
        sysenv_assert(sys, kSrc, __LINE__, first);
        ++f[2 * p];
      } else if (h.cls == CONIC_MEMBER_DIRECT && h.bound == MBELOW) {
        ++c[2 * p];
      } else if (h.cls == CONIC_MEMBER_DIRECT && h.bound == MRANGED) {
        ++e[2 * p];
      }
    }
    for (int32_t i = 2; i < d; ++i) {
      const Member t = ordered(&tail, o, i, mem[i]);
      if (t.cls == CONIC_MEMBER_CONST) {
        sysenv_assert(sys, kSrc, __LINE__, i == d - 1);
        ++f[2 * p + 1];
      } else if (t.cls == CONIC_MEMBER_DIRECT && t.bound == MBELOW) {
        ++c[2 * p + 1];
      } else if (t.cls == CONIC_MEMBER_DIRECT && t.bound == MRANGED) {
        ++e[2 * p + 1];
      }
    }
  }

  // Exponential and power blocks: the constant and bounded members are listed,
  // constants first, then ranged, bounded below, bounded above.
  int32_t listed(int32_t p, int32_t o, int32_t d, const int64_t *mem, int32_t maxconst,
                 Member *cls) {
    for (int32_t i = 0; i < d; ++i) cls[i] = member(o, i, mem[i], [](int32_t) { return true; });
    int32_t *list = out->conelist + R, n = 0;
    auto group = [&](int32_t want, bool constant) {
      int32_t count = 0;
      for (int32_t i = 0; i < d; ++i) {
        const bool hit = constant ? cls[i].cls == CONIC_MEMBER_CONST
                                  : cls[i].cls == CONIC_MEMBER_DIRECT && cls[i].bound == want;
        if (hit) {
          list[n++] = i;
          ++count;
        }
      }
      return count;
    };
    out->conefix[2 * p] = group(0, true);
    sysenv_assert(sys, kSrc, __LINE__, out->conefix[2 * p] <= maxconst);
    out->conebox[2 * p] = group(MRANGED, false);
    out->conelo[2 * p] = group(MBELOW, false);
    out->coneup[2 * p] = group(MABOVE, false);
    R += n;
    return n;
  }

  // Infinity-norm blocks take neither bounds nor constants: a bounded
  // single-variable member or a constant becomes a row member.
  void infnorm(int32_t o, int32_t d, const int64_t *mem) {
    sysenv_assert(sys, kSrc, __LINE__, d >= 2);
    for (int32_t i = 0; i < d; ++i)
      member(o, i, mem[i], [](int32_t bound) { return bound == MFREE; }, true);
  }
};

}  // namespace

int32_t conic_setupconeblocks(const conicref *ref, conic_coneblocks *out) {
  sysenv *sys = ref->sys;
  mathenv *menv = ref->mathenv;
  *out = conic_coneblocks{};
  if (!zalloc(sys, __LINE__, CONIC_NUMKINDS, &out->kindnum)) return 1;
  const int32_t ncone = ref->numcone, nvar = ref->numvar;
  int32_t nb = 0, D = 0;
  for (int32_t k = 0; k < ncone; ++k)
    if (conic_inforce(ref, k)) {
      ++nb;
      D = std::max(D, conic_getcone(ref, k)->dim);
    }
  out->numcone = nb;
  Layout lay{ref, sys, out};
  conic_scratch scratch(ref);
  if (nb > 0) {
    bool ok = zalloc(sys, __LINE__, ncone, &out->conemap) &&
              zalloc(sys, __LINE__, CONIC_NUMKINDS, &out->kindrownum) &&
              zalloc(sys, __LINE__, 2 * nb, &out->conelo) && zalloc(sys, __LINE__, 2 * nb, &out->coneup) &&
              zalloc(sys, __LINE__, 2 * nb, &out->conebox) &&
              zalloc(sys, __LINE__, 2 * nb, &out->conefix) &&
              zalloc(sys, __LINE__, nb + 1, &out->conebeg) &&
              zalloc(sys, __LINE__, nb, &out->conelistbeg);
    int32_t *heads = scratch.take<int32_t>(D + 1), *link = scratch.take<int32_t>(ncone);
    int32_t *unbounded = scratch.take<int32_t>(ncone), *blockcone = scratch.take<int32_t>(nb);
    uint32_t *claimed = scratch.take<uint32_t>(bitvec_words(nvar) + 1);
    if (!ok || !heads || !link || !unbounded || !blockcone || !claimed) return 1;
    conic_markconevars(ref, claimed, unbounded);

    // Bucket the cones in force by dimension, each list in increasing cone index.
    std::fill(heads, heads + D + 1, -1);
    for (int32_t k = ncone - 1; k >= 0; --k) {
      if (!conic_inforce(ref, k)) {
        out->conemap[k] = ncone;
        continue;
      }
      const conic_cone *c = conic_getcone(ref, k);
      const int32_t kind = kindof(c->ct);
      if (kind < 0) {
        sysenv_printf(sys, "ct: %d\n", static_cast<int32_t>(c->ct));
        sysenv_assert(sys, kSrc, __LINE__, 0);
      }
      sysenv_assert(sys, kSrc, __LINE__, 0 < c->dim && c->dim <= D);
      ++out->kindnum[kind];
      link[k] = heads[c->dim];
      heads[c->dim] = k;
    }
    int32_t start[CONIC_NUMKINDS] = {0};
    for (int32_t q = 1; q < CONIC_NUMKINDS; ++q) start[q] = start[q - 1] + out->kindnum[q - 1];
    // Within a kind the blocks whose members are all unbounded come first, each
    // group by dimension and then by cone index.
    for (int32_t pass = 0; pass < 2; ++pass)
      for (int32_t d = 1; d <= D; ++d)
        for (int32_t k = heads[d]; k >= 0; k = link[k]) {
          if ((unbounded[k] == d) != (pass == 0)) continue;
          const int32_t kind = kindof(conic_getcone(ref, k)->ct);
          out->conemap[k] = start[kind]++;
          blockcone[out->conemap[k]] = k;
          if (pass == 0) ++out->kindrownum[kind];
        }
    out->conebeg[0] = 0;
    for (int32_t p = 0; p < nb; ++p)
      out->conebeg[p + 1] = out->conebeg[p] + conic_getcone(ref, blockcone[p])->dim;
    const int32_t S = lay.S = out->conebeg[nb];

    ok = zalloc(sys, __LINE__, S, &out->conelist) && zdbls(menv, __LINE__, nb, &out->conepar) &&
         zalloc(sys, __LINE__, nb, &out->coneparrec) && zalloc(sys, __LINE__, nvar, &out->conepos) &&
         zdbls(menv, __LINE__, nvar, &out->memscale) &&
         zdbls(menv, __LINE__, nvar, &out->memshift) && zalloc(sys, __LINE__, S, &out->rowmemmap);
    Layout::Member *cls = scratch.take<Layout::Member>(D);
    lay.claims = scratch.take<int32_t>(nvar);
    if (!ok || !cls || !lay.claims) return 1;
    std::fill(lay.claims, lay.claims + nvar, S);
    std::fill(out->conepos, out->conepos + nvar, S);
    std::fill(out->rowmemmap, out->rowmemmap + S, S);

    // Members are classified in increasing cone index: the first member that
    // uses a variable claims it.
    for (int32_t k = 0; k < ncone; ++k) {
      if (!conic_inforce(ref, k)) continue;
      const conic_cone *c = conic_getcone(ref, k);
      const int64_t *mem = conic_getmem(ref, k);
      const int32_t p = out->conemap[k], o = out->conebeg[p], d = c->dim;
      out->conelistbeg[p] = lay.R;
      switch (kindof(c->ct)) {
        case CONIC_KIND_QUAD: lay.quadratic(p, o, d, mem); break;
        case CONIC_KIND_RQUAD: lay.rotated(p, o, d, mem); break;
        case CONIC_KIND_PEXP:
          sysenv_assert(sys, kSrc, __LINE__, d == 3);
          lay.listed(p, o, d, mem, 2, cls);
          break;
        case CONIC_KIND_PPOW: {
          lay.listed(p, o, d, mem, 1, cls);
          auto *rec = sysenv_allocn<conic_powerdata>(sys, kSrc, __LINE__, 1);
          if (!rec) return 1;
          *rec = conic_powerdata{c->npar, c->par};
          out->coneparrec[p] = rec;
          out->conepar[p] = c->par[0];
          break;
        }
        default: lay.infnorm(o, d, mem); break;
      }
    }
  }

  const int32_t ncon = ref->numcon;
  if (!zalloc(sys, __LINE__, ncon, &out->rowmap) || !zalloc(sys, __LINE__, nvar, &out->linmap) ||
      !zalloc(sys, __LINE__, ref->numbarvar, &out->barmap))
    return 1;
  int32_t numrow = 0;
  for (int32_t i = 0; i < ncon; ++i) {
    if (!conic_bit(ref->conbits, i, CONIC_LO) && !conic_bit(ref->conbits, i, CONIC_UP)) continue;
    sysenv_assert(sys, kSrc, __LINE__, conic_bit(ref->conbits, i, CONIC_FX));
    out->rowmap[i] = numrow++;
  }
  // Linear variables: no cone member and not fixed; each must have a bound.
  auto islinear = [&](int32_t j) {
    return (nb == 0 || out->conepos[j] == lay.S) && !conic_bit(ref->varbits, j, CONIC_FX);
  };
  int32_t one = 0, two = 0;
  for (int32_t j = 0; j < nvar; ++j) {
    if (!islinear(j)) continue;
    const bool lo = conic_bit(ref->varbits, j, CONIC_LO), up = conic_bit(ref->varbits, j, CONIC_UP);
    if (!lo && !up) {
      sysenv_printf(sys, "j: %d %d %d\n", j, 0, 0);
      sysenv_assert(sys, kSrc, __LINE__, 0);
    }
    ++(lo && up ? two : one);
  }
  out->numlin1 = one;
  out->numlin2 = two;
  out->numcol = one + two;
  if (nb > 0) {
    numrow += lay.nslack;
    for (int32_t p = 0; p <= nb; ++p) out->conebeg[p] += one + two;
    out->numcol += lay.S;
    // The lists of exponential and power blocks now name interior-point variables.
    for (int32_t k = 0; k < ncone; ++k) {
      const int32_t kind = conic_inforce(ref, k) ? kindof(conic_getcone(ref, k)->ct) : -1;
      if (kind != CONIC_KIND_PEXP && kind != CONIC_KIND_PPOW) continue;
      const int32_t p = out->conemap[k];
      const int32_t n = out->conefix[2 * p] + out->conebox[2 * p] + out->conelo[2 * p] + out->coneup[2 * p];
      for (int32_t q = 0; q < n; ++q) out->conelist[out->conelistbeg[p] + q] += out->conebeg[p];
    }
  }
  for (int32_t i = 0; i < ncon; ++i)
    if (!conic_bit(ref->conbits, i, CONIC_LO) && !conic_bit(ref->conbits, i, CONIC_UP))
      out->rowmap[i] = numrow;
  out->numrow = numrow;
  out->numrowmem = lay.nslack;

  int32_t res = 0, nbar = 0;
  for (int32_t j = 0; j < ref->numbarvar; ++j)
    out->barmap[j] = bitvec_test(ref->barvarbits, j) ? -1 : nbar++;
  // A replaced variable maps to the record's count, which no block index reaches.
  for (int32_t j = 0; j < ref->numbarvar; ++j)
    if (out->barmap[j] < 0) out->barmap[j] = ref->numbarvar;
  out->numbar = nbar;
  if (!zalloc(sys, __LINE__, nbar, &out->bardim)) {
    res = 1;
  } else {
    for (int32_t j = 0; j < ref->numbarvar; ++j)
      if (out->barmap[j] < nbar) out->bardim[out->barmap[j]] = ref->bardim[j];
  }

  int32_t next1 = 0, next2 = one;
  for (int32_t j = 0; j < nvar; ++j) {
    if (!islinear(j)) {
      out->linmap[j] = nvar;
      continue;
    }
    const bool ranged = conic_bit(ref->varbits, j, CONIC_LO) && conic_bit(ref->varbits, j, CONIC_UP);
    out->linmap[j] = ranged ? next2++ : next1++;
  }
  sysenv_assert(sys, kSrc, __LINE__, next1 == one && next2 == one + two);
  return res;
}

void conic_freeconeblocks(sysenv *sys, mathenv *menv, conic_coneblocks *b) {
  if (b->coneparrec)
    for (int32_t p = 0; p < b->numcone; ++p) sysenv_free(sys, kSrc, __LINE__, b->coneparrec[p]);
  for (int32_t *p : {b->bardim, b->rowmap, b->linmap, b->barmap, b->conemap, b->kindnum, b->conebeg,
                     b->kindrownum, b->conelo, b->coneup, b->conebox, b->conefix, b->conelistbeg,
                     b->conelist, b->conepos, b->rowmemmap})
    sysenv_free(sys, kSrc, __LINE__, p);
  sysenv_free(sys, kSrc, __LINE__, b->coneparrec);
  mathenv_freedbl(menv, kSrc, __LINE__, &b->conepar);
  mathenv_freedbl(menv, kSrc, __LINE__, &b->memscale);
  mathenv_freedbl(menv, kSrc, __LINE__, &b->memshift);
  *b = conic_coneblocks{};
}
