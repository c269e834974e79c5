/*
 * Moves problem data between a task and files or caller-supplied callbacks, in either direction. A
 * read or write picks a format and a compression, stacks streams in a streamchain (source or
 * target first, then an optional buffer, then an optional compressor or decompressor) and passes
 * the outermost stream to kovraio_readdispatch or kovraio_writedispatch, which run the code for
 * the format. Writers have to be closed before their result is judged, because closing can still
 * push out bytes and fail. The chain disposes its streams when it leaves scope, while a name
 * fetched from the parameters is freed separately. The first error met is the one returned.
 */
#include "api/kovraio.h"

#include <new>
#include <string_view>

#include "api/kovra.h"
#include "api/kovraacc.h"
#include "api/kovradat.h"
#include "api/kovradjc.h"
#include "api/kovrainfo.h"
#include "api/kovrainput.h"
#include "api/kovracbf.h"
#include "api/kovralog.h"
#include "api/kovrarlp.h"
#include "api/kovraropf.h"
#include "api/kovrarptf.h"
#include "api/kovramps.h"
#include "api/kovraparam.h"
#include "api/kovrarjson.h"
#include "api/kovrartask.h"
#include "api/kovrawcbf.h"
#include "api/kovrawjson.h"
#include "api/kovrawlp.h"
#include "api/kovrawmps.h"
#include "api/kovrawopf.h"
#include "api/kovrawptf.h"
#include "api/kovrawtask.h"
#include "api/msgtxt.h"
#include "api/rescode.h"
#include "cpub/fdio.h"
#include "cpub/gio.h"
#include "cpub/sysfile.h"
#include "cpub/zio.h"

// Handed with __LINE__ to the report functions, so that a reported error carries the place that
// raised it.
static const char *const kSrc = "src/api/kovraio";

// Opens either for reading or for writing, never both: the read flag passed down is simply !write.
// Space, open and name failures are reported on the task, while another status is only translated
// by kovrasys_sysrescode and returned.
KVRrescode_enum kovraio_openfile(kvrtaskt *task, const char *name, int32_t write,
                                 int32_t append, int32_t kind, sysfile **file) {
  *file = nullptr;
  // Logged before the attempt, so the name appears in the log even when the open fails.
  if (kovraparam_getintvalue(task, KVR_IPAR_LOG_LOCAL_INFO) == 1) msgtxt_openfile(task, name);
  int32_t status = 0;
  sysfile_open(task->sys, name, 0, !write, write, append, kind, 0, file, &status);
  switch (status) {
    case SYSFILE_OK: return KVR_RES_OK;
    case SYSFILE_NOMEM: return rescode_report_err_space(kSrc, __LINE__, task);
    case SYSFILE_OPEN: return rescode_report_err_file_open(kSrc, __LINE__, task, name);
    case SYSFILE_BADNAME:
      return rescode_report_err_invalid_file_name(kSrc, __LINE__, task, name);
    default: return kovrasys_sysrescode(status);
  }
}

// Unlike kovraio_openfile, read and write are separate flags here, so the caller may ask for both.
// *file is null until the open call sets it.
KVRrescode_enum kovraio_openfileenv(kvrenvt *env, const char *name, int32_t read,
                                    int32_t write, int32_t append, int32_t kind,
                                    sysfile **file) {
  *file = nullptr;
  int32_t status = 0;
  sysfile_open(env->sys, name, 0, read, write, append, kind, 0, file, &status);
  return kovrasys_sysrescode(status);
}

// From the last '.' of the last path component to the end; empty without one.
static std::string_view nameextension(std::string_view name) {
  // For "dir/model.lp.gz" this gives ".gz". For "a.b/model" the last dot is at 1 and the last
  // slash at 3, so the dot belongs to a directory and the result is empty. Only '/' counts as a
  // separator.
  size_t dot = name.rfind('.');
  if (dot == std::string_view::npos) return {};
  size_t slash = name.rfind('/');
  if (slash != std::string_view::npos && slash > dot) return {};
  return name.substr(dot);
}

// Compares the whole extension, dot included and case as given, so ".GZ" means no compression.
static int32_t compressofextension(std::string_view ext) {
  if (ext == ".gz") return KVR_COMPRESS_GZIP;
  if (ext == ".zst") return KVR_COMPRESS_ZSTD;
  return KVR_COMPRESS_NONE;
}

// Both outputs are set on every call; a null name is treated as an empty one and gives MPS without
// compression. The views in the static table point at string literals, so nothing is allocated.
void kovraio_formatfromname(const char *name, int32_t *format, int32_t *compress) {
  static const struct {
    std::string_view ext;
    int32_t format;
  } table[] = {
      {".mps", KVR_DATA_FORMAT_MPS},      {".lp", KVR_DATA_FORMAT_LP},
      {".opf", KVR_DATA_FORMAT_OP},       {".fmps", KVR_DATA_FORMAT_FREE_MPS},
      {".task", KVR_DATA_FORMAT_TASK},    {".ptf", KVR_DATA_FORMAT_PTF},
      {".cbf", KVR_DATA_FORMAT_CB},       {".jtask", KVR_DATA_FORMAT_JSON_TASK},
  };
  *format = 0;
  *compress = 0;
  // Trace for "model.lp.gz": the extension ".gz" sets gzip, the suffix is cut to leave "model.lp",
  // and the second lookup finds ".lp". With "model.gz.gz" the second lookup finds ".gz", which is
  // not in the table, so the format stays MPS.
  std::string_view rest(name ? name : "");
  std::string_view ext = nameextension(rest);
  *compress = compressofextension(ext);
  if (*compress != KVR_COMPRESS_NONE) {
    rest.remove_suffix(ext.size());
    ext = nameextension(rest);
  }
  *format = KVR_DATA_FORMAT_MPS;
  // The extensions in the table differ from each other, so at most one entry matches and the order
  // of the rows has no effect.
  for (const auto &entry : table)
    if (ext == entry.ext) *format = entry.format;
}

int32_t kovraio_compressfromname(const char *name) {
  return compressofextension(nameextension(name ? name : ""));
}

// ---------------------------------------------------------------- reading and writing

namespace {

// Disposes a chain of streams, outermost first.
struct streamchain {
  // Slots are filled from the innermost stream outwards. Three are enough for the longest chain
  // built here: file, buffer and compressor or decompressor. A fourth add on one side would run
  // past the array, so a new stage needs larger arrays.
  KVR::IO::AbstractReader *readers[3] = {nullptr, nullptr, nullptr};
  KVR::IO::AbstractWriter *writers[3] = {nullptr, nullptr, nullptr};
  int nreaders = 0, nwriters = 0;
  void add(KVR::IO::AbstractReader *r) { readers[nreaders++] = r; }
  void add(KVR::IO::AbstractWriter *w) { writers[nwriters++] = w; }
  // The outermost stream is the one added last. At least one add must have happened before this is
  // called, since the index is nreaders - 1.
  KVR::IO::AbstractReader *reader() const { return readers[nreaders - 1]; }
  KVR::IO::AbstractWriter *writer() const { return writers[nwriters - 1]; }
  // Completes every writer, outermost first: false when bytes were lost.
  bool closewriters() {
    bool ok = true;
    // Closing an outer writer can still send bytes to the one inside it, so the inner ones must be
    // open until then. The loop goes on after a failure, so the remaining writers are closed as
    // well.
    for (int k = nwriters - 1; k >= 0; --k)
      if (gio_closewriter(writers[k])) ok = false;
    return ok;
  }
  // Disposes outer streams before the inner ones they were built on. Early returns in the
  // functions below rely on this for their cleanup.
  ~streamchain() {
    for (int k = nreaders - 1; k >= 0; --k) gio_disposereader(readers[k]);
    for (int k = nwriters - 1; k >= 0; --k) gio_disposewriter(writers[k]);
  }
};

bool isfreeformat(int32_t format) { return format == KVR_DATA_FORMAT_FREE_MPS; }
// Besides the two named MPS formats, a code above KVR_DATA_FORMAT_JSON_TASK also counts as MPS.
// Adding a format constant past that one would therefore route it to the MPS code unless this test
// changes.
bool ismps(int32_t format) {
  return format == KVR_DATA_FORMAT_MPS || isfreeformat(format) ||
         format > KVR_DATA_FORMAT_JSON_TASK;
}
// The readers that take lines from a file object over the stream.
bool readsthroughfile(int32_t format) {
  return ismps(format) || format == KVR_DATA_FORMAT_CB || format == KVR_DATA_FORMAT_JSON_TASK;
}

// The name of a read or write: the argument, or the data-file parameter
// (a copy in *owned, freed by the caller).
KVRrescode_enum datafilename(kvrtaskt *task, const char *arg, const char **name, char **owned) {
  *owned = nullptr;
  *name = arg;
  if (arg) return KVR_RES_OK;
  KVRrescode_enum rc = KVR_getstrparamal(task, KVR_SPAR_DATA_FILE_NAME, 0, owned);
  if (rc) return rc;
  *name = *owned;
  return KVR_RES_OK;
}

// Translates the error number left by fdio_newfilereader or fdio_newfilewriter into a reported
// response code. Call it only after one of them returned null.
KVRrescode_enum openerror(kvrtaskt *task, int32_t error, const char *name) {
  switch (error) {
    case 1: return rescode_report_err_space(kSrc, __LINE__, task);
    case 2: return rescode_report_err_file_open(kSrc, __LINE__, task, name);
    case SYSFILE_BADNAME: return rescode_report_err_invalid_file_name(kSrc, __LINE__, task, name);
    default: return rescode_report_err_unknown(kSrc, __LINE__, task);
  }
}

// Adds the decompressor of compress (2 gzip, 3 zstd) to the chain.
KVRrescode_enum adddecompressor(kvrtaskt *task, streamchain &chain, int32_t compress) {
  KVR::IO::AbstractReader *z = nullptr;
  if (compress == KVR_COMPRESS_GZIP)
    z = zio_newgzipreader(chain.reader());
  else if (compress == KVR_COMPRESS_ZSTD)
    z = zio_newzstdreader(chain.reader());
  else
    return KVR_RES_OK;
  // On this failure nothing was added; the streams already in the chain are still disposed by its
  // destructor.
  if (!z) return rescode_report_err_space(kSrc, __LINE__, task);
  chain.add(z);
  return KVR_RES_OK;
}

// The writing counterpart of adddecompressor: the compressor becomes the outermost writer, so the
// format's output enters it first and reaches the target compressed.
KVRrescode_enum addcompressor(kvrtaskt *task, streamchain &chain, int32_t compress) {
  KVR::IO::AbstractWriter *z = nullptr;
  if (compress == KVR_COMPRESS_GZIP)
    z = zio_newgzipwriter(chain.writer(), 3);
  else if (compress == KVR_COMPRESS_ZSTD)
    z = zio_newzstdwriter(chain.writer(), 3);
  else
    return KVR_RES_OK;
  if (!z) return rescode_report_err_space(kSrc, __LINE__, task);
  chain.add(z);
  return KVR_RES_OK;
}

// The sizes of what was read.
KVRrescode_enum readinfo(kvrtaskt *task) {
  const int32_t numcon = kovradat_getnumcon(task);
  int64_t numanz = 0, qnz = 0, nq = 0;
  int32_t protype = 0;
  KVRrescode_enum rc = KVR_getnumanz64(task, &numanz);
  if (!rc) rc = KVR_getnumqobjnz64(task, &qnz);
  // The objective counts as one quadratic item when it has nonzeros, and each constraint with a
  // quadratic part adds one. With 3 nonzeros in the objective and 0, 2 and 5 in three constraints,
  // nq ends at 3 and qnz at 10.
  nq = qnz > 0;
  for (int32_t i = 0; i < numcon && !rc; ++i) {
    int64_t n = 0;
    rc = KVR_getnumqconknz64(task, i, &n);
    qnz += n;
    nq += n > 0;
  }
  if (!rc) rc = KVR_getprobtype(task, &protype);
  if (rc) return rc;
  kovrainfo_putiinf(task, KVR_IINF_RD_NUMCON, numcon);
  kovrainfo_putiinf(task, KVR_IINF_RD_NUMVAR, kovradat_getnumvar(task));
  kovrainfo_putiinf(task, KVR_IINF_RD_NUMBARVAR, kovradat_getnumbarvar(task));
  kovrainfo_putiinf(task, KVR_IINF_RD_NUMCONE, kovradat_getnumcone(task));
  kovrainfo_putiinf(task, KVR_IINF_RD_NUMINTVAR, kovradat_getnumintvar(task));
  kovrainfo_putiinf(task, KVR_IINF_RD_NUMQ, static_cast<int32_t>(nq));
  kovrainfo_putiinf(task, KVR_IINF_RD_PROTYPE, protype);
  kovrainfo_putliinf(task, KVR_LIINF_RD_NUMACC, kovraacc_getnumacc(task));
  kovrainfo_putliinf(task, KVR_LIINF_RD_NUMDJC, kovradjc_getnumdjc(task));
  kovrainfo_putliinf(task, KVR_LIINF_RD_NUMANZ, numanz);
  kovrainfo_putliinf(task, KVR_LIINF_RD_NUMQNZ, qnz);
  return KVR_RES_OK;
}

// Runs the reader of format on the stream.
KVRrescode_enum runreader(kvrtaskt *task, KVR::IO::AbstractReader *reader, int32_t format) {
  if (format == KVR_DATA_FORMAT_CB) return kovracbf_readstream(task, reader);
  if (format == KVR_DATA_FORMAT_LP) return kovrarlp_read(task, reader);
  if (format == KVR_DATA_FORMAT_PTF) return kovrarptf_read(task, reader);
  if (format == KVR_DATA_FORMAT_OP) return kovraropf_readstream(task, reader);
  // The mask starts with all 16 low bits set. When parameters are to be ignored, the
  // kovrartask_applyparams bit is cleared and the rest stay on.
  if (format == KVR_DATA_FORMAT_TASK)
    return kovrartask_readtaskstream(
        task,
        kovraparam_getintvalue(task, KVR_IPAR_READ_TASK_IGNORE_PARAM)
            ? 0xffff & ~kovrartask_applyparams
            : 0xffff,
        *reader);
  if (!ismps(format) && format != KVR_DATA_FORMAT_JSON_TASK)
    return rescode_report_err_read_format(kSrc, __LINE__, task, format);
  sysfile *file = nullptr;
  if (sysfile_fromreader(task->sys, reader, &file) != SYSFILE_OK)
    return rescode_report_err_space(kSrc, __LINE__, task);
  KVRrescode_enum rc;
  if (format == KVR_DATA_FORMAT_JSON_TASK) {
    rc = kovrarjson_readtaskfile(task, file,
                                 !kovraparam_getintvalue(task, KVR_IPAR_READ_TASK_IGNORE_PARAM));
  } else {
    // The free format fixes the dialect by itself; the other MPS codes leave it to the
    // KVR_IPAR_READ_MPS_FORMAT parameter.
    const int32_t dialect = isfreeformat(format)
                                ? KVR_MPS_FORMAT_FREE
                                : kovraparam_getintvalue(task, KVR_IPAR_READ_MPS_FORMAT);
    rc = kovramps_read(task, dialect, file);
  }
  // Reached after a failed read too, so the wrapper is released on both outcomes and rc keeps the
  // reader's answer.
  sysfile_close(&file);
  return rc;
}

}  // namespace

KVRrescode_enum kovraio_readdispatch(kvrtaskt *task, KVR::IO::AbstractReader *reader,
                                     int32_t format) {
  // The time is measured around the begin event as well as the reading, and is stored before the
  // end event so that the event's log line can show it.
  double start = 0.0, end = 0.0;
  kovrasys_gettime(task, &start);
  KVRrescode_enum rc = kovralog_callbackevent(task, KVR_CALLBACK_BEGIN_READ);
  // The task is emptied only once the begin event has let the read go on. A callback that stops
  // the read there leaves the old data in place.
  if (rc == KVR_RES_OK) {
    kovradat_cleardata(task);
    rc = runreader(task, reader, format);
    if (rc == KVR_RES_OK) rc = readinfo(task);
  }
  kovrasys_gettime(task, &end);
  kovrainfo_putdinf(task, KVR_DINF_READ_DATA_TIME, end - start);
  KVRrescode_enum endrc = kovralog_callbackevent(task, KVR_CALLBACK_END_READ);
  // The end event is raised after a failure too, but its stop code is returned only when the read
  // itself succeeded.
  return rc ? rc : endrc;
}

KVRrescode_enum kovraio_writedispatch(kvrtaskt *task, KVR::IO::AbstractWriter *writer,
                                      const char *name, int32_t format) {
  (void)name;
  if (!task) return KVR_RES_ERR_NULL_TASK;
  double start = 0.0, end = 0.0;
  kovrasys_gettime(task, &start);
  KVRrescode_enum rc = KVR_RES_OK;
  // The refusals are tested in order and the first match decides. A problem with matrix variables
  // written as LP gets the symmetric matrix error, not the cone error, although both would apply.
  // With the parameter set, none of these tests run.
  if (!kovraparam_getintvalue(task, KVR_IPAR_WRITE_IGNORE_INCOMPATIBLE_ITEMS)) {
    int64_t qnz = 0;
    rc = KVR_getnumqobjnz64(task, &qnz);
    const bool quadratic = qnz > 0 || kovradat_hasqcon(task);
    const bool conic = kovradat_getnumcone(task) > 0 || kovradat_getnumbarvar(task) > 0 ||
                       kovraacc_getnumacc(task) > 0;
    // The empty branch keeps a failed query as the result; without it, one of the tests below
    // could replace that code.
    if (rc) {
    } else if (kovradat_getnumbarvar(task) > 0 &&
               (format == KVR_DATA_FORMAT_LP || format == KVR_DATA_FORMAT_OP)) {
      rc = rescode_report_err_invalid_file_format_for_sym_mat(kSrc, __LINE__, task);
    } else if (conic && format == KVR_DATA_FORMAT_LP) {
      rc = rescode_report_err_invalid_file_format_for_cones(kSrc, __LINE__, task);
    } else if (kovradjc_getnumdjc(task) > 0 && format != KVR_DATA_FORMAT_TASK &&
               format != KVR_DATA_FORMAT_PTF && format != KVR_DATA_FORMAT_JSON_TASK) {
      rc = rescode_report_err_invalid_file_format_for_disjunctive_constraints(kSrc, __LINE__,
                                                                               task);
    } else if (quadratic && format == KVR_DATA_FORMAT_PTF) {
      rc = rescode_report_err_invalid_file_format_for_quadratic_terms(kSrc, __LINE__, task);
    }
  }
  if (rc == KVR_RES_OK) {
    msgtxt_writestarted(task);
    if (format == KVR_DATA_FORMAT_CB) {
      rc = kovrawcbf_writestream(task, writer);
    } else if (format == KVR_DATA_FORMAT_LP) {
      rc = kovrawlp_write(task, kovraparam_getintvalue(task, KVR_IPAR_WRITE_GENERIC_NAMES), writer);
    } else if (format == KVR_DATA_FORMAT_TASK) {
      rc = kovrawtask_writedata(task, *writer);
    } else if (format == KVR_DATA_FORMAT_JSON_TASK) {
      rc = kovrawjson_writedata(task, writer);
    } else if (format == KVR_DATA_FORMAT_PTF) {
      rc = kovrawptf_write(task, writer, name);
    } else if (format == KVR_DATA_FORMAT_OP) {
      rc = kovrawopf_write(task, kovrawopf_options(task), writer);
    } else if (format == KVR_DATA_FORMAT_EXTENSION || !ismps(format)) {
      // Formats whose writers this version does not have.
      rc = rescode_report_err_invalid_format_type(kSrc, __LINE__, task, format);
    } else {
      sysfile *file = nullptr;
      if (sysfile_fromwriter(task->sys, writer, &file) != SYSFILE_OK) {
        rc = rescode_report_err_space(kSrc, __LINE__, task);
      } else {
        rc = kovrawmps_write(task, kovraparam_getintvalue(task, KVR_IPAR_WRITE_MPS_FORMAT),
                             kovraparam_getintvalue(task, KVR_IPAR_WRITE_GENERIC_NAMES), file);
        // Closing can fail after kovrawmps_write has succeeded, and that has to count as a failed
        // write. An earlier error is kept.
        if (sysfile_close(&file) != SYSFILE_OK && rc == KVR_RES_OK) rc = KVR_RES_ERR_FILE_WRITE;
      }
    }
  }
  // Time and closing message are produced on failures as well, including a refused format, for
  // which the start message was not written.
  kovrasys_gettime(task, &end);
  kovrainfo_putdinf(task, KVR_DINF_WRITE_DATA_TIME, end - start);
  msgtxt_writeterminated(task, 0, 2, end - start);
  return rc;
}

// Explicit arguments win over the name. For "model.txt.gz" with the LP format and
// KVR_COMPRESS_FREE, the name supplies gzip and the format stays LP. An empty or null name is an
// open error here; the data-file parameter is not consulted.
KVRrescode_enum KVR_readdataformat(kvrtask_t task, const char *filename, int32_t format,
                                   int32_t compress) {
  if (!task) return KVR_RES_ERR_NULL_TASK;
  const char *name = filename ? filename : "";
  if (!*name) return rescode_report_err_file_open(kSrc, __LINE__, task, name);
  int32_t fmtname = 0, compname = 0;
  kovraio_formatfromname(name, &fmtname, &compname);
  if (format == KVR_DATA_FORMAT_EXTENSION) format = fmtname;
  if (compress == KVR_COMPRESS_FREE) compress = compname;
  int32_t error = 0;
  streamchain chain;
  KVR::IO::FileReader *file = fdio_newfilereader(task->sys, &error, name, 0);
  if (!file) return openerror(task, error, name);
  chain.add(file);
  KVRrescode_enum rc = adddecompressor(task, chain, compress);
  if (rc) return rc;
  return kovraio_readdispatch(task, chain.reader(), format);
}

// Leaves both choices to the name. Unlike KVR_readdata it does not fall back to the data-file
// parameter when filename is null.
KVRrescode_enum KVR_readdataautoformat(kvrtask_t task, const char *filename) {
  return KVR_readdataformat(task, filename, KVR_DATA_FORMAT_EXTENSION, KVR_COMPRESS_FREE);
}

// Takes the name from the argument or the parameter, then format and compression from the name.
// The chain lives in an inner block, so the file is disposed before the name is freed at the end.
KVRrescode_enum KVR_readdata(kvrtask_t task, const char *filename) {
  if (!task) return KVR_RES_ERR_NULL_TASK;
  const char *name = nullptr;
  char *owned = nullptr;
  KVRrescode_enum rc = datafilename(task, filename, &name, &owned);
  if (rc) return rc;
  if (!name || !*name) {
    rc = rescode_report_err_file_open(kSrc, __LINE__, task, "");
  } else {
    int32_t format = 0, compress = 0;
    kovraio_formatfromname(name, &format, &compress);
    if (kovraparam_getintvalue(task, KVR_IPAR_LOG_LOCAL_INFO) == 1) msgtxt_openfile(task, name);
    int32_t error = 0;
    streamchain chain;
    KVR::IO::FileReader *file = fdio_newfilereader(task->sys, &error, name, 0);
    if (!file) {
      rc = openerror(task, error, name);
    } else {
      chain.add(file);
      // The formats read through a file object have its buffer: a plain file
      // goes straight into it, without a copy through a second one.
      KVR::IO::AbstractReader *buffered =
          compress == KVR_COMPRESS_NONE && readsthroughfile(format)
              ? static_cast<KVR::IO::AbstractReader *>(file)
              : gio_newbufferedreader(file, SYSFILE_BUFSIZE);
      if (!buffered) {
        rc = rescode_report_err_space(kSrc, __LINE__, task);
      } else {
        // When no buffer was made, buffered is the file itself, which is already in the chain.
        // Adding it again would dispose it twice.
        if (buffered != file) chain.add(buffered);
        rc = adddecompressor(task, chain, compress);
        if (!rc) rc = kovraio_readdispatch(task, chain.reader(), format);
      }
    }
  }
  KVR_freetask(task, owned);
  return rc;
}

// Reads through the caller's function. There is no name to examine, so format and compress are
// used as given; path serves only the log line.
KVRrescode_enum KVR_readdatacb(kvrtask_t task, KVRhreadfunc hread, void *handle, int32_t format,
                               int32_t compress, const char *path) {
  if (!task) return KVR_RES_ERR_NULL_TASK;
  if (kovraparam_getintvalue(task, KVR_IPAR_LOG_LOCAL_INFO) == 1)
    msgtxt_openfile(task, path ? path : "");
  streamchain chain;
  KVR::IO::AbstractReader *source =
      gio_newreader(task->sys, handle, reinterpret_cast<KVR::IO::readfn>(hread), nullptr);
  if (!source) return rescode_report_err_space(kSrc, __LINE__, task);
  chain.add(source);
  KVRrescode_enum rc = adddecompressor(task, chain, compress);
  if (rc) return rc;
  return kovraio_readdispatch(task, chain.reader(), format);
}

KVRrescode_enum KVR_writedata(kvrtask_t task, const char *filename) {
  if (!task) return KVR_RES_ERR_NULL_TASK;
  const char *name = nullptr;
  char *owned = nullptr;
  KVRrescode_enum rc = datafilename(task, filename, &name, &owned);
  if (rc) return rc;
  if (!name || !*name) {
    rc = rescode_report_err_file_open(kSrc, __LINE__, task, "");
  } else {
    int32_t format = 0, compress = 0;
    kovraio_formatfromname(name, &format, &compress);
    if (kovraparam_getintvalue(task, KVR_IPAR_LOG_LOCAL_INFO) == 1) msgtxt_openfile(task, name);
    int32_t error = 0;
    streamchain chain;
    KVR::IO::FileWriter *file = fdio_newfilewriter(task->sys, &error, name, 0, 0);
    if (!file) {
      rc = openerror(task, error, name);
    } else {
      chain.add(file);
      KVR::IO::AbstractWriter *buffered = gio_newbufferedwriter(file, SYSFILE_BUFSIZE);
      if (!buffered) {
        rc = rescode_report_err_space(kSrc, __LINE__, task);
      } else {
        chain.add(buffered);
        rc = addcompressor(task, chain, compress);
        if (!rc) rc = kovraio_writedispatch(task, chain.writer(), name, format);
        // The last bytes and a compressor's trailer must reach the file.
        const bool closed = chain.closewriters();
        // The dispatcher returns a file-write error unreported, so it is reported here, where the
        // name is known. Bytes lost on closing end in the same report, while another earlier error
        // passes through unchanged.
        if ((rc == KVR_RES_OK && !closed) || rc == KVR_RES_ERR_FILE_WRITE)
          rc = rescode_report_err_file_write(kSrc, __LINE__, task, name);
      }
    }
  }
  KVR_freetask(task, owned);
  return rc;
}

// Same steps as KVR_writedata over the caller's function, without a buffer of its own and with
// format and compression taken as given. Reports carry an empty name.
KVRrescode_enum KVR_writedatahandle(kvrtask_t task, KVRhwritefunc func, void *handle,
                                    int32_t format, int32_t compress) {
  if (!task) return KVR_RES_ERR_NULL_TASK;
  streamchain chain;
  KVR::IO::AbstractWriter *target = gio_newwriter(
      task->sys, handle, reinterpret_cast<KVR::IO::writefn>(func), nullptr, nullptr);
  if (!target) return rescode_report_err_space(kSrc, __LINE__, task);
  chain.add(target);
  KVRrescode_enum rc = addcompressor(task, chain, compress);
  if (!rc) rc = kovraio_writedispatch(task, chain.writer(), "", format);
  const bool closed = chain.closewriters();
  if ((rc == KVR_RES_OK && !closed) || rc == KVR_RES_ERR_FILE_WRITE)
    rc = rescode_report_err_file_write(kSrc, __LINE__, task, "");
  return rc;
}

KVRrescode_enum kovraio_writebuffered(kvrtaskt *task, KVR::IO::AbstractWriter *target,
                                      const std::function<void(KVR::IO::BufferedWriter *)> &body) {
  try {
    KVRrescode_enum rc = KVR_RES_OK;
    bool ok = true;
    {
      KVR::IO::BufferedWriter bw(target, 32768);
      // A code thrown by the body is caught inside the buffer's scope, so the flush below still
      // runs and what was written before the throw is passed on.
      try {
        body(&bw);
      } catch (KVRrescode_enum code) {
        rc = code;
      }
      // Every pending byte must reach the target: a short file is a failure.
      ok = bw.tryflush() && bw.ok && !bw.failed;
    }
    // The body's own code outranks a flush failure. target->failed is read only after the buffer
    // has been destroyed, so a failure during that step is seen too.
    if (rc != KVR_RES_OK) return rc;
    if (!ok || target->failed) return KVR_RES_ERR_FILE_WRITE;
    return KVR_RES_OK;
  } catch (KVRrescode_enum code) {
    return code;
  } catch (const std::bad_alloc &) {
    return rescode_report_err_space(kSrc, __LINE__, task);
  } catch (...) {
    return rescode_report_err_unknown(kSrc, __LINE__, task);
  }
}
