// Tar archives (ustar layout) of named members of known size, written to
// any writer and read from any reader. A member's size must be known before
// its header is written. Sizes from 2^29 bytes on are stored in base 256.
#ifndef KOVRA_CPUB_TARFILE_H
#define KOVRA_CPUB_TARFILE_H

#include <cstdint>
#include <ctime>
#include <string_view>

#include "cpub/gio.h"

namespace KVR::tarfile {

class TarFormatError : public IO::Error {
 public:
  using Error::Error;
};
class TarIOError : public IO::Error {
 public:
  using Error::Error;
};
class TarStateError : public IO::Error {
 public:
  using Error::Error;
};
// The archive ends inside a header, a trailer block or a member's data.
class TarPrematureEOFError : public IO::Error {
 public:
  using Error::Error;
};
// A member finished short of its size, or its padding could not be moved.
class TarEntryIncomplete {};

// A member as read: the texts are views into the reader's header block,
// valid until the next header is read.
struct Header {
  std::string_view name, linkname, uname, gname, prefix;
  uint32_t mode = 0, uid = 0, gid = 0, devmajor = 0, devminor = 0;
  int64_t size = 0;
  char typeflag = 0;
};

// A member to write.
struct EntryDescription {
  std::string_view name;
  uint32_t mode = 0600;
  uint32_t uid = 0, gid = 0;
  std::string_view uname, gname;
  int64_t size = 0;
  char typeflag = '0';
  int64_t mtime = 0;  // 0: the writer's creation time
  std::string_view linkname, prefix;
  uint32_t devmajor = 0, devminor = 0;
};

class TarEntryWriter : public IO::AbstractWriter {
 public:
  TarEntryWriter(IO::AbstractWriter *target, int64_t size)
      : AbstractWriter(target->env), target(target), left(static_cast<uint64_t>(size)),
        padding(static_cast<uint64_t>(-size) & 511) {}
  uint64_t rawwrite(const void *data, uint64_t n) override;
  void dispose() override {}
  // Writes the padding; TarEntryIncomplete when bytes are missing.
  void finish();
  void flushtarget() { target->flush(); }

  IO::AbstractWriter *target;
  uint64_t left;
  uint64_t padding;
  bool finished = false;
};

class TarWriter {
 public:
  explicit TarWriter(IO::AbstractWriter *target);
  // Completes the archive unless close() did; a failure there marks the
  // target failed instead of raising.
  ~TarWriter();
  TarWriter(const TarWriter &) = delete;
  TarWriter &operator=(const TarWriter &) = delete;

  // Finishes the open member and starts the next; its data goes to the
  // returned writer or through write().
  IO::AbstractWriter &addentry(std::string_view name, uint32_t mode, uint32_t uid, uint32_t gid,
                               std::string_view uname, std::string_view gname, int64_t size);
  IO::AbstractWriter &writeheader(const EntryDescription &entry);
  void write(const void *data, uint64_t n);
  // Finishes the open member and writes the two zero blocks.
  void close();

  enum class State { Ready, MemberOpen, Failed, Closed };
  State state = State::Ready;

 private:
  void finishmember();

  sysenv *env;
  IO::AbstractWriter *target;
  TarEntryWriter *entry = nullptr;  // constructed in storage while open
  TarEntryWriter *storage;
  int64_t created;
  unsigned char block[512];
};

class TarEntryReader : public IO::AbstractReader {
 public:
  TarEntryReader(IO::AbstractReader *source, int64_t size)
      : AbstractReader(source->env), source(source), left(static_cast<uint64_t>(size)),
        padding(static_cast<uint64_t>(-size) & 511) {}
  // TarPrematureEOFError when the archive ends inside the member's data.
  uint64_t rawread(void *buffer, uint64_t n) override;
  void dispose() override {}
  // Reads the padding and detaches; TarEntryIncomplete when data is left or
  // the padding is missing.
  void finish();

  IO::AbstractReader *source;
  uint64_t left;
  uint64_t padding;
};

class TarReader {
 public:
  explicit TarReader(IO::AbstractReader *source);
  ~TarReader();
  TarReader(const TarReader &) = delete;
  TarReader &operator=(const TarReader &) = delete;

  // The next member, or null at the end of the archive. Unread data of the
  // current member is skipped when skip is set, else TarStateError.
  const Header *nextentry(bool skip = false);
  const Header *currententry() const { return hascurrent ? &header : nullptr; }
  uint64_t read(void *buffer, uint64_t n);
  // Exactly n bytes, else TarIOError.
  void readexact(void *buffer, uint64_t n);
  IO::AbstractReader &entryreader();

  // Largest member size accepted; larger ones are a TarFormatError.
  int64_t maxsize = INT64_MAX;

  enum class State { BeforeHeader, MemberOpen, End, Failed };
  State state = State::BeforeHeader;

 private:
  const Header *readheader(bool skip);
  void releasemember(bool check);

  sysenv *env;
  IO::AbstractReader *source;
  TarEntryReader *storage;
  TarEntryReader *entry = nullptr;
  Header header;
  bool hascurrent = false;
  unsigned char block[512];
};

}  // namespace KVR::tarfile

#endif  // KOVRA_CPUB_TARFILE_H
