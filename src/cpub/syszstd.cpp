/*
 * Compresses to or decompresses from a FILE through zstd's streaming calls, and prints labelled
 * values to the console. A record works in one direction, fixed at opening by which codec context
 * exists; the other direction's calls test that context and refuse. Writing passes the caller's
 * data through the compressor into outbuf, which drain empties to the file, and closing ends the
 * frame. Reading refills inbuf from the file and decodes into the caller's memory. An error sets
 * failed, which stops further work until a read stream is rewound.
 */
#include "cpub/syszstd.h"

#include <algorithm>
#include <cstdarg>
#include <cstring>

#include "cpub/sysenv.h"

static const char *const kSrc = "src/cpub/syszstd";

// Leaves rec->file alone: syszstd_close closes it beforehand, and when opening fails it still
// belongs to the caller.
static void freerecord(syszstd *rec) {
  sysenv *sys = rec->sys;
  if (rec->cctx) ZSTD_freeCStream(rec->cctx);
  if (rec->dctx) ZSTD_freeDStream(rec->dctx);
  sysenv_free(sys, kSrc, __LINE__, rec->inbuf);
  sysenv_free(sys, kSrc, __LINE__, rec->outbuf);
  sysenv_free(sys, kSrc, __LINE__, rec);
}

syszstd *syszstd_open(sysenv *sys, FILE *file, int32_t level, int32_t read) {
  auto *rec = sysenv_callocn<syszstd>(sys, kSrc, __LINE__, 1);
  if (!rec) return nullptr;
  rec->sys = sys;
  rec->file = file;
  rec->level = level;
  if (read) {
    // Decoded bytes go straight to the caller: no output buffer.
    rec->incap = ZSTD_DStreamInSize();
    rec->inbuf = sysenv_callocn<uint8_t>(sys, kSrc, __LINE__, rec->incap);
    if (rec->inbuf) {
      rec->dctx = ZSTD_createDStream();
      // A decoder that cannot be initialised is dropped, so the one null test below covers a
      // missing buffer, a missing context and a failed setup.
      if (rec->dctx && ZSTD_isError(ZSTD_initDStream(rec->dctx))) {
        ZSTD_freeDStream(rec->dctx);
        rec->dctx = nullptr;
      }
    }
    if (!rec->dctx) {
      rec->file = nullptr;
      freerecord(rec);
      return nullptr;
    }
    // Size and position both 0 mean no input is buffered, which makes the first read go to the
    // file.
    rec->in = ZSTD_inBuffer{rec->inbuf, 0, 0};
  } else {
    rec->outcap = ZSTD_CStreamOutSize();
    rec->outbuf = sysenv_callocn<uint8_t>(sys, kSrc, __LINE__, rec->outcap);
    int32_t lvl = std::clamp<int32_t>(level, 1, ZSTD_maxCLevel());
    if (rec->outbuf) {
      rec->cctx = ZSTD_createCStream();
      // Frames carry a checksum, as the zstd tool writes them, so that
      // corruption is detected on reading.
      if (rec->cctx && (ZSTD_isError(ZSTD_initCStream(rec->cctx, lvl)) ||
                        ZSTD_isError(ZSTD_CCtx_setParameter(rec->cctx, ZSTD_c_checksumFlag, 1)))) {
        ZSTD_freeCStream(rec->cctx);
        rec->cctx = nullptr;
      }
    }
    if (!rec->cctx) {
      rec->file = nullptr;
      freerecord(rec);
      return nullptr;
    }
  }
  rec->out = ZSTD_outBuffer{rec->outbuf, rec->outcap, 0};
  return rec;
}

// Writes the compressed bytes waiting in outbuf; a short write fails the stream.
static bool drain(syszstd *rec) {
  size_t want = rec->out.pos;
  size_t put = want ? std::fwrite(rec->outbuf, 1, want, rec->file) : 0;
  rec->written += put;
  // Reset even after a short write, so the next codec call has the whole of outbuf to fill.
  rec->out.pos = 0;
  if (put < want) {
    rec->failed = 1;
    return false;
  }
  return true;
}

// All or nothing in its result: a failure part way returns 0 even if earlier pieces reached the
// file. An n of 0 also returns 0, without being an error.
uint64_t syszstd_write(syszstd *rec, const void *data, uint64_t n) {
  if (n == 0 || !rec->cctx || rec->failed) return 0;
  rec->in = ZSTD_inBuffer{data, n, 0};
  while (rec->in.pos < rec->in.size) {
    size_t r = ZSTD_compressStream(rec->cctx, &rec->out, &rec->in);
    if (ZSTD_isError(r)) rec->failed = 1;
    // Input the compressor took is not on disk unless its output got there.
    if (rec->failed || !drain(rec)) {
      rec->in = ZSTD_inBuffer{nullptr, 0, 0};
      return 0;
    }
  }
  // The record must not keep a pointer to the caller's data, which may be gone by the next call.
  rec->in = ZSTD_inBuffer{nullptr, 0, 0};
  return n;
}

// Runs flushStream (or endStream) until the compressor holds nothing more.
static bool finishstep(syszstd *rec, bool end) {
  size_t left;
  do {
    // The result is zstd's count of bytes still to be flushed; draining before the next round
    // gives it an empty buffer to put them in.
    left = end ? ZSTD_endStream(rec->cctx, &rec->out) : ZSTD_flushStream(rec->cctx, &rec->out);
    if (ZSTD_isError(left)) {
      rec->failed = 1;
      return false;
    }
    if (!drain(rec)) return false;
  } while (left != 0);
  return true;
}

// Flushing leaves the frame open, so later writes continue it; only closing ends it.
int32_t syszstd_flush(syszstd *rec) {
  if (!rec->cctx || rec->failed) return -1;
  if (!finishstep(rec, false)) return -1;
  if (std::fflush(rec->file) != 0) {
    rec->failed = 1;
    return -1;
  }
  return 0;
}

int32_t syszstd_close(syszstd *rec) {
  if (!rec) return 0;
  bool ok = true;
  // A stream that has already failed gets no frame end, but its file is still closed and its
  // memory released.
  if (rec->cctx) ok = !rec->failed && finishstep(rec, true);
  if (rec->file && std::fclose(rec->file) != 0) ok = false;
  rec->file = nullptr;
  freerecord(rec);
  return ok ? 0 : -1;
}

int64_t syszstd_read(syszstd *rec, void *dest, uint64_t n) {
  if (!rec->dctx || rec->failed) return -1;
  // Decodes straight into the caller's buffer; when that fills up the decoder
  // may still hold output, which the next call delivers before reading on.
  auto *to = static_cast<uint8_t *>(dest);
  uint64_t got = 0;
  while (got < n) {
    // Pending output comes first: if a request for 100 bytes was filled exactly, the next call
    // runs the decoder with no new input. When that yields nothing, pending drops to 0 and the
    // loop turns to the file.
    if (rec->in.pos == rec->in.size && !rec->pending) {
      if (rec->eof) break;
      size_t r = std::fread(rec->inbuf, 1, rec->incap, rec->file);
      if (r == 0) {
        rec->eof = 1;
        // A file error, or an end inside a frame, is a read failure.
        if (std::ferror(rec->file) || rec->inframe) rec->failed = 1;
        break;
      }
      rec->in.size = r;
      rec->in.pos = 0;
    }
    ZSTD_outBuffer out{to + got, n - got, 0};
    size_t before = rec->in.pos;
    size_t ret = ZSTD_decompressStream(rec->dctx, &out, &rec->in);
    // Bytes decoded earlier in this call are still returned; as failed is set, the following call
    // gives -1.
    if (ZSTD_isError(ret)) {
      rec->failed = 1;
      break;
    }
    // A call without progress after a finished frame only hints at the next
    // frame's header; it does not open one.
    if (rec->in.pos != before || out.pos > 0) rec->inframe = ret != 0;
    rec->pending = out.pos == out.size;
    got += out.pos;
  }
  if (rec->failed && got == 0) return -1;
  return static_cast<int64_t>(got);
}

// Also revives a failed read stream. Buffered input is dropped and the decoder restarted along
// with the file position, since all three must agree on the start of the first frame.
int32_t syszstd_rewind(syszstd *rec) {
  if (!rec->dctx) return -1;
  ZSTD_initDStream(rec->dctx);
  rec->in.size = 0;
  rec->in.pos = 0;
  rec->eof = 0;
  rec->pending = 0;
  rec->inframe = 0;
  rec->failed = 0;
  std::rewind(rec->file);
  return 0;
}

void conprint_begin(FILE *file, const char *name) {
  std::fprintf(file ? file : stdout, "--- BEGIN %s\n", name);
}

void conprint_end(FILE *file, const char *name) {
  FILE *f = file ? file : stdout;
  std::fprintf(f, "--- END %s", name);
  std::fprintf(f, "\n");
}

int conprint_fprintf(FILE *file, const char *format, ...) {
  va_list args;
  va_start(args, format);
  int r = std::vfprintf(file ? file : stdout, format, args);
  va_end(args);
  return r;
}

// Widths are minimum widths, and a negative one aligns left. A value width of 5 prints 42 after
// three spaces.
void conprint_labelint(void *, int width, const char *label, int valuewidth, int value) {
  std::printf("%*s: %*d", width, label, valuewidth, value);
}

void conprint_int(void *, const char *label, int width, int value) {
  std::printf("%s%*d", label, width, value);
}

// Prints in exponent form: precision 2 turns 1234.5 into 1.23e+03.
void conprint_labeldbl(void *, int width, const char *label, int valuewidth, int precision,
                       double value) {
  std::printf("%*s: %*.*e", width, label, valuewidth, precision, value);
}

void conprint_newline(void *) { std::putchar('\n'); }

void conprint_text(void *, int width, const char *text) { std::printf("%*s", width, text); }

void conprint_str(void *, const char *text) { std::printf("%s", text); }

void conprint_labelstr(void *, int width, const char *label, int valuewidth, const char *text) {
  std::printf("%*s: %*s", width, label, valuewidth, text);
}

void conprint_labelstr2(void *, const char *label, int width, const char *text) {
  std::printf("%s: %*s", label, width, text);
}
