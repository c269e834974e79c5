#include "api/kovramps.h"

#include <algorithm>
#include <cinttypes>
#include <cmath>
#include <cstring>

#include "api/kovra.h"
#include "api/kovraa.h"
#include "api/kovracone.h"
#include "api/kovradat.h"
#include "api/kovralog.h"
#include "api/kovranam.h"
#include "api/kovraparam.h"
#include "api/kovrasol.h"
#include "api/kovrasys.h"
#include "api/msgtxt.h"
#include "api/readmps.h"
#include "api/rescode.h"
#include "cpub/sysenv.h"
#include "cpub/sysfile.h"

static const char *const kSrc = "src/api/kovramps";

int32_t kovramps_linesource(void *handle, int64_t capacity, int64_t *length, char *buffer) {
  auto *file = static_cast<sysfile *>(handle);
  int32_t status = 0;
  uint64_t len = 0;
  buffer[0] = '\0';
  try {
    sysfile_readline(file, static_cast<uint64_t>(capacity), &len, buffer, &status);
  } catch (...) {
    // A failing decompressor or source ends the read as a read error.
    return 2;
  }
  *length = static_cast<int64_t>(len);
  if (status == SYSFILE_OK) return 0;
  return status == SYSFILE_EOF ? 1 : 2;
}

int32_t kovramps_lineview(void *handle, int64_t capacity, int64_t *length, char **line) {
  auto *file = static_cast<sysfile *>(handle);
  int32_t status = 0;
  uint64_t len = 0;
  try {
    *line = sysfile_viewline(file, static_cast<uint64_t>(capacity), &len, &status);
  } catch (...) {
    return 2;
  }
  *length = static_cast<int64_t>(len);
  if (status == SYSFILE_OK) return 0;
  return status == SYSFILE_EOF ? 1 : 2;
}

void kovramps_linewindow(void *handle, int64_t taken, char **begin, int64_t *avail) {
  uint64_t n = 0;
  *begin = sysfile_window(static_cast<sysfile *>(handle), static_cast<uint64_t>(taken), &n);
  *avail = static_cast<int64_t>(n);
}

namespace {

constexpr double kInf = 1e30;
// Entries of pending columns are kept in blocks of about this many, so that
// a large matrix never grows (and copies) one array.
constexpr int64_t kBlock = 32768;

// A growable array on the task's allocator.
template <typename T>
struct growable {
  sysenv *sys = nullptr;
  T *data = nullptr;
  int64_t count = 0;
  int64_t capacity = 0;

  ~growable() { sysenv_free(sys, kSrc, __LINE__, data); }
  // Room for n more entries; false when memory runs out.
  bool reserve(int64_t n) {
    if (count + n <= capacity) return true;
    int64_t cap = count < 17 ? 32 : 2 * count;
    cap = std::max(cap, count + n);
    void *p = sysenv_realloc(sys, kSrc, __LINE__, data, static_cast<size_t>(cap) * sizeof(T));
    if (!p) return false;
    data = static_cast<T *>(p);
    capacity = cap;
    return true;
  }
  bool push(const T &v) {
    if (!reserve(1)) return false;
    data[count++] = v;
    return true;
  }
};

// Names read so far, each with a number (the order of insertion): a pool of
// zero-ended texts and an open-addressing table whose 16-byte slots hold the
// first 8 bytes of the name, its length and a hash tag, so that a lookup of
// a name of up to 8 characters (every name of the fixed form) touches one
// slot. Cheaper than the task's own index, which hashes byte by byte and is
// kept up to date by every exported call.
struct nameindex {
  struct key {
    uint64_t w;    // the first 8 bytes, zero-padded
    size_t len;
    uint64_t hash;
  };
  struct slotentry {
    uint64_t w;
    uint32_t id;   // number + 1; 0 marks an empty slot
    uint32_t tag;  // length (capped at 255) in the low byte, hash bits above
  };
  growable<char> text;
  growable<int64_t> offsets;  // per number
  slotentry *slots = nullptr;
  int64_t mask = -1;
  int32_t shift = 64;  // 64 - log2(slots)

  ~nameindex() { sysenv_free(text.sys, kSrc, __LINE__, slots); }
  void setsys(sysenv *sys) { text.sys = offsets.sys = sys; }
  int64_t count() const { return offsets.count; }
  const char *name(int64_t k) const { return text.data + offsets.data[k]; }

  static key keyof(const char *s) {
    key k{0, 0, 0};
    size_t n = 0;
    for (; n < 8 && s[n]; ++n)
      k.w |= static_cast<uint64_t>(static_cast<unsigned char>(s[n])) << (8 * n);
    return finish(k, s, n);
  }

  // The same for a text with at least 8 readable bytes (a field of a line):
  // the first eight come in one load.
  [[gnu::always_inline]] static key keyoffield(const char *s) {
    key k{0, 0, 0};
    std::memcpy(&k.w, s, 8);
    constexpr uint64_t kLow7 = 0x7f7f7f7f7f7f7f7full, kHigh = 0x8080808080808080ull;
    const uint64_t zero = ~((((k.w & kLow7) + kLow7) | k.w) & kHigh) & kHigh;
    size_t n = 8;
    if (zero) {
      n = static_cast<size_t>(__builtin_ctzll(zero) >> 3);
      k.w &= n == 0 ? 0 : ~uint64_t{0} >> (64 - 8 * n);
    }
    return finish(k, s, n);
  }

  // Multiplicative hashing: the slot comes from the top bits of the product.
  [[gnu::always_inline]] static key finish(key k, const char *s, size_t n) {
    constexpr uint64_t kMul = 0x9E3779B97F4A7C15ull;
    uint64_t h = (k.w ^ n) * kMul;
    if (n == 8) {
      for (; s[n]; ++n) h = (h ^ static_cast<unsigned char>(s[n])) * kMul;  // a long name
      h = (h ^ n) * kMul;
    }
    k.len = n;
    k.hash = h;
    return k;
  }

  static uint32_t tagof(const key &k) {
    return static_cast<uint32_t>(k.hash >> 8) << 8 | static_cast<uint32_t>(std::min<size_t>(k.len, 255));
  }

  // The slot of a name: where it is, or the empty slot where it would go.
  [[gnu::always_inline]] int64_t slot(const char *name, const key &k) const {
    const uint32_t tag = tagof(k);
    for (int64_t s = static_cast<int64_t>(k.hash >> shift);; s = (s + 1) & mask) {
      const slotentry &e = slots[s];
      if (e.id == 0) return s;
      if (e.w == k.w && e.tag == tag &&
          (k.len <= 8 || std::strcmp(text.data + offsets.data[e.id - 1], name) == 0))
        return s;
    }
  }

  // The number of name, or -1. A field of a line may be read 8 bytes at a time.
  [[gnu::always_inline]] int64_t find(const char *name, bool field = false) const {
    if (mask < 0) return -1;
    return static_cast<int64_t>(slots[slot(name, field ? keyoffield(name) : keyof(name))].id) - 1;
  }
  [[gnu::always_inline]] int64_t find(const char *name, const key &k) const {
    if (mask < 0) return -1;
    return static_cast<int64_t>(slots[slot(name, k)].id) - 1;
  }
  // Starts loading the slot where a lookup of k begins: in a large table it
  // is far from the last one, and other work can go on meanwhile.
  void prefetch(const key &k) const {
    if (mask >= 0) __builtin_prefetch(&slots[static_cast<int64_t>(k.hash >> shift)]);
  }

  // Adds a name not present; false when memory runs out.
  bool add(sysenv *sys, const char *name) {
    const size_t n = std::strlen(name);
    const int64_t k = offsets.count;
    if (k >= INT32_MAX - 1) return false;
    // At most half the slots in use.
    if (2 * (k + 1) > mask + 1 && !grow(sys, std::max<int64_t>(64, 2 * (mask + 1)))) return false;
    if (!text.reserve(static_cast<int64_t>(n) + 1) || !offsets.reserve(1)) return false;
    std::memcpy(text.data + text.count, name, n + 1);
    offsets.data[k] = text.count;
    text.count += static_cast<int64_t>(n) + 1;
    offsets.count = k + 1;
    place(name, static_cast<uint32_t>(k + 1));
    return true;
  }

  // Adds name (key k) unless present, with one probe of the table: 0 added,
  // 1 present already, -1 out of memory.
  int32_t insert(sysenv *sys, const char *name, const key &k) {
    const int64_t count = offsets.count;
    if (count >= INT32_MAX - 1) return -1;
    if (2 * (count + 1) > mask + 1 && !grow(sys, std::max<int64_t>(64, 2 * (mask + 1))))
      return -1;
    slotentry &e = slots[slot(name, k)];
    if (e.id) return 1;
    if (!text.reserve(static_cast<int64_t>(k.len) + 1) || !offsets.reserve(1)) return -1;
    std::memcpy(text.data + text.count, name, k.len + 1);
    offsets.data[count] = text.count;
    text.count += static_cast<int64_t>(k.len) + 1;
    offsets.count = count + 1;
    e.w = k.w;
    e.tag = tagof(k);
    e.id = static_cast<uint32_t>(count + 1);
    return 0;
  }

  void place(const char *name, uint32_t id) {
    const key kk = keyof(name);
    slotentry &e = slots[slot(name, kk)];
    e.w = kk.w;
    e.tag = tagof(kk);
    e.id = id;
  }

  // Renumbers the names: number k becomes order[k] (a permutation); work
  // holds count() entries. Lookups then answer the new numbers directly.
  void renumber(const int64_t *order, int64_t *work) {
    for (int64_t k = 0; k < offsets.count; ++k) work[order[k]] = offsets.data[k];
    std::copy_n(work, offsets.count, offsets.data);
    for (int64_t s = 0; s <= mask; ++s)
      if (slots[s].id) slots[s].id = static_cast<uint32_t>(order[slots[s].id - 1] + 1);
  }

  bool grow(sysenv *sys, int64_t size) {
    auto *fresh = sysenv_callocn<slotentry>(sys, kSrc, __LINE__, static_cast<size_t>(size));
    if (!fresh) return false;
    sysenv_free(sys, kSrc, __LINE__, slots);
    slots = fresh;
    mask = size - 1;
    shift = 64 - __builtin_ctzll(static_cast<uint64_t>(size));
    for (int64_t k = 0; k < offsets.count; ++k) place(name(k), static_cast<uint32_t>(k + 1));
    return true;
  }
};

// A row is a task constraint (0 .. numcon - 1) or, for the free rows kept out
// of the task, numcon + its number among them.
struct qtriplet {
  int32_t i, j;
  double v;
};

struct mpsreader {
  kvrtaskt *task;
  sysenv *sys;
  readmps *rec = nullptr;
  int32_t keepfree = 0;
  int32_t allowed = 0;  // lowest section number still allowed
  // The free rows that never enter the task (all N rows unless free rows
  // are kept): a name pool with a hash index.
  growable<char> freetext;
  growable<int64_t> freeoffsets;
  growable<uint8_t> freehasq;  // 1 once a quadratic section named the row
  // Every row name in file order, with its row: a task row, or -(k + 1) for
  // free row k kept out of the task.
  nameindex rows;
  growable<int64_t> rowof;
  // ROWS: the task rows not yet in the task, their keys and name numbers.
  growable<int32_t> pendkeys;
  growable<int64_t> pendnames;
  bool rowsdone = false;  // rows renumbered to task rows, then free rows
  // Every column name; a column's number is its task index.
  nameindex cols;
  int32_t numcon = 0;  // task constraints after ROWS
  int64_t objrow = -1;  // the objective row (a row as above), -1 without one
  bool objhasq = false;
  double cfix = 0.0;
  bool intmode = false;
  int32_t numcsec = 0;
  // COLUMNS
  growable<int32_t> mark;  // per row: 0, or position + 1 in the column's list
  // Guesses for the row names of the lines: per row name number, the name's
  // first 8 bytes (0 for a longer name); per place in a column's list, the
  // name number found there in the previous column.
  growable<uint64_t> rowword;
  growable<int64_t> rowguess;
  int64_t place = 0;    // place in the current column's list
  int64_t lastrow = -1;  // name number of the column's last row name
  growable<int32_t> colsub;
  growable<double> colval;
  growable<int32_t> tasksub;
  growable<double> taskval;
  char *curname = nullptr;
  int32_t curcol = -1;
  int64_t lastvar = -1;  // the column a line named last
  bool curint = false;  // the current column is an integer one
  // Columns read but not yet in the task: from pendfirst on, with their
  // types, objective coefficients and entries (pendptr and pendend: start
  // and end of each within its block). The entries of the columns from
  // blockfirst on are in pendsub and pendval; earlier ones in full blocks.
  struct entryblock {
    int32_t *sub;
    double *val;
    int64_t count;
    int32_t firstcol, numcols;  // pending columns, counted from pendfirst
  };
  int32_t pendfirst = 0;
  growable<int32_t> pendint;
  growable<double> pendc;
  growable<int64_t> pendptr;
  growable<int64_t> pendend;
  growable<int32_t> pendsub;
  growable<double> pendval;
  growable<entryblock> fullblocks;
  int32_t blockfirst = 0;
  double alow = 0.0, clow = 0.0, atol = 0.0;
  int64_t nnz = 0;
  int64_t threshold = 10000000;
  double colstart = 0.0;
  // quadratic terms of the objective
  growable<qtriplet> objq;
  growable<qtriplet> q;
  // CSECTION and BOUNDS
  growable<int32_t> members;
  growable<int32_t> intflag;
  growable<int32_t> scratch;
  growable<uint8_t> indicator;  // per constraint: 1 once turned into an indicator
  growable<double> rowval;
  char *vecname = nullptr;
  int64_t width = 0;

  explicit mpsreader(kvrtaskt *t) : task(t), sys(t->sys) {
    freetext.sys = freehasq.sys = sys;
    freeoffsets.sys = sys;
    rowword.sys = rowguess.sys = sys;
    mark.sys = colsub.sys = tasksub.sys = members.sys = intflag.sys = scratch.sys = sys;
    colval.sys = taskval.sys = sys;
    objq.sys = q.sys = sys;
    indicator.sys = sys;
    rowval.sys = sys;
    rows.setsys(sys);
    cols.setsys(sys);
    rowof.sys = sys;
    pendkeys.sys = sys;
    pendnames.sys = sys;
    pendint.sys = pendsub.sys = sys;
    pendc.sys = pendval.sys = sys;
    pendptr.sys = pendend.sys = fullblocks.sys = sys;
  }
  ~mpsreader() {
    dropblocks();
    readmps_free(&rec);
    sysenv_free(sys, kSrc, __LINE__, curname);
    sysenv_free(sys, kSrc, __LINE__, vecname);
  }
  void dropblocks() {
    for (int64_t k = 0; k < fullblocks.count; ++k) {
      sysenv_free(sys, kSrc, __LINE__, fullblocks.data[k].sub);
      sysenv_free(sys, kSrc, __LINE__, fullblocks.data[k].val);
    }
    fullblocks.count = 0;
  }
};

KVRrescode_enum space(mpsreader &r) { return rescode_report_err_space(kSrc, __LINE__, r.task); }

// Where the error happened, after a report about the current line.
void errorlocation(mpsreader &r) {
  kvrtaskt *task = r.task;
  if (kovraparam_getintvalue(task, KVR_IPAR_LOG) > 0)
    msgtxt_errorposition(task, readmps_linenumber(r.rec), readmps_errorcolumn(r.rec));
  const char *raw = readmps_debugline(r.rec);
  if (kovraparam_getintvalue(task, KVR_IPAR_READ_DEBUG) && raw) {
    kovranam_shown shown(task, raw);
    KVR_echotask(task, KVR_STREAM_ERR, "%s\n", shown.text());
    const int32_t col = std::max(0, readmps_errorcolumn(r.rec));
    KVR_echotask(task, KVR_STREAM_MSG, "%*s^\n", static_cast<int>(col), "");
  } else {
    KVR_echotask(task, KVR_STREAM_ERR, "%s\n",
                 "Turn debugging by setting KVR_IPAR_READ_DEBUG KVR_ON.");
  }
}

// A report about the current line: the code, then the location.
KVRrescode_enum located(mpsreader &r, KVRrescode_enum code) {
  if (code != KVR_RES_OK) errorlocation(r);
  return code;
}

KVRrescode_enum tokenerror(mpsreader &r, int32_t status) {
  kvrtaskt *t = r.task;
  KVRrescode_enum code;
  switch (status) {
    case READMPS_OK:
    case READMPS_HEADER: return KVR_RES_OK;
    case READMPS_FIELD1 + 1:
    case READMPS_FIELD3:
    case READMPS_FIELD4:
    case READMPS_FIELD5:
    case READMPS_FIELD6:
      code = rescode_report_err_mps_inv_field(kSrc, __LINE__, t, status - 5);
      break;
    case READMPS_TAB2: code = rescode_report_err_mps_tab_in_field2(kSrc, __LINE__, t); break;
    case READMPS_TAB3: code = rescode_report_err_mps_tab_in_field3(kSrc, __LINE__, t); break;
    case READMPS_TAB5: code = rescode_report_err_mps_tab_in_field5(kSrc, __LINE__, t); break;
    case READMPS_EOF: code = rescode_report_err_end_of_file(kSrc, __LINE__, t); break;
    default: code = rescode_report_err_mps_file(kSrc, __LINE__, t); break;
  }
  return located(r, code);
}

void usingvector(mpsreader &r, const char *name, const char *what) {
  if (kovraparam_getintvalue(r.task, KVR_IPAR_LOG) == 0 ||
      kovraparam_getintvalue(r.task, KVR_IPAR_LOG_FILE) == 0)
    return;
  kovranam_shown shown(r.task, name);
  KVR_echotask(r.task, KVR_STREAM_MSG, "Using '%s' as %s vector\n", shown.text(), what);
}

// ---------------------------------------------------------------- rows

int32_t numfree(const mpsreader &r) { return static_cast<int32_t>(r.freeoffsets.count); }

const char *freename(const mpsreader &r, int32_t k) {
  return r.freetext.data + r.freeoffsets.data[k];
}

// The row of a name: *row, and 1 when found; 0 when no row has the name.
// Until the ROWS section ends, rows are numbered in file order (rowof maps
// them); then the index is renumbered to the rows themselves.
inline KVRrescode_enum findrow(mpsreader &r, const char *name, int64_t *row, int32_t *found,
                               bool field = true) {
  *found = 0;
  if (!*name) return KVR_RES_OK;  // no row has an empty name
  const int64_t k = r.rows.find(name, field);
  if (k < 0) return KVR_RES_OK;
  *found = 1;
  if (!r.rowsdone) {
    const int64_t v = r.rowof.data[k];
    *row = v >= 0 ? v : r.numcon + (-v - 1);
  } else {
    *row = k;
  }
  return KVR_RES_OK;
}

[[gnu::noinline]] KVRrescode_enum undefrow(mpsreader &r, const char *name) {
  return located(r, rescode_report_err_mps_undef_con_name(kSrc, __LINE__, r.task, name));
}

[[gnu::noinline]] KVRrescode_enum undefvar(mpsreader &r, const char *name) {
  return located(r, rescode_report_err_mps_undef_var_name(kSrc, __LINE__, r.task, name));
}

// Looks a row up; an unknown name is reported about the current line.
inline KVRrescode_enum needrow(mpsreader &r, const char *name, int64_t *row, bool field = true) {
  int32_t found = 0;
  findrow(r, name, row, &found, field);
  return found ? KVR_RES_OK : undefrow(r, name);
}

inline KVRrescode_enum needvar(mpsreader &r, const char *name, int32_t *j) {
  // Lines mostly name the columns in their order: the one after the last
  // found is tried first, in the names' pool (read in order, so in cache),
  // before the index (a random place in a large table).
  const int64_t next = r.lastvar + 1;
  if (next < r.cols.count() && *name && std::strcmp(name, r.cols.name(next)) == 0) {
    r.lastvar = next;
    *j = static_cast<int32_t>(next);
    return KVR_RES_OK;
  }
  const int64_t k = *name ? r.cols.find(name, true) : -1;
  if (k < 0) return undefvar(r, name);
  r.lastvar = k;
  *j = static_cast<int32_t>(k);
  return KVR_RES_OK;
}

// A row name of the ROWS section: task row, or -(k + 1) for free row k.
KVRrescode_enum addrowname(mpsreader &r, const char *name, int64_t row) {
  if (!r.rowof.reserve(1) || !r.rows.add(r.sys, name)) return space(r);
  r.rowof.data[r.rowof.count++] = row;
  return KVR_RES_OK;
}

const char *rowname(mpsreader &r, int64_t row) {
  return row >= r.numcon ? freename(r, static_cast<int32_t>(row - r.numcon))
                         : kovranam_getconname(r.task, static_cast<int32_t>(row));
}

KVRrescode_enum addfreerow(mpsreader &r, const char *name) {
  const int64_t len = static_cast<int64_t>(std::strlen(name)) + 1;
  if (!r.freetext.reserve(len) || !r.freeoffsets.reserve(1) || !r.freehasq.reserve(1))
    return space(r);
  const int64_t k = r.freeoffsets.count;
  KVRrescode_enum rc = addrowname(r, name, -(k + 1));
  if (rc) return rc;
  std::memcpy(r.freetext.data + r.freetext.count, name, static_cast<size_t>(len));
  r.freeoffsets.data[k] = r.freetext.count;
  r.freetext.count += len;
  r.freeoffsets.count = k + 1;
  r.freehasq.data[k] = 0;
  r.freehasq.count = k + 1;
  return KVR_RES_OK;
}

// ---------------------------------------------------------------- sections

// Reads data lines of section code until a header line arrives; each split
// line goes to handle(f1, f2, f3, f4, f5, f6).
template <typename F>
KVRrescode_enum datalines(mpsreader &r, int32_t code, F handle) {
  for (;;) {
    int32_t st = readmps_nextline(r.rec);
    if (st) return tokenerror(r, st);
    const char *f1, *f2, *f3, *f5;
    double f4, f6;
    st = readmps_readfields(r.rec, code, &f1, &f2, &f3, &f4, &f5, &f6);
    if (st == READMPS_HEADER) return KVR_RES_OK;
    if (st) return tokenerror(r, st);
    KVRrescode_enum rc = handle(f1, f2, f3, f4, f5, f6);
    if (rc) return rc;
  }
}

// One data line that must be there.
template <typename F>
KVRrescode_enum singleline(mpsreader &r, int32_t code, F handle) {
  int32_t st = readmps_nextline(r.rec);
  if (st) return tokenerror(r, st);
  const char *f1, *f2, *f3, *f5;
  double f4, f6;
  st = readmps_readfields(r.rec, code, &f1, &f2, &f3, &f4, &f5, &f6);
  if (st == READMPS_HEADER) st = READMPS_READERROR;
  if (st) return tokenerror(r, st);
  return handle(f2);
}

// The rows read but not yet in the task go in at once: their names were
// checked against the others as they came, so the bulk setters take them
// without a report. Also after a failure, so that the task keeps them.
KVRrescode_enum flushrows(mpsreader &r) {
  const int64_t n = r.pendkeys.count;
  if (n == 0) return KVR_RES_OK;
  kvrtaskt *task = r.task;
  const int32_t first = kovradat_getnumcon(task);
  r.rowval.count = 0;
  if (!r.rowval.reserve(n)) return space(r);
  std::fill_n(r.rowval.data, n, 0.0);
  KVRrescode_enum rc = KVR_appendcons(task, static_cast<int32_t>(n));
  if (!rc)
    rc = KVR_putconboundslice(task, first, first + static_cast<int32_t>(n), r.pendkeys.data,
                              r.rowval.data, r.rowval.data);
  // Name numbers become the names' places in the pool.
  for (int64_t t = 0; t < n; ++t) r.pendnames.data[t] = r.rows.offsets.data[r.pendnames.data[t]];
  if (!rc)
    rc = kovranam_putnamesplain(task, KOVRANAM_CON, first, n, r.rows.text.data, r.pendnames.data);
  r.pendkeys.count = r.pendnames.count = 0;
  return rc;
}

KVRrescode_enum readrows(mpsreader &r) {
  kvrtaskt *task = r.task;
  int32_t firstfree = -1;  // the first free task row (free rows are kept)
  const int32_t taskrows = kovradat_getnumcon(task);
  KVRrescode_enum rc = datalines(r, READMPS_ROWS, [&](const char *f1, const char *f2, const char *,
                                                       double, const char *, double) {
    if (!*f2) return located(r, rescode_report_err_mps_null_con_name(kSrc, __LINE__, task));
    char type[READMPS_FIELDSIZE];
    int32_t n = 0;
    for (const char *p = f1; *p && n < 2; ++p)
      if (*p != ' ') type[n++] = *p;
    int32_t key = -1;
    if (n == 1) {
      switch (type[0]) {
        case 'N': key = KVR_BK_FR; break;
        case 'E': key = KVR_BK_FX; break;
        case 'G': key = KVR_BK_LO; break;
        case 'L': key = KVR_BK_UP; break;
        default: break;
      }
    }
    if (key < 0)
      return located(r, rescode_report_err_mps_invalid_con_key(kSrc, __LINE__, task, f1, f2));
    int64_t row = 0;
    int32_t found = 0;
    KVRrescode_enum code = findrow(r, f2, &row, &found);
    if (code) return code;
    if (found) return located(r, rescode_report_err_mps_mul_con_name(kSrc, __LINE__, task, f2));
    if (key == KVR_BK_FR && !r.keepfree) return addfreerow(r, f2);
    const int32_t i = taskrows + static_cast<int32_t>(r.pendkeys.count);
    if (!r.pendkeys.reserve(1) || !r.pendnames.reserve(1)) return space(r);
    r.pendnames.data[r.pendnames.count++] = r.rows.count();
    code = addrowname(r, f2, i);
    if (code) {
      --r.pendnames.count;
      return code;
    }
    r.pendkeys.data[r.pendkeys.count++] = key;
    if (key == KVR_BK_FR && firstfree < 0) firstfree = i;
    return code;
  });
  const KVRrescode_enum flushed = flushrows(r);
  if (!rc) rc = flushed;
  if (rc) return rc;
  r.numcon = kovradat_getnumcon(task);
  // Row names now answer rows: task rows first, then the free rows kept out.
  {
    const int64_t n = r.rowof.count;
    growable<int64_t> work;
    work.sys = r.sys;
    if (!work.reserve(n)) return space(r);
    for (int64_t k = 0; k < n; ++k) {
      const int64_t v = r.rowof.data[k];
      r.rowof.data[k] = v >= 0 ? v : r.numcon + (-v - 1);
    }
    r.rows.renumber(r.rowof.data, work.data);
    r.rowsdone = true;
  }
  // The objective row: the one named by the parameter, else the first free row.
  char *objname = nullptr;
  rc = KVR_getstrparamal(task, KVR_SPAR_READ_MPS_OBJ_NAME, 1, &objname);
  if (rc) return rc;
  size_t len = std::strlen(objname);
  while (len > 0 && objname[len - 1] == ' ') objname[--len] = '\0';
  if (len > 0) {
    int32_t found = 0;
    rc = findrow(r, objname, &r.objrow, &found, false);
    if (!rc && !found) rc = rescode_report_err_mps_invalid_obj_name(kSrc, __LINE__, task, objname);
  } else if (firstfree >= 0) {
    r.objrow = firstfree;
  } else if (numfree(r) > 0) {
    r.objrow = r.numcon;
  } else {
    rc = rescode_report_err_mps_no_objective(kSrc, __LINE__, task);
  }
  KVR_freetask(task, objname);
  if (rc) return rc;
  // A copy: the name may live in the task's own name pool.
  growable<char> name;
  name.sys = r.sys;
  const char *shown = rowname(r, r.objrow);
  const int64_t namelen = static_cast<int64_t>(std::strlen(shown)) + 1;
  if (!name.reserve(namelen)) return space(r);
  std::memcpy(name.data, shown, static_cast<size_t>(namelen));
  usingvector(r, name.data, "objective");
  return KVR_putobjname(task, name.data);
}

// The pending columns into the task at once: checked as they were read, so
// the bulk setters take them without a second look. A's store is sized for
// all their entries first, so that it grows once.
KVRrescode_enum flushcolumns(mpsreader &r) {
  const int64_t n = r.pendint.count;
  if (n == 0) return KVR_RES_OK;
  kvrtaskt *task = r.task;
  const int32_t first = r.pendfirst;
  const int32_t num = static_cast<int32_t>(n);
  if (!r.scratch.reserve(n)) return space(r);
  int64_t entries = r.pendsub.count, nnz = 0;
  for (int64_t k = 0; k < r.fullblocks.count; ++k) entries += r.fullblocks.data[k].count;
  KVRrescode_enum rc = KVR_getnumanz64(task, &nnz);
  if (!rc) rc = KVR_appendvars(task, num);
  if (!rc && kovra_getamaxnumnz(task) < nnz + entries + kovradat_getnumcon(task))
    rc = KVR_putmaxnumanz(task, nnz + entries);
  if (!rc) rc = KVR_putvarboundsliceconst(task, first, first + num, KVR_BK_LO, 0.0, kInf);
  if (!rc)
    rc = kovranam_putnamesplain(task, KOVRANAM_VAR, first, num, r.cols.text.data,
                                r.cols.offsets.data + first);
  r.scratch.count = 0;
  for (int32_t t = 0; t < num; ++t)
    if (r.pendint.data[t]) r.scratch.data[r.scratch.count++] = first + t;
  if (!rc && r.scratch.count > 0) {
    const int32_t type = KVR_VAR_TYPE_INT;
    for (int64_t k = 0; k < r.scratch.count && !rc; ++k)
      rc = KVR_putvartype(task, r.scratch.data[k], type);
  }
  if (!rc) rc = KVR_putcslice(task, first, first + num, r.pendc.data);
  for (int64_t k = 0; k < r.fullblocks.count && !rc; ++k) {
    const mpsreader::entryblock &b = r.fullblocks.data[k];
    rc = kovraa_putcolsfrom(task, first + b.firstcol, b.numcols, r.pendptr.data + b.firstcol,
                            r.pendend.data + b.firstcol, b.sub, b.val);
  }
  if (!rc)
    rc = kovraa_putcolsfrom(task, first + r.blockfirst, num - r.blockfirst,
                            r.pendptr.data + r.blockfirst, r.pendend.data + r.blockfirst,
                            r.pendsub.data, r.pendval.data);
  if (!rc) kovrasol_resetstatus(task);
  r.pendfirst = first + num;
  r.dropblocks();
  r.blockfirst = 0;
  r.pendint.count = r.pendc.count = r.pendptr.count = r.pendend.count = 0;
  r.pendsub.count = r.pendval.count = 0;
  return rc;
}

// The entries of the pending columns so far become a full block; the next
// ones start a fresh one.
bool retireblock(mpsreader &r) {
  if (!r.fullblocks.reserve(1)) return false;
  r.fullblocks.data[r.fullblocks.count++] = {
      r.pendsub.data, r.pendval.data, r.pendsub.count, r.blockfirst,
      static_cast<int32_t>(r.pendint.count) - r.blockfirst};
  r.pendsub.data = nullptr;
  r.pendval.data = nullptr;
  r.pendsub.count = r.pendsub.capacity = r.pendval.count = r.pendval.capacity = 0;
  r.blockfirst = static_cast<int32_t>(r.pendint.count);
  return true;
}

// A column whose values draw a report goes into the task through the
// exported setters, one by one, after the pending ones: the reports and
// their order stay those of the setters.
KVRrescode_enum checkedcolumn(mpsreader &r, int32_t j, bool hasc, double c, int32_t n) {
  kvrtaskt *task = r.task;
  KVRrescode_enum rc = flushcolumns(r);
  if (!rc) rc = KVR_appendvars(task, 1);
  if (!rc) rc = KVR_putvarbound(task, j, KVR_BK_LO, 0.0, kInf);
  if (!rc) rc = KVR_putvartype(task, j, r.curint ? KVR_VAR_TYPE_INT : KVR_VAR_TYPE_CONT);
  if (!rc) rc = KVR_putvarname(task, j, r.cols.name(j));
  if (!rc && hasc) rc = KVR_putcj(task, j, c);
  if (!rc && n > 0) rc = KVR_putacol(task, j, n, r.tasksub.data, r.taskval.data);
  r.pendfirst = j + 1;
  return rc;
}

KVRrescode_enum endcolumn(mpsreader &r) {
  if (r.curcol < 0) return KVR_RES_OK;
  kvrtaskt *task = r.task;
  KVRrescode_enum rc = KVR_RES_OK;
  int32_t n = 0;
  bool hasc = false, plain = true;
  double c = 0.0;
  // The task's entries go straight to the end of the pending ones.
  if (r.pendsub.count > 0 && r.pendsub.count + r.colsub.count > kBlock && !retireblock(r))
    return space(r);
  // A fresh block is had whole at once, not grown (and copied) step by step.
  const int64_t want = r.pendsub.capacity == 0 ? std::max(kBlock, r.colsub.count) : r.colsub.count;
  if (!r.pendsub.reserve(want) || !r.pendval.reserve(want)) return space(r);
  int32_t *sub = r.pendsub.data + r.pendsub.count;
  double *val = r.pendval.data + r.pendval.count;
  for (int64_t k = 0; k < r.colsub.count; ++k) {
    const int32_t row = r.colsub.data[k];
    const double v = r.colval.data[k];
    r.mark.data[row] = 0;
    if (row == r.objrow) {
      hasc = true;
      c = v;
      plain = plain && std::fabs(v) <= r.clow;  // NaN fails
    }
    if (row < r.numcon) {
      sub[n] = row;
      val[n++] = v;
      const double m = std::fabs(v);
      plain = plain && m < r.alow && m > r.atol;
    }
  }
  r.nnz += r.colsub.count;
  r.colsub.count = r.colval.count = 0;
  if (!plain) {
    r.tasksub.count = r.taskval.count = 0;
    if (!r.tasksub.reserve(n) || !r.taskval.reserve(n)) return space(r);
    std::copy_n(sub, n, r.tasksub.data);
    std::copy_n(val, n, r.taskval.data);
    rc = checkedcolumn(r, r.curcol, hasc, c, n);
  } else {
    if (!r.pendint.push(r.curint ? 1 : 0) || !r.pendc.push(c) ||
        !r.pendptr.push(r.pendsub.count) || !r.pendend.push(r.pendsub.count + n))
      return space(r);
    r.pendsub.count += n;
    r.pendval.count += n;
  }
  if (rc) return rc;
  if (r.nnz >= r.threshold) {
    rc = flushcolumns(r);
    if (rc) return rc;
    double now = 0.0;
    kovrasys_gettime(task, &now);
    kovralog_readcount(task, r.nnz, "A nonzeros", now - r.colstart);
    rc = kovralog_callbackevent(task, KVR_CALLBACK_IM_READ);
    r.threshold += 10000000;
  }
  return rc;
}

// The key of a row name of a line, with its slot on the way in: the
// lookup comes a little later.
inline nameindex::key rowkey(const mpsreader &r, const char *name) {
  nameindex::key k{0, 0, 0};
  if (!*name) return k;
  k = nameindex::keyoffield(name);
  r.rows.prefetch(k);
  return k;
}

// Whether a field of a line (8 bytes readable) holds the text cur (in a
// buffer of at least 8 bytes): most names end within one 8-byte word.
inline bool samename(const char *field, const char *cur) {
  uint64_t a, b;
  std::memcpy(&a, field, 8);
  std::memcpy(&b, cur, 8);
  constexpr uint64_t kLow7 = 0x7f7f7f7f7f7f7f7full, kHigh = 0x8080808080808080ull;
  const uint64_t zero = ~((((a & kLow7) + kLow7) | a) & kHigh) & kHigh;  // a's zero bytes
  if (zero) return ((a ^ b) & (zero ^ (zero - 1))) == 0;  // the bytes up to the first
  return a == b && std::strcmp(field + 8, cur + 8) == 0;
}

// The first 8 bytes of a name of up to 8 characters in a field of a line
// (9 bytes readable), zero-padded; 0 for a longer or empty name.
[[gnu::always_inline]] inline uint64_t shortword(const char *s) {
  uint64_t w;
  std::memcpy(&w, s, 8);
  constexpr uint64_t kLow7 = 0x7f7f7f7f7f7f7f7full, kHigh = 0x8080808080808080ull;
  const uint64_t zero = ~((((w & kLow7) + kLow7) | w) & kHigh) & kHigh;
  if (zero) return w & ((zero ^ (zero - 1)) >> 8);  // the bytes before the first zero
  return s[8] ? 0 : w;
}

// The row name number of a line's name from a guess: the name found at the
// same place in the previous column, or the row after the column's last
// one (columns of a staircase or band). -1 when neither fits.
[[gnu::always_inline]] inline int64_t guessrow(const mpsreader &r, const char *name) {
  const uint64_t w = shortword(name);
  if (!w) return -1;
  const int64_t same = r.place < r.rowguess.count ? r.rowguess.data[r.place] : -1;
  if (same >= 0 && r.rowword.data[same] == w) return same;
  const int64_t next = r.lastrow + 1;
  if (next < r.rowword.count && r.rowword.data[next] == w) return next;
  return -1;
}

// Remembers the row name number k at the current place, for the guesses.
inline bool notedrow(mpsreader &r, int64_t k) {
  if (r.place >= r.rowguess.count) {
    if (!r.rowguess.reserve(1)) return false;
    r.rowguess.data[r.rowguess.count++] = -1;
  }
  r.rowguess.data[r.place++] = k;
  r.lastrow = k;
  return true;
}

// An entry of the current column; key is the row name's (rowkey), guess
// its number when guessrow found it.
inline KVRrescode_enum colentry(mpsreader &r, const char *name, const nameindex::key &key,
                                int64_t guess, double value) {
  if (!*name && value == 0.0) return KVR_RES_OK;
  int64_t row = guess >= 0 ? guess : *name ? r.rows.find(name, key) : -1;
  if (row < 0) return undefrow(r, name);
  if (!notedrow(r, row)) return space(r);
  if (!r.rowsdone) {
    const int64_t v = r.rowof.data[row];
    row = v >= 0 ? v : r.numcon + (-v - 1);
  }
  if (value == 0.0) return KVR_RES_OK;
  int32_t &m = r.mark.data[row];
  if (m) {
    r.colval.data[m - 1] += value;
    return KVR_RES_OK;
  }
  if (!r.colsub.reserve(1) || !r.colval.reserve(1)) return space(r);
  r.colsub.data[r.colsub.count++] = static_cast<int32_t>(row);
  r.colval.data[r.colval.count++] = value;
  m = static_cast<int32_t>(r.colsub.count);
  return KVR_RES_OK;
}

KVRrescode_enum readcolumns(mpsreader &r) {
  kvrtaskt *task = r.task;
  const int64_t numrows = r.numcon + numfree(r);
  if (!r.mark.reserve(numrows)) return space(r);
  std::fill(r.mark.data, r.mark.data + numrows, 0);
  r.mark.count = numrows;
  r.curcol = -1;
  r.curname[0] = '\0';
  const int64_t numnames = r.rows.count();
  if (!r.rowword.reserve(numnames - r.rowword.count)) return space(r);
  for (int64_t k = 0; k < numnames; ++k) {
    const nameindex::key key = nameindex::keyof(r.rows.name(k));
    r.rowword.data[k] = key.len <= 8 ? key.w : 0;
  }
  r.rowword.count = numnames;
  r.rowguess.count = 0;
  r.pendfirst = kovradat_getnumvar(task);
  r.alow = kovraa_checkfloor(task);
  r.atol = kovraa_gettruncatetol(task);
  r.clow = std::min(kovraparam_getdouvalue(task, KVR_DPAR_DATA_TOL_C_HUGE),
                    kovraparam_getdouvalue(task, KVR_DPAR_DATA_TOL_CJ_LARGE));
  kovrasys_gettime(task, &r.colstart);
  KVRrescode_enum rc = datalines(r, READMPS_COLUMNS, [&](const char *, const char *f2,
                                                          const char *f3, double f4,
                                                          const char *f5, double f6) {
    if (f3[0] == '\'' && std::strcmp(f3, "'MARKER'") == 0) {
      if (!r.intmode) {
        if (std::strcmp(f5, "'INTORG'") == 0) r.intmode = true;
      } else if (std::strcmp(f5, "'INTEND'") == 0) {
        r.intmode = false;
      } else {
        return located(r, rescode_report_err_mps_inv_marker(kSrc, __LINE__, task));
      }
      return KVR_RES_OK;
    }
    if (!*f2) return located(r, rescode_report_err_mps_null_var_name(kSrc, __LINE__, task));
    KVRrescode_enum code = KVR_RES_OK;
    const bool fresh = r.curcol < 0 || !samename(f2, r.curname);
    if (fresh) {
      r.place = 0;
      r.lastrow = -1;
    }
    // Guessed names need no key; the others have their slots loaded early.
    const int64_t g3 = guessrow(r, f3);
    const nameindex::key k3 = g3 < 0 ? rowkey(r, f3) : nameindex::key{0, 0, 0};
    if (fresh) {
      const nameindex::key key = nameindex::keyoffield(f2);
      r.cols.prefetch(key);
      code = endcolumn(r);
      if (code) return code;
      const int32_t j = static_cast<int32_t>(r.cols.count());
      const int32_t added = r.cols.insert(r.sys, f2, key);
      if (added < 0) return space(r);
      if (added > 0)
        return located(r, rescode_report_err_mps_splitted_var(kSrc, __LINE__, task, f2));
      r.curcol = j;
      r.curint = r.intmode;
      // (strncpy would pad the whole width on every column)
      const size_t len = std::min(std::strlen(f2), static_cast<size_t>(r.width));
      std::memcpy(r.curname, f2, len);
      r.curname[len] = '\0';
    }
    code = colentry(r, f3, k3, g3, f4);
    if (code || (!*f5 && f6 == 0.0)) return code;
    const int64_t g5 = guessrow(r, f5);
    return colentry(r, f5, g5 < 0 ? rowkey(r, f5) : nameindex::key{0, 0, 0}, g5, f6);
  });
  if (!rc) rc = endcolumn(r);
  if (!rc) rc = flushcolumns(r);
  r.curcol = -1;
  if (!rc) {
    double now = 0.0;
    kovrasys_gettime(task, &now);
    kovralog_readcount(task, r.nnz, "A nonzeros", now - r.colstart);
  }
  return rc;
}

// The vector a line belongs to: the parameter's, else the first line's.
struct vectorpick {
  bool chosen = false;
  bool seen = false;  // lines of the vector used have come
  bool away = false;  // a line of another vector came after them
};

KVRrescode_enum startvector(mpsreader &r, int32_t param, const char *what, vectorpick &pick) {
  char *value = nullptr;
  KVRrescode_enum rc = KVR_getstrparamal(r.task, param, 1, &value);
  if (rc) return rc;
  size_t len = std::strlen(value);
  while (len > 0 && value[len - 1] == ' ') value[--len] = '\0';
  pick = vectorpick{};
  if (len > 0) {
    std::strncpy(r.vecname, value, static_cast<size_t>(r.width));
    r.vecname[r.width] = '\0';
    pick.chosen = true;
    usingvector(r, r.vecname, what);
  }
  KVR_freetask(r.task, value);
  return KVR_RES_OK;
}

// True when the line of vector name is to be used; warns on a split vector.
KVRrescode_enum usevector(mpsreader &r, vectorpick &pick, const char *name, const char *what,
                          int32_t section, bool *use) {
  if (!pick.chosen) {
    std::strncpy(r.vecname, name, static_cast<size_t>(r.width));
    r.vecname[r.width] = '\0';
    pick.chosen = true;
    usingvector(r, r.vecname, what);
  }
  *use = std::strcmp(name, r.vecname) == 0;
  if (!*use) {
    if (pick.seen) pick.away = true;
    return KVR_RES_OK;
  }
  KVRrescode_enum rc = KVR_RES_OK;
  if (pick.seen && pick.away) {
    kvrtaskt *t = r.task;
    if (section == READMPS_RHS)
      rc = rescode_report_wrn_mps_split_rhs_vector(kSrc, __LINE__, t, name);
    else if (section == READMPS_RANGES)
      rc = rescode_report_wrn_mps_split_ran_vector(kSrc, __LINE__, t, name);
    else
      rc = rescode_report_wrn_mps_split_bou_vector(kSrc, __LINE__, t, name);
  }
  pick.seen = true;
  pick.away = false;
  return rc;
}

KVRrescode_enum rhsvalue(mpsreader &r, int64_t row, double v) {
  if (row >= r.numcon) {
    if (row == r.objrow) r.cfix = -v;
    return KVR_RES_OK;
  }
  const int32_t i = static_cast<int32_t>(row);
  int32_t bk = 0;
  double bl = 0.0, bu = 0.0;
  KVRrescode_enum rc = KVR_getconbound(r.task, i, &bk, &bl, &bu);
  if (rc) return rc;
  switch (bk) {
    case KVR_BK_LO: return KVR_putconbound(r.task, i, KVR_BK_LO, v, kInf);
    case KVR_BK_UP: return KVR_putconbound(r.task, i, KVR_BK_UP, -kInf, v);
    case KVR_BK_FX: return KVR_putconbound(r.task, i, KVR_BK_FX, v, v);
    case KVR_BK_FR:
      if (row == r.objrow) r.cfix = -v;
      return KVR_RES_OK;
    default: return KVR_RES_OK;  // a ranged row cannot occur before RANGES
  }
}

KVRrescode_enum readrhs(mpsreader &r) {
  kvrtaskt *task = r.task;
  vectorpick pick;
  KVRrescode_enum rc = startvector(r, KVR_SPAR_READ_MPS_RHS_NAME, "rhs", pick);
  if (rc) return rc;
  const double tolwrn = kovraparam_getdouvalue(task, KVR_DPAR_DATA_TOL_BOUND_WRN);
  return datalines(r, READMPS_RHS, [&](const char *, const char *f2, const char *f3, double f4,
                                       const char *f5, double f6) {
    bool use = false;
    KVRrescode_enum code = usevector(r, pick, f2, "rhs", READMPS_RHS, &use);
    if (code || !use) return code;
    if (!*f3) return located(r, rescode_report_err_mps_null_con_name(kSrc, __LINE__, task));
    int64_t row = 0;
    code = needrow(r, f3, &row);
    if (!code) code = rhsvalue(r, row, f4);
    if (code) return code;
    if (!*f5) {
      if (f6 == 0.0) return KVR_RES_OK;
      return located(r, rescode_report_err_mps_null_con_name(kSrc, __LINE__, task));
    }
    code = needrow(r, f5, &row);
    if (code) return code;
    if (row < r.numcon && std::fabs(f6) >= tolwrn) {
      int32_t bk = 0;
      code = KVR_getconbound(task, static_cast<int32_t>(row), &bk, nullptr, nullptr);
      if (!code && bk != KVR_BK_FR)
        code = rescode_report_wrn_large_bound(
            kSrc, __LINE__, task, f6, "constraint", f5,
            static_cast<int32_t>(kovrasys_userindex(task, row)));
      if (code) return code;
    }
    return rhsvalue(r, row, f6);
  });
}

KVRrescode_enum rangevalue(mpsreader &r, const char *name, double range) {
  if (!*name && range == 0.0) return KVR_RES_OK;
  int64_t row = 0;
  KVRrescode_enum rc = needrow(r, name, &row);
  if (rc || row >= r.numcon) return rc;  // ranges of free rows are ignored
  const int32_t i = static_cast<int32_t>(row);
  int32_t bk = 0;
  double lo = 0.0, up = 0.0;
  rc = KVR_getconbound(r.task, i, &bk, &lo, &up);
  if (rc) return rc;
  const double a = std::fabs(range);
  switch (bk) {
    case KVR_BK_FX:
      if (range > 0) return KVR_putconbound(r.task, i, KVR_BK_RA, lo, up + range);
      if (range < 0) return KVR_putconbound(r.task, i, KVR_BK_RA, lo + range, up);
      return KVR_RES_OK;
    case KVR_BK_LO:
      if (range == 0) return KVR_putconbound(r.task, i, KVR_BK_FX, lo, lo);
      return KVR_putconbound(r.task, i, KVR_BK_RA, lo, lo + a);
    case KVR_BK_UP:
      if (range == 0) return KVR_putconbound(r.task, i, KVR_BK_FX, up, up);
      return KVR_putconbound(r.task, i, KVR_BK_RA, up - a, up);
    default: return KVR_RES_OK;  // free and already ranged rows are left alone
  }
}

KVRrescode_enum readranges(mpsreader &r) {
  vectorpick pick;
  KVRrescode_enum rc = startvector(r, KVR_SPAR_READ_MPS_RAN_NAME, "range", pick);
  if (rc) return rc;
  return datalines(r, READMPS_RANGES, [&](const char *, const char *f2, const char *f3,
                                          double f4, const char *f5, double f6) {
    bool use = false;
    KVRrescode_enum code = usevector(r, pick, f2, "range", READMPS_RANGES, &use);
    if (code || !use) return code;
    // A NaN is no range: refused as any other text that is not a number.
    if (std::isnan(f4)) return tokenerror(r, READMPS_FIELD4);
    if (*f5 && std::isnan(f6)) return tokenerror(r, READMPS_FIELD6);
    code = rangevalue(r, f3, f4);
    if (!code) code = rangevalue(r, f5, f6);
    return code;
  });
}

KVRrescode_enum readbounds(mpsreader &r) {
  kvrtaskt *task = r.task;
  vectorpick pick;
  KVRrescode_enum rc = startvector(r, KVR_SPAR_READ_MPS_BOU_NAME, "bound", pick);
  if (rc) return rc;
  const int32_t numvar = kovradat_getnumvar(task);
  if (!r.intflag.reserve(numvar)) return space(r);
  r.intflag.count = numvar;
  for (int32_t j = 0; j < numvar; ++j) {
    int32_t type = 0;
    rc = KVR_getvartype(task, j, &type);
    if (rc) return rc;
    r.intflag.data[j] = type == KVR_VAR_TYPE_INT;
  }
  rc = datalines(r, READMPS_BOUNDS, [&](const char *f1, const char *f2, const char *f3, double f4,
                                        const char *, double) {
    bool use = false;
    KVRrescode_enum code = usevector(r, pick, f2, "bound", READMPS_BOUNDS, &use);
    if (code || !use) return code;
    int32_t j = 0;
    code = needvar(r, f3, &j);
    if (code) return code;
    r.intflag.data[j] = 0;
    int32_t bk = 0;
    double lo = 0.0, up = 0.0;
    code = KVR_getvarbound(task, j, &bk, &lo, &up);
    if (code) return code;
    bool haslo = bk == KVR_BK_LO || bk == KVR_BK_FX || bk == KVR_BK_RA;
    bool hasup = bk == KVR_BK_UP || bk == KVR_BK_FX || bk == KVR_BK_RA;
    bool fixed = false, integer = false;
    if (!std::strcmp(f1, "LO")) {
      lo = f4;
      haslo = true;
    } else if (!std::strcmp(f1, "UP")) {
      up = f4;
      hasup = true;
    } else if (!std::strcmp(f1, "FX")) {
      lo = up = f4;
      haslo = hasup = fixed = true;
    } else if (!std::strcmp(f1, "FR")) {
      haslo = hasup = false;
    } else if (!std::strcmp(f1, "MI")) {
      haslo = false;
    } else if (!std::strcmp(f1, "PL")) {
      hasup = false;
    } else if (!std::strcmp(f1, "BV")) {
      lo = 0.0;
      up = 1.0;
      haslo = hasup = integer = true;
    } else if (!std::strcmp(f1, "LI")) {
      lo = std::ceil(f4);
      haslo = integer = true;
    } else if (!std::strcmp(f1, "UI")) {
      up = std::floor(f4);
      hasup = integer = true;
    } else {
      return located(r, rescode_report_err_mps_invalid_bound_key(kSrc, __LINE__, task, f1));
    }
    if (integer) {
      code = KVR_putvartype(task, j, KVR_VAR_TYPE_INT);
      if (code) return code;
    }
    const int32_t key = fixed            ? KVR_BK_FX
                        : haslo && hasup ? KVR_BK_RA
                        : haslo          ? KVR_BK_LO
                        : hasup          ? KVR_BK_UP
                                         : KVR_BK_FR;
    return KVR_putvarbound(task, j, key, haslo ? lo : -kInf, hasup ? up : kInf);
  });
  if (rc) return rc;
  // Integer variables that no line named get [0, 1].
  for (int32_t j = 0; j < numvar && !rc; ++j)
    if (r.intflag.data[j]) rc = KVR_putvarbound(task, j, KVR_BK_RA, 0.0, 1.0);
  return rc;
}

KVRrescode_enum appendqterm(mpsreader &r, int32_t i, int32_t j, double v, double tol,
                            bool triangle) {
  if (std::fabs(v) <= tol) return KVR_RES_OK;
  if (triangle && i < j) std::swap(i, j);
  if (!r.q.push({i, j, v})) return space(r);
  return KVR_RES_OK;
}

// QUADOBJ, QSECTION, QMATRIX and QCMATRIX; name is the header's row.
KVRrescode_enum readquadratic(mpsreader &r, int32_t section, const char *headerrow) {
  kvrtaskt *task = r.task;
  const bool full = section == READMPS_QMATRIX || section == READMPS_QCMATRIX;
  int64_t row = -1;
  KVRrescode_enum rc = KVR_RES_OK;
  if (section == READMPS_QSECTION || section == READMPS_QCMATRIX) {
    rc = needrow(r, headerrow, &row, false);
    if (rc) return rc;
  } else {
    row = r.objrow;
  }
  // One quadratic section per row.
  bool taken = false;
  if (row == r.objrow) {
    taken = r.objhasq;
    r.objhasq = true;
  } else if (row >= r.numcon) {
    taken = r.freehasq.data[row - r.numcon];
    r.freehasq.data[row - r.numcon] = 1;
  } else {
    int32_t nz = 0;
    rc = KVR_getnumqconknz(task, static_cast<int32_t>(row), &nz);
    if (rc) return rc;
    taken = nz > 0;
  }
  if (taken)
    return located(r, rescode_report_err_mps_mul_qsec(kSrc, __LINE__, task,
                                                      row >= 0 ? rowname(r, row) : ""));
  const double tol = kovraparam_getdouvalue(task, KVR_DPAR_DATA_TOL_QIJ);
  r.q.count = 0;
  rc = datalines(r, section, [&](const char *f1, const char *f2, const char *f3, double f4,
                                 const char *f5, double f6) {
    if (*f1) return located(r, rescode_report_err_mps_invalid_bound_key(kSrc, __LINE__, task, f1));
    int32_t a = 0, b = 0;
    KVRrescode_enum code = needvar(r, f2, &a);
    if (!code) code = needvar(r, f3, &b);
    if (!code) code = appendqterm(r, a, b, f4, tol, !full);
    if (!code && *f5) {
      code = needvar(r, f5, &b);
      if (!code) code = appendqterm(r, a, b, f6, tol, !full);
    }
    return code;
  });
  if (rc) return rc;
  qtriplet *t = r.q.data;
  int64_t n = r.q.count;
  if (full && n > 0) {
    std::sort(t, t + n, [](const qtriplet &x, const qtriplet &y) {
      return x.j != y.j ? x.j < y.j : x.i < y.i;
    });
    for (int64_t k = 1; k < n; ++k)
      if (t[k].i == t[k - 1].i && t[k].j == t[k - 1].j)
        return rescode_report_err_mps_duplicate_q_element(
            kSrc, __LINE__, task, kovranam_getvarname(task, t[k].i),
            kovranam_getvarname(task, t[k].j));
    auto less = [](const qtriplet &x, const qtriplet &y) {
      return x.j != y.j ? x.j < y.j : x.i < y.i;
    };
    for (int64_t k = 0; k < n; ++k) {
      if (t[k].i == t[k].j) continue;
      const qtriplet mirror{t[k].j, t[k].i, 0.0};
      if (!std::binary_search(t, t + n, mirror, less))
        return rescode_report_err_mps_non_symmetric_q(kSrc, __LINE__, task,
                                                      kovranam_getvarname(task, t[k].i),
                                                      kovranam_getvarname(task, t[k].j));
    }
    const double scale = section == READMPS_QCMATRIX ? 2.0 : 1.0;
    int64_t kept = 0;
    for (int64_t k = 0; k < n; ++k)
      if (t[k].i >= t[k].j) t[kept++] = {t[k].i, t[k].j, scale * t[k].v};
    n = r.q.count = kept;
  }
  if (row == r.objrow) {
    // The objective's terms are put once the file has been read.
    for (int64_t k = 0; k < n; ++k)
      if (!r.objq.push(t[k])) return space(r);
    return KVR_RES_OK;
  }
  if (row >= r.numcon || n == 0) return KVR_RES_OK;  // terms of a dropped free row
  if (n > INT32_MAX) return space(r);
  growable<int32_t> &si = r.tasksub;
  growable<int32_t> &sj = r.scratch;
  growable<double> &sv = r.taskval;
  si.count = sj.count = sv.count = 0;
  if (!si.reserve(n) || !sj.reserve(n) || !sv.reserve(n)) return space(r);
  for (int64_t k = 0; k < n; ++k) {
    si.data[k] = t[k].i;
    sj.data[k] = t[k].j;
    sv.data[k] = t[k].v;
  }
  return KVR_putqconk(task, static_cast<int32_t>(row), static_cast<int32_t>(n), si.data, sj.data,
                      sv.data);
}

KVRrescode_enum readcone(mpsreader &r, const char *name, double par, const char *type) {
  kvrtaskt *task = r.task;
  int32_t asgn = 0, idx = 0;
  KVRrescode_enum rc = *name ? KVR_getconenameindex(task, name, &asgn, &idx) : KVR_RES_OK;
  if (rc) return rc;
  if (asgn) return located(r, rescode_report_err_mps_mul_csec(kSrc, __LINE__, task, name));
  static const struct {
    const char *keyword;
    int32_t ct;
  } kTypes[] = {{"QUAD", KVR_CT_QUAD}, {"RQUAD", KVR_CT_RQUAD}, {"PEXP", KVR_CT_PEXP},
                {"DEXP", KVR_CT_DEXP}, {"PPOW", KVR_CT_PPOW},   {"DPOW", KVR_CT_DPOW},
                {"ZERO", KVR_CT_ZERO}};
  int32_t ct = -1;
  for (const auto &e : kTypes)
    if (std::strcmp(type, e.keyword) == 0) ct = e.ct;
  if (ct < 0) return located(r, rescode_report_err_mps_cone_type(kSrc, __LINE__, task, type));
  // The header's texts live in the line buffer: keep the name.
  growable<char> conename;
  conename.sys = r.sys;
  const int64_t len = static_cast<int64_t>(std::strlen(name)) + 1;
  if (!conename.reserve(len)) return space(r);
  std::memcpy(conename.data, name, static_cast<size_t>(len));
  const int32_t numvar = kovradat_getnumvar(task);
  r.members.count = 0;
  rc = datalines(r, READMPS_CSECTION, [&](const char *f1, const char *f2, const char *, double,
                                          const char *, double) {
    if (*f1) return located(r, rescode_report_err_mps_invalid_bound_key(kSrc, __LINE__, task, f1));
    int32_t j = 0;
    KVRrescode_enum code = needvar(r, f2, &j);
    if (code) return code;
    // More members than variables: some variable repeats.
    if (r.members.count >= numvar)
      return located(r, rescode_report_err_mps_cone_repeat(kSrc, __LINE__, task, f2,
                                                           conename.data));
    if (!r.members.push(j)) return space(r);
    return KVR_RES_OK;
  });
  if (rc) return rc;
  // The cone is named in the report of a member count its type refuses.
  const char *ctname = nullptr;
  if (!kovradat_conesizeok(ct, static_cast<int32_t>(r.members.count), &ctname))
    return located(r, rescode_report_err_cone_size(
                          kSrc, __LINE__, task, conename.data,
                          static_cast<int32_t>(kovrasys_userindex(task, r.numcsec)), ctname));
  rc = KVR_appendcone(task, ct, par, static_cast<int32_t>(r.members.count), r.members.data);
  if (!rc) rc = KVR_putconename(task, r.numcsec, conename.data);
  ++r.numcsec;
  return rc;
}

// INDICATORS: each line "IF row column value" becomes a disjunctive
// constraint: column = 1 - value, or the row holds; the row becomes free.
KVRrescode_enum readindicators(mpsreader &r) {
  kvrtaskt *task = r.task;
  const int32_t numcon = kovradat_getnumcon(task);
  if (!r.indicator.reserve(numcon - r.indicator.count)) return space(r);
  std::fill(r.indicator.data + r.indicator.count, r.indicator.data + numcon, 0);
  r.indicator.count = std::max<int64_t>(r.indicator.count, numcon);
  int64_t zero = -1, plus = -1, minus = -1;
  KVRrescode_enum rc = datalines(r, READMPS_INDICATORS, [&](const char *f1, const char *f2,
                                                             const char *f3, double f4,
                                                             const char *, double) {
    if (std::strcmp(f1, "IF") != 0)
      return located(r, rescode_report_err_mps_invalid_key(kSrc, __LINE__, task, f1));
    int64_t row = 0;
    KVRrescode_enum code = needrow(r, f2, &row);
    if (code) return code;
    const int32_t shownrow = static_cast<int32_t>(kovrasys_userindex(task, row));
    if (row >= r.numcon)  // a free row kept out of the task
      return located(r, rescode_report_err_mps_invalid_indicator_constraint(kSrc, __LINE__, task,
                                                                           shownrow));
    const int32_t i = static_cast<int32_t>(row);
    int32_t bk = 0, nq = 0;
    double bl = 0, bu = 0;
    code = KVR_getconbound(task, i, &bk, &bl, &bu);
    if (code) return code;
    if (bk != KVR_BK_LO && bk != KVR_BK_UP && bk != KVR_BK_FX)
      return located(r, rescode_report_err_mps_invalid_indicator_constraint(kSrc, __LINE__, task,
                                                                           shownrow));
    code = KVR_getnumqconknz(task, i, &nq);
    if (code) return code;
    if (nq > 0)
      return located(r, rescode_report_err_mps_invalid_indicator_quadratic_constraint(
                            kSrc, __LINE__, task, shownrow));
    int32_t j = 0, type = 0, vk = 0;
    double vl = 0, vu = 0;
    code = needvar(r, f3, &j);
    if (!code) code = KVR_getvartype(task, j, &type);
    if (!code) code = KVR_getvarbound(task, j, &vk, &vl, &vu);
    if (code) return code;
    if (type != KVR_VAR_TYPE_INT || (vk != KVR_BK_FX && vk != KVR_BK_RA) || vl < 0 || vu > 1)
      return located(r, rescode_report_err_mps_invalid_indicator_variable(
                            kSrc, __LINE__, task, f3,
                            static_cast<int32_t>(kovrasys_userindex(task, j))));
    if (f4 != 0.0 && f4 != 1.0)
      return located(r, rescode_report_err_mps_invalid_indicator_value(kSrc, __LINE__, task, f4));
    if (zero < 0) {
      code = KVR_appendrzerodomain(task, 1, &zero);
      if (!code) code = KVR_appendrplusdomain(task, 1, &plus);
      if (!code) code = KVR_appendrminusdomain(task, 1, &minus);
      if (code) return code;
    }
    // The two expressions: the column, and the row's linear part.
    int64_t afe = 0;
    int32_t nz = 0;
    code = KVR_getnumafe(task, &afe);
    if (!code) code = KVR_appendafes(task, 2);
    const double one = 1.0;
    if (!code) code = KVR_putafefrow(task, afe, 1, &j, &one);
    if (!code) code = KVR_putafeg(task, afe, 0.0);
    if (!code) code = KVR_getarownumnz(task, i, &nz);
    if (code) return code;
    r.tasksub.count = r.rowval.count = 0;
    if (!r.tasksub.reserve(nz) || !r.rowval.reserve(nz)) return space(r);
    code = KVR_getarow(task, i, &nz, r.tasksub.data, r.rowval.data);
    if (!code) code = KVR_putafefrow(task, afe + 1, nz, r.tasksub.data, r.rowval.data);
    if (!code) code = KVR_putafeg(task, afe + 1, 0.0);
    int64_t djc = 0;
    if (!code) code = KVR_getnumdjc(task, &djc);
    if (!code) code = KVR_appenddjcs(task, 1);
    if (code) return code;
    const int64_t domains[2] = {zero, bk == KVR_BK_LO ? plus : bk == KVR_BK_FX ? zero : minus};
    const int64_t afes[2] = {afe, afe + 1};
    const double b[2] = {1.0 - f4, bk == KVR_BK_UP ? bu : bl};
    const int64_t terms[2] = {1, 1};
    code = KVR_putdjc(task, djc, 2, domains, 2, afes, b, 2, terms);
    r.indicator.data[i] = 1;
    return code;
  });
  if (rc) return rc;
  KVR_echotask(task, KVR_STREAM_MSG, "numcon: %d\n", static_cast<int>(numcon));
  for (int32_t i = 0; i < numcon && !rc; ++i)
    if (r.indicator.data[i]) rc = KVR_putconbound(task, i, KVR_BK_FR, -kInf, kInf);
  return rc;
}

KVRrescode_enum sectionloop(mpsreader &r, char *taskname) {
  kvrtaskt *task = r.task;
  bool needline = true;
  KVRrescode_enum rc = KVR_RES_OK;
  while (r.allowed <= READMPS_ENDATA && rc == KVR_RES_OK) {
    if (needline) {
      int32_t st = readmps_nextline(r.rec);
      if (st) return tokenerror(r, st);
    }
    int32_t code = 0;
    const char *hname, *htype;
    double hnum = 0.0;
    int32_t st = readmps_readsection(r.rec, &code, &hname, &hnum, &htype);
    if (st) return tokenerror(r, st);
    // Section order.
    const bool repeatable = code >= READMPS_QUADOBJ && code <= READMPS_CSECTION;
    if ((repeatable && r.allowed < READMPS_COLUMNS) || (!repeatable && code < r.allowed))
      return located(r, rescode_report_err_mps_inv_sec_order(kSrc, __LINE__, task,
                                                             readmps_keyword(code)));
    if (!repeatable && code != READMPS_SETS) r.allowed = code + 1;
    needline = false;
    switch (code) {
      case READMPS_NAME:
        readmps_readname(r.rec, r.width + 1, taskname);
        rc = KVR_puttaskname(task, taskname);
        needline = true;
        break;
      case READMPS_OBJSENSE:
        rc = singleline(r, READMPS_OBJSENSE, [&](const char *sense) {
          if (!std::strcmp(sense, "MAX") || !std::strcmp(sense, "MAXIMIZE"))
            kovradat_putobjsense(task, KVR_OBJECTIVE_SENSE_MAXIMIZE);
          else if (!std::strcmp(sense, "MIN") || !std::strcmp(sense, "MINIMIZE"))
            kovradat_putobjsense(task, KVR_OBJECTIVE_SENSE_MINIMIZE);
          else
            return located(r, rescode_report_err_mps_invalid_objsense(kSrc, __LINE__, task, sense));
          return KVR_RES_OK;
        });
        needline = true;
        break;
      case READMPS_OBJNAME:
        rc = singleline(r, READMPS_OBJNAME, [&](const char *name) {
          return KVR_putstrparam(task, KVR_SPAR_READ_MPS_OBJ_NAME, name);
        });
        needline = true;
        break;
      case READMPS_ROWS: rc = readrows(r); break;
      case READMPS_COLUMNS: rc = readcolumns(r); break;
      case READMPS_RHS: rc = readrhs(r); break;
      case READMPS_RANGES: rc = readranges(r); break;
      case READMPS_BOUNDS: rc = readbounds(r); break;
      case READMPS_SETS:
        rc = datalines(r, READMPS_SETS, [](const char *, const char *, const char *, double,
                                           const char *, double) { return KVR_RES_OK; });
        break;
      case READMPS_QUADOBJ:
      case READMPS_QMATRIX: rc = readquadratic(r, code, ""); break;
      case READMPS_QSECTION:
      case READMPS_QCMATRIX: {
        // The row name lives in the line buffer, which the data lines replace.
        growable<char> row;
        row.sys = r.sys;
        const int64_t len = static_cast<int64_t>(std::strlen(hname)) + 1;
        if (!row.reserve(len)) return space(r);
        std::memcpy(row.data, hname, static_cast<size_t>(len));
        rc = readquadratic(r, code, row.data);
        break;
      }
      case READMPS_INDICATORS: rc = readindicators(r); break;
      case READMPS_CSECTION: rc = readcone(r, hname, hnum, htype); break;
      case READMPS_ENDATA: break;
      default: break;
    }
  }
  return rc;
}

// The free rows in the task (the rows of indicators; the N rows never
// entered it) go, unless free rows are kept.
KVRrescode_enum removefreerows(mpsreader &r) {
  kvrtaskt *task = r.task;
  if (r.keepfree || r.indicator.count == 0) return KVR_RES_OK;
  const int32_t numcon = kovradat_getnumcon(task);
  r.scratch.count = 0;
  if (!r.scratch.reserve(numcon)) return space(r);
  for (int32_t i = 0; i < numcon; ++i) {
    int32_t bk = 0;
    KVRrescode_enum rc = KVR_getconbound(task, i, &bk, nullptr, nullptr);
    if (rc) return rc;
    if (bk == KVR_BK_FR) r.scratch.data[r.scratch.count++] = i;
  }
  if (r.scratch.count == 0) return KVR_RES_OK;
  return KVR_removecons(task, static_cast<int32_t>(r.scratch.count), r.scratch.data);
}

KVRrescode_enum finish(mpsreader &r) {
  kvrtaskt *task = r.task;
  KVRrescode_enum rc = KVR_putcfix(task, r.cfix);
  if (rc) return rc;
  rc = removefreerows(r);
  if (rc) return rc;
  const int64_t n = r.objq.count;
  if (n == 0) return KVR_RES_OK;
  if (n > INT32_MAX) return space(r);
  r.tasksub.count = r.scratch.count = r.taskval.count = 0;
  if (!r.tasksub.reserve(n) || !r.scratch.reserve(n) || !r.taskval.reserve(n)) return space(r);
  for (int64_t k = 0; k < n; ++k) {
    r.tasksub.data[k] = r.objq.data[k].i;
    r.scratch.data[k] = r.objq.data[k].j;
    r.taskval.data[k] = r.objq.data[k].v;
  }
  const int32_t n32 = static_cast<int32_t>(n);
  rc = KVR_putqobj(task, n32, r.tasksub.data, r.scratch.data, r.taskval.data);
  // A kept objective row keeps its terms too.
  if (!rc && r.keepfree && r.objrow >= 0 && r.objrow < r.numcon)
    rc = KVR_putqconk(task, static_cast<int32_t>(r.objrow), n32, r.tasksub.data, r.scratch.data,
                      r.taskval.data);
  return rc;
}

}  // namespace

KVRrescode_enum kovramps_read(kvrtaskt *task, int32_t dialect, sysfile *file) {
  mpsreader r(task);
  r.width = kovraparam_getintvalue(task, KVR_IPAR_READ_MPS_WIDTH);
  r.keepfree = kovraparam_getintvalue(task, KVR_IPAR_READ_KEEP_FREE_CON);
  const int32_t form = dialect == KVR_MPS_FORMAT_STRICT    ? READMPS_STRICT
                       : dialect == KVR_MPS_FORMAT_RELAXED ? READMPS_RELAXED
                                                           : READMPS_FREE;
  // (names are compared 8 bytes at a time)
  r.curname = sysenv_callocn<char>(r.sys, kSrc, __LINE__,
                                   static_cast<size_t>(std::max<int64_t>(r.width + 1, 16)));
  r.vecname = sysenv_callocn<char>(r.sys, kSrc, __LINE__, static_cast<size_t>(r.width) + 1);
  char *taskname = sysenv_callocn<char>(r.sys, kSrc, __LINE__, static_cast<size_t>(r.width) + 1);
  r.rec = readmps_create(r.sys, task->dtoa, form, r.width,
                         kovraparam_getintvalue(task, KVR_IPAR_READ_DEBUG), file,
                         kovramps_linesource);
  // Lines are found and split where they lie in the file's buffer, unless a
  // line may be wider than that buffer.
  static_assert(static_cast<uint64_t>(READMPS_SLACK) <= SYSFILE_SLACK);
  if (r.rec && r.width < static_cast<int64_t>(SYSFILE_BUFSIZE)) {
    readmps_setview(r.rec, kovramps_lineview);
    readmps_setwindow(r.rec, kovramps_linewindow);
  }
  KVRrescode_enum rc = KVR_RES_OK;
  if (!r.curname || !r.vecname || !taskname || !r.rec)
    rc = space(r);
  else
    rc = sectionloop(r, taskname);
  if (!rc) rc = finish(r);
  sysenv_free(r.sys, kSrc, __LINE__, taskname);
  return rc;
}
