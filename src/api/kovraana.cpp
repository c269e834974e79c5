/*
 * Counts and measures the data of an optimization problem, stores the counts as information items
 * and prints a report to a task stream. KVR_analyzeproblem builds one analysis object, whose run
 * method calls statistics first, because the report sections read the counts it leaves in st_ and
 * in the items. The later sections share scratch arrays that are made when first needed and
 * released by the destructor. The log level decides how much is printed, while the items are
 * stored at any level. Magnitudes and counts pass through the two histogram forms at the end,
 * which other code can call too.
 */
#include "api/kovraana.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdint>
#include <cstdio>

#include "api/kovra.h"
#include "api/kovraacc.h"
#include "api/kovrabuf.h"
#include "api/kovradat.h"
#include "api/kovradjc.h"
#include "api/kovrainfo.h"
#include "api/kovraparam.h"
#include "api/kovrasys.h"
#include "api/msgstreams.h"
#include "cpub/intmath.h"
#include "math/mathext.h"

static const char *const kSrc = "src/api/kovraana";

namespace {

const char *const kPad = "";

// Writes to a task stream; a stream that does not exist takes nothing.
__attribute__((format(printf, 3, 4))) void put(kvrtaskt *task, int32_t stream, const char *format,
                                               ...) {
  // The cast turns a negative stream into a large unsigned number, -1 into 4294967295, so one
  // comparison refuses everything outside 0 to 3.
  if (static_cast<uint32_t>(stream) > 3 || !task->outputflag) return;
  va_list args;
  va_start(args, format);
  msgstreams_vechotask(task, stream, format, args);
  va_end(args);
}

// Indexed directly by the cone type code, as kDomainTypes is by the domain type code. The order
// must follow those codes, and the lengths 7 and 13 are repeated in the counting loops.
const char *const kConeTypes[] = {"Quad",       "R. quad",  "Primal exp", "Dual exp",
                                  "Primal pow", "Dual pow", "Zero"};
const char *const kDomainTypes[] = {
    "R",           "0",         "R+",          "R-",        "Quadratic", "R. quadratic",
    "Primal exp.", "Dual exp.", "Primal pow.", "Dual pow.", "Primal GM", "Dual GM",
    "SVEC PSD"};

// Magnitudes of nonzero values by power of ten. While count is 0, smallest and largest hold no
// measured value and print as 0.
struct histogram10 {
  int64_t count = 0;
  double smallest = 0.0, largest = 0.0;
  int64_t buckets[KOVRAANA_POW10] = {};
};

// Zero has no logarithm and so no bucket. It is dropped here, and callers that want to report
// zeros count them themselves.
void add(kvrtaskt *task, histogram10 &h, double x) {
  if (x != 0.0) kovraana_addvalue(task, &h.count, &h.smallest, &h.largest, h.buckets, x);
}

// The counts of the first part, kept for the report.
struct structure {
  int32_t conkeys[5] = {}, varkeys[5] = {};  // by bound key
  int32_t binary = 0, general = 0;
  int32_t conetypes[7] = {};
  int64_t barlen = 0;  // sum of d(d+1)/2
};

// Adds to keys without clearing it, so the caller passes zeroed counters. A key outside 0 to 4 is
// skipped, which keeps the write inside the array.
void countkeys(int32_t n, const int32_t *bk, int32_t keys[5]) {
  for (int32_t i = 0; i < n; ++i)
    if (bk[i] >= 0 && bk[i] < 5) ++keys[bk[i]];
}

// The statistics stored in the information items at every call.
KVRrescode_enum statistics(kvrtaskt *task, structure &s) {
  const taskdata &d = task->data;
  countkeys(d.numcon, d.bkc, s.conkeys);
  countkeys(d.numvar, d.bkx, s.varkeys);
  // The items of the count and of each key (LO, UP, FX, FR, RA order).
  const int32_t conitems[] = {KVR_IINF_ANA_PRO_NUM_CON_LO, KVR_IINF_ANA_PRO_NUM_CON_UP,
                              KVR_IINF_ANA_PRO_NUM_CON_EQ, KVR_IINF_ANA_PRO_NUM_CON_FR,
                              KVR_IINF_ANA_PRO_NUM_CON_RA};
  const int32_t varitems[] = {KVR_IINF_ANA_PRO_NUM_VAR_LO, KVR_IINF_ANA_PRO_NUM_VAR_UP,
                              KVR_IINF_ANA_PRO_NUM_VAR_EQ, KVR_IINF_ANA_PRO_NUM_VAR_FR,
                              KVR_IINF_ANA_PRO_NUM_VAR_RA};
  // Position k in this list belongs to position k in conitems and varitems. The counters are
  // indexed by the key's own value, so the three lists must be kept in the same order.
  const int32_t keys[] = {KVR_BK_LO, KVR_BK_UP, KVR_BK_FX, KVR_BK_FR, KVR_BK_RA};
  kovrainfo_putiinf(task, KVR_IINF_ANA_PRO_NUM_CON, d.numcon);
  kovrainfo_putiinf(task, KVR_IINF_ANA_PRO_NUM_VAR, d.numvar);
  for (int32_t k = 0; k < 5; ++k) {
    kovrainfo_putiinf(task, conitems[k], s.conkeys[keys[k]]);
    kovrainfo_putiinf(task, varitems[k], s.varkeys[keys[k]]);
  }

  // A null vartype means that no variable is marked as integer, and the loop then does not run at
  // all.
  for (int32_t j = 0; d.vartype && j < d.numvar; ++j) {
    if (d.vartype[j] != KVR_VAR_TYPE_INT) continue;
    // An integer variable is binary only when its bounds are exactly 0 and 1. One with the range 0
    // to 2, or with a lower bound of 0 alone, is counted as general.
    const bool binary =
        (d.bkx[j] == KVR_BK_RA || d.bkx[j] == KVR_BK_FX) && d.blx[j] == 0.0 && d.bux[j] == 1.0;
    ++(binary ? s.binary : s.general);
  }
  kovrainfo_putiinf(task, KVR_IINF_ANA_PRO_NUM_VAR_BIN, s.binary);
  kovrainfo_putiinf(task, KVR_IINF_ANA_PRO_NUM_VAR_INT, s.general);
  // Continuous is what remains, so the three items add up to numvar.
  kovrainfo_putiinf(task, KVR_IINF_ANA_PRO_NUM_VAR_CONT, d.numvar - s.binary - s.general);

  for (int32_t k = 0; k < d.numcone; ++k)
    if (d.conetype[k] >= 0 && d.conetype[k] < 7) ++s.conetypes[d.conetype[k]];
  // The length is that of one packed triangle, so a matrix variable of dimension 3 adds 3*4/2 = 6
  // scalar columns.
  for (int32_t j = 0; j < d.numbarvar; ++j)
    s.barlen += static_cast<int64_t>(kovradat_getbarvarlen(task, j));
  int64_t numanz = 0, triplets = 0;
  KVRrescode_enum r = KVR_getnumanz64(task, &numanz);
  if (r == KVR_RES_OK) r = KVR_getnumbarablocktriplets(task, &triplets);
  // The key and integer items are already stored when this returns early, but the four items on
  // the scalarized matrix are not written by this call.
  if (r != KVR_RES_OK) return r;
  // In the scalarized matrix each linear constraint gives one row and each affine conic constraint
  // as many rows as its dimension.
  const int64_t rows = d.numcon + kovraacc_getntot(task);
  const int64_t columns = d.numvar + s.barlen;
  const int64_t nz = numanz + triplets;
  kovrainfo_putliinf(task, KVR_LIINF_ANA_PRO_SCALARIZED_CONSTRAINT_MATRIX_NUM_ROWS, rows);
  kovrainfo_putliinf(task, KVR_LIINF_ANA_PRO_SCALARIZED_CONSTRAINT_MATRIX_NUM_COLUMNS, columns);
  kovrainfo_putliinf(task, KVR_LIINF_ANA_PRO_SCALARIZED_CONSTRAINT_MATRIX_NUM_NZ, nz);
  // An empty matrix is given as 100 percent to avoid a division by zero. Otherwise 4 nonzeros in 2
  // rows and 5 columns give 100*4/10 = 40. The factors become doubles before they are multiplied,
  // as their product could overflow 64 bits.
  const double density = rows == 0 || columns == 0
                             ? 100.0
                             : 100.0 * static_cast<double>(nz) /
                                   (static_cast<double>(rows) * static_cast<double>(columns));
  kovrainfo_putdinf(task, KVR_DINF_ANA_PRO_SCALARIZED_CONSTRAINT_MATRIX_DENSITY, density);
  return KVR_RES_OK;
}

// Least and largest of n counts (0 and 0 for none).
void range(int64_t n, const int64_t *v, int64_t *lo, int64_t *hi) {
  *lo = n > 0 ? v[0] : 0;
  *hi = *lo;
  // The first count has already seeded both results, so the loop starts at 1. Seeding with 0 would
  // make the least count wrong whenever all counts are positive.
  for (int64_t k = 1; k < n; ++k) {
    *lo = std::min(*lo, v[k]);
    *hi = std::max(*hi, v[k]);
  }
}

// Prints the least and largest of n counts and then their power-of-two table. Each column adds one
// to a bucket, so the bucket sum equals n, which is passed on as the total.
void countstable(kvrtaskt *task, int32_t s, int64_t n, const int64_t *counts, const char *what,
                 const char *h1) {
  int64_t lo = 0, hi = 0;
  range(n, counts, &lo, &hi);
  put(task, s, "\n\n%*s  # of column entries\n", 20, kPad);
  put(task, s, "%*s  %-12s  %-12s\n", 20, kPad, "Min", "Max");
  put(task, s, "%*s  %-12ld  %-12ld\n", 20, kPad, lo, hi);
  put(task, s, "\n\n%*s  Frequency analysis of column %s", 20, kPad, what);
  int64_t buckets[KOVRAANA_POW2] = {};
  for (int64_t k = 0; k < n; ++k) ++buckets[kovraana_pow2bucket(counts[k])];
  kovraana_printpow2table(task, s, h1, "#Cols", n, buckets);
}

// Both n and rows must be positive. constraintmatrix ensures this by returning when there are no
// rows and by calling columns only for a kind that has variables.
double percent(int64_t part, int64_t n, int64_t rows) {
  return 100.0 * static_cast<double>(part) / (static_cast<double>(n) * static_cast<double>(rows));
}

// One run of the report. It borrows the task and owns the four scratch arrays, so copying is
// disabled to keep two objects from releasing the same buffers.
class analysis {
 public:
  analysis(kvrtaskt *task, int32_t stream)
      : task_(task), s_(stream), level_(kovraparam_getintvalue(task, KVR_IPAR_LOG_ANA_PRO)) {}
  // Runs on early returns as well, when some or all of the arrays were never made. They start as
  // null for that reason.
  ~analysis() {
    kovrabuf_rel(kSrc, __LINE__, task_, &counts_);
    kovrabuf_rel(kSrc, __LINE__, task_, &idx_);
    kovrabuf_rel(kSrc, __LINE__, task_, &val_);
    kovrabuf_rel(kSrc, __LINE__, task_, &afes_);
  }
  analysis(const analysis &) = delete;
  analysis &operator=(const analysis &) = delete;

  // A failing section stops the later ones through r, but the closing line is printed in any case,
  // so the result code is the only sign of an incomplete report.
  KVRrescode_enum run() {
    kvrtaskt *t = task_;
    put(t, s_, "\n%-20sAnalyzing the problem\n\n", kPad);
    KVRrescode_enum r = statistics(t, st_);
    if (level_ >= 1) structural();
    if (r == KVR_RES_OK) r = matrixvariables();
    if (r == KVR_RES_OK) cones();
    if (r == KVR_RES_OK) r = accs();
    if (r == KVR_RES_OK) r = constraintmatrix();
    if (r == KVR_RES_OK) objective();
    if (r == KVR_RES_OK) r = matrixdata();
    if (r == KVR_RES_OK) bounds();
    put(t, s_, "\n*** Done analyzing the problem\n\n");
    return r;
  }

 private:
  void structural() {
    kvrtaskt *t = task_;
    const taskdata &d = t->data;
    put(t, s_, "%-s\n", "*** Structural report");
    put(t, s_, "%*s  %-s\n", 20, kPad, "Dimensions");
    put(t, s_, "%*s  %-12s  %-12s  %-12s  %-12s  %-12s  %-12s\n", 20, kPad, "Constraints",
        "Variables", "Matrix var.", "Cones", "ACC", "DJC");
    put(t, s_, "%*s  %-12d  %-12d  %-12d  %-12d  %-12ld  %-ld\n", 20, kPad, d.numcon, d.numvar,
        d.numbarvar, d.numcone, kovraacc_getnumacc(t), static_cast<int64_t>(d.djcs.numdjc));
    put(t, s_, "\n");
    put(t, s_, "%*s  %-s\n", 20, kPad, "Constraint and bound types");
    put(t, s_, "%*s  %-12s  %-12s  %-12s  %-12s  %-12s\n", 20, kPad, "Free", "Lower", "Upper",
        "Ranged", "Fixed");
    // Prints in the order of the heading, free, lower, upper, ranged, fixed, which is not the
    // order of the items in statistics. The label takes 19 places and the colon one, matching the
    // 20 blanks that start the heading.
    auto keys = [&](const char *what, const int32_t *k) {
      put(t, s_, "%*s:  %-12d  %-12d  %-12d  %-12d  %-12d\n", 19, what, k[KVR_BK_FR], k[KVR_BK_LO],
          k[KVR_BK_UP], k[KVR_BK_RA], k[KVR_BK_FX]);
    };
    if (d.numcon > 0) keys("Constraints", st_.conkeys);
    if (d.numvar > 0) keys("Variables", st_.varkeys);
    if (st_.binary > 0 || st_.general > 0) {
      put(t, s_, "\n");
      put(t, s_, "%*s  %-s\n", 20, kPad, "Integer constraint types");
      put(t, s_, "%*s  %-12s  %-12s\n", 20, kPad, "Binary", "General");
      put(t, s_, "%*s  %-12d  %-12d\n", 20, kPad, st_.binary, st_.general);
    }
    put(t, s_, "\n");
    put(t, s_, "%*s  %-s\n", 20, kPad, "Constraint matrix for the scalarized problem");
    put(t, s_, "%*s  %-12s  %-12s  %-12s  %-12s\n", 20, kPad, "Rows", "Columns", "Nzs",
        "Density(%)");
    // These four values are read back from the information items, so statistics must have stored
    // them before this section runs.
    put(t, s_, "%*s  %-12ld  %-12ld  %-12ld  %-12.2e\n", 20, kPad,
        kovrainfo_getliinf(t, KVR_LIINF_ANA_PRO_SCALARIZED_CONSTRAINT_MATRIX_NUM_ROWS),
        kovrainfo_getliinf(t, KVR_LIINF_ANA_PRO_SCALARIZED_CONSTRAINT_MATRIX_NUM_COLUMNS),
        kovrainfo_getliinf(t, KVR_LIINF_ANA_PRO_SCALARIZED_CONSTRAINT_MATRIX_NUM_NZ),
        kovrainfo_getdinf(t, KVR_DINF_ANA_PRO_SCALARIZED_CONSTRAINT_MATRIX_DENSITY));
  }

  KVRrescode_enum matrixvariables() {
    kvrtaskt *t = task_;
    const taskdata &d = t->data;
    // Level 2 gives the counts and level 3 adds the table of dimensions. The sections for cones
    // and conic constraints use the same steps.
    if (d.numbarvar < 1 || level_ < 2) return KVR_RES_OK;
    put(t, s_, "\n");
    put(t, s_, "*** Matrix variables\n");
    put(t, s_, "%*s  %-12s  %-12s\n", 20, kPad, "Matrix", "Scalarized");
    put(t, s_, "%*s:  %-12d  %-12ld\n", 19, "#", d.numbarvar, st_.barlen);
    if (level_ < 3) return KVR_RES_OK;
    int64_t buckets[KOVRAANA_POW2] = {};
    for (int32_t j = 0; j < d.numbarvar; ++j) ++buckets[kovraana_pow2bucket(d.barvardim[j])];
    put(t, s_, "\n");
    put(t, s_, "\n%*s  Frequency analysis of maxtrix variable dimensions", 20, kPad);
    kovraana_printpow2table(t, s_, "Dimension", "#", d.numbarvar, buckets);
    return KVR_RES_OK;
  }

  void cones() {
    kvrtaskt *t = task_;
    const taskdata &d = t->data;
    if (d.numcone < 1 || level_ < 2) return;
    int64_t sum = 0;
    int64_t buckets[KOVRAANA_POW2] = {};
    for (int32_t k = 0; k < d.numcone; ++k) {
      // The members of cone k lie from conebeg up to but not including coneend, so the difference
      // is its dimension: 4 to 7 is a cone of 3.
      const int64_t n = d.coneend[k] - d.conebeg[k];
      sum += n;
      ++buckets[kovraana_pow2bucket(n)];
    }
    put(t, s_, "\n  Cones\n");
    put(t, s_, "\n%*s  Overview\n", 20, kPad);
    put(t, s_, "%*s  %-12s  %-12s\n", 20, kPad, "#Cones", "Sum of dimensions");
    put(t, s_, "%*s  %-12d  %-12ld\n", 20, kPad, d.numcone, sum);
    put(t, s_, "\n\n%*s  Frequency analysis of cone types\n", 20, kPad);
    put(t, s_, "%*s  %-12s\n", 20, "Cone type ", "#");
    // Types that do not occur get no row. The counts come from statistics, which skipped type
    // codes outside 0 to 6.
    for (int32_t c = 0; c < 7; ++c)
      if (st_.conetypes[c] > 0)
        put(t, s_, "%*s:  %-12ld\n", 19, kConeTypes[c], static_cast<int64_t>(st_.conetypes[c]));
    if (level_ < 3) return;
    put(t, s_, "\n");
    put(t, s_, "\n%*s  Frequency analysis of cone dimensions", 20, kPad);
    kovraana_printpow2table(t, s_, "Dimension", "#", d.numcone, buckets);
  }

  KVRrescode_enum accs() {
    kvrtaskt *t = task_;
    const int64_t numacc = kovraacc_getnumacc(t);
    if (numacc < 1 || level_ < 2) return KVR_RES_OK;
    int64_t types[13] = {};
    int64_t buckets[KOVRAANA_POW2] = {};
    for (int64_t k = 0; k < numacc; ++k) {
      int32_t type = 0;
      // All types are looked up before anything is printed, so a failing lookup leaves no
      // half-written section in the stream.
      KVRrescode_enum r = KVR_getdomaintype(t, kovraacc_getdomidx(t, k), &type);
      if (r != KVR_RES_OK) return r;
      if (type >= 0 && type < 13) ++types[type];
      ++buckets[kovraana_pow2bucket(kovraacc_getdim(t, k))];
    }
    put(t, s_, "\n  Affine conic constraints\n");
    put(t, s_, "\n%*s  Overview\n", 20, kPad);
    put(t, s_, "%*s  %-12s  %-12s\n", 20, kPad, "#ACC", "Sum of dimensions");
    put(t, s_, "%*s  %-12ld  %-12ld\n", 20, kPad, numacc, kovraacc_getntot(t));
    put(t, s_, "\n\n%*s  Frequency analysis of ACC domain types\n", 20, kPad);
    put(t, s_, "%*s  %-12s\n", 20, "Domain type ", "#");
    for (int32_t c = 0; c < 13; ++c)
      if (types[c] > 0) put(t, s_, "%*s:  %-12ld\n", 19, kDomainTypes[c], types[c]);
    if (level_ < 3) return KVR_RES_OK;
    put(t, s_, "\n");
    put(t, s_, "\n%*s  Frequency analysis of ACC dimensions", 20, kPad);
    kovraana_printpow2table(t, s_, "Dimension", "#", numacc, buckets);
    return KVR_RES_OK;
  }

  // Scratch: counts per column, and a row or column of indexes and values.
  KVRrescode_enum scratch() {
    const taskdata &d = task_->data;
    KVRrescode_enum r = KVR_RES_OK;
    // One length serves every use: counts per scalar or matrix variable, a column of the linear
    // constraints with at most numcon entries, and a row of F with at most numvar. The 1 keeps the
    // request from being empty.
    const int64_t n = std::max<int64_t>({d.numcon, d.numvar, d.numbarvar, 1});
    // The null tests let constraintmatrix and matrixdata both call this function, with the second
    // call reusing what the first one made.
    if (!counts_) counts_ = kovrabuf_get<int64_t>(kSrc, __LINE__, task_, n, &r);
    if (!idx_) idx_ = kovrabuf_get<int32_t>(kSrc, __LINE__, task_, n, &r);
    if (!val_) val_ = kovrabuf_get<double>(kSrc, __LINE__, task_, n, &r);
    // Sized for the largest affine conic constraint, so the index list of any one of them fits.
    const int64_t m = std::max<int64_t>(kovraacc_getmaxdim(task_), 1);
    if (!afes_) afes_ = kovrabuf_get<int64_t>(kSrc, __LINE__, task_, m, &r);
    return r;
  }

  // The size and density of the columns of one kind (their counts in
  // counts_), and at level 3 the table of their counts.
  void columns(const char *title, const char *entries, int64_t rows, int32_t n, int64_t sum,
               const char *what, const char *heading) {
    kvrtaskt *t = task_;
    if (level_ >= 2) {
      put(t, s_, "\n%*s  %s\n\n", 20, kPad, title);
      put(t, s_, "%*s  %-12s  %-12s  %-12s  %-12s\n", 20, kPad, "Rows", "Columns", entries,
          "Density(%)");
      put(t, s_, "%*s  %-12ld  %-12ld  %-12ld  %-12.2e\n", 20, kPad, rows, static_cast<int64_t>(n),
          sum, percent(sum, n, rows));
    }
    // Reads counts_ directly, so the caller must have filled its first n entries for this kind of
    // variable, and sum must be their total.
    if (level_ >= 3) countstable(t, s_, n, counts_, what, heading);
  }

  KVRrescode_enum constraintmatrix() {
    kvrtaskt *t = task_;
    const taskdata &d = t->data;
    const int64_t rows = d.numcon + kovraacc_getntot(t);
    if (rows <= 0) return KVR_RES_OK;
    put(t, s_, "\n*** Constraint matrix\n");
    KVRrescode_enum r = scratch();
    if (r != KVR_RES_OK) return r;
    if (d.numvar > 0) {
      r = kovraacc_countfcols(t, counts_);
      int64_t nz = 0;
      for (int32_t j = 0; r == KVR_RES_OK && j < d.numvar; ++j) {
        int32_t n = 0;
        r = KVR_getacolnumnz(t, j, &n);
        // Joins the entries from the conic constraints, which the call before the loop put in
        // counts_, with those of the linear constraints. A column with 3 of the first and 2 of the
        // second ends with 5, and nz grows by 5.
        counts_[j] += n;
        nz += counts_[j];
      }
      if (r != KVR_RES_OK) return r;
      columns("Scalar variables", "Nzs", rows, d.numvar, nz, "nonzeros", "#Nzs");
    }
    if (d.numbarvar > 0) {
      // The same array now takes the counts per matrix variable. The scalar counts are lost here,
      // which is why their table has to be printed first.
      r = kovraacc_countbarfcols(t, counts_);
      int64_t numbaranz = 0;
      if (r == KVR_RES_OK) r = KVR_getnumbaranz(t, &numbaranz);
      if (r != KVR_RES_OK) return r;
      if (numbaranz > 0) {
        // A separate buffer is needed because the number of matrix entries is not limited by the
        // length of the shared arrays.
        int64_t *pattern = kovrabuf_get<int64_t>(kSrc, __LINE__, t, numbaranz, &r);
        int64_t got = 0;
        if (r == KVR_RES_OK) r = KVR_getbarasparsity(t, numbaranz, &got, pattern);
        for (int64_t e = 0; r == KVR_RES_OK && e < got; ++e) {
          int32_t i = 0, j = 0;
          // Each pattern entry is a single number that stands for a constraint i and a matrix
          // variable j. Only j matters here, and the range test protects the write to counts_.
          r = KVR_getbaraidxij(t, pattern[e], &i, &j);
          if (r == KVR_RES_OK && j >= 0 && j < d.numbarvar) ++counts_[j];
        }
        // Released before r is tested, so an error in the loop does not leave the buffer behind.
        kovrabuf_rel(kSrc, __LINE__, t, &pattern);
        if (r != KVR_RES_OK) return r;
      }
      int64_t sum = 0;
      for (int32_t j = 0; j < d.numbarvar; ++j) sum += counts_[j];
      columns("Matrix variables", "Entries", rows, d.numbarvar, sum, "entries", "#Entries");
    }
    return KVR_RES_OK;
  }

  void objective() {
    kvrtaskt *t = task_;
    const taskdata &d = t->data;
    if (d.numcon + kovraacc_getnumacc(t) <= 0 || level_ < 2) return;
    put(t, s_, "\n*** Objective data analysis\n");
    // Must come before d.c[0] is read below, since without variables there is no first
    // coefficient.
    if (d.numvar <= 0) return;
    put(t, s_, "\n%*s  Scalar variables\n\n", 20, kPad);
    histogram10 h;
    // The plain range includes zeros and signs, while the histogram sees only nonzero magnitudes.
    // For the coefficients 0, -2 and 5 the row shows -2, 5, 2 and 5.
    double lo = d.c[0], hi = d.c[0];
    for (int32_t j = 0; j < d.numvar; ++j) {
      lo = std::min(lo, d.c[j]);
      hi = std::max(hi, d.c[j]);
      add(t, h, d.c[j]);
    }
    put(t, s_, "%*s  Range of objective coefficent\n", 20, kPad);
    put(t, s_, "%*s  %-12s  %-12s  %-12s  %-12s\n", 20, kPad, "Min all", "Max all", "Min abs nzs",
        "Max abs nzs");
    put(t, s_, "%*s  %-12.2e  %-12.2e  %-12.2e  %-12.2e\n", 20, kPad, lo, hi, h.smallest,
        h.largest);
    put(t, s_, "\n");
    kovraana_printpow10table(t, s_, "Frequency of nonzero objective coeficients", h.buckets);
  }

  KVRrescode_enum matrixdata() {
    kvrtaskt *t = task_;
    const taskdata &d = t->data;
    const int64_t numacc = kovraacc_getnumacc(t);
    if (d.numcon + numacc <= 0 || level_ < 2) return KVR_RES_OK;
    // constraintmatrix returns without making the arrays when the row total is zero, which can
    // happen with a conic constraint of dimension 0, so they are requested again.
    KVRrescode_enum r = scratch();
    if (r != KVR_RES_OK) return r;
    put(t, s_, "\n*** Constraint matrix data analysis\n");
    if (d.numvar <= 0) return KVR_RES_OK;
    put(t, s_, "\n%*s  Scalar variables\n\n", 20, kPad);
    histogram10 h;
    // The linear part is read column by column and the conic part below row by row. Both go into
    // one histogram, so the table covers the nonzeros of the two together.
    for (int32_t j = 0; r == KVR_RES_OK && j < d.numvar; ++j) {
      int32_t n = 0;
      r = KVR_getacol(t, j, &n, idx_, val_);
      for (int32_t e = 0; r == KVR_RES_OK && e < n; ++e) add(t, h, val_[e]);
    }
    for (int64_t k = 0; r == KVR_RES_OK && k < numacc; ++k) {
      const int64_t n = kovraacc_getdim(t, k);
      // Works through the expressions each constraint refers to, not through the stored ones. An
      // expression used by two constraints is counted twice, and one used by none is left out.
      r = KVR_getaccafeidxlist(t, k, afes_);
      for (int64_t e = 0; r == KVR_RES_OK && e < n; ++e) {
        int32_t nz = 0;
        r = KVR_getafefrow(t, afes_[e], &nz, idx_, val_);
        for (int32_t q = 0; r == KVR_RES_OK && q < nz; ++q) add(t, h, val_[q]);
      }
    }
    if (r != KVR_RES_OK) return r;
    kovraana_printpow10table(t, s_, "Frequency of nonzero matrix coeficients", h.buckets);
    return KVR_RES_OK;
  }

  void bounds() {
    kvrtaskt *t = task_;
    const taskdata &d = t->data;
    if (d.numvar <= 0 || level_ < 2) return;
    put(t, s_, "\n*** Bounds data analysis\n");
    put(t, s_, "\n%*s  Scalar variables\n\n", 20, kPad);
    histogram10 lower, upper, fixed;
    int32_t zlo = 0, zup = 0, zfx = 0;
    // Zero bounds are common and have no power of ten, so they get their own counter and stay out
    // of the histogram.
    auto side = [&](double v, int32_t &zeros, histogram10 &h) {
      if (v == 0.0)
        ++zeros;
      else
        add(t, h, v);
    };
    for (int32_t j = 0; j < d.numvar; ++j) {
      const int32_t bk = d.bkx[j];
      // A fixed variable is read from its lower bound alone and a free one adds nothing. A ranged
      // variable enters two lists: the range 0 to 5 adds one to zlo and puts 5 in upper.
      if (bk == KVR_BK_FX) side(d.blx[j], zfx, fixed);
      if (bk == KVR_BK_LO || bk == KVR_BK_RA) side(d.blx[j], zlo, lower);
      if (bk == KVR_BK_UP || bk == KVR_BK_RA) side(d.bux[j], zup, upper);
    }
    put(t, s_, "\n%*s  Overview of bounds\n", 20, kPad);
    put(t, s_, "%*s  %-12s  %-12s\n", 20, kPad, "# zero", "# non zero");
    put(t, s_, "%*s:  %-12d  %-12d\n", 19, "Lower", zlo, static_cast<int32_t>(lower.count));
    put(t, s_, "%*s:  %-12d  %-12d\n", 19, "Upper", zup, static_cast<int32_t>(upper.count));
    put(t, s_, "%*s:  %-12d  %-12d\n", 19, "Fixed", zfx, static_cast<int32_t>(fixed.count));
    const struct {
      const histogram10 *h;
      const char *title;
    } lists[] = {{&lower, "Frequency of non zero finite lower bounds"},
                 {&upper, "Frequency of non zero finite upper bounds"},
                 {&fixed, "Frequency of non zero fixed bounds"}};
    for (const auto &l : lists) {
      // A table without values is skipped, as the Overview rows already show its count of 0.
      if (l.h->count == 0) continue;
      put(t, s_, "\n");
      kovraana_printpow10table(t, s_, l.title, l.h->buckets);
    }
  }

  kvrtaskt *task_;
  // The level is read once, in the constructor, so all sections of a run use the same value. From
  // 1 the structural report is printed, from 2 the section tables and from 3 the frequency tables
  // of counts and dimensions.
  int32_t s_, level_;
  structure st_;
  int64_t *counts_ = nullptr, *afes_ = nullptr;
  int32_t *idx_ = nullptr;
  double *val_ = nullptr;
};

}  // namespace

// The values 1, 2, 3, 4 and 5 go to buckets 1, 2, 3, 3 and 4. The largest 64-bit value gives 1 +
// 63 = 64, the last of the 65 buckets.
int32_t kovraana_pow2bucket(int64_t v) {
  return v <= 0 ? 0 : static_cast<int32_t>(1 + intmath_ceillog2_i64(v));
}

void kovraana_printpow2table(kvrtaskt *task, int32_t stream, const char *heading1,
                             const char *heading2, int64_t total,
                             const int64_t buckets[KOVRAANA_POW2]) {
  put(task, stream, "%s\n", kPad);
  put(task, stream, "%*s   %-12s  %-12s\n", 19, heading1, heading2, "Rel.(%)");
  // A total of 0 gives a share of 0 instead of a division by zero.
  auto share = [&](int64_t n) {
    return total > 0 ? 100.0 * static_cast<double>(n) / static_cast<double>(total) : 0.0;
  };
  // Buckets 0, 1 and 2 each hold a single value equal to their index (bucket 0 also takes
  // negatives), so the index serves as the label.
  for (int32_t k = 0; k < 3; ++k)
    if (buckets[k] > 0)
      put(task, stream, "%*d:  %-12ld  %-12.2f\n", 19, k, buckets[k], share(buckets[k]));
  for (int32_t k = 3; k < KOVRAANA_POW2; ++k) {
    if (buckets[k] <= 0) continue;
    char label[64];
    // Bucket k covers 2^(k-2)+1 to 2^(k-1). Bucket 3 prints as [3,4] and bucket 15 as
    // [8193,16384]. From 16 on the label shows powers, which keeps it short and avoids shifts too
    // wide for an int.
    if (k <= 15)
      std::snprintf(label, sizeof label, "[%d,%d]", (1 << (k - 2)) + 1, 1 << (k - 1));
    else
      std::snprintf(label, sizeof label, "[2^%d+1,2^%d]", k - 2, k - 1);
    put(task, stream, "%*s:  %-12ld  %-12.2f\n", 19, label, buckets[k], share(buckets[k]));
  }
  // The total is the caller's number and not a sum of the buckets, so the two have to agree for
  // the shares to add up to 100.
  put(task, stream, "%*s:  %-12ld\n", 19, "All", total);
}

// The caller must leave out zeros, and must start with count 0 and cleared buckets.
void kovraana_addvalue(kvrtaskt *task, int64_t *count, double *smallest, double *largest,
                       int64_t buckets[KOVRAANA_POW10], double x) {
  kovrasys_taskassert(task, kSrc, __LINE__, !std::isnan(x));
  const double a = std::fabs(x);
  // Adding 400 turns negative exponents into valid indexes: an exponent of -3 goes to bucket 397.
  // Exponents from -400 to 399 fit, and the assertion below checks this before the array is
  // touched.
  const int32_t k = mathext_ilog10(task->sys, a) + KOVRAANA_POW10 / 2;
  kovrasys_taskassert(task, kSrc, __LINE__, k >= 0 && k < KOVRAANA_POW10);
  // The first value sets both limits. Taking the minimum with the initial 0 would keep smallest at
  // 0 for good.
  if (*count == 0) {
    *smallest = a;
    *largest = a;
  } else {
    *smallest = std::min(*smallest, a);
    *largest = std::max(*largest, a);
  }
  ++buckets[k];
  ++*count;
}

void kovraana_printpow10table(kvrtaskt *task, int32_t stream, const char *title,
                              const int64_t buckets[KOVRAANA_POW10]) {
  put(task, stream, "%*s  %s\n", 20, kPad, title);
  put(task, stream, "%*s   %-12s %-12s\n", 19, "Interval", "#", "Rel.(%)");
  int64_t total = 0;
  // Unlike the power-of-two table, this one gets no total and sums the buckets itself. The
  // division below is reached only for a filled bucket, so the total is then positive.
  for (int32_t i = 0; i < KOVRAANA_POW10; ++i) total += buckets[i];
  for (int32_t i = 0; i < KOVRAANA_POW10; ++i) {
    if (buckets[i] <= 0) continue;
    char label[64];
    // Bucket 401 is labelled [10^0,10^1[, where the reversed bracket means that the upper end is
    // excluded.
    std::snprintf(label, sizeof label, "[10^%d,10^%d[", i - 401, i - 400);
    const double p = 100.0 * static_cast<double>(buckets[i]) / static_cast<double>(total);
    // Small shares switch to exponent form, since two decimals would hide them: 1 value in 100000
    // is 0.001 percent and prints as 1.00e-03 instead of 0.00.
    if (p > 0.01)
      put(task, stream, "%*s:  %-12ld %-12.2f\n", 19, label, buckets[i], p);
    else
      put(task, stream, "%*s:  %-12ld %-12.2e\n", 19, label, buckets[i], p);
  }
  put(task, stream, "%*s:  %-12ld\n", 19, "All", total);
}

KVRrescode_enum KVR_analyzeproblem(kvrtask_t task, int32_t whichstream) {
  if (!task) return KVR_RES_ERR_NULL_TASK;
  // The object lives on the stack, so its scratch arrays are released on return whether or not the
  // run succeeded.
  analysis a(task, whichstream);
  return a.run();
}
