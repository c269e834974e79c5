// Buffered callback input: chunked reader with push-back and look-ahead,
// token buffers and their pool.
#include "cpub/ioutils.h"

#include <cctype>
#include <cstdlib>
#include <cstring>

#include "cpub/dtoaenv.h"
#include "cpub/sysenv.h"

// Reads input through a caller's callbacks into a doubly linked list of chunks, and gathers
// characters into tokens that can be turned into text and numbers. A reader consumes bytes and
// frees the chunks it leaves behind; a cursor scans ahead over the same list, appending chunks as
// needed, without moving the reader. Committing a cursor moves the reader up to it, while
// resetting takes the cursor back to the reader. Since both share the chunks, a cursor has to be
// reset once the reader has consumed input by itself. Tokens are recycled through a pool that
// works as a stack.
static const char *const kSrc = "src/cpub/ioutils";

// ---------------------------------------------------------------------------
// Callback record.

ioutils_callbacks *ioutils_cbcreateat(const char *file, int32_t line, sysenv *sys, void *handle,
                                      ioutils_readfn read, ioutils_writefn write,
                                      ioutils_ateoffn ateof) {
  auto *cb = sysenv_callocn<ioutils_callbacks>(sys, file, line, 1);
  if (!cb) return nullptr;
  cb->handle = handle;
  cb->sys = sys;
  cb->read = read;
  cb->write = write;
  cb->ateof = ateof;
  return cb;
}

ioutils_callbacks *ioutils_cbcreate(sysenv *sys, void *handle, ioutils_readfn read,
                                    ioutils_writefn write, ioutils_ateoffn ateof) {
  return ioutils_cbcreateat(kSrc, __LINE__, sys, handle, read, write, ateof);
}

uint64_t ioutils_cbread(ioutils_callbacks *cb, void *buffer, uint64_t n) {
  return cb->read(cb->handle, buffer, n);
}

uint64_t ioutils_cbwrite(ioutils_callbacks *cb, const void *data, uint64_t n) {
  return cb->write(cb->handle, data, n);
}

int32_t ioutils_cbeof(ioutils_callbacks *cb) { return cb->ateof(cb->handle); }

void ioutils_cbdestroy(ioutils_callbacks *cb) {
  if (cb) sysenv_free(cb->sys, kSrc, __LINE__, cb);
}

// ---------------------------------------------------------------------------
// Chunks.

ioutils_chunk *ioutils_chunkcreate(sysenv *sys) {
  // The data bytes are left unset, so nothing may read beyond what a read or a push-back has
  // stored.
  auto *c = sysenv_allocn<ioutils_chunk>(sys, kSrc, __LINE__, 1);
  if (!c) return nullptr;
  c->sys = sys;
  c->len = 0;
  c->next = nullptr;
  c->prev = nullptr;
  return c;
}

ioutils_chunk *ioutils_chunkprepend(ioutils_chunk *chunk) {
  ioutils_chunk *c = ioutils_chunkcreate(chunk->sys);
  if (!c) return nullptr;
  // Push-back fills this chunk from its end towards its start, so it counts as full at once. The
  // bytes before the reader's position in it are unset.
  c->len = IOUTILS_CHUNKSIZE;
  c->prev = chunk->prev;
  if (c->prev) c->prev->next = c;
  c->next = chunk;
  chunk->prev = c;
  return c;
}

ioutils_chunk *ioutils_chunkappend(ioutils_chunk *chunk) {
  ioutils_chunk *c = ioutils_chunkcreate(chunk->sys);
  if (!c) return nullptr;
  c->next = chunk->next;
  if (c->next) c->next->prev = c;
  c->prev = chunk;
  chunk->next = c;
  return c;
}

ioutils_chunk *ioutils_chunkfree(ioutils_chunk *chunk) {
  if (!chunk) return nullptr;
  ioutils_chunk *next = chunk->next;
  // Cuts the list on both sides of the freed chunk instead of joining its neighbours. The reader
  // therefore frees from the front only, where prev is null.
  if (next) next->prev = nullptr;
  if (chunk->prev) chunk->prev->next = nullptr;
  sysenv_free(chunk->sys, kSrc, __LINE__, chunk);
  return next;
}

void ioutils_chunkfreeall(ioutils_chunk *chunk) {
  while (chunk) chunk = ioutils_chunkfree(chunk);
}

int32_t ioutils_chunkislast(const ioutils_chunk *c) { return c->next == nullptr; }
int32_t ioutils_chunkisfirst(const ioutils_chunk *c) { return c->prev == nullptr; }
int32_t ioutils_chunkisfull(const ioutils_chunk *c) { return c->len >= IOUTILS_CHUNKSIZE; }
ioutils_chunk *ioutils_chunknext(const ioutils_chunk *c) { return c->next; }
ioutils_chunk *ioutils_chunkprev(const ioutils_chunk *c) { return c->prev; }

// Appends a chunk after the last one and fills it with one read. NULL at the end
// of input or when out of memory (nothing is left appended then).
static ioutils_chunk *readahead(ioutils_chunk *last, ioutils_callbacks *cb) {
  ioutils_chunk *c = ioutils_chunkappend(last);
  if (!c) return nullptr;
  c->len = ioutils_cbread(cb, c->data, IOUTILS_CHUNKSIZE);
  // A read may deliver fewer bytes than asked for; only 0 counts as the end. Unlinking the empty
  // chunk restores the list, which relies on last having had no successor on entry.
  if (c->len == 0) {
    last->next = nullptr;
    sysenv_free(c->sys, kSrc, __LINE__, c);
    return nullptr;
  }
  return c;
}

// ---------------------------------------------------------------------------
// Reader.

ioutils_reader *ioutils_rdcreate(sysenv *sys, ioutils_callbacks *callbacks) {
  if (!callbacks) return nullptr;
  auto *r = sysenv_callocn<ioutils_reader>(sys, kSrc, __LINE__, 1);
  if (!r) return nullptr;
  r->chunk = ioutils_chunkcreate(sys);
  if (!r->chunk) {
    sysenv_free(sys, kSrc, __LINE__, r);
    return nullptr;
  }
  r->sys = sys;
  r->callbacks = callbacks;
  r->line = 1;
  r->column = 1;
  // The first read happens during creation, so the callbacks must be ready by now. The record
  // stays the caller's: ioutils_rddestroy frees the chunks and the reader, not the callbacks.
  r->chunk->len = ioutils_cbread(callbacks, r->chunk->data, IOUTILS_CHUNKSIZE);
  if (r->chunk->len == 0) r->eof = 1;
  return r;
}

void ioutils_rddestroy(ioutils_reader *r) {
  if (!r) return;
  ioutils_chunkfreeall(r->chunk);
  sysenv_free(r->sys, kSrc, __LINE__, r);
}

// Makes a byte available at the reader's position; false at the end of input.
static bool rdavail(ioutils_reader *r) {
  // A successor exists after look-ahead or push-back; then the used-up chunk is freed and reading
  // goes on in the next one. Without a successor the same chunk is refilled in place, which
  // replaces bytes that a cursor not yet reset may still point at.
  while (r->pos >= r->chunk->len) {
    if (r->chunk->next) {
      r->chunk = ioutils_chunkfree(r->chunk);
      r->pos = 0;
      continue;
    }
    r->pos = 0;
    r->chunk->len = ioutils_cbread(r->callbacks, r->chunk->data, IOUTILS_CHUNKSIZE);
    if (r->chunk->len == 0) {
      r->eof = 1;
      return false;
    }
  }
  return true;
}

static inline void advance(int32_t c, int32_t *count, int32_t *line, int32_t *column) {
  ++*count;
  if (c == '\n') {
    ++*line;
    *column = 1;
  } else {
    ++*column;
  }
}

int32_t ioutils_rdgetc(ioutils_reader *r) {
  if (!rdavail(r)) return -1;
  int32_t c = r->chunk->data[r->pos++];
  advance(c, &r->count, &r->line, &r->column);
  return c;
}

int32_t ioutils_rdpeekc(ioutils_reader *r) {
  if (!rdavail(r)) return -1;
  return r->chunk->data[r->pos];
}

int32_t ioutils_rdungetc(ioutils_reader *r, int32_t c) {
  // At offset 0 there is no room before the position, so a new chunk goes in front and is entered
  // at its end. Pushing 'b' and then 'a' there fills its last two bytes, and reading gives 'a',
  // then 'b'. If the allocation fails, the reader is unchanged.
  if (r->pos == 0) {
    ioutils_chunk *front = ioutils_chunkprepend(r->chunk);
    if (!front) return 1;
    r->chunk = front;
    r->pos = IOUTILS_CHUNKSIZE;
  }
  r->chunk->data[--r->pos] = static_cast<unsigned char>(c);
  // There is a byte to read again, so an end seen earlier no longer holds.
  r->eof = 0;
  --r->count;
  if (c == '\n') {
    --r->line;
    r->column = 1;
  }
  return 0;
}

int32_t ioutils_rdungets(ioutils_reader *r, const char *text) {
  // Pushes the last character first so that the text reads forwards afterwards. On failure the
  // characters already pushed back stay in the input.
  for (size_t i = std::strlen(text); i > 0; --i)
    if (ioutils_rdungetc(r, static_cast<unsigned char>(text[i - 1])) != 0) return 1;
  return 0;
}

void ioutils_rdpos(const ioutils_reader *r, int32_t *count, int32_t *line) {
  if (count) *count = r->count;
  if (line) *line = r->line;
}

int32_t ioutils_rdcolumn(const ioutils_reader *r, int32_t *column) {
  if (column) *column = r->column;
  return r->column;
}

int32_t ioutils_rdmatch(ioutils_reader *r, const char *text) {
  // Compares through local copies of chunk and offset, so the reader stays put whether or not the
  // text matches. Chunks appended when the text crosses a border remain linked for later reading.
  // An empty text matches.
  ioutils_chunk *c = r->chunk;
  uint64_t pos = r->pos;
  for (const char *t = text; *t; ++t) {
    while (pos >= c->len) {
      if (!c->next && !readahead(c, r->callbacks)) return 0;
      c = c->next;
      pos = 0;
    }
    if (c->data[pos++] != static_cast<unsigned char>(*t)) return 0;
  }
  return 1;
}

void ioutils_rdskip(ioutils_reader *r, uint64_t n) {
  // Skipped bytes are consumed but not counted: these three figures are put back after the loop,
  // while chunk and pos stay advanced.
  int32_t count = r->count, line = r->line, column = r->column;
  for (uint64_t k = 0; k < n; ++k)
    if (ioutils_rdgetc(r) < 0) break;
  r->count = count;
  r->line = line;
  r->column = column;
}

// Moves the reader up to the cursor by freeing the chunks before the cursor's and taking over its
// figures. The cursor's chunk must be the reader's or a later one, or the loop would free the
// whole list without meeting it. This cursor stays usable, but another one standing in a freed
// chunk needs a reset.
void ioutils_rdcommit(ioutils_reader *r, const ioutils_cursor *cur) {
  while (r->chunk != cur->chunk && r->chunk) r->chunk = ioutils_chunkfree(r->chunk);
  r->pos = cur->pos;
  r->eof = cur->eof;
  r->count = cur->count;
  r->line = cur->line;
  r->column = cur->column;
}

// ---------------------------------------------------------------------------
// Cursor.

static void curfromreader(ioutils_cursor *cur) {
  const ioutils_reader *r = cur->reader;
  cur->chunk = r->chunk;
  cur->pos = r->pos;
  cur->eof = r->eof;
  cur->count = r->count;
  cur->line = r->line;
  cur->column = r->column;
}

ioutils_cursor *ioutils_curcreate(sysenv *sys, ioutils_reader *reader) {
  if (!reader) return nullptr;
  auto *cur = sysenv_callocn<ioutils_cursor>(sys, kSrc, __LINE__, 1);
  if (!cur) return nullptr;
  cur->sys = sys;
  cur->reader = reader;
  curfromreader(cur);
  return cur;
}

int32_t ioutils_curreset(ioutils_cursor *cur) {
  curfromreader(cur);
  return cur->reader->eof;
}

void ioutils_curdestroy(ioutils_cursor *cur) {
  if (cur) sysenv_free(cur->sys, kSrc, __LINE__, cur);
}

int32_t ioutils_curgetc(ioutils_cursor *cur) {
  // Look-ahead appends a chunk instead of refilling the current one, because the reader has yet to
  // consume it. At the end of input the cursor keeps its place.
  while (cur->pos >= cur->chunk->len) {
    if (!cur->chunk->next && !readahead(cur->chunk, cur->reader->callbacks)) {
      cur->eof = 1;
      return -1;
    }
    cur->chunk = cur->chunk->next;
    cur->pos = 0;
  }
  int32_t c = cur->chunk->data[cur->pos++];
  advance(c, &cur->count, &cur->line, &cur->column);
  return c;
}

void ioutils_curback(ioutils_cursor *cur, uint64_t n) {
  const ioutils_reader *r = cur->reader;
  // The difference of the counts is the distance to the reader; a step at least that long lands on
  // the reader itself.
  int64_t ahead = static_cast<int64_t>(cur->count) - r->count;
  if (ahead <= 0 || n >= static_cast<uint64_t>(ahead)) {
    curfromreader(cur);
    return;
  }
  uint64_t left = n;
  // Say the reader is at 10 in a chunk of 100 bytes and the cursor at 5 in the next chunk. Going
  // back 8 uses up the 5 bytes there, moves to the end of the first chunk with 3 left, and stops
  // at 97.
  while (left > 0) {
    // Only the reader's chunk starts later than 0 (at the reader's position).
    uint64_t start = cur->chunk == r->chunk ? r->pos : 0;
    uint64_t avail = cur->pos - start;
    // Stepping back exactly to offset 0 of a later chunk is settled within that chunk.
    if (left < avail || (left == avail && cur->chunk != r->chunk)) {
      cur->pos -= left;
      break;
    }
    if (cur->chunk == r->chunk || !cur->chunk->prev) {  // would reach the reader
      curfromreader(cur);
      return;
    }
    left -= avail;
    cur->chunk = cur->chunk->prev;
    cur->pos = cur->chunk->len;
  }
  cur->count -= static_cast<int32_t>(n);
}

void ioutils_curpos(const ioutils_cursor *cur, int32_t *count, int32_t *line) {
  if (count) *count = cur->count;
  if (line) *line = cur->line;
}

int32_t ioutils_curcolumn(const ioutils_cursor *cur, int32_t *column) {
  if (column) *column = cur->column;
  return cur->column;
}

int32_t ioutils_curequal(const ioutils_cursor *a, const ioutils_cursor *b) {
  return a->chunk == b->chunk && a->pos == b->pos;
}

// The reader of dest is not changed, so both cursors must belong to the same reader for the copied
// chunk to make sense.
void ioutils_curcopy(ioutils_cursor *dest, const ioutils_cursor *src) {
  dest->chunk = src->chunk;
  dest->pos = src->pos;
  dest->count = src->count;
  dest->line = src->line;
  dest->column = src->column;
}

// ---------------------------------------------------------------------------
// Token buffer.

ioutils_token *ioutils_tokcreate(sysenv *sys) {
  auto *t = sysenv_callocn<ioutils_token>(sys, kSrc, __LINE__, 1);
  if (!t) return nullptr;
  t->sys = sys;
  // The text buffer is not allocated here; the first ioutils_toktext does that.
  t->capacity = 512;
  t->codes = sysenv_callocn<int32_t>(sys, kSrc, __LINE__, t->capacity);
  t->dtoa = dtoaenv_create(sys);
  if (!t->codes || !t->dtoa) {
    ioutils_tokdestroy(t);
    return nullptr;
  }
  return t;
}

void ioutils_tokdestroy(ioutils_token *t) {
  if (!t) return;
  sysenv *sys = t->sys;
  dtoaenv_destroy(&t->dtoa);
  sysenv_free(sys, kSrc, __LINE__, t->text);
  sysenv_free(sys, kSrc, __LINE__, t->codes);
  sysenv_free(sys, kSrc, __LINE__, t);
}

void ioutils_tokclear(ioutils_token *t) {
  t->count = 0;
  // Codes from count on are kept at zero, which ioutils_tokpop and ioutils_toktrim also see to.
  // The capacity stays, so a recycled token needs no new allocation.
  std::memset(t->codes, 0, t->capacity * sizeof(int32_t));
}

int32_t ioutils_tokgrow(ioutils_token *t) {
  // The new array is obtained before the old one is released, so a failure leaves the token
  // intact.
  int32_t *codes = sysenv_callocn<int32_t>(t->sys, kSrc, __LINE__, 2 * t->capacity);
  if (!codes) return 1;
  std::memcpy(codes, t->codes, t->capacity * sizeof(int32_t));
  sysenv_free(t->sys, kSrc, __LINE__, t->codes);
  t->codes = codes;
  t->capacity *= 2;
  return 0;
}

int32_t ioutils_tokpush(ioutils_token *t, int32_t c) {
  if (t->count >= t->capacity && ioutils_tokgrow(t) != 0) return 1;
  t->codes[t->count++] = c;
  return 0;
}

int32_t ioutils_tokappend(ioutils_token *t, const char *text) {
  // Characters go in sign-extended, so byte 0xE9 is stored as -23; ioutils_toktext masks it back
  // to 0xE9.
  for (const char *c = text; *c; ++c)
    if (ioutils_tokpush(t, static_cast<signed char>(*c)) != 0) return 1;
  return 0;
}

int32_t ioutils_tokpop(ioutils_token *t) {
  if (t->count == 0) return -1;
  int32_t c = t->codes[--t->count];
  t->codes[t->count] = 0;
  return c;
}

uint64_t ioutils_toklen(const ioutils_token *t) { return t->count; }

// Rebuilds the text from the codes on each call, so a returned pointer shows the token as of the
// latest call and dies when the buffer grows or the token is destroyed.
const char *ioutils_toktext(ioutils_token *t) {
  if (t->count + 1 > t->textcap) {
    // Doubles the buffer, but to no less than the text with its terminator and no less than 256.
    // For textcap 256, a count of 300 gives 512 and a count of 600 gives 601. The old text need
    // not be copied, as it is written anew below.
    uint64_t cap = 2 * t->textcap;
    if (cap < t->count + 1) cap = t->count + 1;
    if (cap < 256) cap = 256;
    char *text = sysenv_allocn<char>(t->sys, kSrc, __LINE__, cap);
    if (!text) return nullptr;
    sysenv_free(t->sys, kSrc, __LINE__, t->text);
    t->text = text;
    t->textcap = cap;
  }
  for (uint64_t k = 0; k < t->count; ++k) t->text[k] = static_cast<char>(t->codes[k] & 0xFF);
  t->text[t->count] = 0;
  return t->text;
}

int32_t ioutils_tokupper(ioutils_token *t) {
  for (uint64_t k = 0; k < t->count; ++k)
    if (t->codes[k] >= 'a' && t->codes[k] <= 'z') t->codes[k] -= 32;
  return 0;
}

int32_t ioutils_toklower(ioutils_token *t) {
  for (uint64_t k = 0; k < t->count; ++k)
    if (t->codes[k] >= 'A' && t->codes[k] <= 'Z') t->codes[k] += 32;
  return 0;
}

// The range test comes first because std::isspace is undefined for negative values other than EOF,
// and codes can be negative.
static inline bool isblankcode(int32_t c) { return c >= 0 && c <= 255 && std::isspace(c); }

void ioutils_toktrim(ioutils_token *t) {
  uint64_t lo = 0, hi = t->count;
  while (lo < hi && isblankcode(t->codes[lo])) ++lo;
  while (hi > lo && isblankcode(t->codes[hi - 1])) --hi;
  uint64_t n = hi - lo;
  // For two blanks, "ab" and one blank, lo is 2, hi is 4 and n is 2. The ranges may overlap, hence
  // memmove; the three codes behind the result are then zeroed. A token of blanks only ends with n
  // at 0.
  if (lo > 0 && n > 0) std::memmove(t->codes, t->codes + lo, n * sizeof(int32_t));
  for (uint64_t k = n; k < t->count; ++k) t->codes[k] = 0;
  t->count = n;
}

// Moves k past blanks, one sign, digits and blanks again, and accepts when that reaches the end. "
// -12 " passes, while "1 2" stops at the 2 and fails.
int32_t ioutils_tokisint(const ioutils_token *t) {
  uint64_t k = 0, n = t->count;
  const int32_t *c = t->codes;
  while (k < n && isblankcode(c[k])) ++k;
  if (k < n && (c[k] == '+' || c[k] == '-')) ++k;
  while (k < n && c[k] >= '0' && c[k] <= '9') ++k;
  while (k < n && isblankcode(c[k])) ++k;
  return k == n ? 1 : 0;
}

// The token text after its leading white space, or NULL when out of memory.
static const char *textafterblanks(ioutils_token *t) {
  const char *s = ioutils_toktext(t);
  if (!s) return nullptr;
  while (*s && std::isspace(static_cast<unsigned char>(*s))) ++s;
  return s;
}

// Parsing stops at the first character that is no digit, so "12ab" gives 12; ioutils_tokisint can
// reject such a token beforehand. The value is 0 when the text cannot be built.
int32_t ioutils_toktoint(ioutils_token *t, int32_t *value) {
  const char *s = textafterblanks(t);
  *value = s ? static_cast<int32_t>(std::strtol(s, nullptr, 10)) : 0;
  return 0;
}

int32_t ioutils_toktolong(ioutils_token *t, int64_t *value) {
  const char *s = textafterblanks(t);
  *value = s ? static_cast<int64_t>(std::strtoll(s, nullptr, 10)) : 0;
  return 0;
}

// Tests whether s begins with word, which must be in lower case. A shorter s fails at its
// terminator, so nothing beyond it is read.
static bool nocase(const char *s, const char *word) {
  for (; *word; ++s, ++word)
    if (std::tolower(static_cast<unsigned char>(*s)) != *word) return false;
  return true;
}

// Reports an infinity through isinf, with only its sign in value: "-inf" gives -1.0 and 1. Just
// the first letters are compared, so "Infinity" counts too. A caller passing NULL for isinf cannot
// tell "inf" from 1.
int32_t ioutils_toktodouble(ioutils_token *t, double *value, int32_t *isinf) {
  int32_t inf = 0;
  double v = 0.0;
  const char *s = textafterblanks(t);
  if (s) {
    if (s[0] == '-' && nocase(s + 1, "inf")) {
      v = -1.0;
      inf = 1;
    } else if ((s[0] == 'i' || s[0] == 'I') && nocase(s + 1, "nf")) {
      v = 1.0;
      inf = 1;
    } else {
      v = dtoaenv_strtod(t->dtoa, s, nullptr);
    }
  }
  *value = v;
  if (isinf) *isinf = inf;
  return 1;
}

// ---------------------------------------------------------------------------
// Token pool.

ioutils_tokenpool *ioutils_poolcreate(sysenv *sys) {
  auto *pool = sysenv_callocn<ioutils_tokenpool>(sys, kSrc, __LINE__, 1);
  if (!pool) return nullptr;
  pool->slots = sysenv_callocn<ioutils_token *>(sys, kSrc, __LINE__, 10);
  if (!pool->slots) {
    sysenv_free(sys, kSrc, __LINE__, pool);
    return nullptr;
  }
  pool->sys = sys;
  pool->capacity = 10;
  return pool;
}

void ioutils_pooldestroy(ioutils_tokenpool *pool) {
  if (!pool) return;
  // Runs to capacity, not count, because released tokens stay in their slots. Slots never used are
  // null, which ioutils_tokdestroy ignores.
  for (uint64_t k = 0; k < pool->capacity; ++k) ioutils_tokdestroy(pool->slots[k]);
  sysenv_free(pool->sys, kSrc, __LINE__, pool->slots);
  sysenv_free(pool->sys, kSrc, __LINE__, pool);
}

// Hands out the token at slots[count]: the slots below count are in use, those from count on hold
// a released token or null. A token is created only when its slot is first reached, and count
// rises only on success.
int32_t ioutils_poolacquire(ioutils_tokenpool *pool, ioutils_token **token) {
  *token = nullptr;
  if (pool->count >= pool->capacity) {
    auto *slots = sysenv_callocn<ioutils_token *>(pool->sys, kSrc, __LINE__, 2 * pool->capacity);
    if (!slots) return 1;
    std::memcpy(slots, pool->slots, pool->capacity * sizeof(ioutils_token *));
    sysenv_free(pool->sys, kSrc, __LINE__, pool->slots);
    pool->slots = slots;
    pool->capacity *= 2;
  }
  ioutils_token *t = pool->slots[pool->count];
  if (t) {
    ioutils_tokclear(t);
  } else {
    t = ioutils_tokcreate(pool->sys);
    if (!t) return 1;
    pool->slots[pool->count] = t;
  }
  ++pool->count;
  *token = t;
  return 0;
}

// Only lowers count, without looking at which token is given back, so tokens must be released in
// reverse order of acquiring. After acquiring A and B, releasing A first would let the next
// acquire clear and hand out B while it is still in use.
void ioutils_poolrelease(ioutils_tokenpool *pool, ioutils_token **token) {
  if (!token || !*token) return;
  *token = nullptr;
  if (pool->count > 0) --pool->count;
}
