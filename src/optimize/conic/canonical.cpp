/*
 * Turns the reformulated conic problem into the arrays of the interior point: columns, matrix,
 * right-hand side, bounds and constant members. conic_setupblocks moves the cone layout into the
 * record and runs Builder's steps in a fixed order. Entries are counted first, the arrays are
 * sized from the counts, and the same walks then fill them, so the counting and filling passes
 * must skip the same entries. A variable goes into a member slot by scale and shift, into a signed
 * linear column, or, when fixed, into the constants. A failure returns 1 and leaves what was made
 * for conic_freecanonical.
 */
#include "optimize/conic/canonical.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "cpub/sysenv.h"
#include "math/kosm.h"
#include "math/mathenv.h"
#include "optimize/conic/conicblk.h"
#include "optimize/conic/conicchg.h"
#include "optimize/conic/conicref.h"

static const char *const kSrc = "src/optimize/conic/canonical";

namespace {

// An empty request succeeds with a null pointer, so callers can tell "nothing needed" from "out of
// memory" by the result alone.
template <typename T>
bool zints(sysenv *sys, int32_t line, int64_t n, T **out) {
  *out = n > 0 ? sysenv_callocn<T>(sys, kSrc, line, static_cast<size_t>(n)) : nullptr;
  return n <= 0 || *out;
}

bool zdbls(mathenv *menv, int32_t line, int64_t n, double **out) {
  *out = mathenv_allocdbl(menv, kSrc, line, n);
  if (*out) std::memset(*out, 0, static_cast<size_t>(n) * sizeof(double));
  return n <= 0 || *out;
}

// Adds 32-bit counts in 64 bits, so a total such as the number of matrix entries is not cut off
// while it is being formed.
int64_t sum(int64_t n, const int32_t *v) {
  int64_t s = 0;
  for (int64_t i = 0; i < n; ++i) s += v[i];
  return s;
}

// The layout's outputs move into the record; the row-member map stays.
void takelayout(canonical *can, conic_coneblocks *blk) {
  can->numrow = blk->numrow;
  can->numcol = blk->numcol;
  can->numbar = blk->numbar;
  can->numcone = blk->numcone;
  can->numlin1 = blk->numlin1;
  can->numlin2 = blk->numlin2;
  // Each exchange leaves null behind, so the later conic_freeconeblocks cannot free an array that
  // the record now owns.
  can->bardim = std::exchange(blk->bardim, nullptr);
  can->rowmap = std::exchange(blk->rowmap, nullptr);
  can->linmap = std::exchange(blk->linmap, nullptr);
  can->barmap = std::exchange(blk->barmap, nullptr);
  can->conemap = std::exchange(blk->conemap, nullptr);
  can->kindnum = std::exchange(blk->kindnum, nullptr);
  can->conebeg = std::exchange(blk->conebeg, nullptr);
  can->kindrownum = std::exchange(blk->kindrownum, nullptr);
  can->conelo = std::exchange(blk->conelo, nullptr);
  can->coneup = std::exchange(blk->coneup, nullptr);
  can->conebox = std::exchange(blk->conebox, nullptr);
  can->conefix = std::exchange(blk->conefix, nullptr);
  can->conelistbeg = std::exchange(blk->conelistbeg, nullptr);
  can->conelist = std::exchange(blk->conelist, nullptr);
  can->conepar = std::exchange(blk->conepar, nullptr);
  can->coneparrec = std::exchange(blk->coneparrec, nullptr);
  can->conepos = std::exchange(blk->conepos, nullptr);
  can->memscale = std::exchange(blk->memscale, nullptr);
  can->memshift = std::exchange(blk->memshift, nullptr);
}

// Steps of the set-up after the layout, over one set of scratch arrays.
struct Builder {
  const conicref *ref;
  canonical *can;
  sysenv *sys;
  mathenv *menv;
  int32_t numrowmem;
  // Borrowed from the layout, not owned: the layout may be freed only after the last step that
  // asks isrowmember or reads this map.
  const int32_t *rowmemmap;
  int32_t M = 0;        // columns of the cone part
  int32_t base = 0;     // first column of the cone part
  int32_t *cnt = nullptr;  // per column: entries, then the fill cursor
  int32_t *inv = nullptr;  // per block: its reformulation cone

  // The slot count M marks a variable that fills no slot. The test on numcone comes first so that
  // conepos is not read when there are no blocks.
  bool direct(int32_t j) const { return can->numcone > 0 && can->conepos[j] != M; }
  bool linear(int32_t j) const { return can->linmap[j] != ref->numvar; }
  int32_t directcol(int32_t j) const { return base + can->conepos[j]; }
  bool hasrow(int32_t i) const { return can->rowmap[i] != can->numrow; }
  // Slots are counted from the first cone column, hence p - base; p must therefore be a cone
  // column, never a linear one.
  bool isrowmember(int32_t p) const { return rowmemmap[p - base] != M; }

  // Cone b's member list, with each member row checked when it is read.
  int64_t member(const int64_t *L, int64_t at) const {
    conic_checkrow(ref, L[at]);
    return L[at];
  }

  void append(int32_t p, int32_t i, double v) {
    // A column may not take more entries than counts() found for it. If a filling pass accepts an
    // entry that the counting pass skipped, this stops it before it spills into the next column.
    sysenv_assert(sys, kSrc, __LINE__, 0 <= p && p < can->numcol && cnt[p] < can->acolnz[p]);
    // cnt[p] is the fill cursor here. With acolbeg[p] = 10 and one entry already stored, the new
    // one lands at 11 and the cursor becomes 2.
    const int64_t q = can->acolbeg[p] + cnt[p]++;
    can->arowidx[q] = i;
    can->aval[q] = v;
  }

  // Column of variable v's entry in a row, or -1 for a fixed variable.
  int32_t colof(int32_t v) const {
    if (linear(v)) return can->linmap[v];
    if (direct(v)) return directcol(v);
    return -1;
  }

  // A linear variable with only an upper bound is negated, so that it can be stored as one with a
  // lower bound: x <= 5 becomes -x >= -5. Variables that fill a member slot keep 1 because their
  // own scale carries the sign. It needs base and M to be set already.
  void signs() {
    for (int32_t j = 0; j < ref->numvar; ++j) {
      can->varsign[j] = 1.0;
      if (!direct(j) && !conic_bit(ref->varbits, j, CONIC_LO) && conic_bit(ref->varbits, j, CONIC_UP))
        can->varsign[j] = -1.0;
    }
  }

  // First of two passes over the entries. It visits the matrix columns, the member rows and the
  // added entries under the same conditions as matrix(), memberrows() and added(), and leaves a
  // count per column and the total in nnz. A change to a skip condition in one place has to be
  // made in the other.
  void counts() {
    std::fill(cnt, cnt + can->numcol, 0);
    // A problem without a matrix has no acolnz, and then the loop body must not run. Only the
    // first numvar0 columns are stored this way; added entries come from the aij list.
    for (int32_t j = 0; j < ref->numvar0 && ref->acolnz; ++j) {
      const int32_t p = linear(j) ? can->linmap[j] : direct(j) ? directcol(j) : -1;
      // A fixed variable has no column. Its entries are folded into b later and take no space.
      if (p < 0) continue;
      sysenv_assert(sys, kSrc, __LINE__, p < can->numcol);
      for (int64_t q = ref->acolbeg[j], e = q + ref->acolnz[j]; q < e; ++q)
        if (hasrow(ref->arowidx[q])) ++cnt[p];
    }
    // Only with blocks: without them there is no cone map to read.
    for (int32_t b = 0; can->numcone > 0 && b < ref->numcone; ++b) {
      const int32_t k = can->conemap[b];
      // A cone mapped to the count itself is not a block and has no slots to visit.
      if (k == ref->numcone) continue;
      const int64_t *L = conic_getmem(ref, b);
      for (int32_t p = can->conebeg[k]; p < can->conebeg[k + 1]; ++p) {
        if (!isrowmember(p)) continue;
        const conic_rowview row = conic_getrow(ref, member(L, p - can->conebeg[k]));
        // One place for the -1 that memberrows() puts in the slack's own column; the terms of the
        // row are counted below.
        ++cnt[p];
        for (int32_t t = 0; t < row.nz; ++t) {
          const int32_t col = colof(row.idx[t]);
          if (col >= 0) ++cnt[col];
        }
      }
    }
    // Repeated positions are counted one by one and stored one by one, since nothing here merges
    // duplicates.
    for (int64_t t = 0; t < ref->numaij; ++t) {
      if (!hasrow(ref->aijrow[t])) continue;
      const int32_t col = colof(ref->aijcol[t]);
      if (col >= 0) ++cnt[col];
    }
    can->nnz = sum(can->numcol, cnt);
  }

  // Sizes the record's arrays from the layout and from nnz, so it must follow counts(). The
  // counters have a head and a tail entry per block, which is why the sums run over 2 * numcone.
  bool allocate() {
    can->numconelo = static_cast<int32_t>(sum(2 * static_cast<int64_t>(can->numcone), can->conelo));
    can->numconeup = static_cast<int32_t>(sum(2 * static_cast<int64_t>(can->numcone), can->coneup));
    can->numconebox = static_cast<int32_t>(sum(2 * static_cast<int64_t>(can->numcone), can->conebox));
    can->numconefix = static_cast<int32_t>(sum(2 * static_cast<int64_t>(can->numcone), can->conefix));
    can->reserved = 0;
    const int32_t nslot = conic_numslot(can), ncol = can->numcol, nrow = can->numrow;
    const int32_t nfix = can->numconefix, ncone = can->numcone;
    const int64_t packed = conic_barpacked(can);
    bool ok = zints(sys, __LINE__, ncone, &can->coneslot);
    // The call stands before "&& ok", so it runs even after an earlier failure; one result covers
    // them all, and whatever was obtained stays on the record for its owner to free.
    ok = zints(sys, __LINE__, ncone, &can->conefixbeg) && ok;
    ok = zints(sys, __LINE__, nfix, &can->fixcol) && ok;
    ok = zints(sys, __LINE__, ncol, &can->acolbeg) && ok;
    ok = zints(sys, __LINE__, can->nnz, &can->arowidx) && ok;
    ok = zints(sys, __LINE__, ncol, &can->colslot) && ok;
    ok = zints(sys, __LINE__, ncol, &can->acolnz) && ok;
    ok = zints(sys, __LINE__, nslot, &can->slotsta) && ok;
    ok = zints(sys, __LINE__, ncone, &can->conesta) && ok;
    ok = zdbls(menv, __LINE__, ncol, &can->c) && ok;
    ok = zdbls(menv, __LINE__, can->nnz, &can->aval) && ok;
    ok = zdbls(menv, __LINE__, nrow, &can->b) && ok;
    ok = zdbls(menv, __LINE__, nslot, &can->bnd) && ok;
    ok = zdbls(menv, __LINE__, nfix, &can->fixval) && ok;
    ok = zdbls(menv, __LINE__, ncol, &can->x) && ok;
    ok = zdbls(menv, __LINE__, packed, &can->barx) && ok;
    ok = zdbls(menv, __LINE__, nslot, &can->slotprimal) && ok;
    ok = zdbls(menv, __LINE__, nrow, &can->y) && ok;
    ok = zdbls(menv, __LINE__, nslot, &can->slotdual) && ok;
    ok = zdbls(menv, __LINE__, nfix, &can->fixdual) && ok;
    ok = zdbls(menv, __LINE__, M, &can->conedual) && ok;
    ok = zdbls(menv, __LINE__, packed, &can->bars) && ok;
    ok = zdbls(menv, __LINE__, nslot, &can->slotdual2) && ok;
    return ok;
  }

  // Block kind of block k: blocks are grouped by kind.
  int32_t kindofblock(int32_t k) const {
    // Running totals turn the counts per kind into ranges. With counts 2, 0, 3 block 2 passes the
    // ends 2 and 2, falls below 5 and has kind 2; an empty kind is never returned.
    int32_t end = 0;
    for (int32_t q = 0; q < CONIC_NUMKINDS; ++q) {
      end += can->kindnum[q];
      if (k < end) return q;
    }
    sysenv_assert(sys, kSrc, __LINE__, 0);
    return 0;
  }

  // Numbers the bound slots and lists the constant members. A member with one bound takes one slot
  // and a ranged one takes two neighbouring slots, of which colslot names the first. Members
  // without a bound keep the zero from the allocation, so colslot alone does not show whether a
  // slot exists.
  void slots() {
    int32_t f = 0, l = 0;
    for (int32_t i = 0; i < can->numlin1; ++i) can->colslot[i] = f++;
    // With numlin1 = 3 and numlin2 = 2, the one-sided variables get slots 0, 1, 2, the ranged ones
    // start at 3 and 5, and the first block begins at 7.
    for (int32_t i = 0; i < can->numlin2; ++i, f += 2) can->colslot[can->numlin1 + i] = f;
    int32_t walked = 0;
    for (int32_t k = 0; k < can->numcone; ++k, ++walked) {
      const int32_t kind = kindofblock(k);
      const int32_t *lo = can->conelo, *up = can->coneup, *box = can->conebox, *fix = can->conefix;
      can->coneslot[k] = f;
      can->conefixbeg[k] = l;
      if (kind == CONIC_KIND_PEXP || kind == CONIC_KIND_PPOW) {
        // The list holds column numbers in a set order: constant members, then ranged, then
        // one-sided. The counters cut it into these three parts, so the order must agree with the
        // loops below.
        const int32_t *e = can->conelist + can->conelistbeg[k];
        int32_t q = 0;
        for (int32_t n = 0; n < fix[2 * k]; ++n) can->fixcol[l++] = e[q++];
        for (int32_t n = 0; n < box[2 * k]; ++n, f += 2) can->colslot[e[q++]] = f;
        for (int32_t n = 0; n < lo[2 * k] + up[2 * k]; ++n) can->colslot[e[q++]] = f++;
        continue;
      }
      // Quadratic blocks have no list; position tells the type. The rotated kind has two head
      // members, the others one, and the tail counters apply from there on.
      const int32_t h = kind == CONIC_KIND_RQUAD ? 2 : 1;
      int32_t p = can->conebeg[k];
      // Within the head, constant members come first, then those bounded below, then ranged ones.
      // A layout that orders them otherwise would give slots to the wrong columns.
      for (int32_t n = 0; n < fix[2 * k]; ++n) can->fixcol[l++] = p++;
      for (int32_t n = 0; n < lo[2 * k]; ++n) can->colslot[p++] = f++;
      for (int32_t n = 0; n < box[2 * k]; ++n, f += 2) can->colslot[p++] = f;
      p = can->conebeg[k] + h;
      for (int32_t n = 0; n < lo[2 * k + 1]; ++n) can->colslot[p++] = f++;
      for (int32_t n = 0; n < box[2 * k + 1]; ++n, f += 2) can->colslot[p++] = f;
      sysenv_assert(sys, kSrc, __LINE__, fix[2 * k + 1] < 2);
      // The tail's constant member is the block's last column, behind the bounded and ranged tail
      // members, so it is found from the next block's start.
      if (fix[2 * k + 1] == 1) can->fixcol[l++] = can->conebeg[k + 1] - 1;
    }
    // Both cursors must end exactly at the totals that allocate() used for the array sizes.
    sysenv_assert(sys, kSrc, __LINE__, walked == can->numcone && f == conic_numslot(can) &&
                                           l == can->numconefix);
  }

  // Writes costs, the constant term and the starting right-hand side. It must run before matrix(),
  // added() and memberrows(), because entry() adjusts b in place and the plain assignment at the
  // end would wipe that out.
  void objective() {
    for (int32_t i = 0; i < ref->numcon; ++i) {
      if (conic_bit(ref->conbits, i, CONIC_FX)) {
        can->cfix += ref->blc[i] * ref->cc[i];
      } else {
        sysenv_assert(sys, kSrc, __LINE__, !conic_bit(ref->conbits, i, CONIC_LO) &&
                                               !conic_bit(ref->conbits, i, CONIC_UP) &&
                                               ref->cc[i] == 0);
      }
    }
    for (int32_t j = 0; j < ref->numvar; ++j) {
      const double cx = ref->cx[j];
      if (direct(j)) {
        // A slot holds y = s x + t, so x = (y - t) / s. With cost 4, s = 2 and t = 3 the column
        // cost is 2 and the constant changes by -6, as 4x = 2y - 6.
        const double s = can->memscale[j], t = can->memshift[j];
        can->c[directcol(j)] = cx / s;
        can->cfix -= cx * t / s;
      } else if (linear(j)) {
        can->c[can->linmap[j]] = cx * can->varsign[j];
      } else {
        can->cfix += cx * ref->blx[j];
      }
    }
    for (int32_t i = 0; i < ref->numcon; ++i)
      if (hasrow(i)) can->b[can->rowmap[i]] = ref->blc[i];
  }

  // Turns the counts into column starts, for example counts 2, 0, 3 into starts 0, 2, 2. It then
  // clears the counts, because append() uses the same array as its cursor; no entry may be
  // appended before this.
  void starts() {
    int64_t at = 0;
    for (int32_t p = 0; p < can->numcol; ++p) {
      can->acolnz[p] = cnt[p];
      can->acolbeg[p] = at;
      at += cnt[p];
      cnt[p] = 0;
    }
  }

  // An entry a of variable v in row i.
  void entry(int32_t i, int32_t v, double a) {
    // Rewrites the term for the column that stands for v. Here i is already a row of the record,
    // not a constraint number, and v is a variable number.
    if (direct(v)) {
      const double s = can->memscale[v];
      sysenv_assert(sys, kSrc, __LINE__, 0 <= i && i < can->numrow);
      append(directcol(v), i, a / s);
      // Since a x = (a / s) y - a t / s, the constant moves to the right-hand side with its sign
      // turned. With a = 6, s = 2, t = 1 the stored entry is 3 and b grows by 3.
      can->b[i] += a * can->memshift[v] / s;
    } else if (linear(v)) {
      sysenv_assert(sys, kSrc, __LINE__, can->linmap[v] < can->numcol);
      append(can->linmap[v], i, can->varsign[v] * a);
    } else {
      // A fixed variable adds a known amount to the row, so it leaves the matrix and is subtracted
      // from b.
      can->b[i] -= ref->blx[v] * a;
    }
  }

  void matrix() {
    for (int32_t j = 0; j < ref->numvar0 && ref->acolnz; ++j)
      for (int64_t q = ref->acolbeg[j], e = q + ref->acolnz[j]; q < e; ++q)
        if (hasrow(ref->arowidx[q])) entry(can->rowmap[ref->arowidx[q]], j, ref->aval[q]);
  }

  // Stores each lower bound negated and each upper bound as it is, in the slots that slots() gave
  // out. For a variable with both, the lower side comes first.
  void bounds() {
    for (int32_t j = 0; j < ref->numvar; ++j) {
      const bool lo = conic_bit(ref->varbits, j, CONIC_LO), up = conic_bit(ref->varbits, j, CONIC_UP);
      if (direct(j)) {
        if (!lo && !up) continue;
        const double s = can->memscale[j], t = can->memshift[j];
        int32_t p = can->colslot[directcol(j)];
        // A negative scale swaps the two sides. With s = -2, t = 1 and 0 <= x <= 3 the member lies
        // in [-5, 1], so the slots receive 5 and 1.
        if (s < 0) {
          if (up) can->bnd[p++] = -(s * ref->bux[j] + t);
          if (lo) can->bnd[p] = s * ref->blx[j] + t;
        } else {
          if (lo) can->bnd[p++] = -(s * ref->blx[j] + t);
          if (up) can->bnd[p] = s * ref->bux[j] + t;
        }
      } else if (linear(j)) {
        const int32_t col = can->linmap[j];
        sysenv_assert(sys, kSrc, __LINE__, !conic_bit(ref->varbits, j, CONIC_FX) && col < can->numcol);
        // A linear variable needs a bound that matches its sign: an upper one when negated,
        // otherwise a lower one. A free variable would fail the assertion below. For x <= 5 the
        // negated column has lower bound -5 and the slot holds 5.
        const int32_t p = can->colslot[col];
        const double sg = can->varsign[j];
        if (sg < 0) {
          sysenv_assert(sys, kSrc, __LINE__, up);
          can->bnd[p] = -ref->bux[j] / sg;
          if (lo) can->bnd[p + 1] = ref->blx[j] / sg;
        } else {
          sysenv_assert(sys, kSrc, __LINE__, lo);
          can->bnd[p] = -ref->blx[j] / sg;
          if (up) can->bnd[p + 1] = ref->bux[j] / sg;
        }
      }
    }
  }

  // Added entries go through the same cursors as matrix(), so within a column they follow the
  // entries stored before them.
  void added() {
    for (int64_t t = 0; t < ref->numaij; ++t)
      if (hasrow(ref->aijrow[t])) entry(can->rowmap[ref->aijrow[t]], ref->aijcol[t], ref->aijval[t]);
  }

  // The value of a constant member row; a term on a variable that is not fixed
  // (and has a non-zero coefficient) is reported to bad.
  template <typename Bad>
  double constant(int64_t r, Bad bad) const {
    const conic_rowview row = conic_getrow(ref, r);
    double v = row.g;
    for (int32_t t = 0; t < row.nz; ++t) {
      if (conic_bit(ref->varbits, row.idx[t], CONIC_FX))
        v += ref->blx[row.idx[t]] * row.val[t];
      else if (row.val[t] != 0)
        bad(row);
    }
    return v;
  }

  // Evaluates the constant members in the order in which slots() listed them. inv leads from a
  // block back to its cone, whose member list supplies the row behind each column.
  void fixed() {
    int32_t walked = 0;
    for (int32_t k = 0; k < can->numcone; ++k, ++walked) {
      const int32_t kind = kindofblock(k);
      const int64_t *L = conic_getmem(ref, inv[k]);
      int32_t q = can->conefixbeg[k];
      auto take = [&](bool tail) {
        sysenv_assert(sys, kSrc, __LINE__, q < can->numconefix);
        const int32_t p = can->fixcol[q];
        sysenv_assert(sys, kSrc, __LINE__, can->conebeg[k] <= p && p < can->conebeg[k + 1]);
        if (tail) sysenv_assert(sys, kSrc, __LINE__, p == can->conebeg[k + 1] - 1);
        // The value lives in fixval, so the column itself carries no cost. This must come after
        // objective(), which writes c.
        can->c[p] = 0;
        const int64_t r = member(L, p - can->conebeg[k]);
        can->fixval[q++] = constant(r, [&](const conic_rowview &row) {
          if (tail) {
            sysenv_printf(sys, "k: %d i: %ld j: %d\n", k, static_cast<long>(r), p);
            sysenv_printf(sys, "fsubri:");
            for (int32_t t = 0; t < row.nz; ++t) sysenv_printf(sys, " %d", row.idx[t]);
            sysenv_printf(sys, "\n");
          }
          sysenv_assert(sys, kSrc, __LINE__, 0);
        });
      };
      if (kind == CONIC_KIND_PEXP || kind == CONIC_KIND_PPOW) {
        for (int32_t n = 0; n < can->conefix[2 * k]; ++n) take(false);
      } else if (kind == CONIC_KIND_QUAD || kind == CONIC_KIND_RQUAD) {
        if (can->conefix[2 * k] >= 1) take(false);
        if (can->conefix[2 * k + 1] >= 1) take(true);
      } else {
        // The remaining kinds may not have constant members at all; a non-zero counter here means
        // that layout and kinds disagree.
        sysenv_assert(sys, kSrc, __LINE__, can->conefix[2 * k] == 0 && can->conefix[2 * k + 1] == 0);
      }
    }
    sysenv_assert(sys, kSrc, __LINE__, walked == can->numcone);
  }

  // Row member p of a block: row i reads -x_p + F_r x = -g_r.
  void memberrows() {
    // The rows of the slacks are the last numrowmem rows, and the map gives the place within that
    // group.
    const int32_t R0 = can->numrow - numrowmem;
    for (int32_t b = 0; can->numcone > 0 && b < ref->numcone; ++b) {
      const int32_t k = can->conemap[b];
      if (k == ref->numcone) continue;
      const int64_t *L = conic_getmem(ref, b);
      for (int32_t p = can->conebeg[k]; p < can->conebeg[k + 1]; ++p) {
        if (!isrowmember(p)) continue;
        const int32_t i = R0 + rowmemmap[p - base];
        sysenv_assert(sys, kSrc, __LINE__, 0 <= i && i < can->numrow);
        const conic_rowview row = conic_getrow(ref, member(L, p - can->conebeg[k]));
        can->c[p] = 0;
        // Set before the terms are entered, because entry() shifts b for fixed and scaled
        // variables. For a member 2x + 3 with an unscaled, positive column x, the row gets -1 on
        // the slack, 2 on x and b = -3.
        can->b[i] = -row.g;
        append(p, i, -1.0);
        for (int32_t t = 0; t < row.nz; ++t) {
          const int32_t col = colof(row.idx[t]);
          // A row that refers to its own slack would put a second entry beside the -1 and change
          // the meaning of the equation. A column of -1 is allowed: it marks a fixed variable.
          sysenv_assert(sys, kSrc, __LINE__, col < can->numcol && col != p);
          entry(i, row.idx[t], row.val[t]);
        }
      }
    }
  }

  // The blocks of the semidefinite variables that are left; 0 or 1.
  int32_t semidefinite() {
    // Two passes again: the first adds up blocks and entries that survive, for the capacity of the
    // new matrices, and the second copies them. In these matrices a row is a semidefinite variable
    // and a column is a constraint row.
    const kosm *barc = ref->barc, *bara = ref->bara;
    // An absent matrix, or one with fewer rows than there are semidefinite variables, counts as
    // having no blocks.
    auto blocks = [](const kosm *a, int32_t j) {
      return a && j < kosm_getnumrow(a) ? kosm_getrownumblocks(a, j) : 0;
    };
    int64_t cblocks = 0, cnz = 0, ablocks = 0, anz = 0, most = 0;
    for (int32_t j = 0; j < ref->numbarvar; ++j) {
      if (can->barmap[j] == ref->numbarvar) continue;
      int32_t col;
      int64_t n;
      if (blocks(barc, j) > 0) {
        kosm_getblock(barc, j, 0, &col, &n);
        ++cblocks;
        cnz += n;
        // The largest single block sets the size of the scratch arrays through which blocks are
        // copied one at a time.
        most = std::max(most, n);
      }
      for (int32_t q = 0; q < blocks(bara, j); ++q) {
        kosm_getblock(bara, j, q, &col, &n);
        if (!hasrow(col)) continue;
        ++ablocks;
        anz += n;
        most = std::max(most, n);
      }
    }
    can->barc = kosm_create(sys, menv, 1, can->numbar, cblocks, cnz, 0, 0);
    can->bara = kosm_create(sys, menv, can->numrow, can->numbar, ablocks, anz, 0, 0);
    conic_scratch scratch(ref);
    int32_t *barinv = scratch.take<int32_t>(can->numbar);
    int32_t *ei = scratch.take<int32_t>(most), *ej = scratch.take<int32_t>(most);
    auto *pairs = scratch.take<std::pair<int32_t, int32_t>>(can->numrow);  // (row, block)
    double *vals = scratch.take<double>(most);
    if (!can->barc || !can->bara || !barinv || !ei || !ej || !pairs || !vals) return 1;
    for (int32_t j = 0; j < ref->numbarvar; ++j)
      if (can->barmap[j] != ref->numbarvar) barinv[can->barmap[j]] = j;
    kosm_addcols(can->barc, 1);
    kosm_addcols(can->bara, can->numrow);
    auto copy = [&](kosm *to, const kosm *from, int32_t j, int32_t q, int32_t col) {
      int32_t c;
      int64_t n;
      kosm_getblock(from, j, q, &c, &n);
      kosm_getblockdata(from, j, q, ei, ej, vals);
      kosm_appendblock(to, col, n, ei, ej, vals);
    };
    for (int32_t k = 0; k < can->numbar; ++k) {
      const int32_t j = barinv[k];
      sysenv_assert(sys, kSrc, __LINE__, 0 <= j && j < ref->numbarvar);
      kosm_beginrow(can->barc, can->bardim[k]);
      if (blocks(barc, j) > 0) copy(can->barc, barc, j, 0, 0);
      kosm_endrow(can->barc);
      kosm_beginrow(can->bara, can->bardim[k]);
      int32_t n = 0;
      for (int32_t q = 0; q < blocks(bara, j); ++q) {
        int32_t col;
        int64_t cnt;
        kosm_getblock(bara, j, q, &col, &cnt);
        if (!hasrow(col)) continue;
        sysenv_assert(sys, kSrc, __LINE__, n < can->numrow);
        pairs[n++] = {can->rowmap[col], q};
      }
      // Blocks are met in the source's order, so they are sorted by their new row number and then
      // appended in ascending order.
      std::sort(pairs, pairs + n);
      for (int32_t t = 0; t < n; ++t) copy(can->bara, bara, j, pairs[t].second, pairs[t].first);
      kosm_endrow(can->bara);
    }
    return 0;
  }
};

}  // namespace

int32_t conic_setupblocks(const conicref *ref, canonical *can) {
  sysenv *sys = ref->sys;
  mathenv *menv = ref->mathenv;
  can->sys = sys;
  can->mathenv = menv;
  conic_coneblocks blk;
  int32_t res = conic_setupconeblocks(ref, &blk) == 0 ? 0 : 1;
  // Done even when the layout failed, so that partly made arrays also belong to the record and are
  // released with it.
  takelayout(can, &blk);
  Builder bld{ref, can, sys, menv, blk.numrowmem, blk.rowmemmap};
  {
    conic_scratch scratch(ref);
    if (res == 0) {
      sysenv_assert(sys, kSrc, __LINE__, sum(CONIC_NUMKINDS, can->kindnum) == can->numcone);
      sysenv_assert(sys, kSrc, __LINE__, can->numcone == 0 || can->coneparrec);
      // base and M have to be known before signs(), because direct() compares with M. Without
      // blocks both stay 0.
      if (can->numcone > 0) {
        bld.base = can->conebeg[0];
        bld.M = can->conebeg[can->numcone] - bld.base;
      }
      res = zdbls(menv, __LINE__, ref->numvar, &can->varsign) ? 0 : 1;
    }
    if (res == 0) {
      bld.signs();
      bld.cnt = scratch.take<int32_t>(can->numcol);
      res = bld.cnt ? 0 : 1;
    }
    if (res == 0) {
      bld.counts();
      bld.inv = scratch.take<int32_t>(ref->numcone);
      res = bld.allocate() && bld.inv ? 0 : 1;
    }
    if (res == 0) {
      can->cfix = ref->cfix;
      for (int32_t b = 0; can->numcone > 0 && b < ref->numcone; ++b)
        if (can->conemap[b] != ref->numcone) bld.inv[can->conemap[b]] = b;
      // The order matters: slots before bounds and fixed, which read its output; objective before
      // the steps that adjust b and c; starts before the first append.
      bld.slots();
      bld.objective();
      bld.starts();
      bld.matrix();
      bld.bounds();
      bld.added();
      bld.fixed();
      bld.memberrows();
    }
  }
  // This step uses neither cnt nor inv, whose scratch object has gone out of scope by now, and
  // takes its own.
  if (res == 0 && can->numbar > 0) res = bld.semidefinite();
  conic_freeconeblocks(sys, menv, &blk);
  if (res == 0) sysenv_assert(sys, kSrc, __LINE__, can->numcone == 0 || can->conelistbeg);
  return res;
}

// Also works on a record that was only partly filled, since unset pointers are null from the
// start. The record itself is released with sysenv_free, so it must have come from that allocator.
void conic_freecanonical(canonical **handle) {
  if (!handle || !*handle) return;
  canonical *can = *handle;
  sysenv *sys = can->sys;
  mathenv *menv = can->mathenv;
  // The per-block records go before the array that holds their pointers, and numcone must still be
  // the count it was built with.
  if (can->coneparrec)
    for (int32_t k = 0; k < can->numcone; ++k) sysenv_free(sys, kSrc, __LINE__, can->coneparrec[k]);
  sysenv_free(sys, kSrc, __LINE__, can->coneparrec);
  for (int32_t *p : {can->kindnum, can->kindrownum, can->conebeg, can->conelo, can->coneup,
                     can->conebox, can->conefix, can->coneslot, can->conefixbeg, can->colslot,
                     can->fixcol, can->conelistbeg, can->conelist, can->bardim, can->acolnz,
                     can->arowidx, can->slotsta, can->conesta, can->rowmap, can->linmap,
                     can->barmap, can->conemap, can->conepos})
    sysenv_free(sys, kSrc, __LINE__, p);
  sysenv_free(sys, kSrc, __LINE__, can->acolbeg);
  for (double **p : {&can->varsign, &can->conepar, &can->c, &can->aval, &can->b, &can->bnd,
                     &can->fixval, &can->x, &can->barx, &can->slotprimal, &can->y, &can->slotdual,
                     &can->fixdual, &can->conedual, &can->bars, &can->slotdual2, &can->memscale,
                     &can->memshift})
    mathenv_freedbl(menv, kSrc, __LINE__, p);
  kosm_free(&can->barc);
  kosm_free(&can->bara);
  sysenv_free(sys, kSrc, __LINE__, can);
  *handle = nullptr;
}
