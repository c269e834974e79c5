// Abstract byte readers and writers, and the adaptor functions that let a file
// object (sysfile) read from or write to them. The I/O layer derives its
// buffered, socket, compressed and HTTP streams from these two classes.
#ifndef KOVRA_CPUB_GIO_H
#define KOVRA_CPUB_GIO_H

#include <cstdint>

namespace KVR::IO {

class AbstractReader {
 public:
  virtual ~AbstractReader() = default;
  // Fills up to n bytes; 0 means the end of the input. May throw.
  virtual uint64_t read(void *buffer, uint64_t n) = 0;

  bool closed = false;
  bool eof = false;
  uint64_t bytecount = 0;  // bytes delivered so far
};

class AbstractWriter {
 public:
  virtual ~AbstractWriter() = default;
  // Writes n bytes; returns the count taken (0 means failure). May throw.
  virtual uint64_t write(const void *data, uint64_t n) = 0;
  virtual void flush() {}

  bool closed = false;
  bool failed = false;
  uint64_t bytecount = 0;  // bytes taken so far
};

}  // namespace KVR::IO

// 0 when n is 0 or the reader is closed or at its end; a count of 0 marks the
// end. An exception marks the end and passes on.
uint64_t gio_sysfileread(KVR::IO::AbstractReader *reader, void *buffer, uint64_t n);
// 0 when n is 0 or the writer has failed or is closed. A count of 0 or an
// exception marks the writer failed; exceptions do not pass.
uint64_t gio_sysfilewrite(KVR::IO::AbstractWriter *writer, const void *data, uint64_t n);
// Flushes unless failed or closed; exceptions are swallowed. Gives 0, or 1
// when the writer is (or became) failed.
int32_t gio_sysfileflush(KVR::IO::AbstractWriter *writer);
// Does nothing: the reader or writer belongs to the code that made it.
void gio_sysfileclose(void *readerorwriter);

#endif  // KOVRA_CPUB_GIO_H
