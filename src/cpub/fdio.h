// Streams over POSIX file descriptors, and a standard output stream over any
// writer. Read errors raise InputError (they are not the end of the data);
// write errors make the writer failed, and its close then raises.
#ifndef KOVRA_CPUB_FDIO_H
#define KOVRA_CPUB_FDIO_H

#include <cstdint>
#include <ostream>
#include <streambuf>
#include <string>

#include "cpub/gio.h"

namespace KVR::IO {

class FileReader : public AbstractReader {
 public:
  // Opens path read-only; FileOpenError when that fails.
  FileReader(sysenv *env, const char *path);
  // Wraps an open descriptor, which stays the caller's.
  FileReader(sysenv *env, int fd) : AbstractReader(env), fd(fd), owns(false) {}
  uint64_t rawread(void *buffer, uint64_t n) override;
  void rawclose() override;
  ~FileReader() override;
  void dispose() override { destroy(this); }

  std::string path;
  int fd;
  bool owns;
};

class FileWriter : public AbstractWriter {
 public:
  // Creates or truncates path (append: writes at its end), permission bits
  // 0600; FileOpenError when that fails.
  FileWriter(sysenv *env, const char *path, bool append);
  FileWriter(sysenv *env, int fd) : AbstractWriter(env), fd(fd), owns(false) {}
  uint64_t rawwrite(const void *data, uint64_t n) override;
  // Closes an owned descriptor, also after a failure; raises OutputError
  // when the system reports that written data was lost.
  void rawclose() override;
  ~FileWriter() override;
  void dispose() override { destroy(this); }

  int fd;
  bool owns;
  std::string path;
};

// Passes characters to a writer in pieces of 64 KiB (when the put area is
// full, on finish and at destruction). Standard flushing passes nothing on.
class streambuf : public std::streambuf {
 public:
  explicit streambuf(AbstractWriter *writer) : writer(writer) {}
  ~streambuf() override;
  // Writes out the pending characters; no more are passed on afterwards.
  // False when the writer took fewer.
  bool finish();
  // Writes out the pending characters and keeps going; false (and no more
  // output) when the writer took fewer.
  bool drain();
  uint64_t pendingbytes() const { return static_cast<uint64_t>(pptr() - pbase()); }

  AbstractWriter *writer;
  bool ok = true;

 protected:
  int_type overflow(int_type c) override;

 private:
  char area[65536];
};

class ostream : public std::ostream {
 public:
  explicit ostream(AbstractWriter *writer) : std::ostream(nullptr), buf(writer) { rdbuf(&buf); }
  ~ostream() override = default;
  // Bytes written so far: those passed to the writer plus those pending.
  uint64_t bytecount() const { return buf.writer->bytecount + buf.pendingbytes(); }
  // Writes out the pending characters; false when the writer refused them.
  bool finish() { return buf.finish(); }

 private:
  KVR::IO::streambuf buf;
};

}  // namespace KVR::IO

// Factories: the stream, with *error 0; else null with *error 1 (out of
// memory) or 2 (the file could not be opened). flag is not used.
KVR::IO::FileReader *fdio_newfilereader(sysenv *env, int32_t *error, const char *path,
                                        int32_t flag);
KVR::IO::FileWriter *fdio_newfilewriter(sysenv *env, int32_t *error, const char *path,
                                        int32_t append, int32_t flag);

#endif  // KOVRA_CPUB_FDIO_H
