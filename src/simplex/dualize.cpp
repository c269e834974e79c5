// The dual of a working problem: formation, compaction, release.
#include "simplex/dualize.h"

#include "cpub/sysenv.h"

static const char *const kSrc = "src/simplex/dualize";

void dualize_free(dualizer **dual) {
  if (!dual || !*dual) return;
  sysenv_free((*dual)->sys, kSrc, __LINE__, *dual);
  *dual = nullptr;
}
