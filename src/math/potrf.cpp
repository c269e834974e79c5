#include "math/potrf.h"

#include <cblas.h>
#include <lapacke.h>

#include <atomic>
#include <cstdint>
#include <sched.h>

#include "cpub/cotton.h"
#include "cpub/sysenv.h"
#include "math/mathenv.h"
#include "math/smallblas.h"

static const char *const kSrc = "src/math/potrf";

void potrf_potrf(mathenv *env, int32_t uplo, int32_t n, double *A, int32_t lda,
                 int32_t *status) {
  sysenv_assert(env->sys, kSrc, __LINE__, uplo == MATHENV_LOWER || uplo == MATHENV_UPPER);
  // The back end's own argument check, made here so that it prints nothing.
  if (n < 0 || lda < (n > 1 ? n : 1)) {
    mathenv_failstatus(status, MATHENV_ERR_ARG);
    return;
  }
  const lapack_int info =
      env->smallforms && smallblas_potrffits(n)
          ? smallblas_potrf(uplo, n, A, lda)
          : LAPACKE_dpotrf_work(LAPACK_COL_MAJOR, uplo == MATHENV_LOWER ? 'L' : 'U', n, A, lda);
  if (info < 0) mathenv_failstatus(status, MATHENV_ERR_ARG);
  if (info > 0) mathenv_failstatus(status, MATHENV_ERR_NOTPD);
}

int32_t potrf_split(int32_t block, int32_t n) {
  if (n <= 32) return 0;
  return block * (n / (2 * block));
}

int32_t potrf_tile(int32_t n) {
  if (n < kPotrfTiledOrder) return 0;
  // Smaller tiles shorten the chain of panel factors and solves; larger ones
  // make the back end's calls faster. These keep one thread as fast as the
  // recursion (or faster) at every order.
  int32_t nb = n < 640 ? 64 : n < 1200 ? 96 : n < 2000 ? 160 : 320;
  while ((n + nb - 1) / nb > kPotrfMaxTiles) nb += 64;
  return nb;
}

namespace {

// The tiled factor. Tile (i, k), i >= k, holds rows [i nb, ...) and columns
// [k nb, ...); its state counts the operations applied to it: the updates by
// the panels 0 .. k-1, then its factor (i = k) or its solve (i > k). The tasks
// stand in three queues, each taken in its own order:
// - critical: panel j's factor, then its solves, by (j, i);
// - near: the updates of tile column j + 1 by panel j (the next panel's
//   inputs), by (j, i);
// - bulk: the updates of the columns beyond, by (j, k, i).
// An update A(i,k) -= L(i,j) L(k,j)^T is a syrk on a diagonal tile, else a
// gemm. A member takes the head of the first queue whose inputs are ready,
// else waits. A head is only taken when ready, and whenever all three heads
// wait, the inputs of one of them were taken earlier (a running task), so the
// run never stalls. Each task is one back-end call whose shape follows the
// order alone, and every tile sees its updates in panel order, so the factor
// is the same at every thread count.
struct tiled {
  double *A;
  int64_t lda;
  int32_t n, nb, tiles, pieces;
  std::atomic<int32_t> *state;
  // The heads (j, k, i) as j | k << 16 | i << 32 (k = j in the critical queue).
  alignas(64) std::atomic<uint64_t> heads[3];
  alignas(64) std::atomic<int32_t> failed;
};

constexpr uint64_t kDone = ~uint64_t{0};

inline int32_t tri(int32_t i, int32_t k) { return i * (i + 1) / 2 + k; }

inline int32_t stateof(const tiled *t, int32_t i, int32_t k) {
  return t->state[tri(i, k)].load(std::memory_order_acquire);
}

inline double *tileat(const tiled *t, int32_t i, int32_t k) {
  return t->A + int64_t{i} * t->nb + int64_t{k} * t->nb * t->lda;
}

inline int32_t rowsof(const tiled *t, int32_t i) {
  return i + 1 < t->tiles ? t->nb : t->n - i * t->nb;
}

inline uint64_t pack(int32_t j, int32_t k, int32_t i) {
  return uint64_t(j) | uint64_t(k) << 16 | uint64_t(i) << 32;
}

// The head of queue q after (j, k, i).
uint64_t nexthead(const tiled *t, int32_t q, int32_t j, int32_t k, int32_t i) {
  const int32_t last = t->tiles - 1;
  if (i < last) return pack(j, k, i + 1);
  if (q == 0) return j < last ? pack(j + 1, j + 1, j + 1) : kDone;
  if (q == 1) return j + 1 < last ? pack(j + 1, j + 2, j + 2) : kDone;
  if (k < last) return pack(j, k + 1, k + 1);
  return j + 2 < last ? pack(j + 1, j + 3, j + 3) : kDone;
}

bool ready(const tiled *t, int32_t q, int32_t j, int32_t k, int32_t i) {
  if (q == 0)
    return i == j ? stateof(t, j, j) == j
                  : stateof(t, j, j) == j + 1 && stateof(t, i, j) == j;
  return stateof(t, k, j) == j + 1 && (i == k || stateof(t, i, j) == j + 1) &&
         stateof(t, i, k) == j;
}

void run(tiled *t, int32_t q, int32_t j, int32_t k, int32_t i) {
  const int32_t rows = rowsof(t, i), depth = rowsof(t, j);
  if (q == 0 && i == j) {
    const lapack_int info =
        LAPACKE_dpotrf_work(LAPACK_COL_MAJOR, 'L', depth, tileat(t, j, j), t->lda);
    if (info != 0) {
      t->failed.store(info > 0 ? MATHENV_ERR_NOTPD : MATHENV_ERR_ARG, std::memory_order_release);
      return;
    }
  } else if (q == 0) {
    cblas_dtrsm(CblasColMajor, CblasRight, CblasLower, CblasTrans, CblasNonUnit, rows, depth, 1.0,
                tileat(t, j, j), t->lda, tileat(t, i, j), t->lda);
  } else if (i == k) {
    cblas_dsyrk(CblasColMajor, CblasLower, CblasNoTrans, rows, depth, -1.0, tileat(t, k, j),
                t->lda, 1.0, tileat(t, k, k), t->lda);
  } else {
    cblas_dgemm(CblasColMajor, CblasNoTrans, CblasTrans, rows, rowsof(t, k), depth, -1.0,
                tileat(t, i, j), t->lda, tileat(t, k, j), t->lda, 1.0, tileat(t, i, k), t->lda);
  }
  t->state[tri(i, q == 0 ? j : k)].store(j + 1, std::memory_order_release);
}

// Runs the head of queue q when it is ready; true when it took one.
bool take(tiled *t, int32_t q) {
  uint64_t h = t->heads[q].load(std::memory_order_acquire);
  while (h != kDone) {
    const auto j = static_cast<int32_t>(h & 0xffff), k = static_cast<int32_t>(h >> 16 & 0xffff),
               i = static_cast<int32_t>(h >> 32);
    if (!ready(t, q, j, k, i)) return false;
    if (!t->heads[q].compare_exchange_weak(h, nexthead(t, q, j, k, i), std::memory_order_acq_rel))
      continue;
    run(t, q, j, k, i);
    return true;
  }
  return false;
}

// One member's share: tasks until none is left or a factor failed. Waits
// spin briefly, then yield the processor to a preempted member.
void tiledpiece(int32_t, void *user) {
  auto *t = static_cast<tiled *>(user);
  for (int32_t idle = 0;;) {
    if (t->failed.load(std::memory_order_acquire) != 0) return;
    if (take(t, 0) || take(t, 1) || take(t, 2)) {
      idle = 0;
      continue;
    }
    if (t->heads[0].load(std::memory_order_acquire) == kDone &&
        t->heads[1].load(std::memory_order_acquire) == kDone &&
        t->heads[2].load(std::memory_order_acquire) == kDone)
      return;
    if (++idle < 256) {
#if defined(__x86_64__) || defined(__i386__)
      __builtin_ia32_pause();
#endif
    } else {
      sched_yield();
    }
  }
}

void tiledlead(cotton_team *team, void *user) {
  auto *t = static_cast<tiled *>(user);
  cotton_teamstep(team, t->pieces, tiledpiece, t);
}

void tiledpotrf(cottont *pool, int32_t nthreads, int32_t nb, int32_t n, double *A, int32_t lda,
                int32_t *status) {
  tiled t;
  t.A = A;
  t.lda = lda;
  t.n = n;
  t.nb = nb;
  t.tiles = (n + nb - 1) / nb;
  std::atomic<int32_t> state[kPotrfMaxTiles * (kPotrfMaxTiles + 1) / 2];
  for (int32_t s = 0; s < tri(t.tiles, 0); ++s) state[s].store(0, std::memory_order_relaxed);
  t.state = state;
  t.heads[0].store(pack(0, 0, 0), std::memory_order_relaxed);
  t.heads[1].store(t.tiles > 1 ? pack(0, 1, 1) : kDone, std::memory_order_relaxed);
  t.heads[2].store(t.tiles > 2 ? pack(0, 2, 2) : kDone, std::memory_order_relaxed);
  t.failed.store(0, std::memory_order_relaxed);
  if (nthreads < 1) nthreads = pool ? cotton_getnumthreads(pool) : 1;
  t.pieces = nthreads < COTTON_TEAMPIECES ? nthreads : COTTON_TEAMPIECES;
  cotton_teamrun(nthreads > 1 ? pool : nullptr, t.pieces, tiledlead, &t);
  const int32_t s = t.failed.load(std::memory_order_acquire);
  if (s != 0) mathenv_failstatus(status, s);
}

}  // namespace

void potrf_ppotrf(mathenv *env, cottont *pool, int32_t nthreads, int32_t uplo, int32_t n,
                  double *A, int32_t lda, int32_t *status) {
  const int32_t nb = uplo == MATHENV_LOWER && lda >= n ? potrf_tile(n) : 0;
  if (nb > 0) {
    tiledpotrf(pool, nthreads, nb, n, A, lda, status);
    return;
  }
  // The cut follows the order alone (not the thread count), so that the
  // factor is the same bit for bit at every thread count.
  const int32_t k = potrf_split(env->block, n);
  if (k == 0 || uplo != MATHENV_LOWER) {
    potrf_potrf(env, uplo, n, A, lda, status);
    return;
  }
  const mathenv_ops &ops = env->ops;
  int32_t local;
  ops.atomicinit(env, 1, &local);
  const int64_t k64 = k;
  double *A21 = A + k64, *A22 = A + k64 + k64 * lda;
  // L11; L21 = A21 L11^-T; A22 -= L21 L21^T; L22.
  potrf_ppotrf(env, pool, nthreads, uplo, k, A, lda, &local);
  if (ops.atomicget(env, &local) == 0)
    ops.ptrsm(env, pool, nthreads, MATHENV_COLMAJOR, MATHENV_RIGHT, MATHENV_LOWER, MATHENV_TRANS,
              MATHENV_NONUNIT, n - k, k, 1.0, A, lda, A21, lda, &local);
  if (ops.atomicget(env, &local) == 0)
    ops.psyrk(env, pool, nthreads, MATHENV_COLMAJOR, MATHENV_LOWER, MATHENV_NOTRANS, n - k, k,
              -1.0, A21, lda, 1.0, A22, lda, &local);
  if (ops.atomicget(env, &local) == 0)
    potrf_ppotrf(env, pool, nthreads, uplo, n - k, A22, lda, &local);
  const int32_t s = ops.atomicget(env, &local);
  if (s != 0) mathenv_failstatus(status, s);
}
