/*
 * Wraps readers and writers in zstd and gzip codecs. A codec writer compresses into its target
 * through an output buffer and must write an ending exactly once, on close or else from its
 * destructor, so the target has to outlive it. A codec reader pulls compressed bytes from its
 * source, serves small requests from a buffer of decoded data and decodes large ones straight into
 * the caller's memory. Errors travel as exceptions; the zio_new functions turn allocation and
 * codec errors into null, while zio_compressing and zio_decompressing let them through.
 */
#include "cpub/zio.h"

#include <algorithm>
#include <climits>
#include <cstring>

static const char *const kSrc = "src/cpub/zio";

namespace KVR::IO {

// Requests at least this large are decoded straight into the caller's buffer.
static constexpr uint64_t kDirect = 4096;

// Hands a good result back, so a zstd call can be wrapped in place; lack of memory is reported as
// bad_alloc, apart from other zstd errors.
static size_t zcheck(size_t r) {
  if (ZSTD_isError(r)) {
    if (ZSTD_getErrorCode(r) == ZSTD_error_memory_allocation) throw std::bad_alloc();
    throw ZSTDError(r);
  }
  return r;
}

// Decoder results: damaged data is a CorruptDataError like any other.
static size_t dcheck(size_t r) {
  if (ZSTD_isError(r)) {
    if (ZSTD_getErrorCode(r) == ZSTD_error_memory_allocation) throw std::bad_alloc();
    throw CorruptDataError(kSrc, __LINE__);
  }
  return r;
}

// ---- zstd writer ----

ZSTDWriter::ZSTDWriter(AbstractWriter *target, int level) : AbstractWriter(target->env), target(target) {
  // Out-of-range levels are pulled in, not rejected: 0 becomes 1.
  level = std::clamp(level, 1, ZSTD_maxCLevel());
  cs = ZSTD_createCStream();
  if (!cs) throw std::bad_alloc();
  // The frame checksum lets readers detect damaged data.
  size_t r = ZSTD_initCStream(cs, level);
  if (!ZSTD_isError(r)) r = ZSTD_CCtx_setParameter(cs, ZSTD_c_checksumFlag, 1);
  size_t size = ZSTD_CStreamOutSize();
  void *dst = ZSTD_isError(r) ? nullptr : sysenv_alloc(env, kSrc, __LINE__, size, 1);
  if (!dst) {
    // The destructor does not run when a constructor throws, so the stream is freed by hand.
    ZSTD_freeCStream(cs);
    if (ZSTD_isError(r)) throw ZSTDError(r);
    throw std::bad_alloc();
  }
  out = ZSTD_outBuffer{dst, size, 0};
}

ZSTDWriter::~ZSTDWriter() {
  if (!failed && !closed) {
    // An exception must not leave a destructor, so a failed ending is recorded on the target
    // instead.
    try {
      end();
    } catch (...) {
      target->failed = true;  // the data there is incomplete
    }
  }
  ZSTD_freeCStream(cs);
  sysenv_free(env, kSrc, __LINE__, out.dst);
}

void ZSTDWriter::drain() {
  if (out.pos == 0) return;
  uint64_t put = target->writeall(out.dst, out.pos);
  if (put < out.pos) throw OutputError(kSrc, __LINE__);
  // Reached only after a complete write; a short one throws with the position unchanged.
  out.pos = 0;
}

uint64_t ZSTDWriter::rawwrite(const void *data, uint64_t n) {
  if (n == 0) return 0;
  in = ZSTD_inBuffer{data, n, 0};
  // Takes all of the input, but part of the compressed data may stay in the codec or in out until
  // a flush or the ending.
  while (in.pos < in.size) {
    zcheck(ZSTD_compressStream(cs, &out, &in));
    // Without free output space the next call could make no progress.
    if (out.pos == out.size) drain();
  }
  return n;
}

void ZSTDWriter::rawflush() {
  size_t left;
  do {
    // The result is what zstd still holds back, so the loop runs until it is 0, emptying out each
    // round to make space.
    left = zcheck(ZSTD_flushStream(cs, &out));
    drain();
  } while (left != 0);
}

void ZSTDWriter::end() {
  if (ended) return;
  // Set before the work, so that if the ending throws, the destructor does not try to write it
  // again.
  ended = true;
  rawflush();
  size_t left;
  do {
    left = zcheck(ZSTD_endStream(cs, &out));
    drain();
  } while (left != 0);
}

void ZSTDWriter::rawclose() {
  // After a failure no ending is written, as it would close off incomplete data.
  if (!failed) end();
}

// ---- zstd reader ----

ZSTDReader::ZSTDReader(AbstractReader *source) : AbstractReader(source->env), source(source) {
  ds = ZSTD_createDStream();
  if (!ds) throw std::bad_alloc();
  size_t r = ZSTD_initDStream(ds);
  if (ZSTD_isError(r)) {
    ZSTD_freeDStream(ds);
    throw ZSTDError(r);
  }
  size_t outsize = ZSTD_DStreamOutSize();
  incapacity = ZSTD_DStreamInSize();
  void *o = sysenv_alloc(env, kSrc, __LINE__, outsize, 1);
  // Tried only when the first allocation succeeded, so the one test of i covers both.
  void *i = o ? sysenv_alloc(env, kSrc, __LINE__, incapacity, 1) : nullptr;
  if (!i) {
    sysenv_free(env, kSrc, __LINE__, o);
    ZSTD_freeDStream(ds);
    throw std::bad_alloc();
  }
  out = ZSTD_outBuffer{o, outsize, 0};
  in = ZSTD_inBuffer{i, 0, 0};
}

ZSTDReader::~ZSTDReader() {
  ZSTD_freeDStream(ds);
  sysenv_free(env, kSrc, __LINE__, out.dst);
  sysenv_free(env, kSrc, __LINE__, const_cast<void *>(in.src));
}

// Decodes into dst until something was produced; 0 at the clean end.
uint64_t ZSTDReader::decode(ZSTD_outBuffer &dst) {
  for (;;) {
    size_t before = dst.pos;
    if (in.pos < in.size) {
      // hint is 0 only when a frame has been fully decoded and handed out; the end-of-input check
      // below relies on it.
      hint = dcheck(ZSTD_decompressStream(ds, &dst, &in));
      if (dst.pos > before) return dst.pos - before;
      // Input such as a frame header can be consumed without giving output; returning 0 here would
      // look like the end.
      continue;
    }
    if (!sourceended) {
      uint64_t got = source->read(const_cast<void *>(in.src), incapacity);
      in.size = got;
      in.pos = 0;
      if (got == 0)
        sourceended = true;
      else
        anyinput = true;
      continue;
    }
    // No more input: let the decoder give what it still holds.
    size_t last = dcheck(ZSTD_decompressStream(ds, &dst, &in));
    if (dst.pos > before) {
      hint = last;
      return dst.pos - before;
    }
    // A frame cut short leaves hint non-zero. hint has to be tested as well as last, because after
    // a finished frame zstd already asks for the next header and last is non-zero too. An empty
    // source counts as a clean end.
    if (anyinput && hint != 0 && last != 0) throw CorruptDataError(kSrc, __LINE__);
    return 0;
  }
}

uint64_t ZSTDReader::rawread(void *buffer, uint64_t n) {
  auto *p = static_cast<unsigned char *>(buffer);
  uint64_t copied = 0;
  while (copied < n) {
    if (outpos < out.pos) {
      uint64_t k = std::min<uint64_t>(out.pos - outpos, n - copied);
      std::memcpy(p + copied, static_cast<unsigned char *>(out.dst) + outpos, k);
      outpos += k;
      copied += k;
      continue;
    }
    uint64_t got;
    // Reached only with the buffer used up, which keeps the bytes in order. With 100 bytes
    // buffered and 5000 wanted, the 100 are copied first and the other 4900 are decoded directly.
    if (n - copied >= kDirect) {
      ZSTD_outBuffer dst{p + copied, n - copied, 0};
      got = decode(dst);
      copied += got;
    } else {
      out.pos = 0;
      outpos = 0;
      got = decode(out);
    }
    if (got == 0) break;
  }
  return copied;
}

// ---- gzip writer ----

static voidpf zalloc(voidpf env, uInt items, uInt size) {
  return sysenv_calloc(static_cast<sysenv *>(env), kSrc, __LINE__, items, size);
}
static void zfree(voidpf env, voidpf block) {
  sysenv_free(static_cast<sysenv *>(env), kSrc, __LINE__, block);
}

GZipWriter::GZipWriter(AbstractWriter *target, int level) : AbstractWriter(target->env), target(target) {
  zs.zalloc = zalloc;
  zs.zfree = zfree;
  // zlib hands this pointer back as the first argument of zalloc and zfree, which is how they
  // reach the environment. All three fields must be set before deflateInit2 allocates.
  zs.opaque = env;
  // 31 selects the largest window with a gzip header and trailer.
  int r = deflateInit2(&zs, level, Z_DEFLATED, 31, 8, Z_DEFAULT_STRATEGY);
  if (r == Z_MEM_ERROR) throw std::bad_alloc();
  if (r != Z_OK) throw GZipError(r);
}

GZipWriter::~GZipWriter() {
  if (!failed && !closed) {
    try {
      finish();
    } catch (...) {
      target->failed = true;  // the data there is incomplete
    }
  }
  deflateEnd(&zs);
}

uint64_t GZipWriter::rawwrite(const void *data, uint64_t n) {
  if (n == 0) return 0;
  // zlib counts input in a uInt, so one call takes at most UINT_MAX bytes and returns that smaller
  // count.
  uInt take = static_cast<uInt>(std::min<uint64_t>(n, UINT_MAX));
  zs.next_in = static_cast<Bytef *>(const_cast<void *>(data));
  zs.avail_in = take;
  // A completely filled outbuf may mean that deflate holds more, so another round follows even
  // with no input left. If nothing was held, that round gives Z_BUF_ERROR, which is harmless here.
  do {
    zs.next_out = outbuf;
    zs.avail_out = sizeof outbuf;
    int r = deflate(&zs, Z_NO_FLUSH);
    if (r != Z_OK && r != Z_BUF_ERROR) throw GZipError(r);
    uint64_t produced = sizeof outbuf - zs.avail_out;
    if (produced && target->writeall(outbuf, produced) < produced) throw OutputError(kSrc, __LINE__);
  } while (zs.avail_in > 0 || zs.avail_out == 0);
  return take;
}

void GZipWriter::finish() {
  if (finished) return;
  // Set first, so a throw below does not lead the destructor to finish a second time.
  finished = true;
  zs.next_in = nullptr;
  zs.avail_in = 0;
  int r;
  do {
    zs.next_out = outbuf;
    zs.avail_out = sizeof outbuf;
    r = deflate(&zs, Z_FINISH);
    if (r != Z_OK && r != Z_STREAM_END && r != Z_BUF_ERROR) throw GZipError(r);
    uint64_t produced = sizeof outbuf - zs.avail_out;
    if (produced && target->writeall(outbuf, produced) < produced) throw OutputError(kSrc, __LINE__);
  } while (r != Z_STREAM_END);
}

void GZipWriter::rawclose() {
  if (!failed) finish();
}

// ---- gzip reader ----

GZipReader::GZipReader(AbstractReader *source) : AbstractReader(source->env), source(source) {
  // 47 accepts the largest window and lets zlib detect a gzip or zlib header.
  int r = inflateInit2(&zs, 47);
  if (r == Z_MEM_ERROR) throw std::bad_alloc();
  if (r != Z_OK) throw GZipError(r);
}

GZipReader::~GZipReader() { inflateEnd(&zs); }

// Inflates into dst until something was produced; 0 at the clean end.
uint64_t GZipReader::inflateinto(unsigned char *dst, uint64_t n) {
  for (;;) {
    if (zs.avail_in == 0) {
      if (!sourceended) {
        uint64_t got = source->read(inbuf, sizeof inbuf);
        if (got == 0) {
          sourceended = true;
        } else {
          zs.next_in = inbuf;
          zs.avail_in = static_cast<uInt>(got);
        }
        continue;
      }
      if (inmember) throw CorruptDataError(kSrc, __LINE__);  // ends inside a member
      streamended = true;
      return 0;
    }
    inmember = true;
    zs.next_out = dst;
    // avail_out is a uInt, so a huge request is capped; the count of produced bytes must use the
    // same cap.
    zs.avail_out = static_cast<uInt>(std::min<uint64_t>(n, 1u << 30));
    int r = inflate(&zs, Z_NO_FLUSH);
    uint64_t produced = std::min<uint64_t>(n, 1u << 30) - zs.avail_out;
    if (r == Z_STREAM_END) {
      // Unread input stays in place, so bytes after the trailer are taken as the next member and
      // its data follows on in the output.
      inflateReset(&zs);  // a further member may follow
      inmember = false;
    } else if (r == Z_MEM_ERROR) {
      throw std::bad_alloc();
    } else if (r != Z_OK) {
      throw CorruptDataError(kSrc, __LINE__);
    }
    // An empty member or a bare header produces nothing, so the loop goes on; 0 is kept for the
    // end.
    if (produced) return produced;
  }
}

uint64_t GZipReader::rawread(void *buffer, uint64_t n) {
  auto *p = static_cast<unsigned char *>(buffer);
  uint64_t copied = 0;
  while (copied < n) {
    if (outpos < outfill) {
      uint64_t k = std::min(outfill - outpos, n - copied);
      std::memcpy(p + copied, outbuf + outpos, k);
      outpos += k;
      copied += k;
      continue;
    }
    uint64_t got;
    if (n - copied >= kDirect) {
      got = inflateinto(p + copied, n - copied);
      copied += got;
    } else {
      outpos = 0;
      // At the end outfill becomes 0, so later calls find no old bytes to serve.
      outfill = got = inflateinto(outbuf, sizeof outbuf);
    }
    if (got == 0) break;
  }
  return copied;
}

}  // namespace KVR::IO

using namespace KVR::IO;

// Builds a codec in the wrapped stream's environment and returns null if its constructor throws
// one of the listed errors. The codec destructors do not destroy the wrapped stream.
template <typename T, typename S, typename... Args>
static T *makecodec(S *wrapped, Args... args) {
  try {
    return make<T>(wrapped->env, wrapped, args...);
  } catch (const std::bad_alloc &) {
  } catch (const GZipError &) {
  } catch (const ZSTDError &) {
  }
  return nullptr;
}

AbstractWriter *zio_newzstdwriter(AbstractWriter *writer, int32_t level) {
  return makecodec<ZSTDWriter>(writer, static_cast<int>(level));
}
AbstractReader *zio_newzstdreader(AbstractReader *reader) {
  return makecodec<ZSTDReader>(reader);
}
AbstractWriter *zio_newgzipwriter(AbstractWriter *writer, int32_t level) {
  return makecodec<GZipWriter>(writer, static_cast<int>(level));
}
AbstractReader *zio_newgzipreader(AbstractReader *reader) {
  return makecodec<GZipReader>(reader);
}

// Code 2 selects gzip and 3 zstd, both at level 3; any other code returns target itself and adds
// nothing to the chain.
KVR::IO::AbstractWriter *zio_compressing(sysenv *env, KVR::IO::StreamChain &chain,
                                         KVR::IO::AbstractWriter *target, int32_t compress) {
  if (compress == 2) return chain.add(KVR::IO::make<KVR::IO::GZipWriter>(env, target, 3));
  if (compress == 3) return chain.add(KVR::IO::make<KVR::IO::ZSTDWriter>(env, target, 3));
  return target;
}

// Uses the same codes as zio_compressing, so data must be read with the code it was written with.
KVR::IO::AbstractReader *zio_decompressing(sysenv *env, KVR::IO::StreamChain &chain,
                                           KVR::IO::AbstractReader *source, int32_t compress) {
  if (compress == 2) return chain.add(KVR::IO::make<KVR::IO::GZipReader>(env, source));
  if (compress == 3) return chain.add(KVR::IO::make<KVR::IO::ZSTDReader>(env, source));
  return source;
}
