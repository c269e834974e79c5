// Memory streams for the stream-layer tests: a writer that collects bytes
// (optionally refusing after a limit or throwing) and a reader that hands out
// a text in pieces of a fixed size, counting its calls.
#ifndef KOVRA_TESTS_CPUB_IOSTREAMS_H
#define KOVRA_TESTS_CPUB_IOSTREAMS_H

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <string>

#include "cpub/gio.h"

namespace iotest {

struct StringWriter : KVR::IO::AbstractWriter {
  explicit StringWriter(sysenv *env = nullptr, uint64_t piece = UINT64_MAX)
      : AbstractWriter(env), piece(piece) {}
  uint64_t rawwrite(const void *data, uint64_t n) override {
    ++calls;
    if (throwing) throw std::runtime_error("write");
    n = std::min({n, piece, limit - std::min<uint64_t>(limit, text.size())});
    text.append(static_cast<const char *>(data), n);
    return n;
  }
  void rawflush() override { ++flushes; }
  void rawclose() override { ++closes; }
  void dispose() override {}

  std::string text;
  uint64_t piece;                // most bytes taken per call
  uint64_t limit = UINT64_MAX;  // total bytes taken before refusing
  bool throwing = false;
  int calls = 0, flushes = 0, closes = 0;
};

struct PieceReader : KVR::IO::AbstractReader {
  PieceReader(std::string text, uint64_t piece, sysenv *env = nullptr)
      : AbstractReader(env), text(std::move(text)), piece(piece) {}
  uint64_t rawread(void *buffer, uint64_t n) override {
    ++calls;
    if (failat != UINT64_MAX && at >= failat) throw KVR::IO::InputError("test", 0);
    uint64_t k = std::min({n, piece, text.size() - at});
    std::memcpy(buffer, text.data() + at, k);
    at += k;
    return k;
  }
  void dispose() override {}

  std::string text;
  uint64_t piece;
  uint64_t at = 0;
  uint64_t failat = UINT64_MAX;  // throw once this many bytes were read
  int calls = 0;
};

}  // namespace iotest

#endif  // KOVRA_TESTS_CPUB_IOSTREAMS_H
