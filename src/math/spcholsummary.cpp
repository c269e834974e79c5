/*
 * Turns a spchol object into readable output: its statistics with labels, the values of L as text,
 * or L as a sparse matrix file. The report asks the object's getters for items by number and takes
 * the names from tables indexed by the same numbers. The print and the file output walk the panels
 * in order, read a panel as a dense block stored by rows, and carry a running column number from
 * one panel to the next. L and its structure are only read here.
 */
#include "math/spcholsummary.h"

#include <cstdio>
#include <cstring>

#include "cpub/sysenv.h"
#include "cpub/systime.h"
#include "cpub/workcount.h"
#include "math/matrixio.h"
#include "math/spchol.h"

static const char *const kSrc = "src/math/spcholsummary";

namespace {

// Labels of the statistics; an empty label prints as the item's number.
const char *const kIinfLabel[SPCHOL_NIINF] = {
    "",
    "Dimension",
    "Max degree",
    "# panels w <= 1",
    "# panels w <= 2",
    "# panels w <= 4",
    "# panels w <= 8",
    "# panels w <= 16",
    "# panels w <= 32",
    "# panels w <= 64 ",
    "# panels w <= 128",
    "# panels w <= 256",
    "# panels",
    "# super",
    "# super roots",
    "# super with one child",
    "# super leafs",
    "depth of last super",
    "idx of last super",
    "# groups",
    "# root groups",
    "# leaf groups",
    "# apt",
    "# apt small",
    "# apt roots",
    "# apt leafs",
    "",
    "MT L solve",
    "MT L^T solve",
};

// Indexed by item number like the other label tables, so the order of the entries is fixed by the
// numbering. Slot 0 is a filler, since the loops in spchol_summary start at 1.
const char *const kLiinfLabel[SPCHOL_NLIINF] = {"", "A nz", "L nz"};

// Printed straight from the table, without spcholsummary_label, so an item with an empty name
// would show a blank label rather than its number.
const char *const kBiinfLabel[SPCHOL_NBIINF] = {"",
                                                "Factor flops",
                                                "Update of last super flops",
                                                "Potrf of last super flops",
                                                "Solve flops",
                                                "Solve forward parallel flops",
                                                "Factor flops total"};

// Leading blanks and dots indent the printed names. A table with fewer entries than SPCHOL_NTINF
// still compiles and ends in null pointers, which spcholsummary_label would dereference, so a new
// item needs an entry here, if only an empty one.
const char *const kTinfLabel[SPCHOL_NTINF] = {"",
                                              "Factor last",
                                              "Factor all",
                                              "Analyze",
                                              " transpose",
                                              " order",
                                              " permute and swap",
                                              " etree",
                                              " postorder",
                                              " col counts",
                                              " panel setup",
                                              "  find and split",
                                              "   merge",
                                              "Setup",
                                              " symbolic L",
                                              " sort L sub",
                                              " init.",
                                              " pull",
                                              "  L merge level",
                                              "  pull list for panels",
                                              "Update column",
                                              "Update pull ext",
                                              "Update pull ext last super",
                                              "",
                                              ". col",
                                              ". panel",
                                              ".. sparse",
                                              "... con",
                                              ".... ws=1 store",
                                              ".... ws=1 wt=1",
                                              ".... ws=1 wt>1",
                                              ".... other",
                                              "... dcon.",
                                              ".... setup",
                                              ".... update",
                                              "..... ws=1 ",
                                              "...... wt=1",
                                              "...... wt>1",
                                              "..... other",
                                              ".. dense",
                                              ".. stair case",
                                              "Update push",
                                              ". push syrk",
                                              ". push store",
                                              "Solve symbolic sparse matrix",
                                              "Solve snalayze solve sparse matrix",
                                              "Solve sparse matrix",
                                              "Solve sparse matrix pull update for w=1",
                                              "",
                                              "Solve sparse matrix block load",
                                              "",
                                              "Solve sparse matrix pull block update",
                                              "Solve sparse matrix trsm",
                                              "Solve sparse matrix gemm",
                                              "Solve sparse matrix store"};

// The label of item i, or its number when it has none.
const char *spcholsummary_label(const char *label, int32_t i, char *buffer, size_t size) {
  // An unnamed item stays identifiable by its number: iinf item 26 has an empty label and prints
  // as "26" in the name column.
  if (label[0] != '\0') {
    std::snprintf(buffer, size, "%s", label);
  } else {
    std::snprintf(buffer, size, "%d", i);
  }
  return buffer;
}

}  // namespace

void spchol_summary(spchol *obj) {
  sysenv *sys = obj->sys;
  char label[256];
  sysenv_printf(sys, "\n*spchol summary.\n");
  sysenv_printf(sys, "\n* iinf summary.\n");
  for (int32_t i = 1; i < SPCHOL_NIINF; ++i) {
    const int32_t v = obj->ops.getiinf(obj, i);
    if (v >= 1)
      sysenv_printf(sys, "%-45s: %-12d\n",
                    spcholsummary_label(kIinfLabel[i], i, label, sizeof label), v);
  }
  sysenv_printf(sys, "\n* liinf summary.\n");
  for (int32_t i = 1; i < SPCHOL_NLIINF; ++i)
    sysenv_printf(sys, "%-45s: %-ld\n", kLiinfLabel[i],
                  static_cast<long>(obj->ops.getliinf(obj, i)));
  sysenv_printf(sys, "\n* biinf summary.\n");
  for (int32_t i = 1; i < SPCHOL_NBIINF; ++i)
    sysenv_printf(sys, "%-45s: %-12.2e\n", kBiinfLabel[i],
                  workcount_todouble(obj->ops.getbiinf(obj, i)));
  sysenv_printf(sys, "\n* tinf summary.\n");
  for (int32_t i = 1; i < SPCHOL_NTINF; ++i) {
    // The number of calls decides whether a timer is shown, not its time: a timer that was called
    // but measured nothing still prints, as 0.000 with its calls in brackets.
    const int64_t calls = obj->ops.gettinfcount(obj, i);
    if (calls >= 1)
      sysenv_printf(sys, "%-45s: %-12.3f (%ld)\n",
                    spcholsummary_label(kTinfLabel[i], i, label, sizeof label),
                    sysenv_timeseconds(sys, obj->ops.gettinf(obj, i)), static_cast<long>(calls));
  }
}

void spchol_printl(spchol *obj) {
  sysenv *sys = obj->sys;
  const int32_t nc = obj->nc;
  sysenv_printf(sys, "L. numpanels: %d nc: %d\n", obj->npanels, nc);
  int32_t col = 0;
  for (int32_t j = 0; j < obj->npanels; ++j) {
    const int32_t w = obj->width[j], d = obj->rows[j];
    const int32_t *sub = obj->subs + obj->substart[j];
    const double *L = obj->values + obj->valstart[j];
    // A panel has w values per row, so the entries of column k lie w apart, and starting at i = k
    // leaves out the part above the diagonal. With w = 2, d = 3 and nc = 0, column k = 1 prints
    // L[3] and L[5].
    for (int32_t k = 0; k < w; ++k, ++col) {
      sysenv_printf(sys, "%d,%d:", col, j);
      // The nc right-hand-side rows follow the d rows of L in the same block, so the subscript
      // list must hold d + nc entries as well.
      for (int32_t i = k; i < d + nc; ++i)
        sysenv_printf(sys, " %e[%d]", L[int64_t{i} * w + k], sub[i]);
      sysenv_printf(sys, "\n");
    }
  }
}

int32_t spchol_writel(spchol *obj, int32_t nonzerosonly, int32_t binary, const char *path) {
  sysenv *sys = obj->sys;
  const int32_t n = obj->n;
  // At least one element is requested, so that an empty matrix does not ask for a zero-length
  // block whose null result would look like a failure.
  const size_t un = static_cast<size_t>(n > 0 ? n : 1);
  int32_t *counts = sysenv_callocn<int32_t>(sys, kSrc, __LINE__, un);
  int64_t *starts = sysenv_allocn<int64_t>(sys, kSrc, __LINE__, un);
  int32_t *rows = nullptr;
  double *values = nullptr;
  int32_t result = 0;
  if (!counts || !starts) {
    result = 1;
  } else {
    int32_t col = 0;
    // First pass: the length of each column. The widths of the panels must add up to n, because
    // col indexes counts without a check. The row loop ends at d, so right-hand-side rows are not
    // written.
    for (int32_t j = 0; j < obj->npanels; ++j) {
      const int32_t w = obj->width[j], d = obj->rows[j];
      const double *L = obj->values + obj->valstart[j];
      for (int32_t k = 0; k < w; ++k, ++col)
        for (int32_t i = k; i < d; ++i)
          if (!nonzerosonly || L[int64_t{i} * w + k] != 0.0) ++counts[col];
    }
    int64_t total = 0;
    // Column lengths become start positions, and counts is cleared to serve as the fill cursor
    // below. Lengths 3, 2, 1 give starts 0, 3, 5 and a total of 6, summed in 64 bits.
    for (int32_t c = 0; c < n; ++c) {
      starts[c] = total;
      total += counts[c];
      counts[c] = 0;
    }
    rows = sysenv_allocn<int32_t>(sys, kSrc, __LINE__, static_cast<size_t>(total > 0 ? total : 1));
    values = sysenv_allocn<double>(sys, kSrc, __LINE__, static_cast<size_t>(total > 0 ? total : 1));
    if (!rows || !values) {
      result = 1;
    } else {
      col = 0;
      for (int32_t j = 0; j < obj->npanels; ++j) {
        const int32_t w = obj->width[j], d = obj->rows[j];
        const int32_t *sub = obj->subs + obj->substart[j];
        const double *L = obj->values + obj->valstart[j];
        for (int32_t k = 0; k < w; ++k, ++col)
          for (int32_t i = k; i < d; ++i) {
            const double v = L[int64_t{i} * w + k];
            // Must drop exactly the entries that the count pass dropped, or a column would run
            // into the next one's space. A NaN compares unequal to zero and is kept in both
            // passes.
            if (nonzerosonly && v == 0.0) continue;
            // After the last entry of a column its count is back at the length found in the first
            // pass, which is what the file writer is given.
            const int64_t at = starts[col] + counts[col]++;
            rows[at] = sub[i];
            values[at] = v;
          }
      }
      // A file that cannot be written is reported, not passed over.
      result = binary ? matrixio_writesparsebin(sys, path, 0, n, n, counts, starts, rows, values, 0)
                      : matrixio_writesparsetext(sys, path, 0, n, n, counts, starts, rows, values,
                                                 nullptr);
    }
  }
  // Reached on success and failure alike; rows and values start as null, so only arrays that were
  // allocated are freed.
  if (counts) sysenv_free(sys, kSrc, __LINE__, counts);
  if (starts) sysenv_free(sys, kSrc, __LINE__, starts);
  if (rows) sysenv_free(sys, kSrc, __LINE__, rows);
  if (values) sysenv_free(sys, kSrc, __LINE__, values);
  return result;
}
