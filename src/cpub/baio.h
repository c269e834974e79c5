// The binary archive: named entries, each a sequence of typed scalars and
// arrays described by a signature ("III", "[I[B", ...). Element bytes are in
// the writer's byte order, which the magic records; a reader of the other
// order swaps every element it hands out. Lengths and chunk headers are
// big-endian.
#ifndef KOVRA_CPUB_BAIO_H
#define KOVRA_CPUB_BAIO_H

#include <cstdint>
#include <string>
#include <string_view>

#include "cpub/gio.h"

namespace KVR::baio {

class IOError : public IO::Error {  // a short read or write
 public:
  using Error::Error;
};
class FormatError : public IO::Error {  // bad magic, length or code
 public:
  FormatError(const char *file, int line, uint64_t position) : Error(file, line), position(position) {}
  uint64_t position;  // byte offset in the stream, 0 when none applies
};
class StateError : public IO::Error {  // wrong call for the state, value not read through
 public:
  using Error::Error;
};
class EntryFormatError : public IO::Error {  // name or signature over 255 bytes
 public:
  using Error::Error;
};
class IncompleteWriteError : public IO::Error {  // fixed-size value closed short
 public:
  using Error::Error;
};
class DataLengthError : public IO::Error {  // streamed value not whole elements
 public:
  using Error::Error;
};

// "file:line" of an error.
std::string where(const IO::Error &e);

enum class State { Initial, EntryStart, EntryEnd, InElement, Error, End };
const char *statename(State s);

// Type numbers 1..10 of the codes "bBhHiIlLfd"; 0 for any other character.
int typeofcode(char code);
int elementsize(int type);

constexpr uint64_t kMaxFixedLength = (uint64_t{1} << 53) - 1;

class FixedSizeWriter : public IO::AbstractWriter {
 public:
  FixedSizeWriter(IO::AbstractWriter *target, uint64_t length)
      : AbstractWriter(target->env), remaining(length), target(target) {}
  uint64_t rawwrite(const void *data, uint64_t n) override;
  void dispose() override {}
  void complete();  // IncompleteWriteError unless every byte was written

  uint64_t remaining;
  IO::AbstractWriter *target;
};

class StreamWriter : public IO::AbstractWriter {
 public:
  StreamWriter(IO::AbstractWriter *target, int elemsize)
      : AbstractWriter(target->env), target(target), elemsize(elemsize) {}
  uint64_t rawwrite(const void *data, uint64_t n) override;
  void dispose() override {}
  // Writes the last chunk and the end chunk; DataLengthError when the bytes
  // are not whole elements.
  void finish();

  unsigned char chunk[65536];
  uint64_t fill = 2;
  IO::AbstractWriter *target;
  bool finished = false;
  int elemsize;
  uint64_t partial = 0;  // bytes written modulo the element size

 private:
  void emit(const unsigned char *data, uint64_t n);
};

class FixedSizeReader : public IO::AbstractReader {
 public:
  FixedSizeReader(IO::BufferedReader *source, uint64_t length, int elemsize, bool swap)
      : AbstractReader(source->env), source(source), remaining(length), elemsize(elemsize), swap(swap) {}
  uint64_t rawread(void *buffer, uint64_t n) override;
  void dispose() override {}
  void complete();  // StateError unless read to the end

  IO::BufferedReader *source;
  uint64_t remaining;
  int elemsize;
  bool swap;
};

class StreamReader : public IO::AbstractReader {
 public:
  StreamReader(IO::BufferedReader *source, int elemsize, bool swap)
      : AbstractReader(source->env), source(source), elemsize(elemsize), swap(swap) {}
  uint64_t rawread(void *buffer, uint64_t n) override;
  void dispose() override {}
  void complete();

  IO::BufferedReader *source;
  int elemsize;
  uint64_t chunkleft = 0;
  bool swap;
  bool ended = false;
  unsigned char carry[8];
  int carried = 0;
};

class Writer {
 public:
  // Writes the magic.
  explicit Writer(IO::AbstractWriter *target);
  // Ends the archive unless close() did; a failure there marks the target
  // failed instead of raising. A value that failed (short write, incomplete
  // value) leaves the writer in State::Error, which also marks the target.
  ~Writer();
  Writer(const Writer &) = delete;
  Writer &operator=(const Writer &) = delete;

  // Ends the current entry and starts the next; an empty name and signature
  // write the end marker.
  void beginentry(std::string_view name, std::string_view signature);
  void beginentry(const char *name, const char *signature);
  void nextvalue();
  // Opens the next value with count elements (1 for a scalar).
  void beginarray(uint64_t count);
  // Opens the next value without a count (arrays are then streamed).
  void beginvalue();
  void writevalues(const void *data, int elemsize, uint64_t count);
  template <typename T>
  void write(const T *data, uint64_t count) {
    writevalues(data, sizeof(T), count);
  }
  template <typename T>
  void writescalar(T value) {
    writevalues(&value, sizeof(T), 1);
  }
  // Raw bytes into the open value.
  void writebytes(const void *data, uint64_t n);
  void writestring(std::string_view text);
  IO::AbstractWriter &valuewriter();
  // Ends the archive and flushes the target (which stays open).
  void close();

  State state = State::Initial;

 private:
  void endentry();
  void closevalue();
  void put(const void *data, uint64_t n);

  IO::AbstractWriter *target;
  sysenv *env;
  std::string_view signature() const { return {sig, siglen}; }
  char name[256];
  size_t namelen = 0;
  char sig[256];
  size_t siglen = 0;
  size_t sigpos = 0;
  int type = 0;
  bool isarray = false;
  IO::AbstractWriter *current = nullptr;
  FixedSizeWriter *fixed;    // storage, constructed while in use
  StreamWriter *streamed;
};

class Reader {
 public:
  // Reads and checks the magic.
  explicit Reader(IO::BufferedReader *source);
  ~Reader();
  Reader(const Reader &) = delete;
  Reader &operator=(const Reader &) = delete;

  // The next entry's signature; empty at the end marker.
  std::string_view nextentry();
  // Opens the next value: its type number, plus 256 for an array; 0 at the
  // end of the signature.
  int nextvalue();
  // Whole elements of the open value; 0 at its end.
  uint64_t read(void *buffer, uint64_t n);
  template <typename T>
  uint64_t readvalues(T *data, uint64_t count) {
    return read(data, count * sizeof(T)) / sizeof(T);
  }
  // The rest of an I8 or U8 value, appended.
  void readvaluetostring(std::string &text);
  IO::AbstractReader &valuereader();
  // Bytes of the open value not read yet; UINT64_MAX for a streamed one.
  // Callers size their buffers only after checking this against what they
  // accept.
  uint64_t valueremaining() const;

  std::string_view name() const { return {namebuf, namelen}; }
  std::string_view signature() const { return {sig, siglen}; }
  bool swapped() const { return swap; }

  State state = State::Initial;
  bool ended = false;
  // Longest fixed-size value accepted; longer ones are a FormatError.
  uint64_t maxlength = kMaxFixedLength;

 private:
  void closevalue(bool check);
  uint64_t position() const;

  IO::BufferedReader *source;
  sysenv *env;
  bool swap = false;
  char sig[256];
  size_t siglen = 0;
  char namebuf[256];
  size_t namelen = 0;
  size_t sigpos = 0;
  int type = 0;
  bool isarray = false;
  IO::AbstractReader *current = nullptr;
  FixedSizeReader *fixed;
  StreamReader *streamed;
};

}  // namespace KVR::baio

#endif  // KOVRA_CPUB_BAIO_H
