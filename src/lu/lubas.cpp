// Basic services over a finished LU factor.
#include "lu/lubas.h"

#include "cpub/sysenv.h"
#include "cpub/systime.h"
#include "lu/ludat.h"
#include "misc/depri.h"

static const char *const kSrc = "src/lu/lubas";

void lubas_cleanuperm(lu *o, int32_t force) {
  // A current uperm returns here, before the state assertion, so such a call is accepted in any
  // factor mode.
  if (!force && !o->upermdirty) return;
  sysenv_assert(o->sys, kSrc, __LINE__, o->nrow == o->ncol && o->factormode == LU_READY);
  double t0 = 0.0;
  if (o->timing) sysenv_gettime(o->sys, &t0);
  const int32_t nrow = o->nrow;
  int32_t k = 0;
  // The list ends with the value nrow. With nrow = 3, upermfirst = 2, upermf[2] = 0, upermf[0] = 1
  // and upermf[1] = 3, uperm becomes {2, 0, 1}. The bound on k keeps a looping list from writing
  // past nrow entries.
  for (int32_t r = o->upermfirst; r != nrow && k < nrow; r = o->upermf[r]) o->uperm[k++] = r;
  o->upermdirty = 0;
  lustats_count(o, LUT_CLEANUPERM);
  // The work charged is the number of rows actually walked.
  lustats_addwork(o, LUT_CLEANUPERM, static_cast<uint64_t>(k));
  if (o->timing) lustats_addtime(o, LUT_CLEANUPERM, &t0, nullptr);
}

// Pivot maps and the order list are tested first, then storage limits and slot sizes, which must
// hold in any factor mode, and last the links between the row and column copies. Later steps index
// with values that earlier ones have checked.
void lubas_checku(lu *o, const char *path, int32_t line) {
  sysenv *sys = o->sys;
  const int32_t nrow = o->nrow, ncol = o->ncol;
  sysenv_printf(sys,
                "Checking U in LU '%s': %d. Factormode: %d stpf: %d stpb: %d droplwhilefactor: %d "
                "dropuwhilefactor: %d\n",
                path, line, o->factormode, o->stpf, o->stpb, o->droplwhilefactor,
                o->dropuwhilefactor);
  const bool ready = o->factormode == LU_READY;
  if (ready) {
    for (int32_t i = 0; i < nrow; ++i) {
      // A row whose q is outside 0 .. ncol-1 is passed over, since it has no invq entry to
      // compare.
      const int32_t j = o->q[i];
      if (j >= 0 && j < ncol && o->invq[j] != i)
        sysenv_fatal(sys, path, line, "invq error. q[%d]: %d invq[%d]: %d", i, j, j, o->invq[j]);
    }
    // With no rows, upermfirst would not be a valid index into the list arrays.
    if (nrow > 0) {
      // nrow marks the end in both directions, so the first row has it as predecessor and the last
      // row as successor.
      if (o->upermb[o->upermfirst] != nrow)
        sysenv_fatal(sys, path, line, "Error upermb or upermfirst. upermb[%d]==%d nrow==%d",
                     o->upermfirst, o->upermb[o->upermfirst], nrow);
      sysenv_assert(sys, path, line, o->upermf[o->upermlast] == nrow);
      int32_t count = 0;
      // A list that loops leaves with count = nrow + 1 and one that ends early with less than
      // nrow, so the assertion after the loop catches both.
      for (int32_t r = o->upermfirst; r != nrow && count <= nrow; r = o->upermf[r]) {
        const int32_t f = o->upermf[r];
        if (f != nrow && o->upermb[f] != r)
          sysenv_fatal(sys, path, line, "upermf[%d]: %d upermb[upermf[%d]]: %d %d %d\n", r, f, r,
                       o->upermb[f], nrow, count);
        ++count;
      }
      sysenv_assert(sys, path, line, count == nrow);
    }
  }
  // L and U entries lie in the same index and value arrays, so the column part of U must end no
  // later than lbeg.
  if (o->uendc > o->lbeg) sysenv_fatal(sys, path, line, "lu->uendc>lu->lbeg. %d>%d", o->uendc, o->lbeg);
  if (o->lupds > o->mlu) sysenv_fatal(sys, path, line, "lu->lupds>lu->mlu");
  // Slots are powers of two or capped at the dimension.
  auto badslot = [nrow](int32_t size, int32_t cap) {
    // Only odd sizes above 1 are rejected: 6 passes, while 7 passes only if it equals nrow or the
    // cap.
    return size > 1 && size != nrow && size != cap && size % 2 != 0;
  };
  for (int32_t i = 0; i < nrow; ++i) {
    if (o->uuser[i] < 0) sysenv_fatal(sys, path, line, "uuser");
    if (badslot(o->uszer[i], ncol)) sysenv_fatal(sys, path, line, "uszer");
    if (o->uuser[i] > o->uszer[i]) sysenv_fatal(sys, path, line, "uuser>uszer");
    if (o->uuser[i] > ncol) sysenv_fatal(sys, path, line, "uuser>nrow");
  }
  for (int32_t j = 0; j < ncol; ++j) {
    if (o->uusec[j] < 0) sysenv_fatal(sys, path, line, "uusec");
    if (badslot(o->uszec[j], nrow)) sysenv_fatal(sys, path, line, "uszec");
    if (o->uusec[j] > o->uszec[j]) sysenv_fatal(sys, path, line, "uusec>uszec");
    if (o->uusec[j] > nrow) sysenv_fatal(sys, path, line, "%s", "");
  }
  // Outside the ready state the count and the links between the two copies are not compared.
  if (!ready) return;
  // Summed in 64 bits, so adding up the column lengths cannot overflow before the comparison.
  int64_t nzu = 0;
  for (int32_t j = 0; j < ncol; ++j) nzu += o->uusec[j];
  if (nzu != o->nzu)
    sysenv_fatal(sys, path, line, "Error in nzu count. nzu: %d lu->nzu: %d\n",
                 static_cast<int32_t>(nzu), o->nzu);
  for (int32_t i = 0; i < nrow; ++i) {
    if (o->uuser[i] > o->uszer[i]) sysenv_fatal(sys, path, line, "uuser>uusze");
    // Goes from the row copy to the column copy and compares positions and indices; the numerical
    // values in valr and valc are not compared.
    for (int32_t e = o->ufirr[i], n = e + o->uuser[i]; e < n; ++e) {
      const int32_t j = o->subj[e];
      if (j < 0 || j >= ncol) sysenv_fatal(sys, path, line, "j: %d ncol: %d", j, ncol);
      const int32_t f = o->posc[e];
      if (f < 0 || f >= o->uendc)
        sysenv_fatal(sys, path, line, "posc>=uendc posc: %d uendc: %d i: %d", f, o->uendc, i);
      // The link must lead back: an entry of row 2 at e = 5 with posc[5] = 9 needs posr[9] = 5 and
      // subi[9] = 2.
      if (o->posr[f] == e && o->subi[f] == i) continue;
      // Here the back link is right and only the row index differs; a wrong back link falls
      // through to the longer dump below.
      if (o->posr[f] == e)
        sysenv_fatal(sys, path, line, "%s(%d) subi or posc error i: %d ufirr[i]: %d uszer: %d",
                     path, line, i, o->ufirr[i], o->uszer[i]);
      depri_printvec_i32(sys, "subi[j]", o->uusec[j], o->subi + o->ufirc[j]);
      sysenv_printf(sys, "  j=%d", j);
      sysenv_printf(sys, "  subi=%d", o->subi[f]);
      sysenv_printf(sys, "nrow=%d", nrow);
      sysenv_printf(sys, "  stpf=%d", o->stpf);
      sysenv_printf(sys, "  posc=%d", f);
      sysenv_printf(sys, "  uendr=%d", o->uendr);
      sysenv_printf(sys, "  lbeg=%d\n", o->lbeg);
      sysenv_fatal(sys, path, line, "%s(%d) Error in posr or posc.", path, line);
    }
  }
}

// Compares each entry with those before it, so a row of n entries costs up to n(n-1)/2
// comparisons. Columns {4, 7, 4} fail with j = 2, the offset of the second 4 within the row.
int32_t lubas_checkrowdup(const char *path, int32_t line, lu *o, int32_t i) {
  const int32_t b = o->ufirr[i], n = o->uuser[i];
  for (int32_t e = b; e < b + n; ++e)
    for (int32_t f = b; f < e; ++f)
      if (o->subj[f] == o->subj[e]) {
        depri_printvec_i32(o->sys, "subj", n, o->subj + b);
        sysenv_fatal(o->sys, path, line, "nrow: %d i: %d j: %d subj: %d", o->nrow, i, e - b,
                     o->subj[e]);
      }
  return n;
}

namespace {

// " %.3e[%d]" per entry, a line break after every seventh and at the end.
void printentries(sysenv *sys, int32_t n, const double *val, const int32_t *idx,
                  const int32_t *pos = nullptr) {
  // pos, when given, redirects only the value lookup; idx is still read in sequence. An empty list
  // prints just the line end, and 14 entries leave a blank line after the second full row.
  for (int32_t t = 0; t < n; ++t) {
    sysenv_printf(sys, " %.3e[%d]", pos ? val[pos[t]] : val[t], idx[t]);
    if ((t + 1) % 7 == 0) sysenv_printf(sys, "\n");
  }
  sysenv_printf(sys, "\n");
}

}  // namespace

void lubas_printurows(lu *o, int32_t flag) {
  sysenv *sys = o->sys;
  if (flag) sysenv_fatal(sys, kSrc, __LINE__, "%s", "");
  sysenv_printf(sys, "U (rowwise):\n");
  for (int32_t i = 0; i < o->nrow; ++i) {
    sysenv_printf(sys, "%d:", i);
    // A row without a valid pivot column prints a zero marked [-], so this dump also works on a
    // factor that is not ready.
    const int32_t j = o->q[i];
    if (j < 0 || j >= o->ncol) {
      sysenv_printf(sys, " %.3e[-]", 0.0);
    } else {
      sysenv_assert(sys, kSrc, __LINE__, o->invq[j] == i);
      sysenv_printf(sys, " %.3e[%d]", o->udiag[i], j);
    }
    // The pivot comes from udiag and is printed ahead of the stored row entries.
    printentries(sys, o->uuser[i], o->valr + o->ufirr[i], o->subj + o->ufirr[i]);
  }
}

void lubas_printucols(lu *o) {
  sysenv *sys = o->sys;
  sysenv_assert(sys, kSrc, __LINE__, o->factormode == LU_READY);
  sysenv_printf(sys, "U (colwise):\n");
  for (int32_t j = 0; j < o->ncol; ++j) {
    // invq is used as an index without a range test, which is why the ready state is asserted
    // first. udiag is indexed by row, hence udiag[r] and not udiag[j].
    const int32_t r = o->invq[j];
    sysenv_printf(sys, "%d:", j);
    sysenv_printf(sys, " %.3e[%d]", o->udiag[r], r);
    printentries(sys, o->uusec[j], o->valc + o->ufirc[j], o->subi + o->ufirc[j]);
  }
}

void lubas_printl(lu *o, int32_t byrows) {
  sysenv *sys = o->sys;
  if (byrows) {
    sysenv_printf(sys, "L (rowwise): uendc: %d uendr: %d lbeg: %d\n", o->uendc, o->uendr, o->lbeg);
    for (int32_t k = 0; k < o->nrow; ++k) {
      // Follows lseq, so the rows appear in that sequence and not by number; the label shows the
      // row and where its entries start.
      const int32_t r = o->lseq[k];
      sysenv_printf(sys, "%d[%d]:", r, o->lfirr[r]);
      printentries(sys, o->luser[r], o->valr + o->lfirr[r], o->subj + o->lfirr[r]);
    }
  } else {
    sysenv_printf(sys, "L (colwise):\n");
    for (int32_t k = 0; k < o->nrow; ++k) {
      // The same sequence drives the column dump, with r now selecting a column of L.
      const int32_t r = o->lseq[k];
      sysenv_printf(sys, "%d:", r);
      printentries(sys, o->lusec[r], o->valc + o->lfirc[r], o->subi + o->lfirc[r]);
    }
  }
  sysenv_printf(sys, "done\n");
}
