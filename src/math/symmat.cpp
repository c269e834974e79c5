/*
 * Keeps a sparse symmetric matrix as triplets in which one stored off-diagonal entry also stands
 * for its mirror. symmat_normalize and symmat_sortmerge remove duplicates, the first grouping by
 * column in caller work arrays, the second sorting with buffers from bufenv. The products and
 * quadratic forms accept the triplets in whatever order they come and count both halves.
 * Renumbering can create duplicates or move entries to the upper triangle, so merging belongs
 * after it, and before symmat_checkdefinite, which keeps one diagonal value per index.
 */
#include "math/symmat.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

#include "cpub/bufenv.h"
#include "cpub/rvector.h"
#include "cpub/sysenv.h"
#include "cpub/sysfile.h"
#include "ivec/i32vec.h"
#include "math/mathenv.h"
#include "misc/sort.h"

static const char *const kSrc = "src/math/symmat";

// A NULL val means a pattern without values, so only the indices move.
static inline void swapentry(int32_t *subi, int32_t *subj, double *val, int64_t a, int64_t b) {
  std::swap(subi[a], subi[b]);
  std::swap(subj[a], subj[b]);
  if (val) std::swap(val[a], val[b]);
}

void symmat_normalize(sysenv *sys, int32_t n, int32_t start, int32_t end, int32_t *newend,
                      int32_t *subi, int32_t *subj, double *val, int64_t isize, int32_t *iwork,
                      int64_t dsize, double *dwork) {
  sysenv_checkspace(sys, kSrc, __LINE__, 4 * static_cast<uint64_t>(n), static_cast<uint64_t>(isize));
  if (start >= end) {
    *newend = start;
    return;
  }
  int32_t *cols = iwork, *segstart = iwork + n, *cursor = segstart + n, *count = cursor + n;
  // Only slots named by an index are cleared, so the cost follows the range and not n. Row slots
  // are cleared too because count later marks rows.
  for (int32_t k = start; k < end; ++k) count[subi[k]] = count[subj[k]] = 0;
  int32_t ncols = 0;
  for (int32_t k = start; k < end; ++k) {
    if (subi[k] < subj[k]) std::swap(subi[k], subj[k]);
    const int32_t c = subj[k];
    if (count[c] == 0) cols[ncols++] = c;
    count[c] += 1;
  }
  int32_t pos = start;
  for (int32_t j = 0; j < ncols; ++j) {
    // Segments follow first appearance: subj 1, 0, 1 from start 0 gives column 1 positions 0 and
    // 1, and column 0 position 2.
    segstart[cols[j]] = cursor[cols[j]] = pos;
    pos += count[cols[j]];
  }
  // Group in place: every misplaced entry goes to its column's cursor.
  for (int32_t j = 0; j < ncols; ++j) {
    const int32_t c = cols[j];
    const int32_t segend = segstart[c] + count[c];
    while (cursor[c] < segend) {
      const int32_t p = cursor[c];
      // Each swap puts one entry into its final segment and brings another to p, until an entry of
      // column c arrives. With subj 1, 0, 1, the entry at p = 1 belongs to column 0 and is swapped
      // with position 2, giving 1, 1, 0.
      for (int32_t d = subj[p]; d != c; d = subj[p]) swapentry(subi, subj, val, p, cursor[d]++);
      cursor[c] += 1;
    }
    // The merge below needs all marks at zero when it starts.
    count[c] = 0;
  }
  // Merge duplicate rows within each column (count now serves as the row mark,
  // cursor as the column's list of distinct rows).
  if (val) sysenv_checkspace(sys, kSrc, __LINE__, static_cast<uint64_t>(n), static_cast<uint64_t>(dsize));
  int32_t *mark = count, *rows = cursor;
  int32_t out = start;
  for (int32_t j = 0; j < ncols; ++j) {
    const int32_t c = cols[j];
    // The counts are gone by now, so a segment ends where the next one starts, and the last one at
    // end.
    const int32_t b = segstart[c], e = j + 1 < ncols ? segstart[cols[j + 1]] : end;
    int32_t nr = 0;
    for (int32_t p = b; p < e; ++p) {
      const int32_t r = subi[p];
      if (!mark[r]) {
        mark[r] = 1;
        rows[nr++] = r;
        if (val) dwork[r] = 0.0;
      }
      if (val) dwork[r] += val[p];
    }
    // The column has been read completely and out is at most b here, so writing its distinct rows
    // cannot overwrite unread entries of later columns.
    for (int32_t t = 0; t < nr; ++t) {
      const int32_t r = rows[t];
      subi[out] = r;
      subj[out] = c;
      if (val) val[out] = dwork[r];
      ++out;
      // Unmarking just the rows seen readies the array for the next column without a pass over n.
      mark[r] = 0;
    }
  }
  *newend = out;
}

// Sorts by subi, then each run of equal subi by subj, while perm records where every entry came
// from. Entries are not moved to one triangle, so (1,2) and (2,1) stay separate.
int32_t symmat_sortmerge(sysenv *sys, bufenv *buf, mathenv *menv, int64_t start, int64_t end,
                         int32_t *subi, int32_t *subj, double *val, int64_t *count) {
  const int64_t len = end > start ? end - start : 0;
  const size_t ulen = static_cast<size_t>(len);
  auto *perm = static_cast<int64_t *>(bufenv_getbuf(kSrc, __LINE__, buf, ulen * sizeof(int64_t)));
  // Twelve bytes are three int32_t per entry, the wsize handed to the sorts.
  auto *work = static_cast<int32_t *>(bufenv_getbuf(kSrc, __LINE__, buf, 12 * ulen));
  // An empty range needs no buffers, so NULL counts as a failure only when len is positive.
  if (len > 0 && (!perm || !work)) {
    bufenv_release(kSrc, __LINE__, buf, &perm);
    bufenv_release(kSrc, __LINE__, buf, &work);
    return 0;
  }
  int32_t flag;
  mathenv_clearflag(menv, nullptr, &flag);
  int32_t *si = subi + start, *sj = subj + start;
  double *sv = val + start;
  const int64_t wsize = 3 * len;
  for (int64_t k = 0; k < len; ++k) perm[k] = k;
  sort_i32_i64(sys, len, si, perm, 0, wsize, work);
  sysenv_assert(sys, kSrc, __LINE__, wsize >= len);
  i32vec_permute64(len, sj, perm, work);
  for (int64_t r0 = 0; r0 < len;) {
    int64_t r1 = r0 + 1;
    while (r1 < len && si[r1] == si[r0]) ++r1;
    // Passing perm + r0 along keeps perm the full map from new to old positions, so the values
    // need to be moved only once.
    if (r1 - r0 > 1) sort_i32_i64(sys, r1 - r0, sj + r0, perm + r0, 0, wsize, work);
    r0 = r1;
  }
  mathenv_permute(menv, len, sv, perm, &flag);
  if (mathenv_readflag(menv, &flag)) {
    // The values could not follow: put the indices back where they were.
    for (int64_t k = 0; k < len; ++k) work[perm[k]] = si[k];
    std::memcpy(si, work, ulen * sizeof(int32_t));
    for (int64_t k = 0; k < len; ++k) work[perm[k]] = sj[k];
    std::memcpy(sj, work, ulen * sizeof(int32_t));
    bufenv_release(kSrc, __LINE__, buf, &perm);
    bufenv_release(kSrc, __LINE__, buf, &work);
    return 0;
  }
  int64_t out = 0;
  for (int64_t k = 0; k < len; ++k) {
    // Equal positions are adjacent after sorting, so comparing with the last written entry is
    // enough. (2,1) with 3.0 and then 4.0 becomes one entry of 7.0.
    if (out > 0 && si[out - 1] == si[k] && sj[out - 1] == sj[k]) {
      sv[out - 1] += sv[k];
    } else {
      si[out] = si[k];
      sj[out] = sj[k];
      sv[out] = sv[k];
      ++out;
    }
  }
  *count = out;
  bufenv_release(kSrc, __LINE__, buf, &perm);
  bufenv_release(kSrc, __LINE__, buf, &work);
  return 1;
}

// Off-diagonal terms are summed apart and doubled for the mirror. With (0,0) = 2, (1,0) = 3 and x
// = (1, 2) the sums are 2 and 6, giving 2 + 12 = 14.
double symmat_quadform(int32_t start, int32_t end, const int32_t *subi, const int32_t *subj,
                       const double *val, const double *x, double scale) {
  double diag = 0.0, off = 0.0;
  for (int32_t k = start; k < end; ++k) {
    const int32_t i = subi[k], j = subj[k];
    if (i == j)
      diag = diag + val[k] * x[i] * x[i];
    else
      off = off + x[i] * val[k] * x[j];
  }
  return scale * (diag + 2.0 * off);
}

// y += alpha Q x.
static void addqx(int32_t start, int32_t end, const int32_t *subi, const int32_t *subj,
                  const double *val, double alpha, const double *x, double *y) {
  // x is read while y is being written, so the two arrays must not overlap.
  for (int32_t k = start; k < end; ++k) {
    const int32_t i = subi[k], j = subj[k];
    const double w = alpha == 1.0 ? val[k] : alpha * val[k];
    if (i == j) {
      y[i] += w * x[i];
    } else {
      y[i] += x[j] * w;
      y[j] += w * x[i];
    }
  }
}

void symmat_symv(int32_t n, int32_t start, int32_t end, const int32_t *subi,
                 const int32_t *subj, const double *val, double alpha, double beta,
                 const double *x, double *y) {
  // The scaling must come first, or beta would also multiply the new product.
  rvector_scal(n, y, beta);
  addqx(start, end, subi, subj, val, alpha, x, y);
}

void symmat_symvquad(int32_t n, int32_t start, int32_t end, const int32_t *subi,
                     const int32_t *subj, const double *val, double alpha, double beta,
                     const double *x, double *y, double *q) {
  if (!y && !q) return;
  if (!q) {
    symmat_symv(n, start, end, subi, subj, val, alpha, beta, x, y);
    return;
  }
  // On this path n and beta are unused. x is read again for the quadratic form after y has
  // changed.
  if (y) addqx(start, end, subi, subj, val, alpha, x, y);
  *q = symmat_quadform(start, end, subi, subj, val, x, 1.0);
}

void symmat_diagaxpby(int32_t n, int32_t start, int32_t end, const int32_t *subi,
                      const int32_t *subj, const double *val, double alpha, double beta,
                      double *y) {
  rvector_scal(n, y, beta);
  for (int32_t k = start; k < end; ++k)
    if (subi[k] == subj[k]) y[subi[k]] += val[k] * alpha;
}

// Duplicates of the diagonal entry are added up, and the result is 0 when none is stored. Every
// call scans the whole range.
double symmat_diagsum(int32_t start, int32_t end, const int32_t *subi, const int32_t *subj,
                      const double *val, int32_t i) {
  double s = 0.0;
  for (int32_t k = start; k < end; ++k)
    if (subi[k] == i && subj[k] == i) s += val[k];
  return s;
}

// Looks at positions only: a stored off-diagonal zero still gives 0, and an empty range gives 1.
int32_t symmat_isdiagonal(int32_t start, int32_t end, const int32_t *subi, const int32_t *subj) {
  for (int32_t k = start; k < end; ++k)
    if (subi[k] != subj[k]) return 0;
  return 1;
}

int32_t symmat_allmasked(int32_t start, int32_t end, const int32_t *subi, const int32_t *subj,
                         const int32_t *mask) {
  if (!mask) return start >= end ? 1 : 0;
  for (int32_t k = start; k < end; ++k)
    if (mask[subi[k]] == 0 || mask[subj[k]] == 0) return 0;
  return 1;
}

// The map is applied in place, so a second call would map the mapped indices again.
void symmat_remap(int32_t start, int32_t end, int32_t *subi, int32_t *subj, const int32_t *map) {
  for (int32_t k = start; k < end; ++k) {
    subi[k] = map[subi[k]];
    subj[k] = map[subj[k]];
  }
}

void symmat_remapdrop(int32_t start, int32_t end, int32_t *newend, int32_t *subi,
                      int32_t *subj, double *val, int32_t limit, const int32_t *map) {
  int32_t e = end;
  for (int32_t k = start; k < e;) {
    const int32_t mi = map[subi[k]], mj = map[subj[k]];
    if (mi < limit && mj < limit) {
      subi[k] = mi;
      subj[k] = mj;
      ++k;
    } else {
      // The rejected entry trades places with the last one still in range, and k stays put because
      // the newcomer is untested. The order of kept entries can change, and dropped ones keep
      // their old indices beyond *newend.
      --e;
      swapentry(subi, subj, val, k, e);
    }
  }
  *newend = e;
}

static void clearwork(int32_t start, int32_t end, const int32_t *subi, const int32_t *subj,
                      double *work) {
  for (int32_t k = start; k < end; ++k) work[subi[k]] = work[subj[k]] = 0.0;
}

// Position of the first failing entry, or -1.
static int32_t findfailure(int32_t mode, int32_t start, int32_t end, const int32_t *subi,
                           const int32_t *subj, double tol, double eps, const double *val,
                           const int32_t *mask, int32_t *diagonly, double *work) {
  for (int32_t k = start; k < end; ++k) {
    const int32_t i = subi[k];
    if (i != subj[k] || (mask && mask[i] != 0)) continue;
    const double v = val[k];
    // The diagonal is stored, not summed, so with duplicates the last one would win. An index
    // without a diagonal entry relies on work being zero beforehand.
    work[i] = v;
    if (std::fabs(v) > tol) *diagonly = 0;
    // Mode 1 rejects values below -eps, mode -1 values above eps, and another mode both.
    if ((v > eps && mode != 1) || (v < -eps && mode != -1)) return k;
  }
  const double s = std::sqrt(eps);
  for (int32_t k = start; k < end; ++k) {
    const int32_t i = subi[k], j = subj[k];
    if (i == j || (mask && (mask[i] != 0 || mask[j] != 0))) continue;
    *diagonly = 0;
    const double f = work[i], h = work[j], v = val[k];
    if (f != 0.0 && h != 0.0) {
      const double l = std::max(std::sqrt(h * h + f * f), 1.0) * s;
      const double p = std::min(f, h), q = std::max(f, h);
      if (mode == 1) {
        // Tests the 2 by 2 minor, p q >= v v, divided by q and loosened by l. Diagonals 1 and 4
        // pass with v = 2, since 4 / 4 = 1; v = 3 needs 2.25 and fails for small eps. Written as a
        // negation, it also fails on NaN.
        if (!(p > v * v / q - l)) return k;
      } else if (mode == -1) {
        if (p >= l - v * v / q) return k;
      } else {
        return k;
      }
    } else if (std::fabs(v) > s) {
      // In a semidefinite matrix a zero diagonal forces its whole row to zero, so only a value
      // within sqrt(eps) is tolerated.
      return k;
    }
  }
  return -1;
}

int32_t symmat_checkdefinite(int32_t mode, int32_t start, int32_t end, const int32_t *subi,
                             const int32_t *subj, double tol, double eps, const double *val,
                             const int32_t *mask, int32_t *diagonly, int32_t *failpos,
                             int32_t keep, double *work) {
  *diagonly = 1;
  // Without keep, work may arrive dirty and is left dirty. With keep, it must arrive zeroed at the
  // indices used and is zeroed again afterwards, even after a failure.
  if (!keep) clearwork(start, end, subi, subj, work);
  const int32_t k = findfailure(mode, start, end, subi, subj, tol, eps, val, mask, diagonly, work);
  if (keep) clearwork(start, end, subi, subj, work);
  if (k < 0) return 1;
  *failpos = k;
  return 0;
}

void symmat_print(sysenv *sys, const char *name, int32_t begin, int32_t end,
                  const int32_t *subi, const int32_t *subj, const double *val) {
  sysenv_printf(sys, "Symmetric matrix: %s  begin=%d  end=%d\n", name, begin, end);
  for (int32_t k = begin; k < end; ++k)
    sysenv_printf(sys, "%-5d  %-5d  %-.4e\n", subi[k], subj[k], val[k]);
}

int32_t symmat_writefile(sysenv *sys, const char *filename, const char *name, int32_t begin,
                         int32_t end, const int32_t *subi, const int32_t *subj,
                         const double *val) {
  sysfile *file = nullptr;
  int32_t status = 0;
  sysfile_open(sys, filename, 1, 0, 1, 0, 0, 0, &file, &status);
  // A missing file with a zero status is still reported as an error, as 2.
  if (status != 0 || !file) return status != 0 ? status : 2;
  status = sysfile_printf(file, "Symmetric matrix: %s  begin=%d  end=%d\n", name, begin, end);
  for (int32_t k = begin; k < end && status == 0; ++k)
    status = sysfile_printf(file, "%-5d  %-5d  %-.4e\n", subi[k], subj[k], val[k]);
  // The close reports nothing, so the last bytes are flushed first.
  if (status == 0) status = sysfile_flush(file);
  const int32_t closed = sysfile_close(&file);
  // An earlier write error takes precedence over the result of closing.
  return status != 0 ? status : closed;
}
