#include "cpub/connpool.h"

#include "cpub/sysenv.h"

static const char *const kSrc = "src/cpub/connpool";

connpool *connpool_create(sysenv *sys) {
  if (!sys) return nullptr;
  auto *pool = sysenv_callocn<connpool>(sys, kSrc, __LINE__, 1);
  if (!pool) return nullptr;
  pool->sys = sys;
  return pool;
}

void connpool_free(connpool **pool) {
  if (!pool || !*pool) return;
  connpool *p = *pool;
  sysenv_free(p->sys, kSrc, __LINE__, p);
  *pool = nullptr;
}
