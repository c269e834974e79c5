// Line reader of the MPS reader: fetches the significant lines of an MPS file
// from a line source, recognises section headers and splits data lines into
// the six MPS fields, by columns (fixed form, strict or relaxed) or by blanks
// and tabs (free form). It answers small result codes and remembers the line
// number and the column where it stopped; it never touches a task.
//
// Field texts point into the current line (in the record's buffer, or where
// a source that hands lines out in place keeps it) or into small field slots
// of the fixed form, and stay valid until the next line is fetched. Nothing
// is allocated after readmps_create.
#ifndef KOVRA_API_READMPS_H
#define KOVRA_API_READMPS_H

#include <cstdint>

struct sysenv;
struct dtoaenv;

// Line source: stores the next physical line, without its line end and ended
// by a zero byte, in at most capacity - 1 bytes, sets *length and answers 0;
// 1 at the end of the input, any other value on a read error.
typedef int32_t (*readmps_sourcefn)(void *handle, int64_t capacity, int64_t *length,
                                    char *buffer);
// A line source that hands lines out in place instead: *line points at the
// next physical line of at most capacity - 1 bytes, ended by a zero byte;
// the reader may change it and its zero byte and read READMPS_SLACK bytes
// past that, until the next call. Answers as above.
typedef int32_t (*readmps_viewfn)(void *handle, int64_t capacity, int64_t *length,
                                  char **line);

// A source that also shows the bytes it holds unread, for the reader to cut
// lines from itself (a line's search for its end is then the scan of its
// bytes): first marks taken bytes of the last window read, then sets *begin
// and *avail to the unread bytes, READMPS_SLACK bytes past them readable.
// Lines not found whole in a window come from the view.
typedef void (*readmps_windowfn)(void *handle, int64_t taken, char **begin, int64_t *avail);

// Section codes, in the order the headers are recognised.
enum readmps_section : int32_t {
  READMPS_NAME = 0,
  READMPS_OBJSENSE = 1,
  READMPS_OBJNAME = 2,
  READMPS_ROWS = 3,
  READMPS_COLUMNS = 4,
  READMPS_RHS = 5,
  READMPS_RANGES = 6,
  READMPS_BOUNDS = 7,
  READMPS_SETS = 8,
  READMPS_QUADOBJ = 9,
  READMPS_QSECTION = 10,
  READMPS_QMATRIX = 11,
  READMPS_QCMATRIX = 12,
  READMPS_INDICATORS = 13,
  READMPS_CSECTION = 14,
  READMPS_ENDATA = 15,
  READMPS_NUMSECTIONS = 16,
};

// Result codes.
enum readmps_result : int32_t {
  READMPS_OK = 0,
  READMPS_HEADER = 1,     // not a data line: the caller parses it as the next header
  READMPS_READERROR = 2,  // the line source failed
  READMPS_NOTNAME = 3,    // not a NAME line
  READMPS_FIELD1 = 5,     // field 1 invalid (also: OBJSENSE line not starting with a blank)
  READMPS_FIELD2 = 6,     // field 2 invalid (also: no section keyword matches)
  READMPS_FIELD3 = 7,     // field 3 invalid, or text after a line's last field
  READMPS_FIELD4 = 8,     // number in field 4 invalid or missing
  READMPS_FIELD5 = 9,     // field 5 invalid, or text before it
  READMPS_FIELD6 = 10,    // number in field 6 invalid or missing
  READMPS_TAB2 = 13,      // tab in field 2
  READMPS_TAB3 = 14,      // tab in field 3
  READMPS_TAB5 = 15,      // tab in field 5
  READMPS_EOF = 16,       // end of the input
  READMPS_ZEROBYTE = 17,  // a zero byte inside a line: no text of the format
};

// Forms: 0 fixed strict, 1 fixed relaxed, 2 free.
enum readmps_form : int32_t { READMPS_STRICT = 0, READMPS_RELAXED = 1, READMPS_FREE = 2 };

enum {
  READMPS_FIELDSIZE = 16,  // a fixed-form name field has at most 9 characters
  READMPS_SLACK = 16,      // bytes past a line's zero byte that the splitting reads
  READMPS_MASKED = 64,     // lines up to this long have their masks
};

struct readmps {
  sysenv *sys;
  dtoaenv *dtoa;
  int64_t bufsize;  // line width + 1
  int64_t linelen;
  char *line;       // the current line: in buffer, or where the view put it
  char *buffer;     // the line buffer of a copying source
  char *debugline;  // untrimmed copy of the current line, debug mode only
  char empty[1];
  int32_t debug;
  int64_t linenumber;   // lines taken from the source, skipped ones included
  int32_t errorcolumn;  // 0-based column where the last call stopped
  int32_t form;
  bool hastab;  // the current line holds a tab
  // In the free form, lines of at most READMPS_MASKED bytes also come as bit
  // masks over their bytes (bit k for byte k, none past the line): bytes
  // other than blanks, and bytes of tokens (neither blanks nor tabs). Tokens
  // are then found with bit operations.
  uint64_t nonblank;
  uint64_t words;
  void *handle;
  readmps_sourcefn source;
  readmps_viewfn view;  // when set, used in place of source
  // With a view, the source's window: lines are cut from wcur on; the bytes
  // from wbegin to wcur are taken. Stale after a line came from the view.
  readmps_windowfn window;
  char *wbegin, *wcur, *wend;
  bool wstale;
  char fixed[4][READMPS_FIELDSIZE];  // fields 1, 2, 3 and 5 of a fixed-form line
};

// NULL when memory runs out. form: 0 strict, 1 relaxed, anything else free.
readmps *readmps_create(sysenv *sys, dtoaenv *dtoa, int32_t form, int64_t width,
                        int32_t debug, void *handle, readmps_sourcefn source);
void readmps_free(readmps **rec);
// Takes the lines from view (same handle) instead of the copying source.
void readmps_setview(readmps *rec, readmps_viewfn view);
// With a view set: lines are cut from the windows of window (same handle)
// where they lie whole, from the view otherwise.
void readmps_setwindow(readmps *rec, readmps_windowfn window);

// Fetches the next line that is neither empty nor a comment: 0, 2 or 16.
int32_t readmps_nextline(readmps *rec);
// The current line as a section header: its code, and for QSECTION and
// QCMATRIX the row (name), for CSECTION the cone name, parameter and type.
// 0, 6, 7, 8, 9, 14 or 15.
int32_t readmps_readsection(readmps *rec, int32_t *code, const char **name, double *number,
                            const char **type);
// The task name of a NAME line into dest (at most size bytes with the zero
// byte); 0, or 3 when the line is no NAME line.
int32_t readmps_readname(readmps *rec, int64_t size, char *dest);
// Splits the current line as a data line of section code.
int32_t readmps_readfields(readmps *rec, int32_t code, const char **f1, const char **f2,
                           const char **f3, double *f4, const char **f5, double *f6);
int32_t readmps_readrowsline(readmps *rec, const char **f1, const char **f2);

int64_t readmps_linenumber(const readmps *rec);
int32_t readmps_errorcolumn(const readmps *rec);
const char *readmps_debugline(const readmps *rec);
// The keyword of a section code.
const char *readmps_keyword(int32_t code);
// The short way of the number texts, b .. e - 1: [-]digits[.digits][e[+-]d]
// of at most 19 digits whose value one exact operation gives, correctly
// rounded; false for anything else (which takes the converter).
bool readmps_shortdecimal(const char *b, const char *e, double *value);

#endif  // KOVRA_API_READMPS_H
