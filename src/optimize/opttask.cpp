/*
 * Builds, releases and parameterises the record that the optimizer flow works on. opttask_create
 * allocates the record first, then its row and column arrays through one shared success flag, and
 * hands a partly built record to opttask_free if an allocation failed. opttask_defaultparam is
 * independent of both and only writes into a settings record that the caller owns.
 */
#include "optimize/opttask.h"

#include <initializer_list>

#include "cpub/spmat.h"
#include "cpub/sysenv.h"

namespace {

const char *const kSrc = "src/optimize/opttask";

// A count of zero or less gives a null pointer and leaves ok untouched, so a problem without rows
// or columns is not mistaken for a failed allocation. ok is only ever cleared, which lets the
// caller test it once after a series of calls.
template <typename T>
T *array(sysenv *sys, int32_t n, bool &ok) {
  if (n <= 0) return nullptr;
  T *p = sysenv_callocn<T>(sys, kSrc, __LINE__, static_cast<size_t>(n));
  if (!p) ok = false;
  return p;
}

}  // namespace

opttask *opttask_create(sysenv *sys, int32_t, int32_t m, int32_t n) {
  auto *t = sysenv_callocn<opttask>(sys, kSrc, __LINE__, 1);
  if (!t) return nullptr;
  t->sys = sys;
  t->maxnumcon = t->numcon = m;
  t->maxnumvar = t->numvar = n;
  bool ok = true;
  t->c = array<double>(sys, n, ok);
  t->blx = array<double>(sys, n, ok);
  t->bux = array<double>(sys, n, ok);
  t->cc = array<double>(sys, m, ok);
  t->blc = array<double>(sys, m, ok);
  t->buc = array<double>(sys, m, ok);
  t->bkc = array<int32_t>(sys, m, ok);
  t->bkx = array<int32_t>(sys, n, ok);
  // opttask_free also sets t to null, so the return below reports the failure.
  if (!ok) opttask_free(&t);
  return t;
}

void opttask_free(opttask **task) {
  opttask *t = *task;
  if (!t) return;
  sysenv *sys = t->sys;
  spmat_free(&t->arow);
  spmat_free(&t->acol);
  for (void *p : {static_cast<void *>(t->c), static_cast<void *>(t->blx),
                  static_cast<void *>(t->bux), static_cast<void *>(t->cc),
                  static_cast<void *>(t->blc), static_cast<void *>(t->buc),
                  static_cast<void *>(t->bkc), static_cast<void *>(t->bkx)})
    sysenv_free(sys, kSrc, __LINE__, p);
  // The record goes last because the pointers released above are read from it.
  sysenv_free(sys, kSrc, __LINE__, t);
  *task = nullptr;
}

// Fields not assigned here, such as statname, numthreads and maxnumreductions, keep what the
// record held, so the caller has to set them itself.
void opttask_defaultparam(optslv_param *p) {
  p->printsizes = 0;
  p->solveform = 0;
  p->runopt = 1;
  p->bimode = 1;
  p->bitolx = 1e-8;
  p->bitols = 1e-8;
  p->bitol1 = p->bitol2 = p->bitol3 = 1e-12;
  p->bitollurpiv = 0.1;
  p->bilog = 1;
  p->bimaxiter = 10000;
  p->biopt1 = p->biopt2 = 0;
  p->ipmaxiter = 200;
  p->iploglevel = 1;
  p->iporder = 0;
  p->ipoffcoltrh = 30;
  p->ipc2 = p->ipc3 = 1e-13;
  p->iptolpath = 1e-8;
  p->iptolrelgap = 1e-8;
  p->iptolpfeas = 1e-10;
  p->iptoldfeas = 1e-10;
  p->ipc4 = 1e-8;
  p->iptolmured = 1e-10;
  p->iptolinfeas = 1e-8;
  p->iptolstepsize = 1e-10;
  p->ipc5 = 100.0;
  p->ipc6 = 0.1;
  p->ipc7 = 0.25;
  p->ipdiffstep = 1;
  p->iptolrelstep = 0.9999;
  p->ipstartingpoint = 0;
  p->iptolpsafe = p->iptoldsafe = 1.0;
  p->ipc8 = 2.0;
  p->ipmaxnumcor = -1;
  p->ipc9 = 0.001;
  p->ipc10 = 0.2;
  p->ipscaling = 0;
  p->ipc11 = 0.1;
  p->ipc12 = p->ipc13 = p->ipc14 = 100.0;
  p->presolveuse = 1;
  p->presolvelog = 0;
  p->prtolx = 1e-8;
  p->prtols = 1e-8;
  p->prtoltrunc = 1e-14;
  p->prtolabslindep = 1e-6;
  p->prtolrellindep = 1e-10;
  p->prc1 = 1e-8;
  p->prc2 = 0.1;
}
