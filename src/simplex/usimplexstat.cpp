// Run statistics and printed reports.
#include "simplex/usimplexstat.h"

#include "cpub/sysenv.h"
#include "cpub/systime.h"
#include "optimize/optdat.h"
#include "simplex/simplex.h"

// Keeps the statistics of a run per kind in simplex_info and prints them as aligned label and
// value lines. usimplex_kindstart stamps the clock and clears a kind's counters, and
// usimplex_kindend stamps the clock again. The timing table takes its total from the difference of
// those two stamps, so both calls must come before a timing report. The result report prints that
// table as part of its own output.
static const char *const kSrc = "src/simplex/usimplexstat";

namespace {

// Indexed by timer slot, so the order must match the slot numbers used when timing. Inserting a
// label shifts every later one, and a list shorter than SIMPLEX_NTIMERS leaves null pointers at
// its end.
const char *const kLabels[SIMPLEX_NTIMERS] = {
    "Time for stepsize",    "Stepsize in uprow",  "Time for selection", "Time for que search",
    "Time for que upd.",    "Time for weight upd.", "Time forming s",   "Time v'Acolt",
    "LU factor",            "LU update",          "Sparse LU ftran LU", "Sparse LU ftran L",
    "Sparse LU ftran U",    "Sparse LU btran",    "Dense LU ftran",     "Dense LU btran",
    "Updating sol. infeas", "Updating sol. fea",  "Solves in updating", "Forming XB",
    "Pertubation",          "Building acolt",     "Mixed set up",       "Other (mixed)",
    "Cleaning",             "Crash",              "Crash LU",           "Scaling",
    "Dual obj",             "Primal obj",         "Boundswap",          "Update col",
    "Setup",                "Dualizer getprimal", "Dualizer getdual",
};

// Guards the arrays indexed by kind; callers run it before their first access with k.
void checkkind(sysenv *sys, int32_t k) { sysenv_assert(sys, kSrc, __LINE__, k >= 0 && k <= 3); }

}  // namespace

// A slot out of range gives an empty string, not null, so the result can always be printed.
const char *usimplex_timerlabel(int32_t slot) {
  return slot >= 0 && slot < SIMPLEX_NTIMERS ? kLabels[slot] : "";
}

void usimplex_kindstart(sysenv *sys, simplex_info *info, int32_t k, int32_t a, int32_t b) {
  checkkind(sys, k);
  sysenv_gettime(sys, &info->kindstart[k]);
  // Resets the whole struct, so the two start fields must be set after it.
  info->kindcount[k] = simplex_kindcount{};
  info->kindcount[k].start1 = a;
  info->kindcount[k].start2 = b;
  for (double &t : info->kindtimer[k]) t = 0.0;
  for (int32_t &c : info->kindlu[k]) c = 0;
  info->quecount[k] = 0;
  info->quelen[k] = 0;
}

void usimplex_kindend(sysenv *sys, simplex_info *info, int32_t k) {
  checkkind(sys, k);
  sysenv_gettime(sys, &info->kindtime[k]);
}

void usimplex_printparam(sysenv *sys, const simplex_param *param, int32_t k, int32_t level) {
  // The level is tested before the kind, so a silent run returns without checking k.
  if (param->loglevel < level) return;
  checkkind(sys, k);
  sysenv_printf(sys, "%-20s: %d\n", "optimizer", k);
  sysenv_printf(sys, "%-20s: %d\n", "deblev", param->loglevel);
  sysenv_printf(sys, "%-20s: %d\n", "log freq", param->logfreq[k]);
  sysenv_printf(sys, "%-20s: %d\n", "select_method", param->selection[k]);
  sysenv_printf(sys, "%-20s: %d\n", "selectifmethod", param->selectifmethod[k]);
  sysenv_printf(sys, "%-20s: %d\n", "max iterations", param->maxiter[k]);
  sysenv_printf(sys, "%-20s: %d\n", "hotstart", param->hotstart);
  sysenv_printf(sys, "%-20s: %e\n", "tolx", param->tolx[k]);
  sysenv_printf(sys, "%-20s: %e\n", "tols", param->tols[k]);
}

void usimplex_printresult(sysenv *sys, const simplex_param *param, const simplex_info *info,
                          int32_t m, int32_t n, int32_t prosta, int32_t solsta, int32_t k,
                          int32_t level) {
  if (param->loglevel < level) return;
  checkkind(sys, k);
  // One buffer serves three texts in turn. Each is printed before the next call overwrites it.
  char text[OPTDAT_RESTEXTLEN + OPTDAT_PROSTANAMELEN + OPTDAT_SOLSTANAMELEN];
  sysenv_printf(sys, "%-20s: %-s\n", "Solver status", optdat_restext(info->resp, text));
  optdat_prostaname(prosta, text);
  sysenv_printf(sys, "%-20s: %-s\n", "Problem status", text);
  optdat_solstaname(solsta, text);
  sysenv_printf(sys, "%-20s: %-s\n", "Solution status", text);
  const simplex_kindcount &c = info->kindcount[k];
  sysenv_printf(sys, "%-20s: %-d\n", "Init. bas. number", info->initbasnum[k]);
  sysenv_printf(sys, "%-20s: %-d\n", "Init. bas rank", info->initbasrank[k]);
  sysenv_printf(sys, "%-20s: %-d\n", "Init. LU is factored", info->initlufactored[k]);
  sysenv_printf(sys, "%-20s: %-d\n", "Iterations", c.iter);
  sysenv_printf(sys, "%-20s: %-d\n", "Deg. iterations", c.degiter);
  sysenv_printf(sys, "%-20s: %-d\n", "Inf. iterations", c.infiter);
  // Passes 1 and not level: with level and loglevel both 0 the summary prints but the table does
  // not.
  usimplex_printtimes(sys, param, info, k, 1);
  // Also keeps the average from dividing by zero.
  if (info->quecount[k] > 0) {
    const double avg = static_cast<double>(info->quelen[k]) / static_cast<double>(info->quecount[k]);
    double rel = 0.0;
    // With quelen 300 and quecount 10 the average is 30; for m = 99 this gives 30 percent in kind
    // 2, and with n = 200 it gives 10 percent in kind 1. Other kinds print 0.
    if (k == 2) rel = 100.0 * avg / (static_cast<double>(m) + 1.0);
    if (k == 1) rel = 100.0 * avg / (static_cast<double>(m) + static_cast<double>(n) + 1.0);
    sysenv_printf(sys, "%-20s: %-.0f\n", "Avg. que search", avg);
    sysenv_printf(sys, "%-20s: %-.2f pct.\n", "Rel. avg. que search", rel);
  }
}

void usimplex_printtimes(sysenv *sys, const simplex_param *param, const simplex_info *info,
                         int32_t k, int32_t level) {
  if (param->loglevel < level || param->timinglevel == 0) return;
  checkkind(sys, k);
  const double total = info->kindtime[k] - info->kindstart[k];
  double sum = 0.0;
  for (int32_t s = 0; s < SIMPLEX_NTIMERS; ++s) {
    const double t = info->kindtimer[k][s];
    // Slots are added as they stand, so timed sections that overlap would count twice and could
    // push the sum above 100 percent.
    sum += t;
    if (total != 0.0)
      sysenv_printf(sys, "%-20s: %-9.4f (%.2f%%)\n", kLabels[s], t, 100.0 * t / total);
    else
      sysenv_printf(sys, "%-20s: %-9.4f ()\n", kLabels[s], t);
  }
  // A zero total leaves the parentheses empty, which avoids a division by zero.
  if (total != 0.0)
    sysenv_printf(sys, "%-20s: %-9.4f (%.2f%%)\n", "Accounted for", sum, 100.0 * sum / total);
  else
    sysenv_printf(sys, "%-20s: %-9s ()\n", "Accounted for", "");
}
