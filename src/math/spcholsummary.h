// Diagnostics of the sparse Cholesky object: the labelled report of its
// statistics, a print of every value of L with its row subscript, and L
// written as a column-wise sparse matrix file.
#ifndef KOVRA_MATH_SPCHOLSUMMARY_H
#define KOVRA_MATH_SPCHOLSUMMARY_H

#include <cstdint>

struct spchol;

// Prints the integer items and timers that were set (positive, or called),
// and always the two 64-bit items and the six work counters.
void spchol_summary(spchol *obj);
// Prints "L. numpanels: %d nc: %d", then per column "col,panel:" and the
// values " %e[row]" from the diagonal down, right-hand-side rows included.
void spchol_printl(spchol *obj);
// Writes the lower triangle of L (nonzerosonly: without explicit zeros) to
// path, as text (binary 0) or binary. 0; 1 when memory is short; otherwise
// the file layer's status when the file cannot be opened or written.
int32_t spchol_writel(spchol *obj, int32_t nonzerosonly, int32_t binary, const char *path);

#endif  // KOVRA_MATH_SPCHOLSUMMARY_H
