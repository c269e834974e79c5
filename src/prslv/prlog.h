// Presolve log and phases, reset of the kept solution, room for the ACC
// arrays of the kept solution, and the updates every reduction makes when it
// changes what is known about one variable.
#ifndef KOVRA_PRSLV_PRLOG_H
#define KOVRA_PRSLV_PRLOG_H

#include <cstdint>

#include "prslv/prslv.h"

// Kind words of the change log.
enum : int32_t {
  PRLOG_NONE = 0,
  PRLOG_CURRENT = 1,
  PRLOG_FIXING = 2,
  PRLOG_INFEASIBLE = 3,
  PRLOG_MODIFIED = 4,
  PRLOG_FREEING = 5,
  PRLOG_SINGLETON = 6,
  PRLOG_FORCING = 7,
  PRLOG_ELIMINATE = 8,
  PRLOG_EMPTY = 9,
  PRLOG_RELAXING = 10,
  PRLOG_CONPIV = 11,
  PRLOG_DOMINATED = 12,
  PRLOG_UPDATED = 13,
  PRLOG_PERTURBED = 14,
  PRLOG_NUMKINDS = 15
};

// Prints through the sysenv when level < loglevel.
void prlog_printf(const prslv_param *param, prslv_ctx *ctx, int32_t level, const char *format,
                  ...) __attribute__((format(printf, 4, 5)));
void prlog_beginphase(const prslv_param *param, prslv_ctx *ctx, const char *name,
                      double *start);
// start may be NULL.
void prlog_endphase(const prslv_param *param, prslv_ctx *ctx, const prslv_stats *stats,
                    const char *name, int32_t result, const double *start);
// One change-log line for constraint i (variable j): number, index, name
// (at most 31 characters), kind word, key and bounds.
void prlog_logcon(const prslv_param *param, prslv_ctx *ctx, int32_t level, int32_t withnumber,
                  int32_t kind, int32_t i, double bl, double bu, int32_t bk);
void prlog_logvar(const prslv_param *param, prslv_ctx *ctx, int32_t level, int32_t withnumber,
                  int32_t kind, int32_t j, double bl, double bu, int32_t bk);
// Two-letter text of a bound key ("UN" for an unknown one).
const char *prlog_bkname(int32_t bk);

// Resets the kept solution before a finding writes a certificate into it:
// status keys from the bound keys, values and duals zero, every ACC's first
// status 8. 0, or 1 when the ACC arrays cannot be grown.
int32_t prlog_resetsol(prslv_ctx *ctx, prslv_sol *sol);
// Room for a more ACCs, b more status values and c more duals: 0, or 1 when
// out of memory (what could not be grown keeps its old array).
int32_t prlog_solaccgrow(sysenv *sys, mathenv *menv, const afcoco *acc, prslv_sol *sol,
                         int64_t a, int64_t b, int64_t c);
// Frees the ACC arrays of a kept solution.
void prlog_solaccfree(sysenv *sys, mathenv *menv, prslv_sol *sol);

// Moves x_j's contributions to the activity bounds of the rows of its column
// (count entries: rows, vals) from its current key and bounds to the new
// ones, and queues those rows. Called before the key and bounds change.
void prlog_updatecolact(const prslv_param *param, prslv_ctx *ctx, prslv_work *work, int32_t j,
                        int32_t count, const int32_t *rows, double newlo, double newup,
                        const double *vals, int32_t newkey);
// Stores key, cost and bounds of x_j and keeps the per-key counts.
void prlog_setvarbound(const prslv_param *param, prslv_ctx *ctx, prslv_stats *stats, int32_t j,
                       int32_t newkey, double cost, double lo, double up);
// Fixes x_j at value with the given cost, empties its column count.
void prlog_setvarfixed(const prslv_param *param, prslv_ctx *ctx, prslv_stats *stats,
                       int32_t *varnz, int32_t j, double cost, double value);

#endif  // KOVRA_PRSLV_PRLOG_H
