/*
 * Holds a symmetric sparsity pattern as per-node lists in one array, ready for an elimination
 * ordering, and supplies the symbolic routines around it: elimination trees, postorders, factor
 * counts, transposed and renumbered lists, patterns of normal-equation matrices, and dumps. A
 * pattern enters an object whole through symord_loadlists, or through symord_loadcounts, which
 * reserves room, followed by symord_addedge or symord_addlist. Most other routines take
 * caller-owned arrays in which list i is the count[i] entries of index from start[i] on; in trees,
 * n means no node. Scratch space is usually the caller's work array from offset on, checked
 * against size before use. symord_symbolic runs tree, postorder and column counts in that order,
 * since each step needs the results before it.
 */
#include "order/symord.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "cpub/bufenv.h"
#include "cpub/cstr.h"
#include "cpub/sysenv.h"
#include "cpub/sysfile.h"
#include "cpub/systime.h"
#include "cpub/syszstd.h"
#include "ivec/i32vec.h"

static const char *const kSrc = "src/order/symord";

// Assertion that costs a branch only, for the inner loops.
#define SYMORD_ASSERT(sys, cond)                          \
  do {                                                    \
    if (!(cond)) sysenv_assert((sys), kSrc, __LINE__, 0); \
  } while (0)

// ---------------------------------------------------------------- records

void symord_clearresult(symord_options *options) { std::memset(options, 0, sizeof *options); }

void symord_initstats(sysenv *sys, symord_stats *stats) {
  for (int32_t k = 0; k < SYMORD_NWORDS; ++k) stats->words[k] = 0;
  for (int32_t k = 0; k < SYMORD_NPHASES; ++k) {
    sysenv_resettimer(sys, &stats->timers[k]);
    stats->counters[k] = 0;
  }
}

void symord_copystats(sysenv *sys, const symord_stats *src, symord_stats *dst) {
  for (int32_t k = 0; k < SYMORD_NWORDS; ++k) dst->words[k] = src->words[k];
  for (int32_t k = 0; k < SYMORD_NPHASES; ++k)
    sysenv_copytime(sys, &dst->timers[k], &src->timers[k]);
}

// ---------------------------------------------------------------- object

static void freearrays(symord *o) {
  // Also runs on a half-built object: symord_create zeroes the struct first, so an array that was
  // not obtained is a null pointer here. The struct itself is left to the caller.
  sysenv *sys = o->sys;
  sysenv_free(sys, kSrc, __LINE__, o->adj);
  sysenv_free(sys, kSrc, __LINE__, o->ifir);
  sysenv_free(sys, kSrc, __LINE__, o->iuse);
  sysenv_free(sys, kSrc, __LINE__, o->isze);
  sysenv_free(sys, kSrc, __LINE__, o->nelem);
  sysenv_free(sys, kSrc, __LINE__, o->prev);
  sysenv_free(sys, kSrc, __LINE__, o->next);
}

// Returns null for a negative size or when memory is short. The loads need one slot per node
// beyond the list entries, so extra must cover the entries alone: a path of three nodes has counts
// 1, 2, 1, which makes extra at least 4 and the capacity 7.
symord *symord_create(sysenv *sys, void *owner, int32_t n, int64_t extra) {
  if (n < 0 || extra < 0) return nullptr;
  symord *o = sysenv_callocn<symord>(sys, kSrc, __LINE__, 1);
  if (!o) return nullptr;
  o->sys = sys;
  o->owner = owner;
  o->maxnodes = n;
  // Widened before the addition, so that a large n plus extra is summed in 64 bits.
  o->capacity = static_cast<int64_t>(n) + extra;
  const size_t nn = static_cast<size_t>(n);
  if (o->capacity > 0)
    o->adj = sysenv_callocn<int32_t>(sys, kSrc, __LINE__, static_cast<size_t>(o->capacity));
  if (n > 0) {
    o->ifir = sysenv_callocn<int64_t>(sys, kSrc, __LINE__, nn);
    o->iuse = sysenv_callocn<int32_t>(sys, kSrc, __LINE__, nn);
    o->isze = sysenv_callocn<int32_t>(sys, kSrc, __LINE__, nn);
    o->nelem = sysenv_callocn<int32_t>(sys, kSrc, __LINE__, nn);
    o->prev = sysenv_callocn<int32_t>(sys, kSrc, __LINE__, nn);
    o->next = sysenv_callocn<int32_t>(sys, kSrc, __LINE__, nn);
  }
  // A null array is a failure only where its size was positive; an object for n = 0 legitimately
  // has none of the node arrays.
  if ((o->capacity > 0 && !o->adj) ||
      (n > 0 && (!o->ifir || !o->iuse || !o->isze || !o->nelem || !o->prev || !o->next))) {
    freearrays(o);
    sysenv_free(sys, kSrc, __LINE__, o);
    return nullptr;
  }
  symord_initstats(sys, &o->stats);
  return o;
}

// Accepts a null argument and a null object. The caller's pointer is cleared at the end, so a
// second call does nothing.
void symord_free(symord **object) {
  if (!object) return;
  symord *o = *object;
  if (o) {
    sysenv *sys = o->sys;
    freearrays(o);
    sysenv_free(sys, kSrc, __LINE__, o);
  }
  *object = nullptr;
}

// The steps shared by both loads; false when there is nothing to load.
static bool prepareload(symord *o, int32_t n, const int32_t *count, bool fatalcheck) {
  // Lays the lists end to end with count[i] + 1 slots each, so that a loaded list keeps one free
  // slot. Counts 1, 2, 1 give sizes 2, 3, 2, starts 0, 2, 5 and a first free position of 7. Both
  // capacity checks come before anything in the object is changed.
  sysenv *sys = o->sys;
  sysenv_assert(sys, kSrc, __LINE__, n <= o->maxnodes);
  int64_t needed = n;
  for (int32_t i = 0; i < n; ++i) needed += count[i];
  // The two loads differ in how they report a lack of room: symord_loadlists stops with both sizes
  // in the message, symord_loadcounts through the assertion.
  if (fatalcheck) {
    if (n >= 1 && needed > o->capacity)
      sysenv_fatal(sys, kSrc, __LINE__, "%ld %ld\n", static_cast<long>(needed),
                   static_cast<long>(o->capacity));
  } else {
    sysenv_assert(sys, kSrc, __LINE__, needed <= o->capacity);
  }
  symord_initstats(sys, &o->stats);
  if (n < 1) return false;
  o->numnodes = n;
  o->nnz = needed;
  // A running start: g++ 12 at -O3 miscompiled the form that reads back
  // ifir[i - 1] and isze[i - 1] from the arrays.
  int64_t first = 0;
  for (int32_t i = 0; i < n; ++i) {
    o->nelem[i] = 0;
    // No entry is in use yet: iuse doubles as the fill cursor of symord_addedge and
    // symord_addlist, while isze is the reserved length.
    o->iuse[i] = 0;
    o->isze[i] = count[i] + 1;
    o->ifir[i] = first;
    first += o->isze[i];
    // The nodes start as one doubly linked list in index order, and n marks both of its ends: prev
    // of node 0 and next of node n - 1.
    o->prev[i] = i == 0 ? n : i - 1;
    o->next[i] = i + 1;
  }
  o->frow = 0;
  o->tail = n - 1;
  // First slot behind the last list. The sizes add up to needed, so it lands exactly on nnz when
  // the counts are consistent.
  o->ffree = o->ifir[n - 1] + o->isze[n - 1];
  if (o->ffree > o->nnz)
    sysenv_fatal(sys, kSrc, __LINE__, "Out of internal space. ffree: %d nnz: %d",
                 static_cast<int32_t>(o->ffree), static_cast<int32_t>(o->nnz));
  return true;
}

// Reserves the lists and leaves them empty. The counts have to include both directions of each
// edge that will be added, because symord_addedge writes to two lists.
void symord_loadcounts(symord *object, int32_t n, const int32_t *count) {
  prepareload(object, n, count, false);
}

// Copies each list as it stands, without looking for diagonal entries, duplicates or a missing
// mirror entry; a symmetric pattern must arrive with both halves present.
void symord_loadlists(symord *object, int32_t n, const int32_t *count, const int64_t *liststart,
                      const int32_t *index) {
  if (!prepareload(object, n, count, true)) return;
  for (int32_t i = 0; i < n; ++i) {
    std::memcpy(object->adj + object->ifir[i], index + liststart[i],
                static_cast<size_t>(count[i]) * sizeof(int32_t));
    object->iuse[i] = count[i];
  }
}

// Stores the edge in both lists and drops a diagonal entry. Room is not tested here: the counts
// passed at loading must cover each call, duplicates included, or the write runs into the next
// node's list.
void symord_addedge(symord *object, int32_t i, int32_t j) {
  if (i == j) return;
  object->adj[object->ifir[i] + object->iuse[i]++] = j;
  object->adj[object->ifir[j] + object->iuse[j]++] = i;
}

// Appends list to node i in one block and i to each listed node, so an edge must be given from one
// side only. Unlike symord_addedge it does not skip i itself, which therefore should not occur in
// list.
void symord_addlist(symord *object, int32_t i, int32_t count, const int32_t *list) {
  if (count <= 0) return;
  std::memcpy(object->adj + object->ifir[i] + object->iuse[i], list,
              static_cast<size_t>(count) * sizeof(int32_t));
  object->iuse[i] += count;
  for (int32_t k = 0; k < count; ++k) {
    const int32_t j = list[k];
    object->adj[object->ifir[j] + object->iuse[j]++] = i;
  }
}

void symord_setordertype(symord *object, int32_t value) { object->otype = value; }
void symord_settiming(symord *object, int32_t value) { object->timing = value; }
void symord_setprintlevel(symord *object, int32_t value) { object->printlevel = value; }
int64_t symord_getstat(const symord *object, uint32_t k) { return object->stats.words[k]; }
int32_t symord_getnumnodes(const symord *object) { return object->numnodes; }

// For n of 1 or more 22n is the larger (n = 10 gives 220 against 181); the other term matters only
// for an empty object, where it makes the answer 1 instead of 0.
uint64_t symord_getworksize(const symord *object) {
  const uint64_t n = static_cast<uint64_t>(object->numnodes);
  const uint64_t a = 22 * n, b = 18 * n + 1;
  return a > b ? a : b;
}

// ---------------------------------------------------------------- labels and summaries

static const char *const kPhaseLabels[SYMORD_NPHASES] = {nullptr,        "Pivot",
                                                         " initialize",  " compute",
                                                         "  init. par",  "   scores",
                                                         "    prepare",  "    sort",
                                                         "    update",   "    duplicate",
                                                         "    final",    "     merge easy",
                                                         "     final",   "  dense diag. block",
                                                         "   choose",    "  choose",
                                                         "  set",        "  update",
                                                         "  diff",       "  mass. eli",
                                                         "  merge dup.", "  penalty",
                                                         "   clean",     "  dense dyn. rec. ",
                                                         "  final",      "   gc",
                                                         "Total"};

// Indexed by word number. Slot 0 has no text, so symord_statlabel treats 0 like an index out of
// range and prints the number instead.
static const char *const kStatLabels[SYMORD_NWORDS] = {
    nullptr,        "# par",       "size big. par",       "size top par",    "# idp. blocks",
    "weight dense", "# init. dup", "# total dup",         "# init. similar", "# multiple eli",
    "# mass eli",   "# diag eli",  "Weight of dyn. dense"};

// An index without a label still yields a printable string, such as "**NA** (99)", so callers need
// no range check of their own. A size of 0 or less leaves the buffer untouched.
void symord_phaselabel(int32_t k, int32_t size, char *buffer) {
  if (size <= 0) return;
  if (k >= 1 && k < SYMORD_NPHASES)
    cstr_copybounded(static_cast<size_t>(size), buffer, kPhaseLabels[k]);
  else
    cstr_snprintf(static_cast<size_t>(size), buffer, "**NA** (%d)", k);
}

void symord_statlabel(int32_t k, int32_t size, char *buffer) {
  if (size <= 0) return;
  buffer[0] = '\0';
  if (k >= 1 && k < SYMORD_NWORDS)
    cstr_copybounded(static_cast<size_t>(size), buffer, kStatLabels[k]);
  else
    cstr_snprintf(static_cast<size_t>(size), buffer, "**NA** (%d)", k);
}

void symord_ordersummary(symord *object) {
  sysenv *sys = object->sys;
  char label[128];
  sysenv_printf(sys, "Order summary\n");
  for (int32_t k = 0; k < SYMORD_NPHASES; ++k) {
    symord_phaselabel(k, sizeof label, label);
    sysenv_printf(sys, "%-25s: %6.2e\n", label, sysenv_timeseconds(sys, &object->stats.timers[k]));
  }
}

// Lists only what was recorded: a word must be positive, and a timer is shown when its counter is
// positive, even if the measured time is zero. The counter follows the seconds in parentheses.
void symord_statsummary(sysenv *sys, const symord_stats *stats) {
  char label[128];
  sysenv_printf(sys, "Integer summary\n");
  for (int32_t k = 1; k < SYMORD_NWORDS; ++k)
    if (stats->words[k] > 0) {
      symord_statlabel(k, sizeof label, label);
      sysenv_printf(sys, "%-24s: %ld\n", label, static_cast<long>(stats->words[k]));
    }
  sysenv_printf(sys, "\nTime summary\n");
  for (int32_t k = 1; k < SYMORD_NPHASES; ++k)
    if (stats->counters[k] > 0) {
      symord_phaselabel(k, sizeof label, label);
      sysenv_printf(sys, "%-24s: %.2e (%ld)\n", label, sysenv_timeseconds(sys, &stats->timers[k]),
                    static_cast<long>(stats->counters[k]));
    }
}

// ---------------------------------------------------------------- dump files

// The file layer over a descriptor opened here, so that a dump never reads or
// writes through a symbolic link planted at its path.
static int64_t dumpplainread(void *h, void *buffer, uint64_t n) {
  // An error is reported only when no byte arrived. After a partial read the bytes are handed over
  // first, and the error shows on the next call that gets nothing.
  const size_t got = std::fread(buffer, 1, n, static_cast<FILE *>(h));
  return got == 0 && std::ferror(static_cast<FILE *>(h)) ? -1 : static_cast<int64_t>(got);
}
static uint64_t dumpplainwrite(void *h, const void *data, uint64_t n) {
  return std::fwrite(data, 1, n, static_cast<FILE *>(h));
}
static int32_t dumpplainflush(void *h) { return std::fflush(static_cast<FILE *>(h)) == 0 ? 0 : -1; }
static int32_t dumpplainclose(void *h) { return std::fclose(static_cast<FILE *>(h)) == 0 ? 0 : -1; }
static void dumpplainrewind(void *h) { std::rewind(static_cast<FILE *>(h)); }
static int64_t dumpgzread(void *h, void *buffer, uint64_t n) {
  return gzread(static_cast<gzFile>(h), buffer, static_cast<unsigned>(n));
}
static uint64_t dumpgzwrite(void *h, const void *data, uint64_t n) {
  // gzwrite returns 0 on failure, and a negative value must not turn into a huge unsigned count;
  // both become 0 bytes written.
  const int w = gzwrite(static_cast<gzFile>(h), data, static_cast<unsigned>(n));
  return w > 0 ? static_cast<uint64_t>(w) : 0;
}
static int32_t dumpgzflush(void *h) {
  // Z_SYNC_FLUSH pushes out the pending compressed data without ending the stream, so further
  // writes may follow.
  return gzflush(static_cast<gzFile>(h), Z_SYNC_FLUSH) == Z_OK ? 0 : -1;
}
static int32_t dumpgzclose(void *h) { return gzclose(static_cast<gzFile>(h)) == Z_OK ? 0 : -1; }
static void dumpgzrewind(void *h) { gzrewind(static_cast<gzFile>(h)); }
static int64_t dumpzstdread(void *h, void *buffer, uint64_t n) {
  return syszstd_read(static_cast<syszstd *>(h), buffer, n);
}
static uint64_t dumpzstdwrite(void *h, const void *data, uint64_t n) {
  return syszstd_write(static_cast<syszstd *>(h), data, n);
}
static int32_t dumpzstdflush(void *h) { return syszstd_flush(static_cast<syszstd *>(h)); }
static int32_t dumpzstdclose(void *h) { return syszstd_close(static_cast<syszstd *>(h)); }
static void dumpzstdrewind(void *h) { syszstd_rewind(static_cast<syszstd *>(h)); }

// Opens path for reading or for writing (created 0600 or truncated) as a plain,
// gzip or zstd stream. 0, or a file-layer status.
static int32_t dumpopen(sysenv *sys, const char *path, int32_t text, int32_t read, int32_t kind,
                        int32_t level, sysfile **file) {
  *file = nullptr;
  if (!path) return SYSFILE_OPEN;
  // O_NOFOLLOW makes the open fail when the last component of the path is a symbolic link;
  // O_CLOEXEC keeps the descriptor from being inherited across exec.
  const int flags = read ? (O_RDONLY | O_NOFOLLOW | O_CLOEXEC)
                         : (O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC);
  const int fd = ::open(path, flags, 0600);
  if (fd < 0) return SYSFILE_OPEN;
  struct stat st;
  // Examines the opened descriptor rather than the path, so the file tested is the one used
  // afterwards. Devices, pipes and directories are turned down.
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return SYSFILE_OPEN;
  }
  void *handle = nullptr;
  sysfile_readfn rd = nullptr;
  sysfile_writefn wr = nullptr;
  sysfile_flushfn fl = nullptr;
  sysfile_closefn cl = nullptr;
  sysfile_rewindfn rw = nullptr;
  if (kind == SYSFILE_GZIP) {
    // Builds zlib's mode string with the level as one digit, hence the clamp to 0..9: level 3
    // gives "wb3", level 12 gives "wb9". The level argument affects the gzip stream only.
    char mode[4] = {read ? 'r' : 'w', 'b',
                    static_cast<char>('0' + (level < 0   ? 0
                                             : level > 9 ? 9
                                                         : level)),
                    '\0'};
    // On success the gzFile owns the descriptor and gzclose closes it; on failure the descriptor
    // still belongs to this function and has to be closed here.
    gzFile g = gzdopen(fd, mode);
    if (!g) {
      ::close(fd);
      return SYSFILE_OPEN;
    }
    handle = g;
    rd = dumpgzread, wr = dumpgzwrite, fl = dumpgzflush, cl = dumpgzclose, rw = dumpgzrewind;
  } else {
    FILE *c = ::fdopen(fd, read ? "rb" : "wb");
    if (!c) {
      ::close(fd);
      return SYSFILE_OPEN;
    }
    if (kind == SYSFILE_ZSTD) {
      syszstd *z = syszstd_open(sys, c, 3, read);
      if (!z) {
        // The FILE already owns the descriptor at this point, so closing the FILE releases both.
        std::fclose(c);
        return SYSFILE_NOMEM;
      }
      handle = z;
      rd = dumpzstdread, wr = dumpzstdwrite, fl = dumpzstdflush, cl = dumpzstdclose,
      rw = dumpzstdrewind;
    } else {
      handle = c;
      rd = dumpplainread, wr = dumpplainwrite, fl = dumpplainflush, cl = dumpplainclose,
      rw = dumpplainrewind;
    }
  }
  int32_t status = SYSFILE_OK;
  if (read)
    sysfile_openreaderfn(sys, rd, handle, text, file, &status);
  else
    sysfile_openwriterfn(sys, wr, handle, text, file, &status);
  // The close callback is attached only after the wrapper has been opened, so on this path the
  // handle must be closed directly, which also releases the descriptor under it.
  if (status) {
    cl(handle);
    *file = nullptr;
    return status;
  }
  (*file)->buf->close = cl;
  // Rewinding is offered to readers only and flushing to writers only; symord_readdump depends on
  // the rewind for its second pass.
  if (read)
    (*file)->buf->rewind = rw;
  else
    (*file)->buf->flush = fl;
  return SYSFILE_OK;
}

// The stream holds n, then the n weights, the n counts and the lists back to back. The starts are
// not stored, because symord_readdump rebuilds them from the counts; lists with gaps between them
// therefore come back packed.
int32_t symord_dumpbinary(sysenv *sys, const char *path, int32_t n, const int32_t *count,
                          const int64_t *liststart, const int32_t *index, const int32_t *weight) {
  std::printf("n: %d\n", n);
  sysfile *f = nullptr;
  int32_t status = dumpopen(sys, path, 0, 0, SYSFILE_ZSTD, 3, &f);
  if (status) return status;
  sysfile_write(f, &n, sizeof n, 1, &status);
  if (n > 0) {
    sysfile_write(f, weight, sizeof(int32_t), static_cast<uint64_t>(n), &status);
    sysfile_write(f, count, sizeof(int32_t), static_cast<uint64_t>(n), &status);
    for (int32_t i = 0; i < n && !status; ++i)
      sysfile_write(f, index + liststart[i], sizeof(int32_t), static_cast<uint64_t>(count[i]),
                    &status);
  }
  // Closing can still have buffered data to write, so its status counts as well, but an earlier
  // error takes precedence.
  const int32_t closed = sysfile_close(&f);
  return status ? status : closed;
}

// On success the caller owns the four arrays; on failure the outputs stay zero and null. A dump
// with n = 0 succeeds with null arrays, and one whose lists are all empty has a null index.
int32_t symord_readdump(sysenv *sys, const char *path, int32_t *n, int32_t **count,
                        int64_t **liststart, int32_t **index, int32_t **weight) {
  *n = 0;
  *count = nullptr;
  *liststart = nullptr;
  *index = nullptr;
  *weight = nullptr;
  sysfile *f = nullptr;
  int32_t status = dumpopen(sys, path, 0, 1, SYSFILE_ZSTD, 3, &f);
  if (status) return status;
  // First pass: the length of the decompressed stream bounds every size read
  // from it, so nothing is allocated on the word of a damaged file.
  uint64_t length = 0;
  {
    uint8_t chunk[4096];
    int32_t st = SYSFILE_OK;
    while (!st) length += sysfile_read(f, chunk, sizeof chunk, &st);
    // End of file is the expected way out of the loop above; another status is a real failure and
    // skips the second pass.
    if (st != SYSFILE_EOF) status = st;
  }
  if (!status) status = sysfile_rewind(f);
  int32_t nn = 0;
  int32_t *cnt = nullptr, *wgt = nullptr, *idx = nullptr;
  int64_t *ptr = nullptr;
  sysfile_readexact(f, &nn, sizeof nn, 1, &status);
  // Bytes taken by n, the weights and the counts: 28 for n = 3. A negative n is replaced by 0 here
  // so that the cast does not wrap, and is rejected on the next line.
  const uint64_t header = sizeof(int32_t) * (1 + 2 * static_cast<uint64_t>(nn < 0 ? 0 : nn));
  if (!status && (nn < 0 || header > length)) status = SYSFILE_READ;
  const size_t un = static_cast<size_t>(nn);
  if (!status && nn > 0) {
    wgt = sysenv_allocn<int32_t>(sys, kSrc, __LINE__, un);
    cnt = sysenv_allocn<int32_t>(sys, kSrc, __LINE__, un);
    ptr = sysenv_allocn<int64_t>(sys, kSrc, __LINE__, un);
    if (!wgt || !cnt || !ptr) status = SYSFILE_NOMEM;
  }
  if (!status && nn > 0) {
    // Weights come before counts, matching the order in which symord_dumpbinary writes them.
    sysfile_readexact(f, wgt, sizeof(int32_t), un, &status);
    sysfile_readexact(f, cnt, sizeof(int32_t), un, &status);
  }
  int64_t total = 0;
  // Rebuilds the starts as running sums. A negative count ends the loop, since it would shift the
  // later starts backwards.
  for (int32_t i = 0; i < nn && !status; ++i) {
    if (cnt[i] < 0) status = SYSFILE_READ;
    ptr[i] = total;
    total += cnt[i];  // at most 2^31 n: no overflow
  }
  // The size must match exactly, so both truncated and overlong files are refused before the index
  // array is allocated. For n = 3 with counts 1, 2, 1 the stream has to be 28 + 16 = 44 bytes.
  if (!status && header + sizeof(int32_t) * static_cast<uint64_t>(total) != length)
    status = SYSFILE_READ;
  if (!status && total > 0) {
    idx = sysenv_allocn<int32_t>(sys, kSrc, __LINE__, static_cast<size_t>(total));
    if (!idx)
      status = SYSFILE_NOMEM;
    else
      sysfile_readexact(f, idx, sizeof(int32_t), static_cast<uint64_t>(total), &status);
  }
  // The status of this close is ignored: the data has been read by now, and status already tells
  // whether that went well.
  sysfile_close(&f);
  if (status) {
    sysenv_free(sys, kSrc, __LINE__, wgt);
    sysenv_free(sys, kSrc, __LINE__, cnt);
    sysenv_free(sys, kSrc, __LINE__, ptr);
    sysenv_free(sys, kSrc, __LINE__, idx);
    return status;
  }
  *n = nn;
  *count = cnt;
  *liststart = ptr;
  *index = idx;
  *weight = wgt;
  return 0;
}

// Writes gzip-compressed text: n, the number of edges, then one line per edge with the larger
// index first, counted from 0. Only entries above their own list index are taken, so a pair stored
// in both lists appears once; the list {1, 2} of node 0 gives "1 0" and "2 0".
int32_t symord_dumpedges(sysenv *sys, const char *path, int32_t n, const int32_t *count,
                         const int64_t *liststart, const int32_t *index) {
  // The edge count precedes the edges in the file, so it takes a counting pass of its own with the
  // same j > i test.
  int64_t m = 0;
  for (int32_t i = 0; i < n; ++i)
    for (int32_t k = 0; k < count[i]; ++k) m += index[liststart[i] + k] > i;
  sysfile *f = nullptr;
  int32_t status = dumpopen(sys, path, 1, 0, SYSFILE_GZIP, 3, &f);
  if (status) return status;
  // Keeps the first failure. The argument is evaluated regardless, which is why the final close
  // runs even after an error.
  auto put = [&](int32_t s) {
    if (!status) status = s;
  };
  put(sysfile_printf(f, "%d\n", n));
  put(sysfile_printf(f, "%ld\n", static_cast<long>(m)));
  for (int32_t i = 0; i < n && !status; ++i)
    for (int32_t k = 0; k < count[i] && !status; ++k) {
      const int32_t j = index[liststart[i] + k];
      if (j > i) put(sysfile_printf(f, "%d %d\n", j, i));
    }
  put(sysfile_close(&f));
  return status;
}

// "[" then v + 1 for each value, " ...\n" after each group of four while more
// than four remain, the last followed by "],".
static int32_t writematlabvector(sysfile *f, int64_t c, const int32_t *v) {
  // An empty vector has a form of its own, because the last printf below reads v[c - 1].
  if (c <= 0) return sysfile_printf(f, "[],...\n");
  int32_t status = sysfile_printf(f, "[");
  int64_t i = 0;
  // The strict bound leaves one to four values for the closing line. Five values give one group of
  // four and then the fifth with "],"; four values give no group at all. Adding 1 turns the
  // indices into MATLAB's one-based ones.
  for (; i + 4 < c && !status; i += 4) {
    for (int64_t k = i; k < i + 4 && !status; ++k) status = sysfile_printf(f, "%d,", v[k] + 1);
    if (!status) status = sysfile_printf(f, " ...\n");
  }
  for (; i < c - 1 && !status; ++i) status = sysfile_printf(f, "%d,", v[i] + 1);
  if (!status) status = sysfile_printf(f, "%d],", v[c - 1] + 1);
  return status;
}

// Writes a statement of the form name = sparse([rows],[columns],[ones],n,n); from the lists as
// they are at the time of the call. It has to run before an ordering consumes those lists if the
// original pattern is wanted.
int32_t symord_dumpmatlab(symord *object, const char *path, const char *name) {
  sysenv *sys = object->sys;
  sysenv_printf(sys, "Writing: %s\n", path ? path : "");
  sysfile *f = nullptr;
  int32_t status = dumpopen(sys, path, 1, 0, SYSFILE_PLAIN, 0, &f);
  if (status) {
    sysenv_printf(sys, "Error while openning. %d\n", status);
    return status;
  }
  sysenv_printf(sys, "Dumping now.\n");
  const int32_t nn = object->numnodes;
  int64_t total = 0;
  // A negative iuse counts as an empty list, in agreement with the copying loops below, which do
  // not run for it. The total is thus exactly the number of entries they store in buf.
  for (int32_t j = 0; j < nn; ++j) total += object->iuse[j] > 0 ? object->iuse[j] : 0;
  int32_t *buf =
      total > 0 ? sysenv_allocn<int32_t>(sys, kSrc, __LINE__, static_cast<size_t>(total)) : nullptr;
  // Without the buffer the two vectors are skipped through status, while control still reaches the
  // close at the end.
  if (total > 0 && !buf) status = SYSFILE_NOMEM;
  auto put = [&](int32_t s) {
    if (!status) status = s;
  };
  put(sysfile_printf(f, "%s = sparse(", name ? name : ""));
  if (!status) {
    int64_t c = 0;
    for (int32_t j = 0; j < nn; ++j)
      for (int32_t k = 0; k < object->iuse[j]; ++k) buf[c++] = object->adj[object->ifir[j] + k];
    put(writematlabvector(f, total, buf));
    // The same buffer is refilled with the list number of each entry, in the same order, so that
    // position c of both vectors describes one matrix entry.
    c = 0;
    for (int32_t j = 0; j < nn; ++j)
      for (int32_t k = 0; k < object->iuse[j]; ++k) buf[c++] = j;
    put(writematlabvector(f, total, buf));
  }
  sysenv_free(sys, kSrc, __LINE__, buf);
  // VALS: a "1" per entry, in groups of four while at least five remain.
  put(sysfile_printf(f, "["));
  {
    int64_t i = 0;
    for (; i + 4 < total && !status; i += 4) put(sysfile_printf(f, "1,1,1,1, ...\n"));
    for (; i < total - 1 && !status; ++i) put(sysfile_printf(f, "1,"));
    // With no entries the opening bracket still has to be closed, giving "[],".
    put(sysfile_printf(f, total > 0 ? "1]," : "],"));
  }
  put(sysfile_printf(f, "%d,%d)", nn, nn));
  put(sysfile_printf(f, ";\n"));
  put(sysfile_close(&f));
  return status;
}

// ---------------------------------------------------------------- symbolic factor

static void checkwork(sysenv *sys, int32_t line, int64_t offset, int64_t demand, int64_t size) {
  // Fails unless demand entries fit between offset and size. The caller passes its own line
  // number, so the report points at the routine that ran short.
  if (offset < 0 || offset + demand > size) sysenv_assert(sys, kSrc, line, 0);
}

// Builds the elimination tree from the entries of row i below i; larger ones and the diagonal are
// ignored. Roots get parent n. With 0 in rows 1 and 2, row 1 sets parent[0] = 1; row 2 starts at
// 0, follows anc to 1 and sets parent[1] = 2, the link caused by fill. Needs n work entries.
void symord_etree(sysenv *sys, int32_t n, const int32_t *count, const int64_t *start,
                  const int32_t *index, int32_t *parent, int64_t offset, int64_t size,
                  int32_t *work) {
  if (n < 1) return;
  checkwork(sys, __LINE__, offset, n, size);
  int32_t *anc = work + offset;
  for (int32_t i = 0; i < n; ++i) {
    anc[i] = n;
    parent[i] = n;
    const int32_t *list = index + start[i];
    for (int32_t k = 0; k < count[i]; ++k) {
      // Climbs from the entry towards the current root and repoints each node passed to i, which
      // shortens later climbs. Reaching n (a former root, now linked below i) or i itself ends the
      // loop, as neither is below i.
      for (int32_t r = list[k]; r < i;) {
        const int32_t t = anc[r];
        anc[r] = i;
        if (t == n) parent[r] = i;
        r = t;
      }
    }
  }
}

// Numbers the tree so that children precede their parent and each subtree is contiguous. An
// explicit stack replaces recursion, so a tree that is one long chain costs no call depth. Needs
// 3n work entries.
void symord_postorder(sysenv *sys, int32_t n, const int32_t *parent, int32_t *post, int64_t offset,
                      int64_t size, int32_t *work) {
  if (n < 1) return;
  checkwork(sys, __LINE__, offset, 3 * static_cast<int64_t>(n), size);
  int32_t *head = work + offset, *next = head + n, *stack = next + n;
  for (int32_t i = 0; i < n; ++i) head[i] = n;
  // Pushing children from the highest index down leaves each child list in increasing order, which
  // makes the result deterministic: parents {2, 2, 3} with n = 3 give the postorder 0, 1, 2.
  for (int32_t d = n - 1; d >= 0; --d) {
    const int32_t p = parent[d];
    SYMORD_ASSERT(sys, p >= 0 && p <= n);
    if (p != n) {
      next[d] = head[p];
      head[p] = d;
    }
  }
  int32_t k = 0;
  for (int32_t r = 0; r < n; ++r) {
    if (parent[r] != n) continue;
    int32_t top = 0;
    stack[top++] = r;
    while (top > 0) {
      const int32_t v = stack[top - 1];
      const int32_t c = head[v];
      if (c == n) {
        --top;
        SYMORD_ASSERT(sys, k < n);
        post[k++] = v;
      } else {
        // Removes the child from its parent's list as it is pushed, so when v comes back to the
        // top of the stack its next child is at the head, and v is numbered once the list is
        // empty.
        head[v] = next[c];
        SYMORD_ASSERT(sys, top < n);
        stack[top++] = c;
      }
    }
  }
  // Nodes on a cycle cannot be reached from a root, so a parent array that is not a forest ends up
  // short here.
  sysenv_assert(sys, kSrc, __LINE__, k == n);
}

// Root of j in the ancestor forest, every node on the path pointed at it.
static inline int32_t findroot(int32_t *ancestor, int32_t j) {
  // The root is found first and the path compressed in a second pass. Callers link a node to its
  // parent only once the node is finished, so for an earlier leaf the root is the lowest ancestor
  // it shares with the current node.
  int32_t q = j;
  while (ancestor[q] != q) q = ancestor[q];
  while (ancestor[j] != q) {
    const int32_t t = ancestor[j];
    ancestor[j] = q;
    j = t;
  }
  return q;
}

// Counts the entries below the diagonal in each factor column without forming the factor, from row
// subtrees and their leaves. Null post means the nodes are already numbered in postorder. For
// column 0 = {1, 2} and the chain 0, 1, 2 the result is 2, 1, 0, where the 1 is the fill entry (2,
// 1). Needs 4n work entries.
void symord_colcounts(sysenv *sys, int32_t n, const int32_t *count, const int64_t *start,
                      const int32_t *index, const int32_t *parent, const int32_t *post, int32_t *cc,
                      int64_t offset, int64_t size, int32_t *work) {
  if (n < 1) return;
  checkwork(sys, __LINE__, offset, 4 * static_cast<int64_t>(n), size);
  int32_t *first = work + offset, *maxfirst = first + n, *prevleaf = maxfirst + n,
          *ancestor = prevleaf + n;
  for (int32_t i = 0; i < n; ++i) {
    first[i] = maxfirst[i] = prevleaf[i] = n;
    ancestor[i] = i;
  }
  for (int32_t k = 0; k < n; ++k) {
    int32_t j = post ? post[k] : k;
    // If no earlier node has set first[j], j has no descendants and is a leaf, which starts with 1
    // for its diagonal. The walk then records k as the first descendant of each ancestor not
    // reached before.
    cc[j] = first[j] == n ? 1 : 0;
    for (; j != n && first[j] == n; j = parent[j]) first[j] = k;
  }
  for (int32_t k = 0; k < n; ++k) {
    const int32_t j = post ? post[k] : k;
    // The sum over the children made at the end carries each child's own diagonal row into the
    // parent, where it does not belong; this takes it out in advance.
    if (parent[j] != n) --cc[parent[j]];
    const int32_t *list = index + start[j];
    for (int32_t t = 0; t < count[j]; ++t) {
      const int32_t i = list[t];
      if (i <= j) continue;
      // Node j is a new leaf of row i's subtree only if its first descendant comes after those
      // seen for row i so far. Otherwise an earlier leaf lies below j and the row is already
      // counted.
      if (maxfirst[i] != n && maxfirst[i] >= first[j]) continue;
      maxfirst[i] = first[j];
      const int32_t jprev = prevleaf[i];
      prevleaf[i] = j;
      ++cc[j];
      // The paths of two successive leaves of row i meet at their lowest common ancestor. Without
      // this correction the row would be counted twice from there upwards.
      if (jprev != n) --cc[findroot(ancestor, jprev)];
    }
    // Must follow the loop above: while j is being processed it has to remain the root of its own
    // subtree for findroot.
    if (parent[j] != n) ancestor[j] = parent[j];
  }
  // One forward sweep is enough because a parent has a larger index than its children in an
  // elimination tree, so cc[j] is complete when it is passed on.
  for (int32_t j = 0; j < n; ++j)
    if (parent[j] != n) cc[parent[j]] += cc[j];
  // Drops the diagonal, leaving the strictly lower count.
  for (int32_t j = 0; j < n; ++j) --cc[j];
}

// Counts the entries left of the diagonal in each factor row as the size of the row's subtree: the
// path lengths contributed by its leaves, found with the same leaf test as in symord_colcounts.
// Here post is required. Needs 5n work entries.
void symord_rowcounts(sysenv *sys, int32_t n, const int32_t *count, const int64_t *start,
                      const int32_t *index, const int32_t *parent, const int32_t *post, int32_t *rc,
                      int64_t offset, int64_t size, int32_t *work) {
  if (n < 1) return;
  checkwork(sys, __LINE__, offset, 5 * static_cast<int64_t>(n), size);
  int32_t *first = work + offset, *level = first + n, *maxfirst = level + n,
          *prevleaf = maxfirst + n, *ancestor = prevleaf + n;
  for (int32_t i = 0; i < n; ++i) first[i] = n;
  for (int32_t k = 0; k < n; ++k)
    for (int32_t j = post[k]; j != n && first[j] == n; j = parent[j]) first[j] = k;
  // Parents follow their children in node order, so one backward sweep sets the depths.
  for (int32_t j = n - 1; j >= 0; --j) level[j] = parent[j] == n ? 0 : level[parent[j]] + 1;
  for (int32_t i = 0; i < n; ++i) {
    rc[i] = 0;
    maxfirst[i] = prevleaf[i] = n;
    ancestor[i] = i;
  }
  for (int32_t k = 0; k < n; ++k) {
    const int32_t j = post[k];
    const int32_t *list = index + start[j];
    for (int32_t t = 0; t < count[j]; ++t) {
      const int32_t i = list[t];
      if (i <= j) continue;
      if (maxfirst[i] != n && maxfirst[i] >= first[j]) continue;
      maxfirst[i] = first[j];
      const int32_t jprev = prevleaf[i];
      prevleaf[i] = j;
      // The first leaf contributes its whole path up to, but not including, i; a later one only
      // the part below the point where it joins the path of the previous leaf. In the chain 0, 1,
      // 2 with entry (2, 0), row 2 gets 2 - 0 = 2, for columns 0 and 1.
      if (jprev == n)
        rc[i] += level[j] - level[i];
      else
        rc[i] += level[j] - level[findroot(ancestor, jprev)];
    }
    if (parent[j] != n) ancestor[j] = parent[j];
  }
}

// Takes the lower triangle twice: by rows for the tree and by columns for the counts. A null
// parent means the tree is not wanted and is kept in work instead, which raises the demand from 6n
// to 7n. Both results are reset even when n is 0.
void symord_symbolic(sysenv *sys, int32_t n, const int32_t *ccount, const int64_t *cstart,
                     const int32_t *cindex, const int32_t *rcount, const int64_t *rstart,
                     const int32_t *rindex, int32_t *parent, int64_t *nnzl, workcount *flops,
                     int64_t offset, int64_t size, int32_t *work) {
  *nnzl = 0;
  workcount_init(flops);
  if (n < 1) return;
  const int64_t nn = n;
  sysenv_checkspace(sys, kSrc, __LINE__, static_cast<uint64_t>(offset + (parent ? 6 : 7) * nn),
                    static_cast<uint64_t>(size));
  if (!parent) {
    parent = work + offset;
    offset += nn;
  }
  // Work is reused in stages: post takes the first n entries and cc the next n. The postorder's
  // scratch covers the place of cc, which is not filled until symord_colcounts runs with its 4n
  // entries behind it, 6n in total.
  symord_etree(sys, n, rcount, rstart, rindex, parent, offset + 2 * nn, size, work);
  int32_t *post = work + offset, *cc = post + nn;
  symord_postorder(sys, n, parent, post, offset + nn, size, work);
  symord_colcounts(sys, n, ccount, cstart, cindex, parent, post, cc, offset + 2 * nn, size, work);
  int64_t total = 0;
  for (int32_t j = 0; j < n; ++j) {
    total += cc[j];
    // The counter gets the column length and the length plus one as the two factors, one call for
    // each column.
    workcount_addmuli32(flops, cc[j], cc[j] + 1);
  }
  *nnzl = total;
}

// Computes the factor size of a symmetric pattern under the numbering newpos by building its
// renumbered lower triangle both by columns and by rows. Returns 1 with zero counts when memory is
// short, otherwise 0. Work must hold 6n entries from offset on, or 7n when parent is null.
int32_t symord_factorcounts(sysenv *sys, int32_t n, const int32_t *count, const int64_t *start,
                            const int32_t *index, const int32_t *newpos, int32_t *parent,
                            int64_t *nnzl, workcount *flops, int64_t offset, int64_t size,
                            int32_t *work) {
  *nnzl = 0;
  workcount_init(flops);
  if (n < 1) return 0;
  checkwork(sys, __LINE__, offset, n, size);
  int32_t *inv = work + offset;
  // The inverse numbering is needed only while the triangle is built. symord_symbolic later
  // overwrites it, as it is given the same offset.
  for (int32_t i = 0; i < n; ++i) inv[newpos[i]] = i;
  int64_t b = 0;
  for (int32_t i = 0; i < n; ++i)
    for (int32_t k = 0; k < count[i]; ++k) b += index[start[i] + k] != i;
  // With both halves stored, the off-diagonal entries come in pairs; an odd number means the
  // pattern cannot be symmetric.
  sysenv_assert(sys, kSrc, __LINE__, b % 2 == 0);
  const int64_t half = b / 2;
  const size_t un = static_cast<size_t>(n);
  int32_t *ccnt = sysenv_allocn<int32_t>(sys, kSrc, __LINE__, un);
  int64_t *cptr = sysenv_allocn<int64_t>(sys, kSrc, __LINE__, un);
  int32_t *cidx =
      half > 0 ? sysenv_allocn<int32_t>(sys, kSrc, __LINE__, static_cast<size_t>(half)) : nullptr;
  int32_t *rcnt = sysenv_callocn<int32_t>(sys, kSrc, __LINE__, un);
  int64_t *rptr = sysenv_allocn<int64_t>(sys, kSrc, __LINE__, un);
  int32_t *ridx =
      half > 0 ? sysenv_allocn<int32_t>(sys, kSrc, __LINE__, static_cast<size_t>(half)) : nullptr;
  int32_t result = 1;
  if (ccnt && cptr && rcnt && rptr && (half == 0 || (cidx && ridx))) {
    // Counts the row lengths: old node inv[k] is column k, and a neighbour with a new position t
    // beyond k is an entry of row t.
    for (int32_t k = 0; k < n; ++k) {
      const int32_t old = inv[k];
      for (int32_t q = 0; q < count[old]; ++q) {
        const int32_t t = newpos[index[start[old] + q]];
        if (t > k) ++rcnt[t];
      }
    }
    int64_t sum = 0;
    for (int32_t t = 0; t < n; ++t) {
      rptr[t] = sum;
      sum += rcnt[t];
      // Cleared to serve as the fill cursor of row t below, after which it holds the row length
      // again.
      rcnt[t] = 0;
    }
    // Half of the off-diagonal entries must fall on one side. This also protects the index arrays,
    // which were allocated for exactly half entries.
    sysenv_assert(sys, kSrc, __LINE__, sum == half);
    int64_t pos = 0;
    for (int32_t m = 0; m < n; ++m) {
      cptr[m] = pos;
      const int32_t old = inv[m];
      // Columns are visited in increasing order, so each row list comes out sorted, whereas a
      // column list keeps the order of the input list. The counts do not depend on that order.
      for (int32_t q = 0; q < count[old]; ++q) {
        const int32_t t = newpos[index[start[old] + q]];
        if (t <= m) continue;
        ridx[rptr[t] + rcnt[t]++] = m;
        cidx[pos++] = t;
      }
      ccnt[m] = static_cast<int32_t>(pos - cptr[m]);
    }
    symord_symbolic(sys, n, ccnt, cptr, cidx, rcnt, rptr, ridx, parent, nnzl, flops, offset, size,
                    work);
    result = 0;
  }
  sysenv_free(sys, kSrc, __LINE__, ccnt);
  sysenv_free(sys, kSrc, __LINE__, cptr);
  sysenv_free(sys, kSrc, __LINE__, cidx);
  sysenv_free(sys, kSrc, __LINE__, rcnt);
  sysenv_free(sys, kSrc, __LINE__, rptr);
  sysenv_free(sys, kSrc, __LINE__, ridx);
  return result;
}

// Labels connected components 0, 1, ... in the order of their lowest-numbered node, by a search
// with an explicit stack. The pattern must be symmetric, or a node could be reached from one side
// only. Returns 1 when the pool gives no buffer, with comp untouched.
int32_t symord_components(sysenv *, bufenv *pool, int32_t n, const int32_t *count,
                          const int64_t *start, const int32_t *index, int32_t *comp) {
  if (n < 1) return 0;
  int32_t *stack = static_cast<int32_t *>(
      bufenv_getbuf(kSrc, __LINE__, pool, static_cast<size_t>(n) * sizeof(int32_t)));
  if (!stack) return 1;
  for (int32_t i = 0; i < n; ++i) comp[i] = n;
  int32_t ncomp = 0;
  for (int32_t i = 0; i < n; ++i) {
    if (comp[i] != n) continue;
    const int32_t c = ncomp++;
    comp[i] = c;
    int32_t top = 0;
    stack[top++] = i;
    while (top > 0) {
      const int32_t v = stack[--top];
      const int32_t *list = index + start[v];
      for (int32_t k = 0; k < count[v]; ++k) {
        const int32_t w = list[k];
        if (comp[w] == n) {
          comp[w] = c;
          stack[top++] = w;  // labelled when pushed: each node is pushed once
        }
      }
    }
  }
  bufenv_release(kSrc, __LINE__, pool, &stack);
  return 0;
}

// Works from the leaves upward. Height counts nodes, not edges: a lone root has height 1 and the
// chain 0, 1, 2 has height 3. Needs 3n work entries.
void symord_treestats(sysenv *sys, int32_t n, const int32_t *parent, int32_t *nroots,
                      int32_t *height, int64_t offset, int64_t size, int32_t *work) {
  *nroots = 0;
  *height = 0;
  if (n < 1) return;
  checkwork(sys, __LINE__, offset, 3 * static_cast<int64_t>(n), size);
  int32_t *nchild = work + offset, *h = nchild + n, *stack = h + n;
  for (int32_t i = 0; i < n; ++i) nchild[i] = h[i] = 0;
  for (int32_t i = 0; i < n; ++i) {
    sysenv_assert(sys, kSrc, __LINE__, parent[i] >= 0 && parent[i] <= n);
    if (parent[i] == n)
      ++*nroots;
    else
      ++nchild[parent[i]];
  }
  int32_t top = 0;
  for (int32_t i = 0; i < n; ++i)
    if (nchild[i] == 0) stack[top++] = i;
  while (top > 0) {
    const int32_t v = stack[top - 1];
    // Until now h[v] was the greatest height among its children, 0 for a leaf; adding 1 makes it
    // v's own height.
    h[v] += 1;
    const int32_t p = parent[v];
    if (p == n) {
      --top;
      continue;
    }
    sysenv_assert(sys, kSrc, __LINE__, nchild[p] > 0);
    --nchild[p];
    if (h[v] > h[p]) h[p] = h[v];
    // A parent is stacked only after its last child has reported, and takes that child's slot, so
    // the stack never outgrows the number of leaves.
    if (nchild[p] == 0)
      stack[top - 1] = p;
    else
      --top;
  }
  int32_t best = 0;
  for (int32_t i = 0; i < n; ++i)
    if (h[i] > best) best = h[i];
  *height = best;
}

// ---------------------------------------------------------------- transposition

// Turns counts into packed starts and zeroes the counts (the fill cursors).
static void packstarts(int32_t m, int32_t *tcount, int64_t *tstart) {
  // Counts 2, 0, 1 become starts 0, 2, 2. An empty list shares its start with the list after it.
  int64_t sum = 0;
  for (int32_t t = 0; t < m; ++t) {
    tstart[t] = sum;
    sum += tcount[t];
    tcount[t] = 0;
  }
}

// Transposes by counting, packing and filling: list i holding e puts i into list map(e). Since i
// ascends, the output lists are sorted whatever the input order. Lists {1} and {0, 1} give {1} and
// {0, 1}. The map has to yield 0 .. m - 1, and the outputs must not overlap the inputs.
template <typename Map>
static void transpose(int32_t m, int32_t n, const int32_t *count, const int64_t *start,
                      const int32_t *index, Map map, int32_t *tcount, int64_t *tstart,
                      int32_t *tindex) {
  for (int32_t t = 0; t < m; ++t) tcount[t] = 0;
  for (int32_t i = 0; i < n; ++i)
    for (int32_t k = 0; k < count[i]; ++k) ++tcount[map(index[start[i] + k])];
  packstarts(m, tcount, tstart);
  for (int32_t i = 0; i < n; ++i)
    for (int32_t k = 0; k < count[i]; ++k) {
      const int32_t e = map(index[start[i] + k]);
      tindex[tstart[e] + tcount[e]++] = i;
    }
}

// Does the complete transposition, tindex included, and not just the counts; symord_transposelists
// simply forwards to it.
void symord_countentries(sysenv *, int32_t m, int32_t n, const int32_t *count, const int64_t *start,
                         const int32_t *index, int32_t *tcount, int64_t *tstart, int32_t *tindex) {
  transpose(
      m, n, count, start, index, [](int32_t e) { return e; }, tcount, tstart, tindex);
}

void symord_transposelists(sysenv *sys, int32_t m, int32_t n, const int32_t *count,
                           const int64_t *start, const int32_t *index, int32_t *tcount,
                           int64_t *tstart, int32_t *tindex) {
  symord_countentries(sys, m, n, count, start, index, tcount, tstart, tindex);
}

// Entry e lands in list map[e], so several old entries can share one list, which may then name the
// same i more than once. With n below 1 the outputs are left as they were, whereas
// symord_transposelists still clears its m lists.
void symord_transposemapped(sysenv *, int32_t m, int32_t n, const int32_t *count,
                            const int64_t *start, const int32_t *index, const int32_t *map,
                            int32_t *tcount, int64_t *tstart, int32_t *tindex) {
  if (n < 1) return;
  transpose(
      m, n, count, start, index, [map](int32_t e) { return map[e]; }, tcount, tstart, tindex);
}

// Removes the gaps between lists and insists that no entry exceeds its list number. The order
// within each list is kept.
void symord_packtriangle(sysenv *sys, int32_t n, const int32_t *count, const int64_t *start,
                         const int32_t *index, int32_t *tcount, int64_t *tstart, int32_t *tindex) {
  for (int32_t i = 0; i < n; ++i) {
    for (int32_t k = 0; k < count[i]; ++k)
      sysenv_assert(sys, kSrc, __LINE__, index[start[i] + k] <= i);
    tcount[i] = count[i];
  }
  packstarts(n, tcount, tstart);
  for (int32_t i = 0; i < n; ++i) {
    std::memcpy(tindex + tstart[i], index + start[i],
                static_cast<size_t>(count[i]) * sizeof(int32_t));
    // packstarts has zeroed the counts, so they are set a second time.
    tcount[i] = count[i];
  }
}

// Symmetric renumbering; lower: the pair goes to list min as entry max.
static void permutepairs(int32_t n, const int32_t *count, const int64_t *start,
                         const int32_t *index, const int32_t *newpos, bool lower, int32_t *tcount,
                         int64_t *tstart, int32_t *tindex) {
  // Expects each pair once in the input; a pair stored in both lists would come out twice. With
  // newpos = {2, 0, 1}, entry 1 of list 0 becomes the pair (2, 0): the lower form stores 2 in list
  // 0, the upper form 0 in list 2.
  for (int32_t t = 0; t < n; ++t) tcount[t] = 0;
  for (int32_t i = 0; i < n; ++i) {
    const int32_t a = newpos[i];
    for (int32_t k = 0; k < count[i]; ++k) {
      const int32_t b = newpos[index[start[i] + k]];
      // Picks the smaller position for the lower form and the larger for the upper one; with a ==
      // b both choices agree. It must name the same list as the fill loop below, or the cursors
      // would leave their ranges.
      ++tcount[lower == (a < b) ? a : b];
    }
  }
  packstarts(n, tcount, tstart);
  for (int32_t i = 0; i < n; ++i) {
    const int32_t a = newpos[i];
    for (int32_t k = 0; k < count[i]; ++k) {
      const int32_t b = newpos[index[start[i] + k]];
      const int32_t lo = a < b ? a : b, hi = a < b ? b : a;
      const int32_t list = lower ? lo : hi, entry = lower ? hi : lo;
      tindex[tstart[list] + tcount[list]++] = entry;
    }
  }
}

void symord_permutelower(sysenv *, int32_t n, const int32_t *count, const int64_t *start,
                         const int32_t *index, const int32_t *newpos, int32_t *tcount,
                         int64_t *tstart, int32_t *tindex) {
  // Looks for a numbering that changes nothing, where a plain copy will do. That copy does not
  // reorder pairs, so it matches the general result only if the input already stores each pair
  // under its smaller index. An empty pattern takes this path too.
  int32_t k = 0;
  while (k < n && newpos[k] == k) ++k;
  if (k < n) {
    permutepairs(n, count, start, index, newpos, true, tcount, tstart, tindex);
    return;
  }
  // The identity: the input lists, packed.
  int64_t pos = 0;
  for (int32_t i = 0; i < n; ++i) {
    tcount[i] = count[i];
    tstart[i] = pos;
    std::memcpy(tindex + pos, index + start[i], static_cast<size_t>(count[i]) * sizeof(int32_t));
    pos += count[i];
  }
}

void symord_permuteupper(sysenv *, int32_t n, const int32_t *count, const int64_t *start,
                         const int32_t *index, const int32_t *newpos, int32_t *tcount,
                         int64_t *tstart, int32_t *tindex) {
  permutepairs(n, count, start, index, newpos, false, tcount, tstart, tindex);
}

// ---------------------------------------------------------------- normal equations

namespace {

// Walks the rows of M = A A' + B C' + C B' (+ E) of the lower triangle, column
// by column, with a cursor per factor column and a mark per row. found(v, r)
// is called for every new row r > v of column v; a column of A that spans every
// remaining row ends the walk (the caller fills the dense tail).
struct normalwalk {
  sysenv *sys;
  // M has n rows; A has m1 columns, and B and C have m2 columns each.
  int32_t n, m1, m2;
  // Each factor is read by rows, to find the columns that meet row v, and by columns, to list
  // their rows. The rows within a column must ascend, because the cursors rely on it.
  const symord_factor *a, *b, *c;
  const symord_extra *e;
  // Carved out of work in this order, m1 + 2 m2 + n entries in all. On reaching column v, a cursor
  // stands at the first row of its factor column that is v or later. mark[r] = v + 1 means that
  // row r was already found in column v, and 0 that it was never found.
  int32_t *cura, *curb, *curc, *mark;

  void init(int32_t *work) {
    cura = work;
    curb = cura + m1;
    curc = curb + m2;
    mark = curc + m2;
    for (int32_t i = 0; i < m1; ++i) cura[i] = 0;
    // Clears curb and curc together, as they are adjacent.
    for (int32_t i = 0; i < 2 * m2; ++i) curb[i] = 0;
    for (int32_t i = 0; i < n; ++i) mark[i] = 0;
  }

  // Rows of a factor column from its cursor on.
  template <typename F>
  void scan(const symord_factor *f, int32_t col, int32_t cursor, int32_t v, F &found) {
    const int32_t *rows = f->colindex + f->colstart[col];
    for (int32_t q = cursor; q < f->colcount[col]; ++q) {
      const int32_t r = rows[q];
      // Marks left by earlier columns are at most v, so the array needs no clearing between
      // columns.
      if (mark[r] <= v) {
        mark[r] = v + 1;
        found(v, r);
      }
    }
  }

  // Column v; E first when eparts. Returns true when a dense A column was met
  // (before scanning it when stopbefore, after it otherwise).
  template <typename F>
  bool column(int32_t v, bool efirst, bool stopbefore, F &found) {
    // Larger than each later value of v, so the diagonal and the rows already passed are never
    // reported.
    mark[v] = n + 1;
    auto epart = [&]() {
      if (!e) return;
      const int32_t *list = e->index + e->start[v];
      for (int32_t q = 0; q < e->count[v]; ++q) {
        const int32_t r = list[q];
        if (r > v && mark[r] <= v) {
          mark[r] = v + 1;
          found(v, r);
        }
      }
    };
    if (efirst) epart();
    bool dense = false;
    const int32_t *acols = a->rowindex + a->rowstart[v];
    for (int32_t q = 0; q < a->rowcount[v] && !dense; ++q) {
      const int32_t col = acols[q];
      // As many rows left as there are rows from v on means that the column holds all of them,
      // e.g. rows 2, 3, 4 for n = 5 and v = 2. Its product with itself fills the whole remaining
      // triangle, so nothing further needs scanning.
      dense = a->colcount[col] - cura[col] == n - v;
      if (dense && stopbefore) return true;
      scan(a, col, cura[col], v, found);
      ++cura[col];
    }
    if (!efirst) epart();
    if (m2 > 0) {
      const int32_t *ccols = c->rowindex + c->rowstart[v];
      // Row v of C selects the columns of B for the term B C', and row v of B those of C for the
      // other term. A cursor moves only in columns that contain row v themselves, so the advance
      // follows the other factor's row list and cannot be part of these scans.
      for (int32_t q = 0; q < c->rowcount[v]; ++q) scan(b, ccols[q], curb[ccols[q]], v, found);
      const int32_t *bcols = b->rowindex + b->rowstart[v];
      for (int32_t q = 0; q < b->rowcount[v]; ++q) scan(c, bcols[q], curc[bcols[q]], v, found);
      for (int32_t q = 0; q < b->rowcount[v]; ++q) ++curb[bcols[q]];
      for (int32_t q = 0; q < c->rowcount[v]; ++q) ++curc[ccols[q]];
    }
    return dense;
  }
};

}  // namespace

// Counts the strictly lower entries of M by row and by column; either output may be null. Row
// counts are gathered as the columns are walked. Needs m1 + 2 m2 + n work entries.
void symord_normalcounts(sysenv *sys, int32_t n, int32_t m1, int32_t m2, const symord_factor *a,
                         const symord_factor *b, const symord_factor *c, const symord_extra *e,
                         int32_t *rownz, int32_t *colnz, int64_t offset, int64_t size,
                         int32_t *work) {
  checkwork(sys, __LINE__, offset, static_cast<int64_t>(m1) + n + 2 * static_cast<int64_t>(m2),
            size);
  if (n < 1) return;
  normalwalk w{sys, n, m1, m2, a, b, c, e, nullptr, nullptr, nullptr, nullptr};
  w.init(work + offset);
  if (rownz)
    for (int32_t i = 0; i < n; ++i) rownz[i] = 0;
  int32_t num = 0;
  auto found = [&](int32_t, int32_t r) {
    ++num;
    if (rownz) ++rownz[r];
  };
  int32_t v = 0;
  for (;; ++v) {
    num = 0;
    // The walk is asked to scan a dense column before reporting it, so num is complete for column
    // v itself and the tail below starts at v + 1.
    const bool dense = w.column(v, false, false, found);
    sysenv_assert(sys, kSrc, __LINE__, num >= 0 && num < n - v);
    if (colnz) colnz[v] = num;
    if (dense || v == n - 1) break;
  }
  // Dense tail: every later column is full; entry (r, i) for v < i < r.
  for (int32_t i = v + 1; i < n; ++i) {
    // Column i has the n - 1 - i rows under it, and row i gains one entry from each column v + 1
    // .. i - 1. For n = 5 and a dense column at v = 2, columns 3 and 4 get 1 and 0, and rows 3 and
    // 4 gain 0 and 1.
    if (colnz) colnz[i] = n - 1 - i;
    if (rownz) rownz[i] += i - v - 1;
  }
}

static void normalfill(sysenv *sys, int32_t n, int32_t m1, int32_t m2, const symord_factor *a,
                       const symord_factor *b, const symord_factor *c, const symord_extra *e,
                       const int32_t *colnz, const int64_t *start, int32_t *index, bool check,
                       int64_t offset, int64_t size, int32_t *work) {
  // One n more than the counting needs, for the buffer that collects a column before it is copied.
  checkwork(sys, __LINE__, offset,
            static_cast<int64_t>(m1) + 2 * static_cast<int64_t>(n) + 2 * static_cast<int64_t>(m2),
            size);
  normalwalk w{sys, n, m1, m2, a, b, c, e, nullptr, nullptr, nullptr, nullptr};
  w.init(work + offset);
  int32_t *buffer = w.mark + n;
  int32_t num = 0;
  auto found = [&](int32_t, int32_t r) { buffer[num++] = r; };
  for (int32_t v = 0; v < n; ++v) {
    num = 0;
    // Here a dense column stops the walk before it is scanned. What the buffer holds of column v
    // is discarded, and the columns from v on are written in full, in ascending order. Columns
    // before that keep the order of discovery.
    if (w.column(v, check, true, found)) {
      for (int32_t i = v; i < n; ++i) {
        if (check && colnz[i] != n - 1 - i)
          sysenv_fatal(sys, kSrc, __LINE__, "i: %d num: %d nzi: %d\n", i, n - 1 - i, colnz[i]);
        for (int32_t r = i + 1; r < n; ++r) index[start[i] + (r - i - 1)] = r;
      }
      return;
    }
    // Compared before the copy, so a wrong count ends the program instead of spilling into the
    // next column's range.
    if (check && num != colnz[v])
      sysenv_fatal(sys, kSrc, __LINE__, "i: %d num: %d nzi: %d\n", v, num, colnz[v]);
    std::memcpy(index + start[v], buffer, static_cast<size_t>(num) * sizeof(int32_t));
  }
}

// Derives the starts from colnz and fills the pattern without comparing counts, so colnz must be
// the result of symord_normalcounts for the same factors. An extra term is not accepted here.
void symord_normalpattern(sysenv *sys, int32_t n, int32_t m1, int32_t m2, const symord_factor *a,
                          const symord_factor *b, const symord_factor *c, const symord_extra *e,
                          const int32_t *colnz, int64_t *start, int32_t *index, int64_t offset,
                          int64_t size, int32_t *work) {
  sysenv_assert(sys, kSrc, __LINE__, e == nullptr);
  int64_t sum = 0;
  for (int32_t v = 0; v < n; ++v) {
    start[v] = sum;
    sum += colnz[v];
  }
  normalfill(sys, n, m1, m2, a, b, c, nullptr, colnz, start, index, false, offset, size, work);
}

// Takes the starts from the caller, allows the extra term E and compares each column with colnz. E
// is visited before the factors, which affects only the order of the rows within a column.
void symord_normalpatterncheck(sysenv *sys, int32_t n, int32_t m1, int32_t m2,
                               const symord_factor *a, const symord_factor *b,
                               const symord_factor *c, const symord_extra *e, const int32_t *colnz,
                               const int64_t *start, int32_t *index, int64_t offset, int64_t size,
                               int32_t *work) {
  normalfill(sys, n, m1, m2, a, b, c, e, colnz, start, index, true, offset, size, work);
}

// Adds to out, which the caller must have initialised, one for each entry of the lower triangle of
// A A', diagonal included, under the smaller mapped index of its row and column. A row that no
// column of A contains adds nothing, not even its diagonal.
void symord_normalcountsmapped(sysenv *sys, int32_t n, int32_t m1, const int64_t *colend,
                               const int64_t *colstart, const int32_t *rows, const int32_t *map,
                               int32_t *out, int64_t offset, int64_t size, int32_t *work) {
  checkwork(sys, __LINE__, offset, 2 * static_cast<int64_t>(m1) + 2 * static_cast<int64_t>(n),
            size);
  if (n < 1) return;
  int32_t *cursor = work + offset, *link = cursor + m1, *head = link + m1, *mark = head + n;
  for (int32_t v = 0; v < n; ++v) head[v] = m1, mark[v] = 0;
  // Each column waits in the list of the row at its cursor; visiting the
  // columns backwards keeps every list in increasing column order.
  for (int32_t j = m1 - 1; j >= 0; --j) {
    cursor[j] = 0;
    if (colstart[j] < colend[j]) {
      const int32_t r = rows[colstart[j]];
      link[j] = head[r];
      head[r] = j;
    }
  }
  for (int32_t v = 0; v < n; ++v) {
    for (int32_t j = head[v]; j != m1;) {
      // Saved first, because moving the column into the list of its next row overwrites link[j].
      const int32_t following = link[j];
      const int64_t from = colstart[j] + cursor[j];
      // The column reaches every row from v on, so the rest of the triangle is full. With three
      // rows left that is six pairs: three in column v, of which the marked ones are skipped, and
      // 2 + 1 in the later columns.
      if (colend[j] - from == n - v) {
        // Dense tail: every pair k <= l of rows v .. n-1, less those of row v
        // already counted.
        for (int32_t l = v; l < n; ++l)
          if (mark[l] != v + 1) ++out[std::min(map[l], map[v])];
        for (int32_t k = v + 1; k < n; ++k)
          for (int32_t l = k; l < n; ++l) ++out[std::min(map[l], map[k])];
        return;
      }
      for (int64_t q = from; q < colend[j]; ++q) {
        const int32_t r = rows[q];
        if (mark[r] == v + 1) continue;
        mark[r] = v + 1;
        ++out[std::min(map[r], map[v])];
      }
      // Moves the column on to the list of its next row. Rows ascend, so that list is still ahead;
      // an exhausted column is linked nowhere and drops out.
      ++cursor[j];
      if (colstart[j] + cursor[j] < colend[j]) {
        const int32_t r = rows[colstart[j] + cursor[j]];
        link[j] = head[r];
        head[r] = j;
      }
      j = following;
    }
  }
}

// Groups consecutive columns of the lower triangle of A A' that share one row structure, and
// stores the rows once per group, diagonal included. sizes, counts and starts describe the pieces
// of the groups after splitting. Needs 4n + 2 m1 work entries.
void symord_normalsupernodes(sysenv *sys, int32_t unit, int32_t limit, int32_t n, int32_t m1,
                             const int64_t *colend, const int64_t *colstart, const int32_t *arows,
                             int32_t *ns, int32_t *sizes, int32_t *counts, int64_t *starts,
                             int32_t *rows, int64_t offset, int64_t size, int32_t *work) {
  *ns = 0;
  checkwork(sys, __LINE__, offset, 4 * static_cast<int64_t>(n) + 2 * static_cast<int64_t>(m1),
            size);
  sysenv_assert(sys, kSrc, __LINE__, unit >= 1);
  if (n < 1) return;
  int32_t *cursor = work + offset, *link = cursor + m1, *head = link + m1, *mark = head + n,
          *tag = mark + n, *buf = tag + n;
  for (int32_t v = 0; v < n; ++v) head[v] = m1, mark[v] = 0, tag[v] = -1;
  for (int32_t j = m1 - 1; j >= 0; --j) {
    cursor[j] = 0;
    if (colstart[j] < colend[j]) {
      const int32_t r = arows[colstart[j]];
      link[j] = head[r];
      head[r] = j;
    }
  }
  // The open supernode: ncols columns from its first, the first column's
  // count, and where its rows start.
  int32_t ncols = 0, firstcount = 0, snid = -1;
  int64_t at = 0, open = 0;
  // Splits the open group into pieces that are multiples of unit and at most limit wide, with a
  // narrower rest. For unit 4, limit 10, 23 columns and 30 rows the widths are 8, 8, 4, 3 and the
  // counts 30, 22, 14, 10. With limit below unit the group stays whole.
  auto close = [&]() {
    int32_t c = ncols, cnt = firstcount;
    int64_t st = open;
    while (c > 0) {
      const int32_t g = std::min(c / unit, limit / unit);
      const int32_t take = g == 0 ? c : unit * g;
      sizes[*ns] = take;
      counts[*ns] = cnt;
      starts[*ns] = st;
      ++*ns;
      // The pieces share one row list: each starts past the columns of the one before, which is
      // possible because the sorted list begins with the group's own columns.
      st += take;
      cnt -= take;
      c -= take;
    }
    ncols = 0;
  };
  for (int32_t v = 0; v < n; ++v) {
    int32_t num = 0;
    bool dense = false;
    for (int32_t j = head[v]; j != m1 && !dense;) {
      const int32_t following = link[j];
      const int64_t from = colstart[j] + cursor[j];
      // Leaves buf unfinished on purpose, as the dense branch below writes rows v .. n - 1
      // directly.
      if (colend[j] - from == n - v) {
        dense = true;
        break;
      }
      for (int64_t q = from; q < colend[j]; ++q) {
        const int32_t r = arows[q];
        if (mark[r] == v + 1) continue;
        mark[r] = v + 1;
        buf[num++] = r;
      }
      ++cursor[j];
      if (colstart[j] + cursor[j] < colend[j]) {
        const int32_t r = arows[colstart[j] + cursor[j]];
        link[j] = head[r];
        head[r] = j;
      }
      j = following;
    }
    if (dense) {
      // A dense tail: the rest is one supernode of its own.
      if (ncols > 0) close();
      open = at;
      for (int32_t r = v; r < n; ++r) rows[at++] = r;
      ncols = firstcount = n - v;
      close();
      return;
    }
    // Adds the diagonal only if no column of A supplied it, so that even an empty row gets a
    // supernode and v appears once in its list.
    if (mark[v] != v + 1) buf[num++] = v;  // the diagonal
    // Column v must have the open group's rows less the columns already in it. The size is
    // compared first; if the sizes agree and each row carries the group's tag, the two sets are
    // equal.
    bool joins = ncols > 0 && num == firstcount - ncols;
    for (int32_t q = 0; q < num && joins; ++q) joins = tag[buf[q]] == snid;
    if (joins) {
      ++ncols;
      continue;
    }
    if (ncols > 0) close();
    ++snid;
    // Collected rows are in no particular order. Sorting puts the group's columns in front, as the
    // splitting in close requires.
    std::sort(buf, buf + num);
    open = at;
    for (int32_t q = 0; q < num; ++q) {
      rows[at++] = buf[q];
      // Tags are the group number, which grows with each new group, so those of earlier groups
      // need no clearing.
      tag[buf[q]] = snid;
    }
    ncols = 1;
    firstcount = num;
  }
  // The last group has no successor to close it; the dense branch has closed its own before
  // returning.
  if (ncols > 0) close();
}
