// Rounding step of the conic interior point and its small timer helpers.
// Nothing in a solve calls the rounding step: it builds the inverse of the
// caller's index map and reports that no rounding was done.
#ifndef KOVRA_HOMO_INTPNTPURIFY_H
#define KOVRA_HOMO_INTPNTPURIFY_H

#include <cstdint>

struct sysenv;
struct bufenv;
struct intpnt_stats;

// What the rounding step reads and writes of its caller.
struct intpntpurify_input {
  int32_t n;               // length of the index map
  int32_t m;               // counts holds 2m entries
  const int32_t *counts;
  const int32_t *index;    // sum(counts) entries, each in 0 .. n-1
  int32_t *out1;           // both set to 0
  int32_t *out2;
  intpnt_stats *stats;
};

// Logs "Starting rounding cfix: %e", clears the outputs and the statistics
// 44 and 45, inverts the index map into a work buffer (an index outside
// 0 .. n-1 is fatal) and adds its time to timer slot 68.
void intpntpurify_round(sysenv *sys, bufenv *pool, bufenv *pool2, void *handle, double cfix,
                        intpntpurify_input *in);

// Timer helpers over any record that starts with these two fields.
struct intpntpurify_timing {
  sysenv *sys;
  int32_t timinglevel;
};
void intpntpurify_timestart(const intpntpurify_timing *t, double *start);
void intpntpurify_timeadd(const intpntpurify_timing *t, double *acc, const double *start);
void intpntpurify_timesum(const intpntpurify_timing *t, double *acc, const double *value);
void intpntpurify_timeelapsed(const intpntpurify_timing *t, double *out, const double *start);

#endif  // KOVRA_HOMO_INTPNTPURIFY_H
