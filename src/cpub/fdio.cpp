#include "cpub/fdio.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

#include <cstring>

static const char *const kSrc = "src/cpub/fdio";

namespace KVR::IO {

static int openretry(const char *path, int flags, mode_t mode) {
  int fd;
  do fd = ::open(path, flags | O_CLOEXEC, mode);
  while (fd < 0 && errno == EINTR);
  return fd;
}

FileReader::FileReader(sysenv *env, const char *path) : AbstractReader(env), path(path), owns(true) {
  fd = openretry(path, O_RDONLY, 0);
  if (fd < 0) throw FileOpenError(kSrc, __LINE__);
}

uint64_t FileReader::rawread(void *buffer, uint64_t n) {
  // Linux moves at most about 2 GiB per call; a longer request is simply short.
  size_t want = static_cast<size_t>(std::min<uint64_t>(n, 1u << 30));
  for (;;) {
    ssize_t got = ::read(fd, buffer, want);
    if (got >= 0) return static_cast<uint64_t>(got);
    if (errno != EINTR) throw InputError(kSrc, __LINE__);
  }
}

void FileReader::rawclose() {
  if (owns && fd >= 0) ::close(fd);
  fd = -1;
}

FileReader::~FileReader() {
  if (owns && fd >= 0) ::close(fd);
}

FileWriter::FileWriter(sysenv *env, const char *path, bool append)
    : AbstractWriter(env), owns(true), path(path) {
  fd = openretry(path, O_WRONLY | O_CREAT | (append ? O_APPEND : O_TRUNC), 0600);
  if (fd < 0) throw FileOpenError(kSrc, __LINE__);
}

uint64_t FileWriter::rawwrite(const void *data, uint64_t n) {
  size_t want = static_cast<size_t>(std::min<uint64_t>(n, 1u << 30));
  for (;;) {
    ssize_t put = ::write(fd, data, want);
    if (put >= 0) return static_cast<uint64_t>(put);
    if (errno != EINTR) return 0;
  }
}

void FileWriter::rawclose() {
  if (!owns || fd < 0) return;
  int rc = ::close(fd);  // not retried: the descriptor is gone either way
  fd = -1;
  if (rc != 0 && errno != EINTR) throw OutputError(kSrc, __LINE__);
}

FileWriter::~FileWriter() {
  if (owns && fd >= 0) ::close(fd);
}

// ---- ostream adaptor ----

streambuf::~streambuf() {
  try {
    finish();
  } catch (...) {
    // The writer's guarded write marked it failed; its close reports that.
  }
}

bool streambuf::finish() {
  if (!ok) return false;
  bool done = drain();
  ok = false;
  return done;
}

bool streambuf::drain() {
  if (!ok) return false;
  uint64_t n = pendingbytes();
  if (n > 0 && writer->writeall(pbase(), n) < n) {
    ok = false;
    return false;
  }
  setp(area, area + sizeof area);
  return true;
}

streambuf::int_type streambuf::overflow(int_type c) {
  if (!ok) return traits_type::eof();
  uint64_t n = pendingbytes();
  if (n > 0 && writer->writeall(pbase(), n) < n) {
    ok = false;
    return traits_type::eof();
  }
  setp(area, area + sizeof area);
  if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
  *pptr() = traits_type::to_char_type(c);
  pbump(1);
  return traits_type::to_int_type(traits_type::to_char_type(c));
}

}  // namespace KVR::IO

using namespace KVR::IO;

template <typename T, typename... Args>
static T *makefile(sysenv *env, int32_t *error, Args &&...args) {
  try {
    T *s = make<T>(env, env, std::forward<Args>(args)...);
    *error = 0;
    return s;
  } catch (const std::bad_alloc &) {
    *error = 1;
  } catch (const FileOpenError &) {
    *error = 2;
  }
  return nullptr;
}

FileReader *fdio_newfilereader(sysenv *env, int32_t *error, const char *path, int32_t) {
  return makefile<FileReader>(env, error, path);
}

FileWriter *fdio_newfilewriter(sysenv *env, int32_t *error, const char *path, int32_t append,
                               int32_t) {
  return makefile<FileWriter>(env, error, path, append != 0);
}
