/*
 * Buffers byte streams behind one pair of objects: a sysfile and its sysfile_buffer, which holds a
 * handle and a set of function pointers for plain stdio, gzip, zstd, a KVR::IO reader or writer,
 * or the caller's own functions. An opener fills in just the pointers that its stream supports,
 * and a null pointer is how later code learns that reading, writing or rewinding is not possible.
 * Written bytes gather in data up to fill and leave through sysfile_writebuffer. Read bytes come
 * in through sysfile_fill and are consumed from pos up to fill, so a file goes in one direction
 * only. Most calls take a status that must be zero on entry and do nothing otherwise, so a chain
 * of calls can be checked once at its end. sysfile_close must come last, because it writes out
 * what is still buffered before it frees both objects.
 */
#include "cpub/sysfile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <climits>
#include <cstddef>
#include <cstdio>
#include <cstring>

#include "cpub/gio.h"
#include "cpub/sysenv.h"
#include "cpub/syszstd.h"

static const char *const kSrc = "src/cpub/sysfile";

// ---- stream functions of the three file kinds ----

static int64_t plainread(void *h, void *buffer, uint64_t n) {
  auto *f = static_cast<FILE *>(h);
  // An error after some bytes still returns those bytes; -1 is given only when a call gets nothing
  // and the stream's error flag is set.
  size_t got = std::fread(buffer, 1, n, f);
  if (got == 0 && std::ferror(f)) return -1;
  return static_cast<int64_t>(got);
}
static uint64_t plainwrite(void *h, const void *data, uint64_t n) {
  return std::fwrite(data, 1, n, static_cast<FILE *>(h));
}
static int32_t plainflush(void *h) { return std::fflush(static_cast<FILE *>(h)) == 0 ? 0 : -1; }
static int32_t plainclose(void *h) { return std::fclose(static_cast<FILE *>(h)) == 0 ? 0 : -1; }
static void plainrewind(void *h) { std::rewind(static_cast<FILE *>(h)); }

// Reading a .gz file. Only gzip is accepted: a file whose first member has no
// valid gzip header (a damaged header, or a plain file named .gz) is a read
// failure, not handed back as it stands; so are a member cut short and bytes
// after the last member that do not start another one. Concatenated members
// are read one after the other.
namespace {

enum : uint32_t { kGzipInput = 1u << 17 };

// State of one gzip reader. It is allocated zeroed, so z starts with null allocator pointers,
// which zlib takes as its default allocator. z.next_in points into in, so the record must stay
// where it is while input is pending. failed and ended both stop gzipread and last until a rewind.
struct gzipin {
  sysenv *sys;
  FILE *file;
  z_stream z;
  int32_t inited;   // inflate state made
  int32_t inmember; // inside a member (its end not yet seen)
  int32_t members;  // members completed
  int32_t failed;
  int32_t ended;
  unsigned char in[kGzipInput];
};

// Refills the input when it is used up; false at the end of the file (or on a
// read error, which sets failed).
bool gzipfill(gzipin *g) {
  // Unconsumed input is kept, since a refill writes from the start of in and would overwrite it.
  if (g->z.avail_in > 0) return true;
  size_t got = std::fread(g->in, 1, sizeof g->in, g->file);
  if (got == 0) {
    if (std::ferror(g->file)) g->failed = 1;
    return false;
  }
  g->z.next_in = g->in;
  g->z.avail_in = static_cast<uInt>(got);
  return true;
}

// Starts the next member; false (failed set) when what follows is not one.
bool gzipnextmember(gzipin *g) {
  if (!gzipfill(g)) {
    // End of the file: clean after at least one member, else not gzip at all.
    if (g->members == 0) g->failed = 1;
    // A read error also comes through here with failed set by gzipfill, so a broken read after a
    // complete member does not pass for a normal end.
    g->ended = !g->failed;
    return false;
  }
  // The two magic bytes, possibly split over two reads.
  if (g->z.avail_in == 1) {
    // The single byte left is saved first, because the refill overwrites the buffer it lies in.
    // avail_in has to be 0 or gzipfill would return without reading.
    unsigned char first = g->z.next_in[0];
    g->z.avail_in = 0;
    if (!gzipfill(g)) {
      g->failed = 1;
      return false;
    }
    if (first != 0x1F || g->z.next_in[0] != 0x8B) {
      g->failed = 1;
      return false;
    }
    // Give inflate the first magic byte back in front of the new input.
    g->in[0] = 0x1F;
    std::memmove(g->in + 1, g->z.next_in, g->z.avail_in);
    g->z.next_in = g->in;
    g->z.avail_in += 1;
  } else if (g->z.next_in[0] != 0x1F || g->z.next_in[1] != 0x8B) {
    g->failed = 1;
    return false;
  }
  // Brings the inflate state back to expecting a gzip header while keeping its memory. It runs for
  // the first member too, which is why gzipinrewind need not touch the inflate state.
  if (inflateReset(&g->z) != Z_OK) {
    g->failed = 1;
    return false;
  }
  g->inmember = 1;
  return true;
}

}  // namespace

static int64_t gzipread(void *h, void *buffer, uint64_t n) {
  // Loops over refills and members until n bytes are out, the input ends or something fails. Bytes
  // decoded before a failure are handed out first; failed stays set, so the next call returns -1.
  // For example, with 60 bytes left in the last member and n = 100, this call returns 60 and the
  // next returns 0.
  auto *g = static_cast<gzipin *>(h);
  auto *to = static_cast<uint8_t *>(buffer);
  uint64_t got = 0;
  while (got < n && !g->failed && !g->ended) {
    if (!g->inmember && !gzipnextmember(g)) break;
    if (g->z.avail_in == 0 && !gzipfill(g)) {
      g->failed = 1;  // the file ends inside a member
      break;
    }
    // avail_out is a 32-bit count, so one inflate call gets at most 1 GiB of room and the loop
    // covers the rest.
    uint64_t want = std::min<uint64_t>(n - got, 1u << 30);
    g->z.next_out = to + got;
    g->z.avail_out = static_cast<uInt>(want);
    int r = inflate(&g->z, Z_NO_FLUSH);
    got += want - g->z.avail_out;
    if (r == Z_STREAM_END) {
      // Input after the member stays in z; the next pass hands it to gzipnextmember. Z_BUF_ERROR
      // below is no failure: it only says that inflate could make no progress with the input and
      // room it had.
      g->inmember = 0;
      g->members += 1;
    } else if (r != Z_OK && r != Z_BUF_ERROR) {
      g->failed = 1;
    }
  }
  if (got > 0) return static_cast<int64_t>(got);
  return g->failed ? -1 : 0;
}

static int32_t gzipinclose(void *h) {
  auto *g = static_cast<gzipin *>(h);
  // fclose also closes the descriptor that gzipinopen took over.
  int32_t r = std::fclose(g->file) == 0 ? 0 : -1;
  if (g->inited) inflateEnd(&g->z);
  sysenv_free(g->sys, kSrc, __LINE__, g);
  return r;
}

static void gzipinrewind(void *h) {
  auto *g = static_cast<gzipin *>(h);
  std::rewind(g->file);
  // Drops the input read ahead, which belongs to the old file position. Clearing failed makes a
  // reader usable again after an error.
  g->z.avail_in = 0;
  g->inmember = g->members = g->failed = g->ended = 0;
}

// A reader over an open descriptor; null when out of memory (the descriptor
// is then still open).
static gzipin *gzipinopen(sysenv *sys, int fd) {
  auto *g = sysenv_callocn<gzipin>(sys, kSrc, __LINE__, 1);
  if (!g) return nullptr;
  g->sys = sys;
  // 16 + window bits: gzip framing only, no zlib or raw streams.
  if (inflateInit2(&g->z, 16 + MAX_WBITS) != Z_OK) {
    sysenv_free(sys, kSrc, __LINE__, g);
    return nullptr;
  }
  g->inited = 1;
  // fdopen comes last because from then on the FILE owns the descriptor. Any earlier failure
  // leaves it open for openbytepath to close.
  g->file = ::fdopen(fd, "rb");
  if (!g->file) {
    inflateEnd(&g->z);
    sysenv_free(sys, kSrc, __LINE__, g);
    return nullptr;
  }
  return g;
}

static uint64_t gzipwrite(void *h, const void *data, uint64_t n) {
  auto g = static_cast<gzFile>(h);
  auto *from = static_cast<const uint8_t *>(data);
  uint64_t put = 0;
  while (put < n) {
    // gzwrite returns an int, so a piece must stay well below 2 GiB; 3 GiB go out in three calls.
    // A result of 0 or less ends the loop, and the short total is what sysfile_writebuffer and
    // sysfile_write take as a failure.
    unsigned chunk = static_cast<unsigned>(std::min<uint64_t>(n - put, 1u << 30));
    int r = gzwrite(g, from + put, chunk);
    if (r <= 0) break;
    put += static_cast<uint64_t>(r);
  }
  return put;
}
// A flush that reaches the file (a sync flush), so that a full disk shows here.
static int32_t gzipflush(void *h) {
  return gzflush(static_cast<gzFile>(h), Z_SYNC_FLUSH) == Z_OK ? 0 : -1;
}
static int32_t gzipclose(void *h) { return gzclose(static_cast<gzFile>(h)) == Z_OK ? 0 : -1; }

static int64_t zstdread(void *h, void *buffer, uint64_t n) {
  return syszstd_read(static_cast<syszstd *>(h), buffer, n);
}
static uint64_t zstdwrite(void *h, const void *data, uint64_t n) {
  return syszstd_write(static_cast<syszstd *>(h), data, n);
}
static int32_t zstdflush(void *h) { return syszstd_flush(static_cast<syszstd *>(h)); }
static int32_t zstdclose(void *h) { return syszstd_close(static_cast<syszstd *>(h)); }
static void zstdrewind(void *h) { syszstd_rewind(static_cast<syszstd *>(h)); }

static int64_t gioread(void *h, void *buffer, uint64_t n) {
  // The handle must have been stored from a pointer of this same type, as sysfile_fromreader does,
  // since the cast from void pointer adjusts nothing. The same holds for the writer in the
  // functions below.
  return static_cast<int64_t>(gio_sysfileread(static_cast<KVR::IO::AbstractReader *>(h), buffer, n));
}
static uint64_t giowrite(void *h, const void *data, uint64_t n) {
  return gio_sysfilewrite(static_cast<KVR::IO::AbstractWriter *>(h), data, n);
}
static int32_t gioflush(void *h) { return gio_sysfileflush(static_cast<KVR::IO::AbstractWriter *>(h)); }
static int32_t gioclose(void *h) {
  gio_sysfileclose(h);
  // sysfile_close takes a nonzero result for a write failure, so closing such a stream never
  // changes its status.
  return 0;
}

// ---- creation ----

static sysfile *makeobject(sysenv *sys, int32_t text) {
  // Makes the pair of objects with no stream attached; the caller sets the handle and functions.
  // Returns null with nothing left allocated if either allocation fails.
  auto *file = sysenv_callocn<sysfile>(sys, kSrc, __LINE__, 1);
  if (!file) return nullptr;
  file->sys = sys;
  // The data area is not cleared: only bytes below fill are ever used, and
  // the slack after them is cleared by each fill.
  auto *b = sysenv_allocn<sysfile_buffer>(sys, kSrc, __LINE__, 1);
  if (!b) {
    sysenv_free(sys, kSrc, __LINE__, file);
    return nullptr;
  }
  // Zeroes the fields in front of data, which leaves the function pointers null, and fill and pos
  // at 0.
  std::memset(b, 0, offsetof(sysfile_buffer, data));
  std::memset(b->data, 0, SYSFILE_SLACK);
  b->text = text;
  b->capacity = SYSFILE_BUFSIZE;
  // -1 stands for no held byte; 0 would not do, since a held byte can have that value.
  b->held = -1;
  file->buf = b;
  return file;
}

// Puts back the byte that a cut line in place ended on.
static inline void restoreheld(sysfile_buffer *b) {
  // Has to run before buffered data is searched, copied or moved: until then a zero byte from
  // takeline stands in the place of an unread one.
  if (b->held >= 0) {
    b->data[b->heldpos] = static_cast<uint8_t>(b->held);
    b->held = -1;
  }
}

static void freeobject(sysfile *file) {
  // Frees memory only. The stream must be closed before, or still belong to the caller.
  sysenv_free(file->sys, kSrc, __LINE__, file->buf);
  sysenv_free(file->sys, kSrc, __LINE__, file);
}

// Opens the path's bytes as they stand: Linux file names are bytes, so a
// UTF-8 name opens whatever the process locale. A directory does not open.
static int openbytes(const char *path, int32_t read, int32_t append, bool nofollow = false) {
  // When read is set, append is ignored. Without append an existing file is emptied by the open
  // itself. O_NOFOLLOW makes the open fail when the last component of the path is a symbolic link;
  // links in earlier components are still followed.
  int flags = O_CLOEXEC | (nofollow ? O_NOFOLLOW : 0);
  if (read)
    flags |= O_RDONLY;
  else
    flags |= O_WRONLY | O_CREAT | (append ? O_APPEND : O_TRUNC);
  // The mode counts only for a file created here: read and write for the owner, less what the
  // umask removes.
  int fd = ::open(path, flags, 0600);
  if (fd < 0) return -1;
  struct stat st;
  // open succeeds on a directory when reading, hence this test.
  if (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// Encodes a zero-terminated wide path as UTF-8 (sequences of up to six bytes).
// Gives 0, 1 when out of memory, 9 for a code point that has no encoding.
static int32_t widetoutf8(sysenv *sys, const uint32_t *wide, char **out) {
  // Two passes: the first checks and measures, the second writes. On success the caller frees the
  // result with sysenv_free; an empty path gives a string holding just its zero byte.
  uint64_t len = 0;
  for (const uint32_t *p = wide; *p; ++p) {
    uint32_t c = *p;
    // Six bytes carry 31 bits, so a value with the top bit set does not fit.
    if (c >= 0x80000000u) return SYSFILE_BADNAME;
    len += c < 0x80 ? 1 : c < 0x800 ? 2 : c < 0x10000 ? 3 : c < 0x200000 ? 4 : c < 0x4000000 ? 5 : 6;
  }
  char *s = sysenv_allocn<char>(sys, kSrc, __LINE__, len + 1);
  if (!s) return SYSFILE_NOMEM;
  uint64_t k = 0;
  for (const uint32_t *p = wide; *p; ++p) {
    uint32_t c = *p;
    if (c < 0x80) {
      s[k++] = static_cast<char>(c);
      continue;
    }
    // These limits must stay the same as in the measuring pass, or the text outgrows its
    // allocation.
    int n = c < 0x800 ? 2 : c < 0x10000 ? 3 : c < 0x200000 ? 4 : c < 0x4000000 ? 5 : 6;
    static const uint8_t lead[7] = {0, 0, 0xC0, 0xE0, 0xF0, 0xF8, 0xFC};
    // Fills in the sequence from its last byte, six bits at a time; what remains of c goes into
    // the lead byte. For 0x20AC, n is 3: the bytes 0xAC and then 0x82 are stored, c is down to 2,
    // and the lead byte is 0xE0 | 2 = 0xE2, giving E2 82 AC.
    for (int i = n - 1; i > 0; --i) {
      s[k + i] = static_cast<char>(0x80 | (c & 0x3F));
      c >>= 6;
    }
    s[k] = static_cast<char>(lead[n] | c);
    k += n;
  }
  s[k] = '\0';
  *out = s;
  return SYSFILE_OK;
}

static void openbytepath(sysenv *sys, const char *path, int32_t text, int32_t read,
                         int32_t write, int32_t append, int32_t kind, int32_t level,
                         sysfile **file, int32_t *status, bool nofollow = false) {
  // append counts as writing even without write. Exactly one direction must be asked for; both or
  // none gives SYSFILE_OPEN.
  int32_t writing = write || append;
  if ((read && writing) || (!read && !writing)) {
    *status = SYSFILE_OPEN;
    return;
  }
  sysfile *f = makeobject(sys, text);
  // Made before the file is opened, so that running out of memory here neither creates nor empties
  // a file.
  if (!f) {
    *status = SYSFILE_NOMEM;
    return;
  }
  int fd = openbytes(path, read, append, nofollow);
  if (fd < 0) {
    freeobject(f);
    *status = SYSFILE_OPEN;
    return;
  }
  sysfile_buffer *b = f->buf;
  if (kind == SYSFILE_ZSTD) {
    FILE *c = ::fdopen(fd, read ? "rb" : "wb");
    if (!c) {
      ::close(fd);
      freeobject(f);
      *status = SYSFILE_OPEN;
      return;
    }
    syszstd *z = syszstd_open(sys, c, 3, read);
    if (!z) {
      // Once fdopen has succeeded the descriptor belongs to the FILE, so fclose gives it back and
      // a separate close would be a second one.
      std::fclose(c);
      freeobject(f);
      *status = SYSFILE_NOMEM;
      return;
    }
    b->handle = z;
    b->read = read ? zstdread : nullptr;
    b->write = read ? nullptr : zstdwrite;
    b->flush = read ? nullptr : zstdflush;
    b->rewind = read ? zstdrewind : nullptr;
    b->close = zstdclose;
  } else if (kind == SYSFILE_GZIP && read) {
    gzipin *g = gzipinopen(sys, fd);
    if (!g) {
      ::close(fd);
      freeobject(f);
      *status = SYSFILE_NOMEM;
      return;
    }
    b->handle = g;
    b->read = gzipread;
    b->rewind = gzipinrewind;
    b->close = gzipinclose;
  } else if (kind == SYSFILE_GZIP) {
    // Builds the zlib mode string, with the level forced into one digit: append with level 6 gives
    // "ab6", and level 12 without append gives "wb9". Appending adds a new member after the
    // existing ones, which gzipread reads on as one stream.
    char mode[4] = {append ? 'a' : 'w', 'b', static_cast<char>('0' + std::clamp(level, 0, 9)),
                    '\0'};
    gzFile g = gzdopen(fd, mode);
    if (!g) {
      ::close(fd);
      freeobject(f);
      *status = SYSFILE_OPEN;
      return;
    }
    // zlib accepts a buffer size only before the first read or write on the stream.
    gzbuffer(g, 1u << 17);
    b->handle = g;
    b->write = gzipwrite;
    b->flush = gzipflush;
    b->close = gzipclose;
  } else {
    // Takes any kind other than the two above.
    FILE *c = ::fdopen(fd, read ? "rb" : append ? "ab" : "wb");
    if (!c) {
      ::close(fd);
      freeobject(f);
      *status = SYSFILE_OPEN;
      return;
    }
    b->handle = c;
    b->read = read ? plainread : nullptr;
    b->write = read ? nullptr : plainwrite;
    b->flush = read ? nullptr : plainflush;
    b->rewind = read ? plainrewind : nullptr;
    b->close = plainclose;
  }
  *file = f;
}

void sysfile_open(sysenv *sys, const char *path, int32_t text, int32_t read, int32_t write,
                  int32_t append, int32_t kind, int32_t level, sysfile **file,
                  int32_t *status) {
  // With an error already in status, file is left as it was, not set to null.
  if (*status) return;
  *file = nullptr;
  if (!path) {
    *status = SYSFILE_OPEN;
    return;
  }
  // Validate the name as UTF-8; the validated bytes are what open(2) gets.
  int64_t count = 0, position = 0;
  // Capacity 0 and a null buffer: only the verdict on the name matters, and count and position go
  // unused.
  if (sysenv_utf8towide(sys, 0, &count, nullptr, &position, path) != 0) {
    *status = SYSFILE_BADNAME;
    return;
  }
  openbytepath(sys, path, text, read, write, append, kind, level, file, status);
}

void sysfile_opennofollow(sysenv *sys, const char *path, int32_t text, int32_t kind,
                          int32_t level, sysfile **file, int32_t *status) {
  if (*status) return;
  *file = nullptr;
  if (!path) {
    *status = SYSFILE_OPEN;
    return;
  }
  int64_t count = 0, position = 0;
  if (sysenv_utf8towide(sys, 0, &count, nullptr, &position, path) != 0) {
    *status = SYSFILE_BADNAME;
    return;
  }
  // Fixed to writing from an emptied file. A symbolic link as the last component gives
  // SYSFILE_OPEN.
  openbytepath(sys, path, text, 0, 1, 0, kind, level, file, status, true);
}

void sysfile_openw(sysenv *sys, const uint32_t *widepath, int32_t text, int32_t read,
                   int32_t write, int32_t append, int32_t kind, int32_t level, sysfile **file,
                   int32_t *status) {
  *file = nullptr;
  // Comes after file is set to null, so unlike in sysfile_open the caller gets null even when
  // status already holds an error.
  if (*status) return;
  if (!widepath) {
    *status = SYSFILE_OPEN;
    return;
  }
  char *path = nullptr;
  int32_t rc = widetoutf8(sys, widepath, &path);
  if (rc) {
    *status = rc;
    return;
  }
  openbytepath(sys, path, text, read, write, append, kind, level, file, status);
  // The encoded path is needed only during the open, so it is freed whether that worked or not.
  sysenv_free(sys, kSrc, __LINE__, path);
}

int sysfile_openfd(sysenv *sys, const uint32_t *widepath, int32_t read, int32_t write,
                   int32_t append, int32_t *status) {
  if (*status || !widepath) return -1;
  (void)write;
  char *path = nullptr;
  int32_t rc = widetoutf8(sys, widepath, &path);
  if (rc) {
    *status = rc;
    return -1;
  }
  // Without read the file is opened for writing, whatever write says. A failed open shows only as
  // -1 and leaves status alone; status changes only when the path cannot be encoded. The caller
  // owns the descriptor.
  int fd = openbytes(path, read, append);
  sysenv_free(sys, kSrc, __LINE__, path);
  return fd;
}

int32_t sysfile_fromwriter(sysenv *sys, KVR::IO::AbstractWriter *writer, sysfile **file) {
  *file = makeobject(sys, 0);
  if (!*file) return SYSFILE_NOMEM;
  sysfile_buffer *b = (*file)->buf;
  // sysfile_close will pass the writer to gio_sysfileclose. On SYSFILE_NOMEM the writer has not
  // been touched.
  b->handle = writer;
  b->write = giowrite;
  b->flush = gioflush;
  b->close = gioclose;
  return SYSFILE_OK;
}

int32_t sysfile_fromreader(sysenv *sys, KVR::IO::AbstractReader *reader, sysfile **file) {
  *file = makeobject(sys, 0);
  if (!*file) return SYSFILE_NOMEM;
  sysfile_buffer *b = (*file)->buf;
  // No rewind function is set, so sysfile_rewind answers SYSFILE_NOREWIND.
  b->handle = reader;
  b->read = gioread;
  b->close = gioclose;
  return SYSFILE_OK;
}

void sysfile_openwriterfn(sysenv *sys, sysfile_writefn writefn, void *handle, int32_t text,
                          sysfile **file, int32_t *status) {
  // No close or flush function is set: sysfile_close writes out the buffer but leaves handle to
  // the caller. writefn must take all the bytes it is given, as a smaller count is treated as a
  // failure.
  if (*status) return;
  *file = makeobject(sys, text);
  if (!*file) {
    *status = SYSFILE_NOMEM;
    return;
  }
  (*file)->buf->handle = handle;
  (*file)->buf->write = writefn;
}

void sysfile_openreaderfn(sysenv *sys, sysfile_readfn readfn, void *handle, int32_t text,
                          sysfile **file, int32_t *status) {
  // readfn returns the number of bytes stored, 0 at the end of the input or a negative value on
  // failure, as sysfile_fill expects. handle stays the caller's to close.
  if (*status) return;
  *file = makeobject(sys, text);
  if (!*file) {
    *status = SYSFILE_NOMEM;
    return;
  }
  (*file)->buf->handle = handle;
  (*file)->buf->read = readfn;
}

void sysfile_createfromfuncs(sysenv *sys, void *handle, sysfile_readfn readfn,
                             sysfile_closefn closefn, sysfile **file, int32_t *status) {
  *file = makeobject(sys, 0);
  // An earlier value of status is not looked at but replaced. closefn runs at sysfile_close only
  // if handle is not null.
  if (!*file) {
    *status = SYSFILE_NOMEM;
    return;
  }
  (*file)->buf->handle = handle;
  (*file)->buf->read = readfn;
  (*file)->buf->close = closefn;
  *status = SYSFILE_OK;
}

// ---- closing and flushing ----

int32_t sysfile_flush(sysfile *file) {
  // Null or a file open for reading has nothing to flush and counts as success.
  if (!file || !file->buf->write) return SYSFILE_OK;
  int32_t status = SYSFILE_OK;
  // The buffer goes first, since the stream's own flush can only push on what it has already been
  // given.
  sysfile_writebuffer(file, &status);
  if (status) return status;
  sysfile_buffer *b = file->buf;
  if (b->flush && b->flush(b->handle) != 0) return SYSFILE_WRITE;
  return SYSFILE_OK;
}

int32_t sysfile_close(sysfile **file) {
  if (!file || !*file) return SYSFILE_OK;
  sysfile *f = *file;
  sysfile_buffer *b = f->buf;
  int32_t status = SYSFILE_OK;
  // The object is freed and the pointer set to null whatever fails on the way, so the call cannot
  // be repeated. The first failure is the one returned: a close error does not replace an earlier
  // write error.
  if (b->write) {
    status = SYSFILE_OK;
    sysfile_writebuffer(f, &status);
  }
  if (b->close && b->handle) {
    // Closing a written stream is where the last data (and the gzip or zstd
    // trailer) reaches the file, so its failure is a write failure.
    if (b->close(b->handle) != 0 && b->write && !status) status = SYSFILE_WRITE;
  }
  b->close = nullptr;
  b->handle = nullptr;
  freeobject(f);
  *file = nullptr;
  return status;
}

// ---- writing ----

void sysfile_writebuffer(sysfile *file, int32_t *status) {
  if (*status) return;
  sysfile_buffer *b = file->buf;
  if (!b->write) {
    *status = SYSFILE_WRITE;
    return;
  }
  if (b->fill == 0) return;
  // fill returns to 0 only when the stream has taken the whole buffer.
  uint64_t put = b->write(b->handle, b->data, b->fill);
  if (put < b->fill) {
    *status = SYSFILE_WRITE;
    return;
  }
  b->fill = 0;
}

void sysfile_write(sysfile *file, const void *data, uint64_t size, uint64_t count,
                   int32_t *status) {
  if (*status) return;
  sysfile_buffer *b = file->buf;
  uint64_t total;
  // A product beyond 64 bits is refused before anything is copied.
  if (__builtin_mul_overflow(size, count, &total) || !b->write) {
    *status = SYSFILE_WRITE;
    return;
  }
  if (total == 0) return;
  auto *from = static_cast<const uint8_t *>(data);
  uint64_t room = b->capacity - b->fill;
  // Strictly less: data that would exactly fill the buffer is sent on at once.
  if (total < room) {
    std::memcpy(b->data + b->fill, from, total);
    b->fill += total;
    return;
  }
  // Tops up the buffer, writes it, then passes the rest directly to the stream, which keeps the
  // byte order without a second copy. With capacity 100, fill 90 and total 25, 10 bytes complete
  // the buffer, 100 are written, the other 15 follow directly, and the buffer is left empty.
  if (room) std::memcpy(b->data + b->fill, from, room);
  b->fill = b->capacity;
  sysfile_writebuffer(file, status);
  if (*status) return;
  uint64_t rest = total - room;
  if (rest && b->write(b->handle, from + room, rest) < rest) *status = SYSFILE_WRITE;
}

int32_t sysfile_putc(sysfile *file, int c) {
  sysfile_buffer *b = file->buf;
  // The quick path may leave the buffer full. The next byte then goes to sysfile_write, which
  // finds no room, writes the buffer out and sends the byte after it. A file that cannot write
  // gets its SYSFILE_WRITE there too.
  if (b->write && b->fill < b->capacity) {
    b->data[b->fill++] = static_cast<uint8_t>(c);
    return SYSFILE_OK;
  }
  int32_t status = SYSFILE_OK;
  uint8_t byte = static_cast<uint8_t>(c);
  sysfile_write(file, &byte, 1, 1, &status);
  return status;
}

// Writes n bytes of text, each line feed through sysfile_newline.
static int32_t writelines(sysfile *file, uint64_t n, const char *text) {
  int32_t status = SYSFILE_OK;
  uint64_t start = 0;
  while (start < n && !status) {
    // The search is bounded by n, so zero bytes in the text are written like others. "a\nb" goes
    // out as "a", a line feed and "b"; after a final line feed start equals n and nothing more is
    // written.
    const void *nl = std::memchr(text + start, '\n', n - start);
    uint64_t end = nl ? static_cast<uint64_t>(static_cast<const char *>(nl) - text) : n;
    sysfile_write(file, text + start, 1, end - start, &status);
    if (nl) sysfile_newline(file, &status);
    start = nl ? end + 1 : n;
  }
  return status;
}

int32_t sysfile_puts(sysfile *file, const char *text) {
  if (!text || !*text) return SYSFILE_OK;
  return writelines(file, std::strlen(text), text);
}

int32_t sysfile_writetext(sysfile *file, uint64_t n, const char *text) {
  // The length comes from n, so unlike in sysfile_puts the text needs no terminating zero and does
  // not end at one.
  if (!text || n == 0) return SYSFILE_OK;
  return writelines(file, n, text);
}

void sysfile_newline(sysfile *file, int32_t *status) { sysfile_write(file, "\n", 1, 1, status); }

void sysfile_puts_e(sysfile *file, const char *text, int32_t *status) {
  if (*status) return;
  *status = sysfile_puts(file, text);
}

void sysfile_writestr(sysfile *file, const char *text, int32_t *status) {
  if (*status || !text) return;
  // Passes the text on in one piece, without the split into lines that sysfile_puts makes.
  sysfile_write(file, text, 1, std::strlen(text), status);
}

void sysfile_writebytes(sysfile *file, uint64_t n, const void *data, int32_t *status) {
  sysfile_write(file, data, 1, n, status);
}

int32_t sysfile_vprintf(sysfile *file, const char *format, va_list args) {
  // Bounds one call to 2047 bytes of formatted text; what goes beyond that is cut off.
  char text[2048];
  std::vsnprintf(text, sizeof text, format, args);
  return sysfile_puts(file, text);
}

int32_t sysfile_printf(sysfile *file, const char *format, ...) {
  va_list args;
  va_start(args, format);
  int32_t status = sysfile_vprintf(file, format, args);
  va_end(args);
  return status;
}

// ---- reading ----

void sysfile_fill(sysfile *file, int32_t *status) {
  // Moves the unread bytes to the front and reads more behind them. With capacity 100, pos 70 and
  // fill 100, 30 bytes move and up to 70 are read. Pointers got from sysfile_viewline or
  // sysfile_window are no longer valid afterwards.
  if (*status) return;
  sysfile_buffer *b = file->buf;
  if (!b->read) {
    *status = SYSFILE_NOREADFN;
    return;
  }
  // Must precede the move, because heldpos refers to the place of the byte before it.
  restoreheld(b);
  if (b->pos) {
    std::memmove(b->data, b->data + b->pos, b->fill - b->pos);
    b->fill -= b->pos;
    b->pos = 0;
  }
  if (b->fill < b->capacity) {
    int64_t got = b->read(b->handle, b->data + b->fill, b->capacity - b->fill);
    if (got < 0) {
      *status = SYSFILE_READ;
      return;
    }
    b->fill += static_cast<uint64_t>(got);
    // The bytes after fill must be zero again after each read, since the move and the new data
    // changed where the data ends.
    std::memset(b->data + b->fill, 0, SYSFILE_SLACK);
  }
  // The end is reported only when nothing unread is left. With bytes remaining, a read that brings
  // none leaves status at zero and fill - pos unchanged, which is how sysfile_viewline notices the
  // end.
  if (b->fill == 0) *status = SYSFILE_EOF;
}

uint64_t sysfile_read(sysfile *file, void *dest, uint64_t n, int32_t *status) {
  if (*status || n == 0) return 0;
  sysfile_buffer *b = file->buf;
  restoreheld(b);
  auto *to = static_cast<uint8_t *>(dest);
  uint64_t got = 0;
  for (;;) {
    // Takes what is buffered, then refills. A refill happens only once the buffer is used up, so
    // sysfile_fill can then report the end. The count returned is valid together with a nonzero
    // status: 10 bytes asked for with 4 left gives 4 and SYSFILE_EOF.
    uint64_t k = std::min(b->fill - b->pos, n - got);
    if (k) std::memcpy(to + got, b->data + b->pos, k);
    b->pos += k;
    got += k;
    if (got == n) break;
    sysfile_fill(file, status);
    if (*status) break;
  }
  return got;
}

void sysfile_readexact(sysfile *file, void *dest, uint64_t size, uint64_t count,
                       int32_t *status) {
  if (*status) return;
  uint64_t total;
  if (__builtin_mul_overflow(size, count, &total)) {
    *status = SYSFILE_READ;
    return;
  }
  // A local status keeps SYSFILE_EOF from the caller: too few bytes are SYSFILE_READ here,
  // whatever the cause. A total of 0 succeeds without reading.
  int32_t st = SYSFILE_OK;
  uint64_t got = sysfile_read(file, dest, total, &st);
  if (got < total)
    *status = SYSFILE_READ;
  else
    *status = st;
}

void sysfile_readline(sysfile *file, uint64_t n, uint64_t *len, char *buffer, int32_t *status) {
  if (*status) return;
  sysfile_buffer *b = file->buf;
  if (!b->read) {
    *status = SYSFILE_NOREADFN;
    return;
  }
  restoreheld(b);
  *len = 0;
  // Without room for even the zero byte, buffer is not touched and nothing is consumed.
  if (n == 0) return;
  uint64_t k = 0;
  bool newline = false;
  // n counts the terminating zero, so at most n - 1 bytes are taken, line ending included.
  // "abc\r\n" with n = 10 gives "abc" and len 3. With n = 4 it gives "abc" too, but "\r\n" stays
  // behind and the next call returns an empty line.
  while (k < n - 1 && !newline) {
    if (b->pos == b->fill) {
      sysfile_fill(file, status);
      if (*status) break;
    }
    uint64_t avail = std::min(b->fill - b->pos, n - 1 - k);
    const uint8_t *src = b->data + b->pos;
    const void *nl = std::memchr(src, '\n', avail);
    uint64_t take = nl ? static_cast<uint64_t>(static_cast<const uint8_t *>(nl) - src) + 1 : avail;
    std::memcpy(buffer + k, src, take);
    b->pos += take;
    k += take;
    newline = nl != nullptr;
  }
  // A last line without a line feed is a line; the end shows on the next call.
  if (*status == SYSFILE_EOF && k > 0) *status = SYSFILE_OK;
  if (k > 0 && buffer[k - 1] == '\n') {
    --k;
    if (k > 0 && buffer[k - 1] == '\r') --k;
  } else if (k > 0 && buffer[k - 1] == '\r') {
    --k;
  }
  buffer[k] = '\0';
  *len = k;
}

void sysfile_getline(sysfile *file, uint64_t n, char *buffer, int32_t *status) {
  if (*status || n == 0) return;
  if (n == 1) {
    buffer[0] = '\0';
    return;
  }
  // sysfile_readline would be left with room for its zero byte only and would consume nothing, so
  // the answer is given directly.
  if (n == 2) {
    buffer[0] = '\n';
    buffer[1] = '\0';
    return;
  }
  uint64_t len = 0;
  // One byte less is offered so that the line feed fits: with n = 10 the line has at most 8 bytes,
  // the line feed goes to index 8 and the zero to index 9. Cut pieces and an unterminated last
  // line get a line feed too.
  sysfile_readline(file, n - 1, &len, buffer, status);
  if (*status == SYSFILE_OK) {
    buffer[len] = '\n';
    buffer[len + 1] = '\0';
  }
}

// The line of k bytes (its line feed included when newline) at the read
// position, handed out.
static char *takeline(sysfile_buffer *b, uint64_t k, bool newline, uint64_t *len) {
  // Consumes the line and ends it with a zero byte inside the buffer. With a line ending, that
  // zero falls on a byte already consumed. For a line cut after "abcd" in "abcdef" it falls on the
  // unread "e", which goes into held until restoreheld puts it back. At the end of the data it
  // lands in the slack behind fill.
  char *line = reinterpret_cast<char *>(b->data + b->pos);
  b->pos += k;
  uint64_t l = k;
  if (newline) {
    --l;
    if (l > 0 && line[l - 1] == '\r') --l;
  } else if (l > 0 && line[l - 1] == '\r') {
    --l;
  } else if (b->pos < b->fill) {
    // The zero byte goes over the first byte of the rest, which is kept.
    b->held = static_cast<uint8_t>(line[l]);
    b->heldpos = b->pos;
  }
  line[l] = '\0';
  *len = l;
  return line;
}

char *sysfile_viewline(sysfile *file, uint64_t n, uint64_t *len, int32_t *status) {
  *len = 0;
  // The pointer returned leads into the buffer, so it holds only until the next call that reads
  // from, rewinds or closes the file. Nothing is copied, and a line longer than n - 1 bytes or the
  // buffer's capacity comes in pieces.
  if (*status) return nullptr;
  sysfile_buffer *b = file->buf;
  // Most lines lie whole in the buffer.
  if (b->held < 0 && n > 1 && b->read) {
    const uint64_t upto = std::min({b->fill - b->pos, n - 1, b->capacity});
    const uint8_t *at = b->data + b->pos;
    if (const void *nl = std::memchr(at, '\n', upto))
      return takeline(b, static_cast<uint64_t>(static_cast<const uint8_t *>(nl) - at) + 1, true,
                      len);
  }
  if (!b->read) {
    *status = SYSFILE_NOREADFN;
    return nullptr;
  }
  // The search below must see the real byte, which may itself be a line feed.
  restoreheld(b);
  if (n == 0) return nullptr;
  // The line must lie whole in the buffer: at most its capacity.
  const uint64_t limit = std::min(n - 1, b->capacity);
  // scanned counts from the start of the line, not of the buffer, so it stays right when
  // sysfile_fill moves the data. After 30 bytes without a line feed, the next search starts at the
  // 31st.
  uint64_t k = 0, scanned = 0;
  bool newline = false;
  for (;;) {
    const uint64_t avail = b->fill - b->pos;
    const uint64_t upto = std::min(avail, limit);
    const uint8_t *line = b->data + b->pos;
    if (upto > scanned) {
      const void *nl = std::memchr(line + scanned, '\n', upto - scanned);
      if (nl) {
        k = static_cast<uint64_t>(static_cast<const uint8_t *>(nl) - line) + 1;
        newline = true;
        break;
      }
      scanned = upto;
    }
    // Getting past this test means that avail is below limit and so below the capacity;
    // sysfile_fill then has room to read into.
    if (upto == limit) {
      k = limit;  // cut: the rest comes next
      break;
    }
    // The line goes on past the data: it moves to the front, more comes in.
    sysfile_fill(file, status);
    // Nothing was left and nothing came: SYSFILE_EOF stays in status and tells this null from the
    // one for n = 0.
    if (*status == SYSFILE_EOF && avail == 0) return nullptr;
    if (*status) {
      if (*status != SYSFILE_EOF) return nullptr;
      *status = SYSFILE_OK;
    }
    if (b->fill - b->pos == avail) {
      k = avail;  // the input ends: a last line without a line feed
      break;
    }
  }
  return takeline(b, k, newline, len);
}

char *sysfile_window(sysfile *file, uint64_t taken, uint64_t *avail) {
  // Gives direct access to the unread bytes after consuming taken bytes of them, typically from
  // the window before. It never reads from the stream: when avail is 0, the caller calls
  // sysfile_fill and asks again with taken 0.
  sysfile_buffer *b = file->buf;
  restoreheld(b);
  // Limited to what is there: taken = 50 with 40 bytes unread consumes 40, so pos never passes
  // fill.
  b->pos += std::min(taken, b->fill - b->pos);
  *avail = b->read ? b->fill - b->pos : 0;
  return reinterpret_cast<char *>(b->data + b->pos);
}

int32_t sysfile_rewind(sysfile *file) {
  sysfile_buffer *b = file->buf;
  if (!b->rewind) return SYSFILE_NOREWIND;
  // The held byte is dropped, not put back, because the buffered data is discarded with it.
  b->held = -1;
  b->fill = 0;
  b->pos = 0;
  b->rewind(b->handle);
  return SYSFILE_OK;
}
