// Test support for the readers of text formats: a text written as plain, gzip
// and zstd files side by side (removed again at the end), and a host read
// function over bytes in memory.
#ifndef KOVRA_TESTS_API_TEXTFILES_H
#define KOVRA_TESTS_API_TEXTFILES_H

#include <unistd.h>
#include <zlib.h>
#include <zstd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include <kovra.h>

namespace textfiles {

// /tmp/<stem>_<pid><ext>, <ext>.gz and <ext>.zst, each holding text.
class Copies {
 public:
  Copies(const std::string &stem, const std::string &ext, const std::string &text) {
    const std::string base = "/tmp/" + stem + "_" + std::to_string(getpid()) + ext;
    std::ofstream(base, std::ios::binary) << text;
    files.push_back(base);
    gzFile g = gzopen((base + ".gz").c_str(), "wb");
    gzwrite(g, text.data(), static_cast<unsigned>(text.size()));
    gzclose(g);
    files.push_back(base + ".gz");
    std::string z(ZSTD_compressBound(text.size()), '\0');
    z.resize(ZSTD_compress(z.data(), z.size(), text.data(), text.size(), 3));
    std::ofstream(base + ".zst", std::ios::binary) << z;
    files.push_back(base + ".zst");
  }
  ~Copies() {
    for (const std::string &f : files) std::remove(f.c_str());
  }
  Copies(const Copies &) = delete;
  Copies &operator=(const Copies &) = delete;
  std::vector<std::string> files;
};

// The bytes of text, at most `most` per call.
struct Memory {
  Memory(const std::string &text, size_t most = SIZE_MAX) : p(text.data()), left(text.size()), most(most) {}
  static size_t KVR_CALL read(void *h, void *buffer, size_t n) {
    auto *mem = static_cast<Memory *>(h);
    n = std::min(n, std::min(mem->left, mem->most));
    std::memcpy(buffer, mem->p, n);
    mem->p += n, mem->left -= n;
    return n;
  }
  const char *p;
  size_t left, most;
};

}  // namespace textfiles

#endif  // KOVRA_TESTS_API_TEXTFILES_H
