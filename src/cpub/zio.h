// gzip and zstd streams over another stream, which they neither own nor
// close. Readers raise CorruptDataError on damaged data and on data that ends
// inside a gzip member or zstd frame; concatenated members and frames are all
// decoded. Writers complete the compressed data on close; a failed close
// raises.
#ifndef KOVRA_CPUB_ZIO_H
#define KOVRA_CPUB_ZIO_H

#include <zlib.h>
#include <zstd.h>
#include <zstd_errors.h>

#include <cstddef>
#include <cstdint>

#include "cpub/gio.h"

namespace KVR::IO {

// A zlib status code (not a KVR::IO::Error).
class GZipError {
 public:
  explicit GZipError(int code) : code(code) {}
  int code;
};

// A zstd error code (not a KVR::IO::Error).
class ZSTDError {
 public:
  explicit ZSTDError(size_t code) : code(code) {}
  const char *what() const { return ZSTD_getErrorName(code); }
  size_t code;
};

class ZSTDWriter : public AbstractWriter {
 public:
  // level is clamped to 1..ZSTD_maxCLevel().
  ZSTDWriter(AbstractWriter *target, int level);
  uint64_t rawwrite(const void *data, uint64_t n) override;
  void rawflush() override;
  void rawclose() override;
  ~ZSTDWriter() override;
  void dispose() override { destroy(this); }

  AbstractWriter *target;
  ZSTD_CStream *cs = nullptr;
  ZSTD_outBuffer out{};
  ZSTD_inBuffer in{};

 private:
  void drain();  // passes the produced output to the target
  void end();    // flushes and ends the frame
  bool ended = false;
};

class ZSTDReader : public AbstractReader {
 public:
  explicit ZSTDReader(AbstractReader *source);
  uint64_t rawread(void *buffer, uint64_t n) override;
  ~ZSTDReader() override;
  void dispose() override { destroy(this); }

  AbstractReader *source;
  ZSTD_DStream *ds = nullptr;
  ZSTD_outBuffer out{};
  uint64_t outpos = 0;  // next unread byte of out
  ZSTD_inBuffer in{};
  size_t incapacity = 0;
  bool sourceended = false;

 private:
  size_t hint = 0;         // last decoder result: 0 when a frame just ended
  bool anyinput = false;   // at least one byte of input seen
  uint64_t decode(ZSTD_outBuffer &dst);
};

class GZipWriter : public AbstractWriter {
 public:
  GZipWriter(AbstractWriter *target, int level);
  uint64_t rawwrite(const void *data, uint64_t n) override;
  void rawclose() override;
  ~GZipWriter() override;
  void dispose() override { destroy(this); }

  AbstractWriter *target;
  z_stream zs{};
  unsigned char outbuf[65536];

 private:
  void finish();
  bool finished = false;
};

class GZipReader : public AbstractReader {
 public:
  explicit GZipReader(AbstractReader *source);
  uint64_t rawread(void *buffer, uint64_t n) override;
  ~GZipReader() override;
  void dispose() override { destroy(this); }

  AbstractReader *source;
  z_stream zs{};
  unsigned char inbuf[65536];
  unsigned char outbuf[65536];
  uint64_t outpos = 0, outfill = 0;
  bool sourceended = false;
  bool streamended = false;

 private:
  uint64_t inflateinto(unsigned char *dst, uint64_t n);
  bool inmember = false;  // a member has begun and not yet ended
};

}  // namespace KVR::IO

// Factories: null when out of memory or when the codec refuses the setup.
KVR::IO::AbstractWriter *zio_newzstdwriter(KVR::IO::AbstractWriter *writer, int32_t level);
KVR::IO::AbstractReader *zio_newzstdreader(KVR::IO::AbstractReader *reader);
KVR::IO::AbstractWriter *zio_newgzipwriter(KVR::IO::AbstractWriter *writer, int32_t level);
KVR::IO::AbstractReader *zio_newgzipreader(KVR::IO::AbstractReader *reader);

// The layer that a compression code asks for (2 gzip, 3 zstd; writers at
// level 3), added to the chain over the given stream; any other code adds
// nothing and gives the stream back. Raises std::bad_alloc.
KVR::IO::AbstractWriter *zio_compressing(sysenv *env, KVR::IO::StreamChain &chain,
                                         KVR::IO::AbstractWriter *target, int32_t compress);
KVR::IO::AbstractReader *zio_decompressing(sysenv *env, KVR::IO::StreamChain &chain,
                                           KVR::IO::AbstractReader *source, int32_t compress);

#endif  // KOVRA_CPUB_ZIO_H
