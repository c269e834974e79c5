/*
 * Two writers put a compressed-column matrix on disk through one sysfile interface, whatever
 * stream lies below it. matrixio_open wraps a file descriptor as a stdio, zlib or zstd handle and
 * pairs it with the matching write, flush and close callbacks. The writers then send header,
 * counts, row indices and values in that order, carrying one status from call to call. Once the
 * open has succeeded, both end in matrixio_finish, so the file is closed after a failed write too.
 */
#include "math/matrixio.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdio>
#include <cstring>

#include "cpub/cstr.h"
#include "cpub/dtoaenv.h"
#include "cpub/sysenv.h"
#include "cpub/sysfile.h"
#include "cpub/syszstd.h"

static const char *const kSrc = "src/math/matrixio";

namespace {

uint64_t matrixio_plainwrite(void *h, const void *data, uint64_t n) {
  return std::fwrite(data, 1, n, static_cast<FILE *>(h));
}
int32_t matrixio_plainflush(void *h) { return std::fflush(static_cast<FILE *>(h)) == 0 ? 0 : -1; }
int32_t matrixio_plainclose(void *h) { return std::fclose(static_cast<FILE *>(h)) == 0 ? 0 : -1; }
uint64_t matrixio_gzwrite(void *h, const void *data, uint64_t n) {
  const int w = gzwrite(static_cast<gzFile>(h), data, static_cast<unsigned>(n));
  // A negative result becomes 0, since cast to uint64_t it would read as a huge byte count.
  return w < 0 ? 0 : static_cast<uint64_t>(w);
}
int32_t matrixio_gzflush(void *h) {
  // Z_SYNC_FLUSH pushes out pending data without ending the gzip stream, so writing can go on
  // afterwards.
  return gzflush(static_cast<gzFile>(h), Z_SYNC_FLUSH) == Z_OK ? 0 : -1;
}
int32_t matrixio_gzclose(void *h) { return gzclose(static_cast<gzFile>(h)) == Z_OK ? 0 : -1; }
uint64_t matrixio_zstdwrite(void *h, const void *data, uint64_t n) {
  return syszstd_write(static_cast<syszstd *>(h), data, n);
}
int32_t matrixio_zstdflush(void *h) { return syszstd_flush(static_cast<syszstd *>(h)); }
int32_t matrixio_zstdclose(void *h) { return syszstd_close(static_cast<syszstd *>(h)); }

bool matrixio_endswith(const char *s, const char *suffix) {
  const size_t a = std::strlen(s), b = std::strlen(suffix);
  // The length test must come first: for a name shorter than the suffix, s + a - b would point
  // before the string.
  return a >= b && std::strcmp(s + a - b, suffix) == 0;
}

// Opens path for writing (created 0600 or truncated) without following a
// link, as a plain, gzip or zstd stream. 0, or a file-layer status.
int32_t matrixio_open(sysenv *sys, const char *path, int32_t text, int32_t kind, sysfile **file) {
  *file = nullptr;
  if (!path) return SYSFILE_OPEN;
  const int fd = ::open(path, O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return SYSFILE_OPEN;
  struct stat st;
  // The test is on the open descriptor, not the path, so the file examined is the one written.
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return SYSFILE_OPEN;
  }
  void *handle = nullptr;
  sysfile_writefn wr = nullptr;
  sysfile_flushfn fl = nullptr;
  sysfile_closefn cl = nullptr;
  if (kind == SYSFILE_GZIP) {
    // Level 0 stores the data uncompressed inside a gzip stream. After success gzclose also closes
    // fd; after a failure fd must be closed here.
    gzFile g = gzdopen(fd, "wb0");
    if (!g) {
      ::close(fd);
      return SYSFILE_OPEN;
    }
    handle = g;
    wr = matrixio_gzwrite, fl = matrixio_gzflush, cl = matrixio_gzclose;
  } else {
    FILE *c = ::fdopen(fd, "wb");
    if (!c) {
      ::close(fd);
      return SYSFILE_OPEN;
    }
    if (kind == SYSFILE_ZSTD) {
      syszstd *z = syszstd_open(sys, c, 3, 0);
      if (!z) {
        // c owns fd since fdopen, so fclose releases both.
        std::fclose(c);
        return SYSFILE_NOMEM;
      }
      handle = z;
      wr = matrixio_zstdwrite, fl = matrixio_zstdflush, cl = matrixio_zstdclose;
    } else {
      handle = c;
      wr = matrixio_plainwrite, fl = matrixio_plainflush, cl = matrixio_plainclose;
    }
  }
  int32_t status = SYSFILE_OK;
  sysfile_openwriterfn(sys, wr, handle, text, file, &status);
  if (status) {
    // The callbacks are attached to the sysfile only after this point, so on failure the handle is
    // closed directly.
    cl(handle);
    *file = nullptr;
    return status;
  }
  (*file)->buf->close = cl;
  (*file)->buf->flush = fl;
  return SYSFILE_OK;
}

void matrixio_putint(sysfile *f, int32_t v, int32_t *status) {
  char line[32];
  cstr_snprintf(sizeof line, line, "%d\n", v);
  sysfile_puts_e(f, line, status);
}

int32_t matrixio_finish(sysfile *f, int32_t status) {
  const int32_t closed = sysfile_close(&f);
  // The first failure wins; otherwise the close result counts, because buffered data may fail only
  // when it is written out at the close.
  return status != 0 ? status : closed;
}

}  // namespace

int32_t matrixio_writesparsetext(sysenv *sys, const char *path, int32_t origin, int32_t nrows,
                                 int32_t ncol, const int32_t *counts, const int64_t *starts,
                                 const int32_t *rows, const double *values, const int32_t *map) {
  sysenv_printf(sys, "Writing path: %s\n", path ? path : "");
  dtoaenv *conv = dtoaenv_create(sys);
  if (!conv) return 0;
  // A null path skips the suffix tests, which need a string, and matrixio_open then returns
  // SYSFILE_OPEN.
  const int32_t kind = !path                             ? SYSFILE_PLAIN
                       : matrixio_endswith(path, ".gz")  ? SYSFILE_GZIP
                       : matrixio_endswith(path, ".zst") ? SYSFILE_ZSTD
                                                         : SYSFILE_PLAIN;
  sysfile *f = nullptr;
  int32_t status = matrixio_open(sys, path, 1, kind, &f);
  if (status != 0) {
    dtoaenv_destroy(&conv);
    return status;
  }
  // origin is only recorded: the row indices, mapped or not, are written without being shifted by
  // it.
  matrixio_putint(f, origin, &status);
  matrixio_putint(f, nrows, &status);
  matrixio_putint(f, ncol, &status);
  for (int32_t j = 0; j < ncol && status == 0; ++j) matrixio_putint(f, counts[j], &status);
  // Each column is bounded by its own count, so gaps between columns are allowed: starts {0, 5}
  // with counts {2, 1} writes entries 0, 1 and 5.
  for (int32_t j = 0; j < ncol && status == 0; ++j)
    for (int64_t e = starts[j]; e < starts[j] + counts[j]; ++e)
      matrixio_putint(f, map ? map[rows[e]] : rows[e], &status);
  char number[128];
  for (int32_t j = 0; j < ncol && status == 0; ++j)
    for (int64_t e = starts[j]; e < starts[j] + counts[j]; ++e) {
      // The limit is one below the buffer size because the newline replaces the terminator and a
      // new one follows: at length 22 they go to indices 22 and 23.
      dtoaenv_formate(conv, 16, sizeof number - 1, number, values[e]);
      const size_t len = std::strlen(number);
      number[len] = '\n';
      number[len + 1] = '\0';
      sysfile_puts_e(f, number, &status);
    }
  dtoaenv_destroy(&conv);
  return matrixio_finish(f, status);
}

int32_t matrixio_writesparsebin(sysenv *sys, const char *path, int32_t origin, int32_t nrows,
                                int32_t ncol, const int32_t *counts, const int64_t *starts,
                                const int32_t *rows, const double *values, int32_t flag) {
  sysenv_printf(sys, "Writing path: %s\n", path ? path : "");
  sysenv_assert(sys, kSrc, __LINE__, flag == 0);
  sysfile *f = nullptr;
  // The suffix is not looked at here, so a name ending in ".gz" still gets plain bytes.
  int32_t status = matrixio_open(sys, path, 0, SYSFILE_PLAIN, &f);
  if (status != 0) return status;
  const int32_t head[3] = {origin, nrows, ncol};
  // Nothing is padded: two columns with counts {2, 1} take 12 + 8 + 12 + 24 = 56 bytes.
  sysfile_write(f, head, sizeof(int32_t), 3, &status);
  if (ncol > 0) sysfile_write(f, counts, sizeof(int32_t), static_cast<uint64_t>(ncol), &status);
  // Each column goes out as one block. The count test keeps a negative count from turning into a
  // huge unsigned length.
  for (int32_t j = 0; j < ncol && status == 0; ++j)
    if (counts[j] > 0)
      sysfile_write(f, rows + starts[j], sizeof(int32_t), static_cast<uint64_t>(counts[j]),
                    &status);
  for (int32_t j = 0; j < ncol && status == 0; ++j)
    if (counts[j] > 0)
      sysfile_write(f, values + starts[j], sizeof(double), static_cast<uint64_t>(counts[j]),
                    &status);
  return matrixio_finish(f, status);
}
