// The problem analyzer: counts of the problem's structure stored in the
// analyzer information items, and a text report of sizes, kinds, frequency
// tables and magnitude distributions on a task stream (KVR_analyzeproblem,
// declared in kovra.h). The two histogram forms are shared with other
// reports.
#ifndef KOVRA_API_KOVRAANA_H
#define KOVRA_API_KOVRAANA_H

#include <kovra.h>

#include <cstdint>

struct kvrtaskt;

enum { KOVRAANA_POW2 = 65, KOVRAANA_POW10 = 800 };

// Bucket of a non-negative count in a power-of-two histogram: 0 for values
// <= 0, else 1 + the least k with 2^k >= v.
int32_t kovraana_pow2bucket(int64_t v);
// The table of a power-of-two histogram; percentages are of total.
void kovraana_printpow2table(kvrtaskt *task, int32_t stream, const char *heading1,
                             const char *heading2, int64_t total,
                             const int64_t buckets[KOVRAANA_POW2]);
// Adds the magnitude of a nonzero x to a power-of-ten histogram, keeping its
// count and its smallest and largest magnitude.
void kovraana_addvalue(kvrtaskt *task, int64_t *count, double *smallest, double *largest,
                       int64_t buckets[KOVRAANA_POW10], double x);
void kovraana_printpow10table(kvrtaskt *task, int32_t stream, const char *title,
                              const int64_t buckets[KOVRAANA_POW10]);

#endif  // KOVRA_API_KOVRAANA_H
