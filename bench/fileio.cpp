// Throughput of file objects (plain, gzip, zstd) against the C library, zlib
// and zstd used directly: 100 MB written and read in 64 KiB pieces. Each read
// benchmark writes the file it reads first, so any filter or order runs.
#include <benchmark/benchmark.h>
#include <unistd.h>
#include <zlib.h>
#include <zstd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "cpub/sysenv.h"
#include "cpub/sysfile.h"

namespace {

// kTotal must stay a multiple of kPiece, as the write loops pass a full piece each time: 104857600
// / 65536 = 1600 pieces, with no shorter one at the end.
constexpr size_t kTotal = 100u << 20;
constexpr size_t kPiece = 64u << 10;

// Filled once, on the first call, and shared by all writers. Benchmarks call it before their
// timing loop so that generating 100 MB is not counted in the first pass. About one byte in eight
// can take any value and the rest are letters from a to p, so the compressors have something to
// gain but not a trivial input.
const std::vector<uint8_t> &payload() {
  static std::vector<uint8_t> data = [] {
    std::vector<uint8_t> v(kTotal);
    // The xorshift state must start nonzero, since zero would stay zero forever. The fixed start
    // gives each run the same bytes and so comparable compression.
    uint32_t x = 2463534242u;
    for (size_t i = 0; i < v.size(); ++i) {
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

// KOVRA_BENCH_DIR moves the files to another disk or a memory file system; the times depend on
// which one it is.
std::string path(const char *name) {
  const char *dir = std::getenv("KOVRA_BENCH_DIR");
  return std::string(dir ? dir : "/tmp") + "/kovra_bench_" + name;
}

// One environment serves all the file object benchmarks; it is created on first use and kept until
// the process ends.
sysenv *sys() {
  static sysenv *s = sysenv_create(1, 0, -1, 1, nullptr, nullptr, nullptr, nullptr, nullptr);
  return s;
}

// The same number selects the format in sysfile_open: 1 is gzip, 2 is zstd, and 0 is the plain
// file.
const char *kindname(int kind) { return kind == 1 ? "file.gz" : kind == 2 ? "file.zst" : "file.bin"; }

void sysfilewrite(int kind) {
  const auto &data = payload();
  sysfile *f = nullptr;
  int32_t status = 0;
  sysfile_open(sys(), path(kindname(kind)).c_str(), 0, 0, 1, 0, kind, 6, &f, &status);
  // A nonzero status ends the loop at once. The close below comes first in its condition, so the
  // file is closed even after a failed write, and a failure of either one aborts the run.
  for (size_t at = 0; at < data.size() && !status; at += kPiece)
    sysfile_write(f, data.data() + at, 1, kPiece, &status);
  if (sysfile_close(&f) || status) std::abort();
}

void BM_SysfileWrite(benchmark::State &state) {
  payload();
  for (auto _ : state) sysfilewrite(static_cast<int>(state.range(0)));
  // Throughput counts the uncompressed bytes for every format, so plain and compressed files share
  // one scale.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kTotal));
}

void BM_SysfileRead(benchmark::State &state) {
  int kind = static_cast<int>(state.range(0));
  sysfilewrite(kind);
  std::vector<uint8_t> buf(kPiece);
  for (auto _ : state) {
    sysfile *f = nullptr;
    int32_t status = 0;
    sysfile_open(sys(), path(kindname(kind)).c_str(), 0, 1, 0, 0, kind, 0, &f, &status);
    // The read loop stops on any nonzero status, and reaching the end of the file is one of them.
    // The check after the close therefore accepts only SYSFILE_EOF together with the full byte
    // count.
    size_t total = 0;
    while (!status) total += sysfile_read(f, buf.data(), kPiece, &status);
    sysfile_close(&f);
    if (total != kTotal || status != SYSFILE_EOF) std::abort();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kTotal));
}

FILE *openfile(const std::string &name, const char *mode) {
  FILE *f = std::fopen(name.c_str(), mode);
  if (!f) {
    std::perror(name.c_str());
    std::abort();
  }
  return f;
}

void stdiowrite() {
  const auto &data = payload();
  FILE *f = openfile(path("stdio.bin"), "wb");
  for (size_t at = 0; at < data.size(); at += kPiece) std::fwrite(data.data() + at, 1, kPiece, f);
  // Closing flushes what stdio still buffers, so a late write error, such as a full disk, can
  // first show up here.
  if (std::fclose(f)) std::abort();
}

void BM_StdioWrite(benchmark::State &state) {
  payload();
  for (auto _ : state) stdiowrite();
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kTotal));
}

void BM_StdioRead(benchmark::State &state) {
  stdiowrite();
  std::vector<uint8_t> buf(kPiece);
  for (auto _ : state) {
    FILE *f = openfile(path("stdio.bin"), "rb");
    // fread returns 0 both at the end and on an error; comparing the total with kTotal tells the
    // two apart.
    size_t total = 0, got;
    while ((got = std::fread(buf.data(), 1, kPiece, f)) > 0) total += got;
    std::fclose(f);
    if (total != kTotal) std::abort();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kTotal));
}

void gzwritefile() {
  const auto &data = payload();
  gzFile g = gzopen(path("zlib.gz").c_str(), "wb6");
  if (!g) std::abort();
  // zlib accepts a new buffer size only before the first read or write on the handle.
  gzbuffer(g, 1u << 17);
  for (size_t at = 0; at < data.size(); at += kPiece) gzwrite(g, data.data() + at, kPiece);
  if (gzclose(g) != Z_OK) std::abort();
}

void BM_GzWrite(benchmark::State &state) {
  payload();
  for (auto _ : state) gzwritefile();
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kTotal));
}

void BM_GzRead(benchmark::State &state) {
  gzwritefile();
  std::vector<uint8_t> buf(kPiece);
  for (auto _ : state) {
    gzFile g = gzopen(path("zlib.gz").c_str(), "rb");
    if (!g) std::abort();
    gzbuffer(g, 1u << 17);
    size_t total = 0;
    // This must be signed: gzread returns -1 on an error, which ends the loop and leaves the total
    // short.
    int got;
    while ((got = gzread(g, buf.data(), kPiece)) > 0) total += static_cast<size_t>(got);
    gzclose(g);
    if (total != kTotal) std::abort();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kTotal));
}

// zstd's streaming API at level 3 with frame checksums, as the file objects use it.
void zstdwritefile() {
  const auto &data = payload();
  static std::vector<uint8_t> out(ZSTD_CStreamOutSize());
  FILE *f = openfile(path("direct.zst"), "wb");
  ZSTD_CCtx *c = ZSTD_createCCtx();
  ZSTD_CCtx_setParameter(c, ZSTD_c_compressionLevel, 3);
  ZSTD_CCtx_setParameter(c, ZSTD_c_checksumFlag, 1);
  // The bound is inclusive on purpose: after the 1600 data pieces one more pass, with at equal to
  // the size and an empty input, ends the frame.
  for (size_t at = 0; at <= data.size(); at += kPiece) {
    bool last = at == data.size();
    ZSTD_inBuffer in{data.data() + at, last ? 0 : kPiece, 0};
    size_t left;
    // One call may fill the output before it has taken all the input. Data passes repeat until the
    // piece is consumed; the last pass repeats until the return value is 0, which means that the
    // frame end and checksum are fully written out.
    do {
      ZSTD_outBuffer o{out.data(), out.size(), 0};
      left = ZSTD_compressStream2(c, &o, &in, last ? ZSTD_e_end : ZSTD_e_continue);
      std::fwrite(out.data(), 1, o.pos, f);
    } while (last ? left != 0 : in.pos < in.size);
  }
  ZSTD_freeCCtx(c);
  if (std::fclose(f)) std::abort();
}

void BM_ZstdWrite(benchmark::State &state) {
  payload();
  for (auto _ : state) zstdwritefile();
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kTotal));
}

void BM_ZstdRead(benchmark::State &state) {
  zstdwritefile();
  std::vector<uint8_t> in(ZSTD_DStreamInSize()), buf(kPiece);
  for (auto _ : state) {
    FILE *f = openfile(path("direct.zst"), "rb");
    ZSTD_DCtx *d = ZSTD_createDCtx();
    size_t total = 0, got;
    while ((got = std::fread(in.data(), 1, in.size(), f)) > 0) {
      ZSTD_inBuffer i{in.data(), got, 0};
      // A compressed block can expand to more than one output buffer, so the same input is offered
      // again until its position reaches its size.
      while (i.pos < i.size) {
        ZSTD_outBuffer o{buf.data(), buf.size(), 0};
        ZSTD_decompressStream(d, &o, &i);
        total += o.pos;
      }
    }
    // Drain what the decoder still holds.
    for (;;) {
      ZSTD_inBuffer i{nullptr, 0, 0};
      ZSTD_outBuffer o{buf.data(), buf.size(), 0};
      ZSTD_decompressStream(d, &o, &i);
      total += o.pos;
      if (o.pos == 0) break;
    }
    ZSTD_freeDCtx(d);
    std::fclose(f);
    if (total != kTotal) std::abort();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kTotal));
}

// Each direct benchmark is followed by its file object counterpart, so the pairs stand together in
// the report. The iteration counts are fixed because a single pass already handles 100 MB.
BENCHMARK(BM_StdioWrite)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_SysfileWrite)->Arg(0)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_StdioRead)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_SysfileRead)->Arg(0)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_GzWrite)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_SysfileWrite)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_GzRead)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_SysfileRead)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_ZstdWrite)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_SysfileWrite)->Arg(2)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_ZstdRead)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_SysfileRead)->Arg(2)->Unit(benchmark::kMillisecond)->Iterations(2);

}  // namespace

BENCHMARK_MAIN();
