/*
 * Writes and reads tar archives as a sequence of 512-byte headers, each followed by member data
 * padded to a multiple of 512. TarWriter and TarReader each allocate one slot and construct the
 * current member's entry object in it, so one member is open at a time and references to it end
 * with the next header. The entry objects count the bytes left and the padding, and finishing one
 * brings the stream to the next header. The state field decides which calls are accepted.
 */
#include "cpub/tarfile.h"

#include <algorithm>
#include <cstring>

static const char *const kSrc = "src/cpub/tarfile";

namespace KVR::tarfile {

static const unsigned char kZeros[1024] = {};
// Eleven octal digits would hold 33 bits, so sizes switch to base 256 well before the octal field
// is full.
static constexpr int64_t kBase256From = int64_t{1} << 29;

// ---- header fields ----

static void putoctal(unsigned char *field, int digits, uint64_t v) {
  for (int i = digits - 1; i >= 0; --i) {
    field[i] = static_cast<unsigned char>('0' + (v & 7));
    v >>= 3;
  }
  field[digits] = 0;
}

// Cuts longer text at width and adds no terminator; shorter text is ended by the zeros already in
// the block.
static void puttext(unsigned char *field, size_t width, std::string_view text) {
  if (!text.empty()) std::memcpy(field, text.data(), std::min(width, text.size()));
}

static std::string_view gettext(const unsigned char *field, size_t width) {
  const char *p = reinterpret_cast<const char *>(field);
  return std::string_view(p, strnlen(p, width));
}

// Up to width octal digits, ended by a zero byte unless all are digits.
static uint64_t getoctal(const unsigned char *field, int width) {
  uint64_t v = 0;
  int i = 0;
  while (i < width && field[i] >= '0' && field[i] <= '7') v = v << 3 | (field[i++] - '0');
  if (i < width && field[i] != 0) throw TarFormatError(kSrc, __LINE__);
  return v;
}

static uint32_t getoctal32(const unsigned char *field) {
  uint64_t v = getoctal(field, 8);
  if (v > UINT32_MAX) throw TarFormatError(kSrc, __LINE__);
  return static_cast<uint32_t>(v);
}

// n may be at most 1024, the size of kZeros.
static bool allzero(const unsigned char *p, size_t n) {
  return std::memcmp(p, kZeros, n) == 0;
}

// ---- writing ----

uint64_t TarEntryWriter::rawwrite(const void *data, uint64_t n) {
  // Data beyond the declared size is not passed on, as it would land where the padding and the
  // next header belong.
  uint64_t k = std::min(left, n);
  if (k == 0) return 0;
  uint64_t put = target->write(data, k);
  left -= put;
  return put;
}

void TarEntryWriter::finish() {
  if (finished) return;
  // Set before the checks, so a repeated call does nothing even if the first one threw.
  finished = true;
  if (left > 0) throw TarEntryIncomplete();
  // Padding completes the last block: a size of 1000 needs 24 bytes, 1024 needs none.
  if (padding && target->writeall(kZeros, padding) < padding) throw TarEntryIncomplete();
}

TarWriter::TarWriter(IO::AbstractWriter *target)
    : env(target->env), target(target), created(static_cast<int64_t>(std::time(nullptr))) {
  // Raw memory only; writeheader constructs an entry in it for each member, and finishmember
  // destroys it.
  storage = static_cast<TarEntryWriter *>(sysenv_alloc(env, kSrc, __LINE__, 1, sizeof(TarEntryWriter)));
  if (!storage) throw std::bad_alloc();
}

TarWriter::~TarWriter() {
  if (state != State::Closed) {
    // An exception must not leave a destructor, so the failure is recorded on the target instead.
    try {
      close();
    } catch (...) {
      target->failed = true;  // the archive there is incomplete
    }
  }
  if (entry) entry->~TarEntryWriter();
  sysenv_free(env, kSrc, __LINE__, storage);
}

void TarWriter::finishmember() {
  if (!entry) return;
  TarEntryWriter *e = entry;
  entry = nullptr;
  state = State::Ready;
  // Runs the entry's destructor even when finish() throws, leaving the slot free for reuse.
  struct Release {
    TarEntryWriter *e;
    ~Release() { e->~TarEntryWriter(); }
  } release{e};
  e->finish();
}

IO::AbstractWriter &TarWriter::addentry(std::string_view name, uint32_t mode, uint32_t uid,
                                        uint32_t gid, std::string_view uname,
                                        std::string_view gname, int64_t size) {
  EntryDescription d;
  d.name = name;
  d.mode = mode;
  d.uid = uid;
  d.gid = gid;
  d.uname = uname;
  d.gname = gname;
  d.size = size;
  return writeheader(d);
}

IO::AbstractWriter &TarWriter::writeheader(const EntryDescription &d) {
  if (state == State::MemberOpen) finishmember();
  if (state != State::Ready) throw TarFormatError(kSrc, __LINE__);
  if (d.size < 0) throw TarFormatError(kSrc, __LINE__);
  unsigned char *h = block;
  // Clearing comes first because puttext relies on zeros after its text, and the bytes not set
  // below must be zero.
  std::memset(h, 0, sizeof block);
  puttext(h, 100, d.name);
  // The mask keeps 21 bits, exactly seven octal digits.
  putoctal(h + 100, 7, d.mode & 07777777);
  putoctal(h + 108, 7, d.uid & 07777777);
  putoctal(h + 116, 7, d.gid & 07777777);
  if (d.size < kBase256From) {
    putoctal(h + 124, 11, static_cast<uint64_t>(d.size));
  } else {
    // The high bit of the first byte marks base 256; the size then fills the last eight bytes of
    // the field, highest first. A size of 2^29 puts 0x20 in byte 132 and zeros in the rest.
    h[124] = 0x80;
    for (int i = 0; i < 8; ++i) h[128 + i] = static_cast<unsigned char>(static_cast<uint64_t>(d.size) >> (56 - 8 * i));
  }
  int64_t mtime = d.mtime ? d.mtime : created;
  putoctal(h + 136, 11, static_cast<uint64_t>(mtime) & ((uint64_t{1} << 33) - 1));
  h[156] = static_cast<unsigned char>(d.typeflag);
  puttext(h + 157, 100, d.linkname);
  // readheader compares these six bytes, trailing space included, so both places must change
  // together.
  std::memcpy(h + 257, "ustar ", 6);
  std::memcpy(h + 263, "00", 2);
  puttext(h + 265, 32, d.uname);
  puttext(h + 297, 32, d.gname);
  putoctal(h + 329, 7, d.devmajor & 07777777);
  putoctal(h + 337, 7, d.devminor & 07777777);
  puttext(h + 345, 155, d.prefix);
  // The checksum counts its own field as eight spaces, so this follows all other fields and
  // precedes the sum.
  std::memset(h + 148, ' ', 8);
  int64_t sum = 0;
  for (unsigned char c : block) sum += static_cast<signed char>(c);
  putoctal(h + 148, 7, static_cast<uint64_t>(sum) & 07777777);
  if (target->writeall(block, sizeof block) < sizeof block) {
    state = State::Failed;
    throw TarIOError(kSrc, __LINE__);
  }
  entry = new (storage) TarEntryWriter(target, d.size);
  state = State::MemberOpen;
  return *entry;
}

void TarWriter::write(const void *data, uint64_t n) {
  if (!entry) throw TarStateError(kSrc, __LINE__);
  if (entry->writeall(data, n) < n) throw IO::OutputError(kSrc, __LINE__);
}

void TarWriter::close() {
  if (state == State::Closed) return;
  bool wasfailed = state == State::Failed;
  try {
    finishmember();
  } catch (...) {
    // Closed is set on the failing paths too, so the destructor does not try to complete the
    // archive again.
    state = State::Closed;
    throw;
  }
  state = State::Closed;
  if (wasfailed) throw TarIOError(kSrc, __LINE__);
  if (target->writeall(kZeros, 1024) < 1024) throw TarIOError(kSrc, __LINE__);
}

// ---- reading ----

uint64_t TarEntryReader::rawread(void *buffer, uint64_t n) {
  if (!source) return 0;
  uint64_t k = std::min(left, n);
  if (k == 0) return 0;
  uint64_t got = source->read(buffer, k);
  // The member still owes data here, so an empty read means the archive was cut short.
  if (got == 0) throw TarPrematureEOFError(kSrc, __LINE__);
  left -= got;
  return got;
}

void TarEntryReader::finish() {
  if (!source) return;
  IO::AbstractReader *s = source;
  // Detaching first makes later reads return 0 and a second finish() do nothing.
  source = nullptr;
  if (left > 0) throw TarEntryIncomplete();
  unsigned char pad[512];
  if (padding && s->readfully(pad, padding) < padding) throw TarEntryIncomplete();
}

TarReader::TarReader(IO::AbstractReader *source) : env(source->env), source(source) {
  storage = static_cast<TarEntryReader *>(sysenv_alloc(env, kSrc, __LINE__, 1, sizeof(TarEntryReader)));
  if (!storage) throw std::bad_alloc();
}

TarReader::~TarReader() {
  // No check here: a reader may be dropped in the middle of a member, and the check could throw.
  releasemember(false);
  sysenv_free(env, kSrc, __LINE__, storage);
}

void TarReader::releasemember(bool check) {
  if (!entry) return;
  TarEntryReader *e = entry;
  entry = nullptr;
  struct Release {
    TarEntryReader *e;
    ~Release() { e->~TarEntryReader(); }
  } release{e};
  if (check) e->finish();
}

const Header *TarReader::nextentry(bool skip) { return readheader(skip); }

const Header *TarReader::readheader(bool skip) {
  // Cleared up front, so currententry() gives null if anything below throws.
  hascurrent = false;
  switch (state) {
    case State::End:
      return nullptr;
    case State::Failed:
      throw TarFormatError(kSrc, __LINE__);
    case State::MemberOpen:
      if (entry->left > 0) {
        // The member stays open after this error, so the caller can read the rest or call again
        // with skip set.
        if (!skip) throw TarStateError(kSrc, __LINE__);
        // block serves as scratch space, which overwrites the texts of the previous Header. With
        // 1300 bytes left, a read asks for at most 512.
        while (entry->left > 0)
          if (entry->read(block, std::min<uint64_t>(entry->left, sizeof block)) == 0)
            throw TarFormatError(kSrc, __LINE__);
      }
      releasemember(true);
      state = State::BeforeHeader;
      [[fallthrough]];
    case State::BeforeHeader:
      break;
  }
  uint64_t got = source->readfully(block, sizeof block);
  // An archive that stops right after a member, without zero blocks, counts as a normal end.
  if (got == 0) {
    state = State::End;
    return nullptr;
  }
  if (got < sizeof block) {
    state = State::End;
    throw TarPrematureEOFError(kSrc, __LINE__);
  }
  const unsigned char *h = block;
  if (std::memcmp(h + 257, "ustar ", 6) != 0) {
    if (!allzero(h, sizeof block)) {
      state = State::Failed;
      throw TarFormatError(kSrc, __LINE__);
    }
    // One zero block ends the archive. The second may be absent, but if anything follows it must
    // be a full block of zeros.
    got = source->readfully(block, sizeof block);
    state = State::End;
    if (got != 0 && (got < sizeof block || !allzero(block, sizeof block)))
      throw TarPrematureEOFError(kSrc, __LINE__);
    return nullptr;
  }
  Header r;
  r.name = gettext(h, 100);
  r.mode = getoctal32(h + 100);
  r.uid = getoctal32(h + 108);
  r.gid = getoctal32(h + 116);
  if (h[124] & 0x80) {
    uint64_t v = 0;
    for (int i = 0; i < 8; ++i) v = v << 8 | h[128 + i];
    // A larger value would turn negative in the signed size.
    if (v > static_cast<uint64_t>(INT64_MAX)) throw TarFormatError(kSrc, __LINE__);
    r.size = static_cast<int64_t>(v);
  } else {
    r.size = static_cast<int64_t>(getoctal(h + 124, 12));
  }
  if (r.size > maxsize) throw TarFormatError(kSrc, __LINE__);
  r.typeflag = static_cast<char>(h[156]);
  r.linkname = gettext(h + 157, 100);
  r.uname = gettext(h + 265, 32);
  r.gname = gettext(h + 297, 32);
  r.devmajor = getoctal32(h + 329);
  r.devminor = getoctal32(h + 337);
  r.prefix = gettext(h + 345, 155);
  // Built in a local first, so a malformed field leaves the stored header unchanged. Its texts
  // still point into block.
  header = r;
  entry = new (storage) TarEntryReader(source, r.size);
  state = State::MemberOpen;
  hascurrent = true;
  return &header;
}

uint64_t TarReader::read(void *buffer, uint64_t n) {
  if (!entry) throw TarStateError(kSrc, __LINE__);
  return entry->read(buffer, n);
}

void TarReader::readexact(void *buffer, uint64_t n) {
  if (!entry) throw TarStateError(kSrc, __LINE__);
  if (entry->readfully(buffer, n) < n) throw TarIOError(kSrc, __LINE__);
}

// The reference is good until the next header is read, when the slot is reused.
IO::AbstractReader &TarReader::entryreader() {
  if (!entry) throw TarStateError(kSrc, __LINE__);
  return *entry;
}

}  // namespace KVR::tarfile
