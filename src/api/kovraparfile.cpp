#include "api/kovraparfile.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include "api/kovra.h"
#include "api/kovraparam.h"
#include "api/msgstreams.h"
#include "api/msgtxt.h"
#include "api/rescode.h"
#include "cpub/cstr.h"
#include "cpub/sysenv.h"
#include "cpub/systime.h"

static const char *const kSrc = "src/api/kovraparfile";

namespace {

constexpr int kLineSize = 1024;  // at most 1023 characters a line
constexpr char kBegin[] = "BEGIN KOVRA";
constexpr char kEnd[] = "END KOVRA";

bool isblank(char c) { return c == ' ' || c == '\t'; }

// The next line without its line end, cut at 1023 characters; false at the end.
bool getline(FILE *file, char *line) {
  if (!std::fgets(line, kLineSize, file)) return false;
  line[std::strcspn(line, "\r\n")] = '\0';
  return true;
}

bool startswith(const char *line, const char *prefix) {
  return std::strncmp(line, prefix, std::strlen(prefix)) == 0;
}

// The first character of the comment-sign parameter once blanks are removed,
// or 0 when it has none.
char commentsign(kvrtaskt *task) {
  for (const char *p = kovraparam_getstrvalue(task, KVR_SPAR_PARAM_COMMENT_SIGN); *p; ++p)
    if (!isblank(*p)) return *p;
  return '\0';
}

// Where a value ends: at the comment sign, but not inside a value written in
// double quotes (the writer quotes values that hold the comment sign).
char *valueend(char *value, char sign) {
  char *p = value;
  if (*p == '"') {
    for (++p; *p && *p != '"'; ++p)
      if (p[0] == '\\' && p[1] == '"') ++p;
    if (*p) ++p;
  }
  for (; *p; ++p)
    if (sign && *p == sign) return p;
  return p;
}

KVRrescode_enum setint(kvrtaskt *task, int32_t index, const char *name, const char *value) {
  int32_t v = 0;
  if (!cstr_toint(value, &v)) {
    char symvalue[16];
    if (!KVR_symnamtovalue(value, symvalue) || !cstr_toint(symvalue, &v))
      return rescode_report_err_param_value_str(kSrc, __LINE__, task, value, name);
  }
  return KVR_putintparam(task, index, v);
}

KVRrescode_enum setdou(kvrtaskt *task, int32_t index, const char *name, const char *value) {
  double v = 0.0;
  if (!cstr_todouble(value, &v))
    return rescode_report_err_param_value_str(kSrc, __LINE__, task, value, name);
  return KVR_putdouparam(task, index, v);
}

// One parameter line; the line is kept whole for the error message.
KVRrescode_enum readline(kvrtaskt *task, char *line, char sign) {
  char text[kLineSize];
  std::memcpy(text, line, std::strlen(line) + 1);
  char *name = text;
  while (isblank(*name)) ++name;
  char *p = name;
  while (*p && !isblank(*p) && *p != sign) ++p;
  char *value = p;
  if (*p && *p != sign) {
    ++value;
    while (isblank(*value)) ++value;
    *valueend(value, sign) = '\0';
  } else {
    value = p + std::strlen(p);  // no value: the empty text at the end of the line
  }
  *p = '\0';
  for (char *q = value + std::strlen(value); q > value && isblank(q[-1]); --q) q[-1] = '\0';
  if (!kovraparam_getintvalue(task, KVR_IPAR_PARAM_READ_CASE_NAME)) cstr_toupper(name);

  int32_t type = KVR_PAR_INVALID_TYPE, index = 0;
  KVRrescode_enum r = KVR_whichparam(task, name, &type, &index);
  if (r != KVR_RES_OK) return r;
  switch (type) {
    case KVR_PAR_STR_TYPE:
      // The authorities the remote client trusts come from the host alone: a
      // file must not swap them.
      if (index == KVR_SPAR_REMOTE_TLS_CERT || index == KVR_SPAR_REMOTE_TLS_CERT_PATH) {
        msgstreams_printftask(task, KVR_STREAM_MSG, "Parameter from a file ignored: %s\n", name);
        return KVR_RES_OK;
      }
      return KVR_putstrparam(task, index, value);
    case KVR_PAR_INT_TYPE: return setint(task, index, name, value);
    case KVR_PAR_DOU_TYPE: return setdou(task, index, name, value);
    default: break;
  }
  r = rescode_report_err_param_name(kSrc, __LINE__, task, name);
  if (task->outputflag) {
    const char *parts[] = {"The error occurred in line:\n", line, "\n"};
    msgstreams_writeparts(&task->streams, KVR_STREAM_ERR, parts, 3);
  }
  return r;
}

// A double in the file's form, "%-18.8e", or with all 17 digits when that
// form would not read back as the same value.
void formatdouble(char *buffer, size_t size, double value) {
  std::snprintf(buffer, size, "%-18.8e", value);
  if (std::strtod(buffer, nullptr) != value && value == value)
    std::snprintf(buffer, size, "%-18.16e", value);
}

// A string value as written: quoted (with \" for a quote) when reading it back
// would otherwise change it: it holds the comment sign (the task's or the
// default one, which a reading task may have), starts with a quote or a
// blank, or ends with a blank.
std::string writtenstr(const char *value, char sign) {
  const size_t n = std::strlen(value);
  const bool quote = n > 0 && ((sign && std::strchr(value, sign)) || std::strchr(value, '%') ||
                               value[0] == '"' || isblank(value[0]) || isblank(value[n - 1]));
  if (!quote) return value;
  std::string s = "\"";
  for (const char *p = value; *p; ++p) {
    if (*p == '"') s += '\\';
    s += *p;
  }
  s += '"';
  return s;
}

}  // namespace

KVRrescode_enum kovraparfile_read(kvrtaskt *task, FILE *file) {
  const char sign = commentsign(task);
  char line[kLineSize];
  bool begun = false;
  while (!begun && getline(file, line)) begun = startswith(line, kBegin);
  if (!begun) {
    if (task->outputflag) msgstreams_write(&task->streams, KVR_STREAM_MSG, "No parameters found\n");
    return KVR_RES_OK;
  }
  const bool ignoreerrors = kovraparam_getintvalue(task, KVR_IPAR_PARAM_READ_IGN_ERROR) != 0;
  KVRrescode_enum r = KVR_RES_OK;
  while (r == KVR_RES_OK && getline(file, line) && !startswith(line, kEnd)) {
    const char *p = line;
    while (isblank(*p)) ++p;
    if (*p == '\0' || (sign && *p == sign)) continue;
    r = readline(task, line, sign);
    if (ignoreerrors) r = KVR_RES_OK;
  }
  return r;
}

KVRrescode_enum KVR_readparamfile(kvrtask_t task, const char *filename) {
  if (!task) return KVR_RES_ERR_NULL_TASK;
  double start = 0.0;
  sysenv_gettime(task->sys, &start);
  const char *name = filename && *filename
                         ? filename
                         : kovraparam_getstrvalue(task, KVR_SPAR_PARAM_READ_FILE_NAME);
  if (!*name) return rescode_report_wrn_open_param_file(kSrc, __LINE__, task, "");
  msgtxt_openfile(task, name);
  FILE *file = std::fopen(name, "r");
  if (!file) return rescode_report_wrn_open_param_file(kSrc, __LINE__, task, name);
  msgtxt_readstarted(task);
  const KVRrescode_enum r = kovraparfile_read(task, file);
  double elapsed = 0.0;
  sysenv_elapsed(task->sys, &elapsed, nullptr, &start);
  msgtxt_readterminated(task, 0, 2, elapsed);
  std::fclose(file);
  return r;
}

KVRrescode_enum KVR_writeparamfile(kvrtask_t task, const char *filename) {
  if (!task) return KVR_RES_ERR_NULL_TASK;
  double start = 0.0;
  sysenv_gettime(task->sys, &start);
  // A copy: the name may be the parameter's own value.
  char *name = sysenv_strdup(task->sys, kSrc, __LINE__,
                             filename && *filename
                                 ? filename
                                 : kovraparam_getstrvalue(task, KVR_SPAR_PARAM_WRITE_FILE_NAME));
  if (!name) return rescode_report_err_space(kSrc, __LINE__, task);
  KVRrescode_enum r = KVR_RES_OK;
  if (!*name) r = rescode_report_err_invalid_file_name(kSrc, __LINE__, task, name);
  FILE *file = nullptr;
  if (r == KVR_RES_OK) {
    msgtxt_openfile(task, name);
    file = std::fopen(name, "w");
    if (!file) r = rescode_report_err_file_open(kSrc, __LINE__, task, name);
  }
  if (file) {
    const parammeta &m = task->env->params;
    const char sign = commentsign(task);
    bool ok = std::fprintf(file, "%s\n\n", kBegin) >= 0;
    for (int32_t i = 0; ok && i < KOVRAPARAM_NUMINT; ++i)
      ok = std::fprintf(file, "%-48s %-18d\n", m.intname[i], kovraparam_getintvalue(task, i)) >= 0;
    ok = ok && std::fputc('\n', file) != EOF;
    for (int32_t i = 0; ok && i < KOVRAPARAM_NUMDOU; ++i) {
      char value[64];
      formatdouble(value, sizeof value, kovraparam_getdouvalue(task, i));
      ok = std::fprintf(file, "%-48s %s\n", m.douname[i], value) >= 0;
    }
    ok = ok && std::fputc('\n', file) != EOF;
    for (int32_t i = 0; ok && i < KOVRAPARAM_NUMSTR; ++i) {
      const std::string value = writtenstr(kovraparam_getstrvalue(task, i), sign);
      ok = std::fprintf(file, "%-48s %-s\n", m.strname[i], value.c_str()) >= 0;
    }
    ok = ok && std::fprintf(file, "\n%s\n", kEnd) >= 0;
    // The last bytes reach the file only at the close: its failure counts too.
    ok = !std::ferror(file) && ok;
    ok = std::fclose(file) == 0 && ok;
    if (!ok) r = rescode_report_err_file_write(kSrc, __LINE__, task, name);
    double elapsed = 0.0;
    sysenv_elapsed(task->sys, &elapsed, nullptr, &start);
    msgtxt_writeterminated(task, 0, 2, elapsed);
  }
  sysenv_free(task->sys, kSrc, __LINE__, name);
  return r;
}
