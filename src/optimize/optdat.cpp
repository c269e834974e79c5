/*
 * Turns a linear problem into a standard form with equality rows, shifted variables and slack
 * columns, and carries interior and basic solutions of that form back to the problem's own rows,
 * variables and signs. optdat_create works in place on the task's matrix, so optdat_getsolution
 * has to run before the task's matrices are read as the original problem again, and optdat_free
 * comes last. The index maps, the bound keys and the order of the slack columns tie the two
 * directions together, and both derive the same choices again from the task's bounds. Around this
 * sit name texts, print lines, bound tests, basic duals and objectives.
 */
#include "optimize/optdat.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include <kovra.h>

#include "cpub/rvector.h"
#include "cpub/spmat.h"
#include "cpub/sysenv.h"
#include "optimize/optdual.h"
#include "optimize/opttask.h"

namespace {

// Finite lower bounds belong to keys 0 (LO), 2 (FX) and 4 (RA), in the numbering of optdat_bkname.
// A fixed item passes this test and hasupper, and a free one (3) passes neither.
bool haslower(int32_t bk) { return bk == 0 || bk == 2 || bk == 4; }
bool hasupper(int32_t bk) { return bk == 1 || bk == 2 || bk == 4; }

}  // namespace

// Copies without a length check, so the buffer needs room for two characters and the terminator. A
// key outside 0..4 gives "UN" and is never used as an index.
void optdat_bkname(int32_t bk, char *buffer) {
  static const char *const names[] = {"LO", "UP", "FX", "FR", "RA"};
  std::strcpy(buffer, bk >= 0 && bk <= 4 ? names[bk] : "UN");
}

void optdat_skname(int32_t sk, char *buffer) {
  static const char *const names[] = {"UN", "BS", "SB", "LO", "UP", "FX", "IF"};
  std::strcpy(buffer, sk >= 0 && sk <= 6 ? names[sk] : "@@");
}

namespace {
const char *const kSkTable[] = {"UN", "BS", "SB", "LO", "UP", "ZF", "FX"};
}

int32_t optdat_numsknames() { return 7; }

const char *const *optdat_sknametable() { return kSkTable; }

void optdat_solstaname(int32_t solsta, char *buffer) {
  const char *text = "UNDEFINED";
  switch (solsta) {
    case 0: text = "UNKNOWN"; break;
    case 1: text = "OPTIMAL"; break;
    case 2: text = "PRIFEAS"; break;
    case 3: text = "DUAFEAS"; break;
    case 5: text = "PRIINFEASCER"; break;
    case 6: text = "DUAINFEASCER"; break;
    default: break;
  }
  std::strcpy(buffer, text);
}

// Known statuses are copied unbounded, so the buffer must hold the longest name. Only the unknown
// case, whose length depends on the number, is limited to OPTDAT_PROSTANAMELEN.
void optdat_prostaname(int32_t prosta, char *buffer) {
  static const char *const names[] = {"UNKNOWN", "PDFEAS",  "PFEAS",  "DFEAS",
                                      "PINFEAS", "DINFEAS", "PDINFE", "ILLPOSED"};
  if (prosta >= 0 && prosta <= 7)
    std::strcpy(buffer, names[prosta]);
  else
    std::snprintf(buffer, OPTDAT_PROSTANAMELEN, "UNKNOWN STATUS(%d)", prosta);
}

// The number is kept beside the text, so codes without a text of their own stay distinguishable: 4
// gives "MAX ITERATIONS [4]" and 7 gives "UNKNOWN ERROR [7]". Returns the caller's buffer, so the
// call can stand directly as a print argument.
char *optdat_restext(int32_t code, char *buffer) {
  const char *text;
  switch (code) {
    case 0: text = "NORMAL"; break;
    case 1: text = "OUT OF SPACE"; break;
    case 2: text = "OUT OF REAL WORKSPACE"; break;
    case 3: text = "OUT OF INTEGER WORK SPACE"; break;
    case 4: text = "MAX ITERATIONS"; break;
    case 5: text = "MAX TIME"; break;
    case 6: text = "USER BREAK"; break;
    case 8: text = "STALLED"; break;
    case 9: text = "NUMERICAL INSTABILITY"; break;
    case 10: text = "FACTOR ERROR"; break;
    case 12: text = "ERROR"; break;
    case 15: text = "OPTIMAL OBJECTIVE VALUE IS OUTSIDE ITS RANGE"; break;
    case 18: text = "MODEL ERROR"; break;
    case 26: text = "SINGULAR BASIS"; break;
    case 33: text = "STOPPED BY USER CALLBACK"; break;
    default: text = "UNKNOWN ERROR"; break;
  }
  std::snprintf(buffer, OPTDAT_RESTEXTLEN, "%s [%d]", text, code);
  return buffer;
}

// Prints one line in fixed-width fields. A bound the key does not have appears as "NONE" in the
// same 14 columns, whatever value bl or bu holds, so the lines stay aligned.
void optdat_printbound(sysenv *sys, const char *name, int32_t index, int32_t bk, double x,
                       double bl, double bu) {
  char key[OPTDAT_BKNAMELEN];
  optdat_bkname(bk, key);
  sysenv_printf(sys, "%-8s: %-6u ", name, static_cast<unsigned>(index));
  sysenv_printf(sys, "bk: %-2s bl: ", key);
  if (haslower(bk))
    sysenv_printf(sys, "%-14.6e ", bl);
  else
    sysenv_printf(sys, "%-14s ", "NONE");
  sysenv_printf(sys, "x: %-14.6e ", x);
  sysenv_printf(sys, "bu: ");
  if (hasupper(bk))
    sysenv_printf(sys, "%-14.6e ", bu);
  else
    sysenv_printf(sys, "%-14s ", "NONE");
  sysenv_printf(sys, "\n");
}

// Distance outside the bounds, never negative. For a range [1, 3] and x = 3.5 the lower test gives
// max(0, -2.5) = 0 and the upper one 0.5, so the result is 0.5. Free and unknown keys give 0.
double optdat_boundviol(int32_t bk, double x, double bl, double bu) {
  double v = 0.0;
  if (bk == KVR_BK_LO || bk == KVR_BK_FX || bk == KVR_BK_RA) v = std::max(0.0, bl - x);
  if (bk == KVR_BK_UP || bk == KVR_BK_FX || bk == KVR_BK_RA) v = std::max(v, x - bu);
  return v;
}

// The tolerance is absolute, not scaled by the bound. A fixed item is compared with bl alone, and
// an unknown key counts as not ok.
int32_t optdat_isboundok(int32_t bk, double x, double bl, double bu, double tol) {
  switch (bk) {
    case KVR_BK_LO: return x >= bl - tol;
    case KVR_BK_UP: return x <= bu + tol;
    case KVR_BK_FX: return std::fabs(bl - x) <= tol;
    case KVR_BK_FR: return 1;
    case KVR_BK_RA: return x >= bl - tol && x <= bu + tol;
    default: return 0;
  }
}

namespace {

// Leaves the line open, without a newline, so that optdat_printstatus can end it and
// optdat_printstatus3 can first append the sn value.
void statusline(sysenv *sys, const char *name, int32_t index, int32_t sk, double sl, double su) {
  char key[OPTDAT_SKNAMELEN];
  optdat_skname(sk, key);
  sysenv_printf(sys, "%-8s: %-6u ", name, static_cast<unsigned>(index));
  sysenv_printf(sys, "sk: %-2s sl: ", key);
  sysenv_printf(sys, "%-14.6e ", sl);
  sysenv_printf(sys, "   %-14s ", "");
  sysenv_printf(sys, "su: ");
  sysenv_printf(sys, "%-14.6e ", su);
}

}  // namespace

void optdat_printstatus(sysenv *sys, const char *name, int32_t index, int32_t sk, double sl,
                        double su) {
  statusline(sys, name, index, sk, sl, su);
  sysenv_printf(sys, "\n");
}

void optdat_printstatus3(sysenv *sys, const char *name, int32_t index, int32_t sk, double sl,
                         double su, double sn) {
  statusline(sys, name, index, sk, sl, su);
  sysenv_printf(sys, "sn: ");
  sysenv_printf(sys, "%-14.6e ", sn);
  sysenv_printf(sys, "\n");
}

// Keeps ASCII letters, digits, '_' and '-' and drops everything else, so "a b/c.1" becomes "abc1".
// The loop stops one short of OPTDAT_DUMPNAMELEN to leave room for the terminator. A null name
// gives an empty string.
void optdat_dumpname(const char *name, char *buffer) {
  size_t k = 0;
  for (const char *p = name ? name : ""; *p && k + 1 < OPTDAT_DUMPNAMELEN; ++p) {
    const char ch = *p;
    if ((ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9') ||
        ch == '_' || ch == '-')
      buffer[k++] = ch;
  }
  buffer[k] = '\0';
}

// ---------------------------------------------------------------- the standard form

namespace {

const char *const kSrc = "src/optimize/optdat";

// A ranged item is measured down from its upper bound when that one is the
// smaller in magnitude.
bool fromupper(double bl, double bu) { return std::fabs(bu) < std::fabs(bl); }

// LOW and UPR exchanged: the status of an item measured downward.
int32_t flipped(int32_t sk) {
  return sk == KVR_SK_LOW ? KVR_SK_UPR : sk == KVR_SK_UPR ? KVR_SK_LOW : sk;
}

// True when the values describe a certificate rather than a point. Callers then use a factor f =
// 0, which removes bounds and objective coefficients from the formulas, because a certificate
// satisfies the homogeneous relations.
bool certificate(int32_t prosta) {
  return prosta == KVR_PRO_STA_PRIM_INFEAS || prosta == KVR_PRO_STA_DUAL_INFEAS ||
         prosta == KVR_PRO_STA_PRIM_AND_DUAL_INFEAS;
}

// Asks for at least one element, so a problem without rows or variables does not turn into a
// zero-size request whose null result would look like missing memory to the callers.
int32_t *ints(sysenv *sys, int64_t n) {
  return sysenv_callocn<int32_t>(sys, kSrc, __LINE__, static_cast<size_t>(std::max<int64_t>(n, 1)));
}

// Keys that complete a primal infeasibility certificate, by bound key.
int32_t certrowkey(int32_t bk) {
  switch (bk) {
    case KVR_BK_LO: case KVR_BK_FX: case KVR_BK_RA: return KVR_SK_LOW;
    case KVR_BK_UP: return KVR_SK_UPR;
    default: return KVR_SK_SUPBAS;
  }
}

// Differs from certrowkey only for fixed items: a fixed variable is reported as fixed, a fixed row
// as being at its lower bound.
int32_t certvarkey(int32_t bk) {
  return bk == KVR_BK_FX ? KVR_SK_FIX : certrowkey(bk);
}

}  // namespace

// Looks for ranges whose upper bound lies more than prtolx below the lower one, which proves
// primal infeasibility without solving. The return value is 0 either way; the finding is in prosta
// and solsta. Either solution may be null, but the certificate is completed only when sol is
// given.
int32_t optdat_checkranges(const optslv_param *param, const opttask *task, optsol *sol,
                           optsol *bassol) {
  const int32_t m = task->numcon, n = task->numvar;
  const double tol = param->prtolx;
  // UNK doubles as the "not yet decided" mark: the completion below fills just the items that
  // still carry it, so this reset has to come before any marking.
  for (optsol *s : {sol, bassol}) {
    if (!s) continue;
    std::fill(s->skc, s->skc + m, KVR_SK_UNK);
    std::fill(s->skx, s->skx + n, KVR_SK_UNK);
  }
  // Both duals of an inverted range are set to 1. Their difference is 0, so y and the reduced
  // costs stay 0, while the dual objective gains bl - bu: with bl = 3 and bu = 1 that is 2 > 0,
  // which is the certificate.
  auto mark = [&](bool row, int32_t k) {
    for (optsol *s : {sol, bassol}) {
      if (!s) continue;
      s->prosta = KVR_PRO_STA_PRIM_INFEAS;
      s->solsta = KVR_SOL_STA_PRIM_INFEAS_CER;
      (row ? s->skc : s->skx)[k] = KVR_SK_INF;
      (row ? s->slc : s->slx)[k] = 1.0;
      (row ? s->suc : s->sux)[k] = 1.0;
    }
  };
  for (int32_t i = 0; i < m; ++i)
    if (task->bkc[i] == KVR_BK_RA && task->buc[i] < task->blc[i] - tol) mark(true, i);
  for (int32_t j = 0; j < n; ++j)
    if (task->bkx[j] == KVR_BK_RA && task->bux[j] < task->blx[j] - tol) mark(false, j);
  if (!sol || sol->prosta != KVR_PRO_STA_PRIM_INFEAS) return 0;
  // The inverted ranges alone carry the certificate: every other dual is 0.
  for (int32_t i = 0; i < m; ++i) {
    sol->y[i] = 0.0;
    if (sol->skc[i] != KVR_SK_UNK) continue;
    sol->skc[i] = certrowkey(task->bkc[i]);
    sol->slc[i] = sol->suc[i] = 0.0;
  }
  auto completevars = [&](optsol *s) {
    for (int32_t j = 0; j < n; ++j) {
      if (s->skx[j] != KVR_SK_UNK) continue;
      s->skx[j] = certvarkey(task->bkx[j]);
      s->slx[j] = s->sux[j] = 0.0;
    }
  };
  completevars(sol);
  // In the basic solution all rows become basic, including an inverted one, whose INF key is
  // overwritten while its duals of 1 stay. Variables are completed as in the interior solution and
  // keep their INF marks.
  if (bassol && bassol->prosta != 0) {
    for (int32_t i = 0; i < m; ++i) {
      bassol->skc[i] = KVR_SK_BAS;
      bassol->y[i] = 0.0;
    }
    completevars(bassol);
  }
  return 0;
}

int32_t optdat_dualize(const optslv_param *param, opttask *task, optsol *sol, optsol *bassol,
                       odat *od) {
  return optdual_dualize(param, task, sol, bassol, od);
}

// Three vectors over the columns (c, x, z), two over the rows (y, b), four over the ranged
// positions (xu, zu, yu, bu) and 16 spare doubles. With 5 columns, 2 rows and 1 range this is 15 +
// 4 + 4 + 16 = 39. The sum is formed in 64 bits so that large dimensions do not overflow. It must
// change together with the slices in optdat_carve.
int64_t optdat_bufsize(int32_t rnumvar, int32_t rnumcon, int32_t nbup) {
  return 3 * int64_t{rnumvar} + 2 * int64_t{rnumcon} + 4 * int64_t{nbup} + 16;
}

void optdat_carve(sysenv *sys, double *buf, int32_t rnumvar, int32_t rnumcon, int32_t nblo,
                  int32_t nbup, odat *od) {
  // Each slice of the ranged block in the phase of its partner, so that
  // vector kernels see pairs with equal alignment.
  const int64_t size = optdat_bufsize(rnumvar, rnumcon, nbup), b2 = nblo - nbup;
  // Running fill of the buffer, passed by address to the slice calls. Their order matters: x, z, y
  // and yu have to be placed before they can serve as the alignment reference of a later slice.
  uint64_t use = 0;
  auto slice = [&](const double *ref, int64_t len, double **slot) {
    rvector_slice(kSrc, __LINE__, sys, &use, static_cast<uint64_t>(size), buf, ref,
                  static_cast<uint64_t>(len), slot);
  };
  slice(nullptr, rnumvar, &od->c);
  slice(nullptr, rnumvar, &od->x);
  slice(nullptr, rnumvar, &od->z);
  slice(od->x + b2, nbup, &od->xu);
  slice(od->z + b2, nbup, &od->zu);
  slice(nullptr, rnumcon, &od->y);
  slice(od->y, rnumcon, &od->b);
  slice(od->z + b2, nbup, &od->yu);
  slice(od->yu, nbup, &od->bu);
}

// Returns 1 when memory runs out. *out is set before anything else can fail, so the caller holds
// the partly built record and can pass it to optdat_free. sol is required; bassol may be null.
int32_t optdat_create(const optslv_param *param, opttask *task, optsol *sol, optsol *bassol,
                      odat **out) {
  sysenv *sys = task->sys;
  sysenv_assert(sys, kSrc, __LINE__, sol != nullptr);
  odat *od = sysenv_callocn<odat>(sys, kSrc, __LINE__, 1);
  *out = od;
  if (!od) return 1;
  od->sys = sys;
  const int32_t m = task->numcon, n = task->numvar;
  od->conmap = ints(sys, m);
  od->coninv = ints(sys, m);
  od->varmap = ints(sys, n);
  od->varinv = ints(sys, n);
  if (!od->conmap || !od->coninv || !od->varmap || !od->varinv) return 1;
  const int32_t r = optdat_dualize(param, task, sol, bassol, od);
  // The primal form is built only if dualization succeeded, left the problem status open and did
  // not build the dual form itself, and the settings do not demand the dual.
  if (r != 0 || sol->prosta != 0 || od->isdual || param->solveform == KVR_SOLVE_DUAL) return r;

  const int32_t *bkc = task->bkc, *bkx = task->bkx;
  const double *blc = task->blc, *buc = task->buc, *blx = task->blx, *bux = task->bux;
  const double *cc = task->cc, *c = task->c;
  // Rows: free ones leave the form with their dual fixed at -cc; the others
  // stay, those with an inequality with a slack.
  int32_t rnumcon = 0, nslack = 0, nrarow = 0;
  // A row's slc - suc equals cc + y, as optdat_basicduals computes it. A free row has no bound to
  // carry a dual, so its y must be -cc.
  for (int32_t i = 0; i < m; ++i) {
    const int32_t bk = bkc[i];
    if (bk == KVR_BK_FR) {
      sol->y[i] = -cc[i];
      sol->skc[i] = KVR_SK_SUPBAS;
      if (bassol) {
        bassol->y[i] = -cc[i];
        bassol->skc[i] = KVR_SK_BAS;
      }
      continue;
    }
    ++rnumcon;
    if (bk == KVR_BK_FX) {
      for (optsol *s : {sol, bassol})
        if (s) {
          s->xc[i] = blc[i];
          s->skc[i] = KVR_SK_FIX;
        }
    } else if (bk == KVR_BK_LO || bk == KVR_BK_UP || bk == KVR_BK_RA) {
      ++nslack;
      if (bk == KVR_BK_RA) ++nrarow;
    } else {
      sysenv_fatal(sys, kSrc, __LINE__, "Unknown row bound key");
    }
  }
  // Variables: fixed ones leave the form.
  int32_t kept = 0, nfree = 0, nbounded = 0, nravar = 0;
  for (int32_t j = 0; j < n; ++j) {
    const int32_t bk = bkx[j];
    if (bk == KVR_BK_FX) {
      for (optsol *s : {sol, bassol})
        if (s) {
          s->xx[j] = blx[j];
          s->skx[j] = KVR_SK_FIX;
        }
      continue;
    }
    ++kept;
    if (bk == KVR_BK_FR) {
      ++nfree;
    } else if (bk == KVR_BK_LO || bk == KVR_BK_UP || bk == KVR_BK_RA) {
      ++nbounded;
      if (bk == KVR_BK_RA) ++nravar;
    } else {
      sysenv_fatal(sys, kSrc, __LINE__, "Unknown variable bound key");
    }
  }
  // The nblo positions with a lower bound of 0 include the nbup ranged ones, so b2 = nblo - nbup
  // counts the one-sided ones. Example: rows LO, RA, FX, FR and variables LO, UP, RA, FX, FR give
  // rnumcon = 3, kept = 4, two slacks, nblo = 5, nbup = 2, b2 = 3, nfr = 1 and rnumvar = 6. varidx
  // then lists 3 one-sided, 2 ranged and 1 free column, in that order.
  od->rnumcon = rnumcon;
  od->numvarkept = kept;
  od->nblo = nslack + nbounded;
  od->nbup = nrarow + nravar;
  od->nfr = nfree;
  od->rnumvar = nslack + kept;
  const int32_t rnumvar = od->rnumvar, nblo = od->nblo, nbup = od->nbup, b2 = nblo - nbup;
  od->varidx = ints(sys, rnumvar);
  od->skx = ints(sys, rnumvar);
  od->skz = ints(sys, nbup);
  od->cfix = task->cfix;
  const int64_t size = optdat_bufsize(rnumvar, rnumcon, nbup);
  od->buf = sysenv_callocn<double>(sys, kSrc, __LINE__, static_cast<size_t>(size));
  if (!od->varidx || !od->skx || !od->skz || !od->buf) return 1;
  optdat_carve(sys, od->buf, rnumvar, rnumcon, nblo, nbup, od);

  spmat *acol = task->acol;
  // The slack columns go into the task's own matrix, so it must already have column slots for them
  // and one free entry per slack. Both are checked before the matrix is touched.
  if (spmat_getmaxnvec(acol) < rnumvar)
    sysenv_fatal(sys, kSrc, __LINE__, "maxnvec=%d rnumvar: %d", spmat_getmaxnvec(acol), rnumvar);
  if (spmat_getfree(acol) < nslack) sysenv_fatal(sys, kSrc, __LINE__, "A size freespc:");

  // Kept rows in order; free rows after them, those without objective term
  // counted down from the end and the others up from rnumcon.
  int32_t *conmap = od->conmap, *varmap = od->varmap;
  int32_t next = 0;
  for (int32_t i = 0; i < m; ++i)
    if (bkc[i] != KVR_BK_FR) conmap[i] = next++;
  if (next != rnumcon) sysenv_fatal(sys, kSrc, __LINE__, "%s", "");
  // ta and ti close in on each other and must end adjacent. With 5 rows, rows 1, 3 and 4 free and
  // cc = 0, 2, 0 for these, rnumcon is 2: row 1 goes to 4, row 3 to 2 and row 4 to 3, leaving ta =
  // 2 and ti = 3.
  int32_t ta = m - 1, ti = rnumcon;
  for (int32_t i = 0; i < m; ++i)
    if (bkc[i] == KVR_BK_FR) conmap[i] = cc[i] == 0.0 ? ta-- : ti++;
  if (ta + 1 != ti) sysenv_fatal(sys, kSrc, __LINE__, "ta!=ti");
  for (int32_t i = 0; i < m; ++i) od->coninv[conmap[i]] = i;
  // Kept variables take positions 0..kept-1 in their old order and fixed ones follow. From here
  // on, varmap[j] < kept is the test for a variable that stays in the form.
  int32_t nk = 0, nf = kept;
  for (int32_t j = 0; j < n; ++j) varmap[j] = bkx[j] == KVR_BK_FX ? nf++ : nk++;
  for (int32_t j = 0; j < n; ++j) od->varinv[varmap[j]] = j;

  // Shift every variable to the value where its position is 0; the shifts
  // and the free rows' objective terms go into cfix, c and b.
  double *cs = od->c, *b = od->b, *bu = od->bu;
  // Fill positions in varidx: k1 for one-sided items from 0, k2 for ranged ones from b2, kf for
  // free ones from nblo. The slack loop further down continues k1 and k2, so they must not be
  // reset in between.
  int32_t k1 = 0, k2 = 0, kf = 0;
  for (int32_t j = 0; j < n; ++j) {
    const int32_t bk = bkx[j], col = varmap[j];
    const bool stays = bk != KVR_BK_FX;
    double s = 0.0;
    switch (bk) {
      case KVR_BK_LO: s = blx[j]; od->varidx[k1++] = col; break;
      case KVR_BK_UP: s = bux[j]; od->varidx[k1++] = col; break;
      case KVR_BK_FX: s = blx[j]; sol->skx[j] = KVR_SK_FIX; break;
      case KVR_BK_FR: od->varidx[nblo + kf++] = col; break;
      default:  // RA
        // A range [-100, 5] is measured from 5, since 5 is smaller in magnitude than 100: s = 5,
        // bu = 105 and x = 5 - position. A tie in magnitude takes the lower bound.
        s = fromupper(blx[j], bux[j]) ? bux[j] : blx[j];
        od->varidx[b2 + k2] = col;
        bu[k2++] = bux[j] - blx[j];
        break;
    }
    // Fixed variables contribute here too, as constants. Costs and entries are still in the
    // original sign at this point; columns measured downward are negated after the cut, when
    // varmap gives their position in the matrix.
    od->cfix += s * c[j];
    if (stays) cs[col] += c[j];
    sol->xx[j] = s;
    for (int64_t p = acol->ptrb[j]; p < acol->ptre[j]; ++p) {
      const int32_t i = acol->sub[p];
      const double a = acol->val[p];
      // A free row's activity is just the sum of its entries times the variables, so its objective
      // term is substituted away. With cc = 3, a = 2 and s = 1, cfix gains 6 and the variable's
      // cost gains 6.
      if (bkc[i] == KVR_BK_FR) {
        od->cfix += a * s * cc[i];
        if (stays) cs[col] += a * cc[i];
      } else {
        b[conmap[i]] -= a * s;
      }
    }
  }

  // Cut fixed columns and free rows out of the problem's matrix.
  if (!spmat_splitoff(acol, task->arow, kept, rnumcon, varmap, conmap, &od->acolcut)) return 1;
  // The form shares the task's matrix rather than owning a copy. That is why optdat_free releases
  // acol and arow only for a dual form.
  od->acol = acol;
  od->arow = task->arow;
  for (int32_t j = 0; j < n; ++j) {
    const int32_t bk = bkx[j];
    if (bk == KVR_BK_UP || (bk == KVR_BK_RA && fromupper(blx[j], bux[j]))) {
      cs[varmap[j]] = -cs[varmap[j]];
      spmat_scalevec(acol, varmap[j], -1.0);
    }
  }
  // One slack column per inequality row.
  spmat_setnvec(acol, rnumvar);
  int32_t slack = kept;
  for (int32_t i = 0; i < m; ++i) {
    const int32_t bk = bkc[i], r = conmap[i];
    // The row becomes A x + u * slack = b, with u = -1 measured up from blc and u = 1 measured
    // down from buc. For a row with lower bound 4 and cc = 2, v = 4 and u = -1 add 8 to cfix and 4
    // to b, and the slack costs 2. Fixed rows use the same formulas but get no slack column.
    double v = blc[i], u = -1.0;
    switch (bk) {
      case KVR_BK_FR: continue;
      case KVR_BK_LO: case KVR_BK_FX: break;
      case KVR_BK_UP: v = -buc[i], u = 1.0; break;
      case KVR_BK_RA:
        if (fromupper(blc[i], buc[i])) v = -buc[i], u = 1.0;
        break;
      default: sysenv_fatal(sys, kSrc, __LINE__, "Unknown row bound key");
    }
    od->cfix += -cc[i] * u * v;
    b[r] -= v * u;
    if (bk == KVR_BK_FX) continue;
    if (bk == KVR_BK_RA) {
      od->varidx[b2 + k2] = slack;
      bu[k2++] = buc[i] - blc[i];
    } else {
      od->varidx[k1++] = slack;
    }
    cs[slack] = -cc[i] * u;
    if (!spmat_resizevec(acol, slack, 1))
      sysenv_fatal(sys, kSrc, __LINE__, "Out of internal space");
    int32_t len = 0;
    if (spmat_getveclen(acol, slack, &len) != 1) sysenv_fatal(sys, kSrc, __LINE__, "nz!=1");
    // ptrb[slack] is read after the resize, which gives the column its place in the pool. The row
    // index is the standard row r, not the task's row i.
    acol->sub[acol->ptrb[slack]] = r;
    acol->val[acol->ptrb[slack]] = u;
    ++slack;
  }
  // Confirms that varidx is filled without gaps: the counts made from the bound keys at the start
  // must match what the two filling loops placed.
  sysenv_assert(sys, kSrc, __LINE__, k1 == b2 && k2 == nbup && kf == od->nfr && slack == rnumvar);
  // Sign flips and slack columns were written to the column copy alone, so the row copy has to be
  // rebuilt from it.
  spmat_transpose(acol, nullptr, 0, 0, &od->arow);
  return r;
}

// Accepts a record that was only partly built and clears the caller's pointer, so a second call
// does nothing. sys is copied out first because it is still needed to release the record itself.
void optdat_free(odat **pod) {
  odat *od = *pod;
  if (!od) return;
  sysenv *sys = od->sys;
  for (void *p : {static_cast<void *>(od->buf), static_cast<void *>(od->varidx),
                  static_cast<void *>(od->conmap), static_cast<void *>(od->coninv),
                  static_cast<void *>(od->varmap), static_cast<void *>(od->varinv),
                  static_cast<void *>(od->skx), static_cast<void *>(od->skz),
                  static_cast<void *>(od->bisk), static_cast<void *>(od->bix),
                  static_cast<void *>(od->biy), static_cast<void *>(od->biz1),
                  static_cast<void *>(od->biz2)})
    sysenv_free(sys, kSrc, __LINE__, p);
  // A cut the back-mapping never undid (the record only; the flow always
  // restores the matrix before it lets the form go).
  if (od->acolcut) {
    sysenv_free(sys, kSrc, __LINE__, od->acolcut->remend);
    sysenv_free(sys, kSrc, __LINE__, od->acolcut);
  }
  if (od->isdual) {
    spmat_free(&od->acol);
    spmat_free(&od->arow);
    for (void *p : {static_cast<void *>(od->gly), static_cast<void *>(od->guy),
                    static_cast<void *>(od->ly), static_cast<void *>(od->uy)})
      sysenv_free(sys, kSrc, __LINE__, p);
  }
  sysenv_free(sys, kSrc, __LINE__, od);
  *pod = nullptr;
}

// Recomputes slc, suc, slx and sux from y and the statuses. It reads the task's matrix in its
// original form, so y and the keys must be complete and the matrix restored before the call. Items
// with any other key keep their old duals.
void optdat_basicduals(const opttask *task, optsol *bas) {
  const double f = certificate(bas->prosta) ? 0.0 : 1.0;
  // A basic item's dual is split by sign rather than cleared: what is left
  // of it (a rounding, or a basis the dual phase handed back with a
  // residual) stays visible to the basis postsolve, which rebuilds removed
  // duals from these.
  for (int32_t i = 0; i < task->numcon; ++i) {
    const double w = task->cc[i] * f + bas->y[i];
    switch (bas->skc[i]) {
      case KVR_SK_BAS:
      case KVR_SK_SUPBAS:
        bas->slc[i] = std::max(w, 0.0);
        bas->suc[i] = std::max(-w, 0.0);
        break;
      // At a bound the value is stored with its sign and not clipped, so a dual of the wrong sign
      // stays visible: w = -1e-9 at the lower bound gives slc = -1e-9.
      case KVR_SK_LOW: bas->slc[i] = w, bas->suc[i] = 0.0; break;
      case KVR_SK_UPR: bas->slc[i] = 0.0, bas->suc[i] = -w; break;
      case KVR_SK_FIX: bas->slc[i] = std::max(w, 0.0), bas->suc[i] = std::max(-w, 0.0); break;
      default: break;
    }
  }
  for (int32_t j = 0; j < task->numvar; ++j) {
    const double d = task->c[j] * f - spmat_dotvec(task->acol, j, bas->y);
    switch (bas->skx[j]) {
      case KVR_SK_BAS:
        bas->slx[j] = std::max(d, 0.0);
        bas->sux[j] = std::max(-d, 0.0);
        break;
      case KVR_SK_LOW: bas->slx[j] = d, bas->sux[j] = 0.0; break;
      case KVR_SK_UPR: bas->slx[j] = 0.0, bas->sux[j] = -d; break;
      case KVR_SK_SUPBAS:
      case KVR_SK_FIX: bas->slx[j] = std::max(d, 0.0), bas->sux[j] = std::max(-d, 0.0); break;
      default: break;
    }
  }
}

namespace {

// The basic solution of the primal form (statuses of bisk: KVR_SK_ keys of
// the form's columns) into bas, once the problem's matrices are back.
void basicprimal(const opttask *task, odat *od, optsol *bas, int32_t nbasrow,
                 const int32_t *basrows) {
  // bix and bisk are indexed by standard columns: variables by varmap, then the slacks. Variables
  // are finished before rows, because a free row's activity is computed from xx.
  sysenv *sys = od->sys;
  const int32_t m = task->numcon, n = task->numvar, kept = od->numvarkept;
  const int32_t *bkc = task->bkc, *bkx = task->bkx;
  const double *blc = task->blc, *buc = task->buc, *blx = task->blx, *bux = task->bux;
  const double f = certificate(bas->prosta) ? 0.0 : 1.0;
  const double *x = od->bix;
  const int32_t *sk = od->bisk, *varmap = od->varmap, *conmap = od->conmap;
  for (int32_t j = 0; j < n; ++j) {
    const int32_t bk = bkx[j], s = varmap[j];
    if (s >= kept) {
      if (bk != KVR_BK_FX) sysenv_fatal(sys, kSrc, __LINE__, "Variable is not fixed as expected");
      bas->skx[j] = KVR_SK_FIX;
      bas->xx[j] = blx[j] * f;
      continue;
    }
    int32_t k = sk[s];
    double v = x[s];
    switch (bk) {
      case KVR_BK_LO: v = blx[j] * f + x[s]; break;
      case KVR_BK_UP: v = bux[j] * f - x[s], k = flipped(k); break;
      case KVR_BK_RA:
        if (fromupper(blx[j], bux[j]))
          v = bux[j] * f - x[s], k = flipped(k);
        else
          v = x[s] + blx[j] * f;
        break;
      default: break;
    }
    bas->skx[j] = k;
    bas->xx[j] = v;
  }
  // s walks the slack columns in the order optdat_create appended them: one step for a LO, UP or
  // RA row, none for FX or FR. A step too many or too few would give all later rows another row's
  // slack.
  int32_t s = kept;
  for (int32_t i = 0; i < m; ++i) {
    switch (bkc[i]) {
      case KVR_BK_FX:
        bas->skc[i] = KVR_SK_FIX;
        bas->xc[i] = blc[i] * f;
        break;
      case KVR_BK_FR:
        bas->skc[i] = KVR_SK_BAS;
        bas->xc[i] = spmat_dotvec(task->arow, i, bas->xx);
        bas->y[i] = -task->cc[i] * f;
        break;
      case KVR_BK_LO:
        bas->skc[i] = sk[s];
        bas->xc[i] = blc[i] * f + x[s];
        ++s;
        break;
      case KVR_BK_UP:
        bas->skc[i] = flipped(sk[s]);
        bas->xc[i] = buc[i] * f - x[s];
        ++s;
        break;
      case KVR_BK_RA:
        if (fromupper(blc[i], buc[i])) {
          bas->skc[i] = flipped(sk[s]);
          bas->xc[i] = buc[i] * f - x[s];
        } else {
          bas->skc[i] = sk[s];
          bas->xc[i] = blc[i] * f + x[s];
        }
        ++s;
        break;
      default: sysenv_fatal(sys, kSrc, __LINE__, "Bound key");
    }
  }
  // Row duals by the standard rows; the rows whose slack the basis kept.
  int32_t *coninv = od->coninv;
  for (int32_t i = 0; i < m; ++i)
    if (bkc[i] != KVR_BK_FR) coninv[conmap[i]] = i;
  // Row duals need no sign change: flipping a variable or choosing the slack's direction alters
  // columns, never the sign of a row.
  for (int32_t r = 0; r < od->rnumcon; ++r) bas->y[coninv[r]] = od->biy[r];
  for (int32_t k = 0; k < nbasrow; ++k) {
    const int32_t r = basrows[k];
    sysenv_assert(sys, kSrc, __LINE__, r >= 0 && r < od->rnumcon);
    const int32_t i = coninv[r];
    // A listed row must not be basic yet, which rules out duplicates and rows whose own slack
    // column is already basic. The keys are changed before optdat_basicduals, which picks the
    // split by them.
    sysenv_assert(sys, kSrc, __LINE__, i >= 0 && i < m && bas->skc[i] != KVR_SK_BAS);
    bas->skc[i] = KVR_SK_BAS;
  }
  optdat_basicduals(task, bas);
}

}  // namespace

// Maps the results back and restores the task's matrices, even when neither solution is requested.
// sol may be null. bassol is dropped when basis identification left no arrays, and without a form
// there is nothing to do.
int32_t optdat_getsolution(opttask *task, odat *od, optsol *sol, optsol *bassol, int32_t nbasrow,
                           const int32_t *basrows) {
  if (!od) return 0;
  sysenv *sys = od->sys;
  // The basic solution comes with basis identification's answer.
  if (!od->bisk || !od->bix || !od->biy) bassol = nullptr;
  const int32_t nbup = od->nbup, b2 = od->nblo - nbup;
  // A ranged position at both bounds is at the one whose dual is larger.
  if (nbup > 0 && od->varidx && od->skx && od->skz && od->buf) {
    // skx tells whether the position is at 0, skz whether its distance to the upper bound is. If
    // both say 3 (lower), the larger dual decides: z = 0.5 against zu = 2 gives 4 (upper). Between
    // the bounds below and at the upper one (2 and 3) also gives 4. With skz = 2 the key stands,
    // and other pairs are fatal.
    for (int32_t k = 0; k < nbup; ++k) {
      const int32_t v = od->varidx[b2 + k], sk = od->skx[v], su = od->skz[k];
      if (sk == 0) continue;
      if (sk == 3 && su == 3)
        od->skx[v] = od->z[v] >= od->zu[k] ? 3 : 4;
      else if (sk == 2 && su == 3)
        od->skx[v] = 4;
      else if (!((sk == 3 || sk == 2) && su == 2))
        sysenv_fatal(sys, kSrc, __LINE__, "Impossible sk[%d]:  %d", v, sk);
    }
  }
  if (od->isdual) {
    if (sol) optdual_getsolution(task, od, sol);
    return bassol ? optdual_getbasic(task, od, bassol, nbasrow, basrows) : 0;
  }
  // Both pointers are null when the primal form was not completed or when an earlier call has
  // already restored the matrix, so the undoing below runs at most once per form.
  if (!od->acol || !od->arow) return 0;

  // The matrix as it was: flips undone, slack columns gone, the cut put back.
  const int32_t m = task->numcon, n = task->numvar, kept = od->numvarkept;
  const int32_t *bkc = task->bkc, *bkx = task->bkx;
  const double *blc = task->blc, *buc = task->buc, *blx = task->blx, *bux = task->bux;
  int32_t *varmap = od->varmap, *varinv = od->varinv, *conmap = od->conmap, *coninv = od->coninv;
  spmat *acol = task->acol;
  // Has to select exactly the columns optdat_create negated, so the task's bounds must not change
  // between the two calls. It runs before the rejoin, while varmap still addresses the columns of
  // the cut matrix.
  for (int32_t j = 0; j < n; ++j) {
    const int32_t bk = bkx[j];
    if (varmap[j] < kept && (bk == KVR_BK_UP || (bk == KVR_BK_RA && fromupper(blx[j], bux[j])))) {
      od->c[varmap[j]] = -od->c[varmap[j]];
      spmat_scalevec(acol, varmap[j], -1.0);
    }
  }
  spmat_setnvec(acol, kept);
  // The row copy is rebuilt without the slacks first, so that both copies agree when the cut is
  // put back. The rejoin needs varinv and coninv intact, so it must precede their use as scratch
  // below.
  spmat_transpose(acol, nullptr, 0, 0, &task->arow);
  if (!spmat_rejoin(acol, task->arow, varinv, coninv, &od->acolcut))
    sysenv_fatal(sys, kSrc, __LINE__, "Unsuccesful uncompress");
  od->acol = od->arow = nullptr;
  if (!sol) {
    if (bassol) basicprimal(task, od, bassol, nbasrow, basrows);
    return 0;
  }

  // Interior solution; a certificate carries no bounds in its primal values.
  const double f = certificate(sol->prosta) ? 0.0 : 1.0;
  const double *x = od->x, *z = od->z, *yu = od->yu;
  const int32_t *skx = od->skx;
  // Borrows slots of varinv and coninv to hold, for a ranged column, its index k into yu. A
  // slack's slot v - kept fits because there are no more slacks than rows. Both maps are refilled
  // from varmap and conmap after their loops.
  for (int32_t k = 0; k < nbup; ++k) {
    const int32_t v = od->varidx[b2 + k];
    (v < kept ? varinv[v] : coninv[v - kept]) = k;
  }
  for (int32_t j = 0; j < n; ++j) {
    const int32_t bk = bkx[j], s = varmap[j];
    if (s >= kept) {
      if (bk != KVR_BK_FX) {
        sol->skx[j] = KVR_SK_UNK;
        sysenv_fatal(sys, kSrc, __LINE__, "Assigning undefined key");
      }
      sol->skx[j] = KVR_SK_FIX;
      sol->xx[j] = blx[j] * f;
      continue;
    }
    int32_t sk = skx[s];
    double xx = x[s], sl = 0.0, su = 0.0;
    switch (bk) {
      case KVR_BK_LO: xx = blx[j] * f + x[s], sl = z[s]; break;
      case KVR_BK_UP: xx = bux[j] * f - x[s], su = z[s], sk = flipped(sk); break;
      case KVR_BK_RA:
        // Measured from the upper bound, z belongs to that bound and the dual of the far, lower
        // bound is -yu; measured from the lower bound the two trade places.
        if (fromupper(blx[j], bux[j]))
          xx = bux[j] * f - x[s], sl = -yu[varinv[s]], su = z[s], sk = flipped(sk);
        else
          xx = x[s] + blx[j] * f, sl = z[s], su = -yu[varinv[s]];
        break;
      default: break;  // FR
    }
    sol->skx[j] = sk;
    sol->xx[j] = xx;
    sol->slx[j] = sl;
    sol->sux[j] = su;
  }
  for (int32_t j = 0; j < n; ++j) varinv[varmap[j]] = j;

  const double *cc = task->cc;
  std::fill(sol->xc, sol->xc + m, 0.0);
  int32_t s = kept;
  for (int32_t i = 0; i < m; ++i) {
    const int32_t bk = bkc[i];
    if (bk == KVR_BK_FR) {
      sol->skc[i] = KVR_SK_SUPBAS;
      sol->xc[i] = spmat_dotvec(task->arow, i, sol->xx);
      sol->y[i] = -cc[i] * f;
      sol->slc[i] = sol->suc[i] = 0.0;
      continue;
    }
    sysenv_assert(sys, kSrc, __LINE__, conmap[i] < od->rnumcon);
    // w is slc - suc. For one-sided rows it is also the slack's reduced cost up to sign: cc + y
    // for a slack with coefficient -1, and -(cc + y) for one with coefficient 1. Ranged rows need
    // two separate values and take them from z and yu.
    const double y = od->y[conmap[i]], w = cc[i] * f + y;
    sol->y[i] = y;
    switch (bk) {
      case KVR_BK_FX:
        sol->skc[i] = KVR_SK_FIX;
        sol->xc[i] = blc[i] * f;
        sol->slc[i] = std::max(w, 0.0);
        sol->suc[i] = std::max(-w, 0.0);
        break;
      case KVR_BK_LO:
        sol->skc[i] = skx[s];
        sol->xc[i] = blc[i] * f + x[s];
        sol->slc[i] = w;
        sol->suc[i] = 0.0;
        ++s;
        break;
      case KVR_BK_UP:
        sol->skc[i] = flipped(skx[s]);
        sol->xc[i] = buc[i] * f - x[s];
        sol->slc[i] = 0.0;
        sol->suc[i] = -w;
        ++s;
        break;
      case KVR_BK_RA: {
        const int32_t k = coninv[s - kept];
        if (fromupper(blc[i], buc[i])) {
          sol->skc[i] = flipped(skx[s]);
          sol->xc[i] = buc[i] * f - x[s];
          sol->slc[i] = -yu[k];
          sol->suc[i] = z[s];
        } else {
          sol->skc[i] = skx[s];
          sol->xc[i] = blc[i] * f + x[s];
          sol->slc[i] = z[s];
          sol->suc[i] = -yu[k];
        }
        ++s;
        break;
      }
      default: sysenv_fatal(sys, kSrc, __LINE__, "Bound key");
    }
  }
  for (int32_t i = 0; i < m; ++i) coninv[conmap[i]] = i;
  // Fixed variables: their reduced costs, split by sign.
  for (int32_t j = 0; j < n; ++j) {
    // Fixed variables were not in the form, so it has no dual for them. The reduced cost needs the
    // restored columns and all row duals, which is why this loop follows the row loop.
    if (varmap[j] < kept) continue;
    const double d = task->c[j] * f - spmat_dotvec(acol, j, sol->y);
    sol->slx[j] = std::max(d, 0.0);
    sol->sux[j] = std::max(-d, 0.0);
  }
  // Comes last because it reads the restored matrices. It sets up the part of coninv it needs on
  // its own, so it also works when the interior part was skipped.
  if (bassol) basicprimal(task, od, bassol, nbasrow, basrows);
  return 0;
}

// ---------------------------------------------------------------- products and objectives

int32_t optdat_gemv(const opttask *task, const double *x, double *y, double alpha, double beta) {
  spmat_gemv(0, task->acol, task->arow, x, y, alpha, beta);
  return 0;
}

int32_t optdat_ax(const opttask *task, const double *x, double *y) {
  return optdat_gemv(task, x, y, 1.0, 0.0);
}

// Rows carry costs of their own: the value is c'x plus cc'xc, so xc must hold the row activities
// that belong to xx.
int32_t optdat_primalobj(const opttask *task, int32_t status, const double *xc, const double *xx,
                         double *obj) {
  double v = 0.0;
  for (int32_t j = 0; j < task->numvar; ++j) v += task->c[j] * xx[j];
  for (int32_t i = 0; i < task->numcon; ++i) v += task->cc[i] * xc[i];
  if (status != 5) v += task->cfix;
  *obj = v;
  return 0;
}

int32_t optdat_dualobj(const opttask *task, int32_t status, const double *slc, const double *suc,
                       const double *slx, const double *sux, double *obj) {
  double v = 0.0;
  // Bounds are read only where the key has them, so an infinite placeholder is never multiplied by
  // a zero dual, which would give NaN. A fixed item adds both terms: with bl = bu = 3, sl = 2 and
  // su = 0 that is 6.
  auto terms = [&v](int32_t count, const int32_t *bk, const double *bl, const double *bu,
                    const double *sl, const double *su) {
    for (int32_t k = 0; k < count; ++k) {
      if (haslower(bk[k])) v += sl[k] * bl[k];
      if (hasupper(bk[k])) v -= su[k] * bu[k];
    }
  };
  terms(task->numcon, task->bkc, task->blc, task->buc, slc, suc);
  terms(task->numvar, task->bkx, task->blx, task->bux, slx, sux);
  if (status != 6) v += task->cfix;
  *obj = v;
  return 0;
}
