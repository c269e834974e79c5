// Statistics of a simplex run kept per kind in simplex_info, and the three
// printed reports of a run: the parameters at the start, the result summary
// and the timing table at the end. Each report prints only when the
// parameter loglevel reaches the caller's level.
#ifndef KOVRA_SIMPLEX_USIMPLEXSTAT_H
#define KOVRA_SIMPLEX_USIMPLEXSTAT_H

#include <cstdint>

struct sysenv;
struct simplex_param;
struct simplex_info;

// Starts kind k's statistics: start time now, counters, timers, LU counters
// and queue counts cleared; a and b go to the counters' start fields.
void usimplex_kindstart(sysenv *sys, simplex_info *info, int32_t k, int32_t a, int32_t b);
// Takes kind k's end time.
void usimplex_kindend(sysenv *sys, simplex_info *info, int32_t k);
// Label of timer slot 0 .. SIMPLEX_NTIMERS - 1.
const char *usimplex_timerlabel(int32_t slot);

void usimplex_printparam(sysenv *sys, const simplex_param *param, int32_t k, int32_t level);
void usimplex_printresult(sysenv *sys, const simplex_param *param, const simplex_info *info,
                          int32_t m, int32_t n, int32_t prosta, int32_t solsta, int32_t k,
                          int32_t level);
// The timing table; also needs timinglevel.
void usimplex_printtimes(sysenv *sys, const simplex_param *param, const simplex_info *info,
                         int32_t k, int32_t level);

#endif  // KOVRA_SIMPLEX_USIMPLEXSTAT_H
