// Interim definitions of the factor object's duplicate analysis and dense
// part, used until the full ones are linked in: they report no duplicates
// and refuse a set-up that has dense items. Weak, so the full definitions win.
#include "homo/ipfacnextgen2.h"
#include "homo/ipfac.h"
#include "homo/ipfacsetup.h"

__attribute__((weak)) int32_t ipfac_anadup(ipfac *f, const spmat *, int32_t s,
                                           const int32_t *list, int32_t *dupparent) {
  for (int32_t i = 0; i < s; ++i) dupparent[list[i]] = f->numcols;
  return 0;
}

__attribute__((weak)) int32_t ipfacnextgen2_densesetup(
    ipfac *f, const int32_t *, const spm32 *, const spm32 *, const spm32 *, const spmat *,
    const kosm *, const int32_t *densecol, const int32_t *densegroup,
    const int32_t *denseterm) {
  for (int32_t j = 0; densecol && j < f->numcols; ++j)
    if (densecol[j]) return 1;
  for (int32_t g = 0; densegroup && g < f->numgroups; ++g)
    if (densegroup[g] > 0) return 1;
  for (int32_t t = 0; denseterm && t < f->numterms; ++t)
    if (denseterm[t]) return 1;
  return 0;
}

__attribute__((weak)) void ipfacnextgen2_freedense(sysenv *, ipfac_densepart **dp) {
  if (dp) *dp = nullptr;
}
