// Throughput of the stream chains File -> 1 MiB buffer -> (gzip | zstd at
// level 3 | nothing) against zlib, zstd and write(2)/read(2) used directly:
// 100 MB written and read in 64 KiB pieces.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>
#include <zlib.h>
#include <zstd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "cpub/fdio.h"
#include "cpub/gio.h"
#include "cpub/sysenv.h"
#include "cpub/zio.h"

namespace {

// 100 MiB is 1600 pieces of 64 KiB, and the 1 MiB buffer holds exactly 16 of them. The write loops
// step by whole pieces with no handling of a tail, so the total must stay a multiple of the piece
// and the buffer too.
constexpr size_t kTotal = 100u << 20;
constexpr size_t kPiece = 64u << 10;
constexpr size_t kBuffer = 1u << 20;
// The order matters: the values index the extension table in path() and are cast straight from the
// benchmark's first argument.
enum Codec { Plain, Gzip, Zstd };

// Built once, on the first call, from a fixed seed, so both sides compress the same bytes in every
// run.
const std::vector<uint8_t> &payload() {
  static std::vector<uint8_t> data = [] {
    std::vector<uint8_t> v(kTotal);
    uint32_t x = 2463534242u;
    for (size_t i = 0; i < v.size(); ++i) {
      // A xorshift step. The state must start nonzero, because zero would map to itself forever.
      x ^= x << 13;
      x ^= x >> 17;
      x ^= x << 5;
      // Text-like bytes: a small alphabet with some noise.
      v[i] = (x & 7) == 0 ? static_cast<uint8_t>(x >> 24) : static_cast<uint8_t>('a' + (x >> 8) % 16);
    }
    return v;
  }();
  return data;
}

// The two sides get different file names, so neither overwrites the file the other reads back.
std::string path(Codec c, bool ours) {
  const char *dir = std::getenv("KOVRA_BENCH_DIR");
  static const char *ext[] = {".bin", ".gz", ".zst"};
  return std::string(dir ? dir : "/tmp") + "/kovra_bench_streams_" + (ours ? "ours" : "lib") + ext[c];
}

sysenv *sys() {
  static sysenv *s = sysenv_create(1, 0, -1, 1, nullptr, nullptr, nullptr, nullptr, nullptr);
  return s;
}

// write(2) may take fewer bytes than asked, so this advances and repeats until n reaches zero. A
// call with n = 0 writes nothing; an error, including a bad descriptor, ends the process.
void writeall(int fd, const void *p, size_t n) {
  auto *c = static_cast<const char *>(p);
  while (n) {
    ssize_t k = ::write(fd, c, n);
    if (k <= 0) std::abort();
    c += k;
    n -= static_cast<size_t>(k);
  }
}

void oursWrite(Codec c) {
  using namespace KVR::IO;
  const auto &data = payload();
  FileWriter f(sys(), path(c, true).c_str(), false);
  BufferedWriter b(&f, kBuffer);
  AbstractWriter *z = c == Gzip ? zio_newgzipwriter(&b, 3) : c == Zstd ? zio_newzstdwriter(&b, 3) : nullptr;
  AbstractWriter *top = z ? z : &b;
  for (size_t at = 0; at < data.size(); at += kPiece) top->writeall(data.data() + at, kPiece);
  // Closed from the top down: the compressor still has output to hand to the buffer, and the
  // buffer to the file, so each layer must finish while the one below is open.
  if (z) z->close();
  b.close();
  f.close();
  if (z) gio_disposewriter(z);
}

void oursRead(Codec c) {
  using namespace KVR::IO;
  FileReader f(sys(), path(c, true).c_str());
  BufferedReader b(&f, kBuffer);
  AbstractReader *z = c == Gzip ? zio_newgzipreader(&b) : c == Zstd ? zio_newzstdreader(&b) : nullptr;
  AbstractReader *top = z ? z : &b;
  std::vector<uint8_t> piece(kPiece);
  size_t total = 0;
  while (uint64_t got = top->read(piece.data(), kPiece)) total += got;
  if (total != kTotal) std::abort();
  if (z) gio_disposereader(z);
}

void libWrite(Codec c) {
  const auto &data = payload();
  int fd = ::open(path(c, false).c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  std::vector<uint8_t> out(kBuffer);
  if (c == Plain) {
    // The same 1 MiB collecting buffer, by hand.
    size_t fill = 0;
    for (size_t at = 0; at < data.size(); at += kPiece) {
      std::memcpy(out.data() + fill, data.data() + at, kPiece);
      fill += kPiece;
      // Pieces fill the buffer exactly, so equality is enough: 1600 pieces give 100 full writes
      // and leave fill at 0 for the call after the loop.
      if (fill == out.size()) writeall(fd, out.data(), fill), fill = 0;
    }
    writeall(fd, out.data(), fill);
  } else if (c == Gzip) {
    z_stream zs{};
    // Window bits 31 are 15 for a 32 KiB window plus 16 for a gzip header and trailer.
    deflateInit2(&zs, 3, Z_DEFLATED, 31, 8, Z_DEFAULT_STRATEGY);
    // The bound is inclusive: after the 1600 pieces, one more pass with no input finishes the
    // stream.
    for (size_t at = 0; at <= data.size(); at += kPiece) {
      bool last = at == data.size();
      zs.next_in = const_cast<Bytef *>(data.data() + at);
      zs.avail_in = last ? 0 : kPiece;
      int r;
      // A full output buffer may mean more output is pending, so deflate runs again; the last pass
      // repeats until the trailer is out.
      do {
        zs.next_out = out.data();
        zs.avail_out = static_cast<uInt>(out.size());
        r = deflate(&zs, last ? Z_FINISH : Z_NO_FLUSH);
        writeall(fd, out.data(), out.size() - zs.avail_out);
      } while (zs.avail_out == 0 || (last && r != Z_STREAM_END));
    }
    deflateEnd(&zs);
  } else {
    ZSTD_CCtx *cx = ZSTD_createCCtx();
    ZSTD_CCtx_setParameter(cx, ZSTD_c_compressionLevel, 3);
    ZSTD_CCtx_setParameter(cx, ZSTD_c_checksumFlag, 1);
    for (size_t at = 0; at <= data.size(); at += kPiece) {
      bool last = at == data.size();
      ZSTD_inBuffer in{data.data() + at, last ? 0 : kPiece, 0};
      size_t left;
      do {
        ZSTD_outBuffer o{out.data(), out.size(), 0};
        // With ZSTD_e_end, a result of 0 means the frame is completely flushed. With
        // ZSTD_e_continue it is no such signal, so the loop watches the consumed input instead.
        left = ZSTD_compressStream2(cx, &o, &in, last ? ZSTD_e_end : ZSTD_e_continue);
        writeall(fd, out.data(), o.pos);
      } while (last ? left != 0 : in.pos < in.size);
    }
    ZSTD_freeCCtx(cx);
  }
  ::close(fd);
}

void libRead(Codec c) {
  int fd = ::open(path(c, false).c_str(), O_RDONLY);
  std::vector<uint8_t> in(kBuffer), piece(kPiece);
  size_t total = 0;
  if (c == Plain) {
    // 1 MiB reads handed out in 64 KiB pieces.
    for (ssize_t k; (k = ::read(fd, in.data(), in.size())) > 0;)
      for (ssize_t at = 0; at < k; at += kPiece) {
        // A read may end inside a piece: 100 KiB is handed out as 64 and then 36.
        size_t n = std::min<size_t>(kPiece, static_cast<size_t>(k - at));
        std::memcpy(piece.data(), in.data() + at, n);
        total += n;
      }
  } else if (c == Gzip) {
    z_stream zs{};
    // 47 is 15 window bits plus 32, which makes zlib detect a gzip or zlib header itself.
    inflateInit2(&zs, 47);
    bool done = false;
    while (!done) {
      ssize_t k = ::read(fd, in.data(), in.size());
      if (k <= 0) break;
      zs.next_in = in.data();
      zs.avail_in = static_cast<uInt>(k);
      while (zs.avail_in > 0 && !done) {
        zs.next_out = piece.data();
        zs.avail_out = kPiece;
        int r = inflate(&zs, Z_NO_FLUSH);
        total += kPiece - zs.avail_out;
        done = r == Z_STREAM_END;
      }
    }
    inflateEnd(&zs);
  } else {
    ZSTD_DCtx *dx = ZSTD_createDCtx();
    for (ssize_t k; (k = ::read(fd, in.data(), in.size())) > 0;) {
      ZSTD_inBuffer i{in.data(), static_cast<size_t>(k), 0};
      while (i.pos < i.size) {
        ZSTD_outBuffer o{piece.data(), kPiece, 0};
        ZSTD_decompressStream(dx, &o, &i);
        total += o.pos;
      }
    }
    ZSTD_freeDCtx(dx);
  }
  ::close(fd);
  // Checks the length only, not the contents. A failed open ends here too, since read then returns
  // -1 and the total stays 0.
  if (total != kTotal) std::abort();
}

void BM_Write(benchmark::State &state) {
  Codec c = static_cast<Codec>(state.range(0));
  bool ours = state.range(1) != 0;
  // Generates the data before the loop, so its cost stays out of the first timed iteration.
  payload();
  for (auto _ : state) ours ? oursWrite(c) : libWrite(c);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kTotal));
}

void BM_Read(benchmark::State &state) {
  Codec c = static_cast<Codec>(state.range(0));
  bool ours = state.range(1) != 0;
  // Writes the file untimed, so reading does not depend on BM_Write having run.
  ours ? oursWrite(c) : libWrite(c);
  for (auto _ : state) ours ? oursRead(c) : libRead(c);
  // Counts uncompressed bytes, which keeps the rates comparable between codecs.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kTotal));
}

// Arguments: codec (0 plain, 1 gzip, 2 zstd), then 1 for our chain, 0 for the
// library used directly.
BENCHMARK(BM_Write)->ArgsProduct({{0, 1, 2}, {1, 0}})->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);
BENCHMARK(BM_Read)->ArgsProduct({{0, 1, 2}, {1, 0}})->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);

}  // namespace

BENCHMARK_MAIN();
