// Small containers and helpers: growable typed arrays, simple lists and
// regions; a doubly linked list; a string pool with an intern table over it;
// a bit set; an error-status record; and path, file-name and process helpers.
#ifndef KOVRA_CPUB_CONTAINERS_H
#define KOVRA_CPUB_CONTAINERS_H

#include <cstdint>
#include <cstdio>

struct sysenv;

// ---- Growable typed arrays (families _i32, _i64, _i8, _f64) ----

struct ioutils_array {
  sysenv *sys;
  void *data;         // capacity × elemsize bytes
  uint64_t capacity;  // at least 1
  uint64_t count;
  uint64_t elemsize;
};

#define KOVRA_IOUTILS_ARRAY_FAMILY(SUF, T)                                           \
  void ioutils_arrdestroy_##SUF(ioutils_array *arr);                                 \
  int32_t ioutils_arrpush_##SUF(ioutils_array *arr, T value);                        \
  int32_t ioutils_arrappend_##SUF(ioutils_array *arr, uint64_t n, const T *values);  \
  int32_t ioutils_arrresize_##SUF(ioutils_array *arr, uint64_t n);                   \
  void ioutils_arrclear_##SUF(ioutils_array *arr);                                   \
  T ioutils_arrget_##SUF(const ioutils_array *arr, int64_t i);                       \
  T *ioutils_arrdata_##SUF(ioutils_array *arr);                                      \
  void ioutils_arrset_##SUF(ioutils_array *arr, int64_t i, T value);                 \
  uint64_t ioutils_arrcount_##SUF(const ioutils_array *arr);
KOVRA_IOUTILS_ARRAY_FAMILY(i32, int32_t)
KOVRA_IOUTILS_ARRAY_FAMILY(i64, int64_t)
KOVRA_IOUTILS_ARRAY_FAMILY(i8, uint8_t)
KOVRA_IOUTILS_ARRAY_FAMILY(f64, double)
#undef KOVRA_IOUTILS_ARRAY_FAMILY

ioutils_array *ioutils_arrcreate_i32(sysenv *sys, uint64_t capacity);
ioutils_array *ioutils_arrcreate_i64(sysenv *sys, uint64_t capacity, const char *file,
                                     int32_t line);
ioutils_array *ioutils_arrcreate_i8(sysenv *sys, uint64_t capacity, const char *file,
                                    int32_t line);
ioutils_array *ioutils_arrcreate_f64(sysenv *sys, uint64_t capacity);

// ---- Simple lists (no checks on indexes) ----

struct ioutils_list_i32 {
  sysenv *sys;
  uint64_t capacity;
  uint64_t count;
  int32_t *data;
};
struct ioutils_list_f64 {
  sysenv *sys;
  uint64_t capacity;
  uint64_t count;
  double *data;
};

#define KOVRA_IOUTILS_LIST_FAMILY(SUF, T)                                         \
  ioutils_list_##SUF *ioutils_listcreate_##SUF(sysenv *sys, uint64_t capacity);   \
  void ioutils_listdestroy_##SUF(ioutils_list_##SUF *list);                       \
  int32_t ioutils_listpush_##SUF(ioutils_list_##SUF *list, T value);              \
  int32_t ioutils_listextend_##SUF(ioutils_list_##SUF *list, uint64_t n);         \
  int32_t ioutils_listclear_##SUF(ioutils_list_##SUF *list);                      \
  T ioutils_listget_##SUF(const ioutils_list_##SUF *list, uint64_t i);            \
  void ioutils_listset_##SUF(ioutils_list_##SUF *list, uint64_t i, T value);      \
  T *ioutils_listdata_##SUF(ioutils_list_##SUF *list);                            \
  uint64_t ioutils_listcount_##SUF(const ioutils_list_##SUF *list);
KOVRA_IOUTILS_LIST_FAMILY(i32, int32_t)
KOVRA_IOUTILS_LIST_FAMILY(f64, double)
#undef KOVRA_IOUTILS_LIST_FAMILY

// ---- Regions: runs taken in order from one block that never moves ----

struct ioutils_region {
  uint8_t *base;
  uint64_t capacity;  // bytes
  uint64_t left;      // bytes still free
  uint64_t used;      // bytes taken
  sysenv *sys;
};
struct ioutils_regioncur {
  ioutils_region *region;
  uint64_t offset;  // bytes
};

ioutils_region *ioutils_regioncreate(sysenv *sys, uint64_t n, uint64_t elemsize);
void ioutils_regiondestroy(ioutils_region **region);
int32_t ioutils_regioninit(ioutils_region *region, sysenv *sys, uint64_t n, uint64_t elemsize);
void ioutils_regionrelease(ioutils_region *region);
uint64_t ioutils_regionleft(const ioutils_region *region);
int32_t *ioutils_regiontake_i32(ioutils_region *region, uint64_t n);
double *ioutils_regiontake_f64(ioutils_region *region, uint64_t n);
void ioutils_regioncursor(ioutils_regioncur *cursor, ioutils_region *region);
int32_t *ioutils_cursortake_i32(ioutils_regioncur *cursor, uint64_t n);
double *ioutils_cursortake_f64(ioutils_regioncur *cursor, uint64_t n);
int32_t *ioutils_regionat_i32(const ioutils_regioncur *cursor, uint64_t offset, uint64_t n);
double *ioutils_regionat_f64(const ioutils_regioncur *cursor, uint64_t offset, uint64_t n);

// ---- Doubly linked list over caller-owned nodes ----

struct dlist_node {
  void *data;  // the caller's own word
  dlist_node *next;
  dlist_node *prev;
};
struct dlist {
  dlist_node *first;
  int64_t count;
};

void dlist_init(dlist *list);
void dlist_pushfront(dlist *list, dlist_node *node);
void dlist_remove(dlist *list, dlist_node *node);

// ---- Error status: the first error is kept ----

struct errstat {
  sysenv *sys;
  int32_t state;        // 0 none, 1 error, -1 syntax error, or a caller's code
  int64_t line;         // syntax errors: line and column of the input
  int32_t column;
  const char *source;   // where the error was found ("?" before any)
  int32_t sourceline;
  char *message;        // owned copy, or NULL
};

void errstat_init(errstat *err, sysenv *sys);
void errstat_set(errstat *err, const char *source, int32_t sourceline);
void errstat_setcode(errstat *err, const char *source, int32_t sourceline, int32_t code);
void errstat_syntax(errstat *err, const char *source, int32_t sourceline, int64_t line,
                    int32_t column, const char *message);
void errstat_free(errstat *err);

// ---- String pool and intern table ----

struct strpool {
  sysenv *sys;
  int64_t maxcount;
  int64_t count;
  int64_t *start;  // count + 1 offsets; string k is text[start[k] .. start[k+1])
  int64_t textsize;
  int64_t used;
  char *text;
};

strpool *strpool_create(sysenv *sys);
void strpool_destroy(strpool **pool);
// Index of the copy, or -1 when out of memory.
int64_t strpool_append(strpool *pool, const char *text);
const char *strpool_get(const strpool *pool, int64_t index);

struct intern_entry {
  int64_t next;   // next entry of the bucket, -1 at the end
  int64_t index;  // string in the pool
  int64_t value;  // the caller's, 0 at first
};

struct intern {
  sysenv *sys;
  int32_t bits;    // 2^bits buckets
  int64_t *heads;  // first entry per bucket, -1 when empty
  int64_t capacity;
  int64_t count;
  intern_entry *entries;
  strpool *pool;
};

intern *intern_create(sysenv *sys, int32_t bits);
void intern_destroy(intern **table);
// Entry of the text, or -1.
int64_t intern_lookup(const intern *table, const char *text);
// Entry of the text, added when new; -1 when out of memory (recorded in err).
int64_t intern_intern(intern *table, const char *text, errstat *err);
const char *intern_text(const intern *table, int64_t entry);
int64_t *intern_value(intern *table, int64_t entry);

// ---- Bit set ----

struct bitset {
  sysenv *sys;
  int64_t nwords;  // n / 32 + 1
  int64_t count;
  uint32_t *words;
};

bitset *bitset_create(sysenv *sys, int64_t n);
void bitset_destroy(bitset **set);

// ---- Path, file-name and process helpers ----

// Index of key in n >= 1 names sorted by strcmp, or -1.
int32_t strtab_find(int32_t n, const char *const *names, const char *key);
// dot: position of the last '.' after the last '/', or the length.
void fname_splitext(const char *name, int64_t maxlen, int64_t *dot, int64_t *length);
// base: position after the last '/'; dot and length as fname_splitext.
void fname_parts(const char *path, int64_t maxlen, int64_t *base, int64_t *dot, int64_t *length);
// One line without its line end; 0 at the end of the file.
int64_t file_readline(char *buffer, int32_t size, FILE *file);
int32_t file_exists(char *name);
// Pager prompts for debugging; they read one character from standard input.
int miscutl_waitkey(const char *path, int32_t line);
int miscutl_waitmore(const char *path, int32_t line);
// The same over given streams.
int miscutl_waitkeyio(FILE *in, FILE *out, const char *path, int32_t line);
int miscutl_waitmoreio(FILE *in, FILE *out, const char *path, int32_t line);
void path_join(const char *directory, char *path);
void path_split(const char *path, char *directory, char *file);
void path_replaceext(char *path, const char *extension);
void path_normalize(char *path);
char *path_absolute(const char *path, char *buffer, uint64_t size);
int32_t opt_getdouble(const char *separators, const char *text, double *value);
int32_t opt_getint(const char *separators, const char *text, int32_t *value);
int32_t opt_getstring(const char *separators, const char *text, int32_t length, char *buffer);
void miscutl_usage(char **arguments, const char *const *options);
typedef void (*sigint_handlerfn)(int);
void sigint_install();
void sigint_handler(int signal);
int32_t sigint_count();
sigint_handlerfn sigint_set(int32_t flag, sigint_handlerfn handler);
const char *miscutl_getenv(const char *name);
void misc_defaulttols(int32_t *flag, double *tolerances);
void sys_yield();

#endif  // KOVRA_CPUB_CONTAINERS_H
