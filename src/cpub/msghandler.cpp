/*
 * Keeps a growable table of integer codes and their texts as two parallel arrays, where slot i of
 * one belongs to slot i of the other. Insert and lookup both go through one binary search, so the
 * sorted order has to survive every change. Insert finds the slot, grows the arrays if they are
 * full, then shifts the tail to open a gap. Copy builds on create, and on failure it hands the
 * partial table to free.
 */
#include "cpub/msghandler.h"

#include <cstdio>
#include <cstring>

#include "cpub/sysenv.h"

static const char *const kSrc = "src/cpub/msghandler";

msghandler *msghandler_create(const char *file, int32_t line, sysenv *sys, int32_t capacity) {
  std::printf("@@@@@@@@ %s(%d)\n", file ? file : "", static_cast<int>(line));
  if (capacity < 0) return nullptr;
  // count is not assigned in this function, so the table relies on this allocation being zeroed.
  // With capacity 0 both array pointers also stay null until the first insert grows them.
  auto *t = sysenv_callocn<msghandler>(sys, kSrc, __LINE__, 1);
  if (!t) return nullptr;
  t->sys = sys;
  if (capacity > 0) {
    t->codes = sysenv_callocn<int32_t>(sys, kSrc, __LINE__, static_cast<size_t>(capacity));
    t->texts = sysenv_callocn<char *>(sys, kSrc, __LINE__, static_cast<size_t>(capacity));
    if (!t->codes || !t->texts) {
      sysenv_free(sys, kSrc, __LINE__, t->codes);
      sysenv_free(sys, kSrc, __LINE__, t->texts);
      sysenv_free(sys, kSrc, __LINE__, t);
      return nullptr;
    }
  }
  t->capacity = capacity;
  return t;
}

void msghandler_free(msghandler **table) {
  if (!table || !*table) return;
  msghandler *t = *table;
  // Only the first count slots hold owned texts; the slots beyond them must not be freed.
  for (int32_t i = 0; i < t->count; ++i) sysenv_free(t->sys, kSrc, __LINE__, t->texts[i]);
  sysenv_free(t->sys, kSrc, __LINE__, t->codes);
  sysenv_free(t->sys, kSrc, __LINE__, t->texts);
  sysenv_free(t->sys, kSrc, __LINE__, t);
  *table = nullptr;
}

msghandler *msghandler_copy(const msghandler *source) {
  msghandler *t = msghandler_create(kSrc, __LINE__, source->sys, source->capacity);
  if (!t) return nullptr;
  for (int32_t i = 0; i < source->count; ++i) {
    char *text = sysenv_strdup(t->sys, kSrc, __LINE__, source->texts[i]);
    if (!text) {
      msghandler_free(&t);
      return nullptr;
    }
    t->codes[i] = source->codes[i];
    t->texts[i] = text;
    // Raising count after each entry lets msghandler_free release exactly the texts copied so far
    // if a later one fails.
    t->count = i + 1;
  }
  return t;
}

// Position of code among the entries in use, or -(insertion point) - 1.
static int32_t search(const msghandler *t, int32_t code) {
  int32_t lo = 0, hi = t->count;
  while (lo < hi) {
    int32_t mid = lo + (hi - lo) / 2;
    if (t->codes[mid] == code) return mid;
    if (t->codes[mid] < code)
      lo = mid + 1;
    else
      hi = mid;
  }
  // The extra -1 keeps insertion at 0 apart from a match at 0. With codes 10, 20, 30, searching 25
  // ends at lo = 2 and returns -3.
  return -lo - 1;
}

// Doubles the arrays (at least 8 entries); 0 when memory runs out, the table as it was.
static int32_t grow(msghandler *t) {
  if (t->capacity > INT32_MAX / 2) return 0;
  int32_t capacity = t->capacity < 4 ? 8 : 2 * t->capacity;
  auto *codes = sysenv_allocn<int32_t>(t->sys, kSrc, __LINE__, static_cast<size_t>(capacity));
  auto *texts = sysenv_allocn<char *>(t->sys, kSrc, __LINE__, static_cast<size_t>(capacity));
  // Both new arrays must exist before the old ones are touched, which is what keeps a failed
  // growth harmless.
  if (!codes || !texts) {
    sysenv_free(t->sys, kSrc, __LINE__, codes);
    sysenv_free(t->sys, kSrc, __LINE__, texts);
    return 0;
  }
  // An empty table may have null arrays, which memcpy must not be given even for zero bytes.
  if (t->count > 0) {
    std::memcpy(codes, t->codes, sizeof(int32_t) * static_cast<size_t>(t->count));
    std::memcpy(texts, t->texts, sizeof(char *) * static_cast<size_t>(t->count));
  }
  sysenv_free(t->sys, kSrc, __LINE__, t->codes);
  sysenv_free(t->sys, kSrc, __LINE__, t->texts);
  t->codes = codes;
  t->texts = texts;
  t->capacity = capacity;
  return 1;
}

int32_t msghandler_insert(msghandler *table, int32_t code, const char *text) {
  msghandler *t = table;
  // Copying comes before anything is freed, so text may even be the string this table already
  // holds for code. A null text is stored as an empty string.
  char *copy = sysenv_strdup(t->sys, kSrc, __LINE__, text ? text : "");
  if (!copy) return 0;
  int32_t m = search(t, code);
  if (m >= 0) {
    sysenv_free(t->sys, kSrc, __LINE__, t->texts[m]);
    t->texts[m] = copy;
    return 1;
  }
  if (t->count == t->capacity && !grow(t)) {
    sysenv_free(t->sys, kSrc, __LINE__, copy);
    return 0;
  }
  // Undoes the encoding of search: m = -3 gives p = 2. Growing keeps the order of entries, so the
  // position found earlier still holds.
  int32_t p = -m - 1;
  size_t tail = static_cast<size_t>(t->count - p);
  std::memmove(t->codes + p + 1, t->codes + p, sizeof(int32_t) * tail);
  std::memmove(t->texts + p + 1, t->texts + p, sizeof(char *) * tail);
  t->codes[p] = code;
  t->texts[p] = copy;
  ++t->count;
  return 1;
}

int32_t msghandler_lookup(const msghandler *table, int32_t code, const char **text) {
  *text = nullptr;
  // The text handed out stays valid until its code is replaced or the table is freed; growth moves
  // only the pointers.
  int32_t m = search(table, code);
  if (m < 0) return 0;
  *text = table->texts[m];
  return 1;
}
