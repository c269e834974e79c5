/*
 * Keeps byte records one after another in a paged store, with an offset table whose neighbouring
 * differences give the lengths. A single record at a time passes through a shared buffer: begin,
 * put and end write it; open, get and close read it; and two flags keep these sequences from
 * overlapping. A record joins the stack only when stkrec_end raises the count.
 */
#include "cpub/stkrec.h"

#include <algorithm>
#include <cstring>

#include "cpub/bsto.h"
#include "cpub/sysenv.h"

static const char *const kSrc = "src/cpub/stkrec";

stkrec *stkrec_create(sysenv *sys) {
  auto *s = sysenv_callocn<stkrec>(sys, kSrc, __LINE__, 1);
  if (!s) return nullptr;
  s->sys = sys;
  // One entry exists even while offcap is 0, so offsets[nrec] is valid as the start of the first
  // record.
  s->offsets = sysenv_allocn<uint64_t>(sys, kSrc, __LINE__, 1);
  s->store = bsto_create(sys, 32000);
  if (!s->offsets || !s->store) {
    stkrec_destroy(&s);
    return nullptr;
  }
  s->offsets[0] = 0;
  return s;
}

void stkrec_destroy(stkrec **stack) {
  if (!stack || !*stack) return;
  stkrec *s = *stack;
  sysenv_free(s->sys, kSrc, __LINE__, s->offsets);
  bsto_destroy(&s->store);
  sysenv_free(s->sys, kSrc, __LINE__, s->recbuf);
  sysenv_free(s->sys, kSrc, __LINE__, s);
  *stack = nullptr;
}

uint64_t stkrec_count(const stkrec *s) { return s->nrec; }

int32_t stkrec_begin(stkrec *s, uint64_t length) {
  sysenv_assert(s->sys, kSrc, __LINE__, !s->reading);
  sysenv_assert(s->sys, kSrc, __LINE__, !s->writing);
  // The capacity grows 0, 8, 16, 32; the table has one entry more, for the end of the last record.
  if (s->nrec == s->offcap) {
    uint64_t cap = std::max<uint64_t>(8, 2 * s->offcap);
    auto *table = sysenv_allocn<uint64_t>(s->sys, kSrc, __LINE__, cap + 1);
    if (!table) return 1;
    std::memcpy(table, s->offsets, (s->nrec + 1) * sizeof(uint64_t));
    sysenv_free(s->sys, kSrc, __LINE__, s->offsets);
    s->offsets = table;
    s->offcap = cap;
  }
  if (s->reccap < length) {
    // The old buffer is released only after the new one exists, so a failure leaves the earlier
    // records readable. Its contents need not be kept, as no record is in progress.
    auto *buf = sysenv_allocn<uint8_t>(s->sys, kSrc, __LINE__, length);
    if (!buf) return 1;
    sysenv_free(s->sys, kSrc, __LINE__, s->recbuf);
    s->recbuf = buf;
    s->reccap = length;
  }
  // Room is reserved here, where a shortage can be returned as 1, because stkrec_end asserts that
  // its append succeeds.
  if (bsto_capacity(s->store) - bsto_size(s->store) < length &&
      !bsto_reserve(s->store, length))
    return 1;
  // Provisional until stkrec_end counts the record; put and end derive the declared length from
  // it.
  s->offsets[s->nrec + 1] = s->offsets[s->nrec] + length;
  s->recpos = 0;  // a record written after a read starts at the front
  s->writing = 1;
  return 0;
}

void stkrec_put(stkrec *s, uint64_t n, const void *data) {
  sysenv_assert(s->sys, kSrc, __LINE__, s->writing);
  // Bytes beyond the declared length would be dropped by stkrec_end.
  uint64_t length = s->offsets[s->nrec + 1] - s->offsets[s->nrec];
  sysenv_assert(s->sys, kSrc, __LINE__, n <= length && s->recpos <= length - n);
  if (n) std::memcpy(s->recbuf + s->recpos, data, n);
  s->recpos += n;
}

int32_t stkrec_end(stkrec *s) {
  sysenv_assert(s->sys, kSrc, __LINE__, s->writing);
  // The declared length is appended whatever recpos has reached, so the caller must have put
  // exactly that many bytes.
  uint64_t length = s->offsets[s->nrec + 1] - s->offsets[s->nrec];
  sysenv_assert(s->sys, kSrc, __LINE__, bsto_append(s->store, length, s->recbuf));
  s->writing = 0;
  s->recpos = 0;
  ++s->nrec;
  return 0;
}

void stkrec_open(stkrec *s, uint64_t i) {
  sysenv_assert(s->sys, kSrc, __LINE__, !s->writing);
  sysenv_assert(s->sys, kSrc, __LINE__, !s->reading);
  sysenv_assert(s->sys, kSrc, __LINE__, i < s->nrec);
  uint64_t length = s->offsets[i + 1] - s->offsets[i];
  // The record fits, since stkrec_begin grew recbuf to every length ever declared. Zero-length
  // records are skipped because recbuf may still be null.
  if (length) bsto_read(s->store, s->offsets[i], length, s->recbuf);
  s->reading = 1;
  s->recpos = 0;
  s->openlen = length;
}

void stkrec_get(stkrec *s, uint64_t n, void *dest) {
  sysenv_assert(s->sys, kSrc, __LINE__, s->reading);
  // Bounded by the open record, so bytes of other records never leak out.
  if (n > s->openlen || s->recpos > s->openlen - n)
    sysenv_fatal(s->sys, kSrc, __LINE__, "Reading %lu", static_cast<unsigned long>(n));
  if (n) std::memcpy(dest, s->recbuf + s->recpos, n);
  s->recpos += n;
}

void stkrec_close(stkrec *s) {
  sysenv_assert(s->sys, kSrc, __LINE__, s->reading);
  s->reading = 0;
}
