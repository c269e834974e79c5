/*
 * Turns a list of bounds and objective variables into ranges and shadow prices and prints them as
 * up to three tables. KVR_sensitivityreport drives it: the list comes from the parser run over the
 * sensitivity file, or from a sweep over the whole problem, and the analyses then fill arrays
 * parallel to it. After that the result file, if named, is opened, and table and cell send their
 * text through one sink to that file or to a task stream. Parser and sink stop at their first
 * error, whose code goes back to the caller.
 */
#include "api/kovrasenrep.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "api/kovra.h"
#include "api/kovradat.h"
#include "api/kovradef.h"
#include "api/kovranam.h"
#include "api/kovraparam.h"
#include "api/rescode.h"

static const char *const kSrc = "src/api/kovrasenrep";

namespace {

constexpr double kInf = 1e30;
// A sensitivity file is a short list of items; a larger one is refused
// rather than read into memory whole.
constexpr long kMaxSensBytes = 64L << 20;

enum section { CONS, VARS, OBJ };

// Descends from section to line to item: run picks a section, body takes its lines, items the
// entries of a line, and item one index or name, all moving the shared pos_. line_ counts from 0
// and is reported one higher, so code that steps over a newline must also raise it. Only the
// pointer to the text is stored, so the text must outlive the parser.
class parser {
 public:
  parser(kvrtaskt *task, const char *text, size_t n, kovrasenrep_items *items)
      : task_(task), s_(text), n_(n), items_(items),
        conup_(task->data.numcon, 0), conlo_(task->data.numcon, 0),
        varup_(task->data.numvar, 0), varlo_(task->data.numvar, 0),
        objlisted_(task->data.numvar, 0) {}

  KVRrescode_enum run() {
    KVRrescode_enum r = KVR_RES_OK;
    while (r == KVR_RES_OK) {
      skipblanks();
      if (pos_ >= n_) break;
      const char c = s_[pos_];
      if (c == '\n') {
        ++pos_;
        ++line_;
      } else if (c == '*') {
        comment();
      } else if (head("BOUNDS CONSTRAINTS")) {
        r = body(CONS);
      } else if (head("BOUNDS VARIABLES")) {
        r = body(VARS);
      } else if (head("OBJECTIVE VARIABLES")) {
        r = body(OBJ);
      } else {
        r = format("\n Whitespace or new section expected.");
      }
    }
    return r;
  }

 private:
  KVRrescode_enum format(const char *text) {
    return rescode_report_err_sen_format(kSrc, __LINE__, task_, line_ + 1, text);
  }
  void skipblanks() {
    while (pos_ < n_ && s_[pos_] == ' ') ++pos_;
  }
  // A comment up to and including the line end.
  void comment() {
    while (pos_ < n_ && s_[pos_] != '\n') ++pos_;
    if (pos_ < n_) {
      ++pos_;
      ++line_;
    }
  }
  // Moves pos_ only on a match, so run can try one head after another. Other text on the same line
  // is left in place: for "BOUNDS VARIABLES L 1" body meets the L, returns at once, and run
  // reports a format error.
  bool head(const char *word) {
    const size_t len = std::strlen(word);
    if (n_ - pos_ < len || std::memcmp(s_ + pos_, word, len) != 0) return false;
    pos_ += len;
    skipblanks();
    if (pos_ < n_ && s_[pos_] == '\n') {
      ++pos_;
      ++line_;
    } else if (pos_ < n_ && s_[pos_] == '*') {
      comment();
    }
    return true;
  }
  bool at(const char *word) const {
    const size_t len = std::strlen(word);
    return n_ - pos_ >= len && std::memcmp(s_ + pos_, word, len) == 0;
  }

  // Each pass begins at the start of a line, where a character other than blank, newline or star
  // ends the section and is left for run. An index in column 1 is therefore not read as an item.
  KVRrescode_enum body(section sec) {
    KVRrescode_enum r = KVR_RES_OK;
    while (r == KVR_RES_OK && pos_ < n_ &&
           (s_[pos_] == ' ' || s_[pos_] == '\n' || s_[pos_] == '*')) {
      skipblanks();
      if (pos_ >= n_) break;
      if (s_[pos_] == '\n') {
        ++pos_;
        ++line_;
        continue;
      }
      if (s_[pos_] == '*') {
        comment();
        continue;
      }
      bool up = false, lo = false;
      // The two-letter marks are tried first, since "L" also matches the start of "LU" and would
      // leave the U to be read as an index.
      if (at("LU") || at("UL")) {
        up = lo = true;
        pos_ += 2;
      } else if (at("U")) {
        up = true;
        ++pos_;
      } else if (at("L")) {
        lo = true;
        ++pos_;
      } else if (sec != OBJ) {
        return format("\n Mark (L/U/LU) expected.");
      }
      r = items(sec, up, lo);
    }
    return r;
  }

  // The items of one line, up to and including its end.
  KVRrescode_enum items(section sec, bool up, bool lo) {
    // In "1-3 7" the first item stops at the minus, the range adds 1, 2 and 3, and the next turn
    // adds 7. Blanks around the minus are skipped, so "3 -5" is also the range 3 to 5.
    for (;;) {
      skipblanks();
      if (pos_ >= n_) return KVR_RES_OK;
      if (s_[pos_] == '\n') {
        ++pos_;
        ++line_;
        return KVR_RES_OK;
      }
      if (s_[pos_] == '*') {
        comment();
        return KVR_RES_OK;
      }
      int32_t first = 0, last = 0;
      // Kept because a quoted name may contain newlines and move line_ on; a reversed range is
      // reported at the line where it began.
      const int32_t itemline = line_;
      KVRrescode_enum r = item(sec, &first);
      if (r != KVR_RES_OK) return r;
      last = first;
      const size_t save = pos_;
      skipblanks();
      if (pos_ < n_ && s_[pos_] == '-') {
        ++pos_;
        skipblanks();
        if (pos_ < n_ && s_[pos_] == '[')
          return format("\nRegular expression not allowed as part of range.");
        r = item(sec, &last);
        if (r != KVR_RES_OK) return r;
      } else {
        pos_ = save;
      }
      if (first > last)
        return rescode_report_err_sen_index_invalid(kSrc, __LINE__, task_, first, last,
                                                    itemline + 1);
      const int32_t count = sec == CONS ? task_->data.numcon : task_->data.numvar;
      for (int64_t k = first; k <= last; ++k) {
        // Each index is checked just before it is added: with 10 constraints, the range 8-12 adds
        // 8 and 9 and then fails at 10.
        if (k < 0 || k >= count)
          return rescode_report_err_sen_index_range(kSrc, __LINE__, task_, static_cast<int32_t>(k),
                                                    line_ + 1);
        add(sec, static_cast<int32_t>(k), up, lo);
      }
    }
  }

  // An index or a quoted name.
  KVRrescode_enum item(section sec, int32_t *index) {
    if (pos_ < n_ && (s_[pos_] == '\'' || s_[pos_] == '"')) {
      const char quote = s_[pos_];
      const size_t begin = ++pos_;
      const int32_t startline = line_;
      while (pos_ < n_ && s_[pos_] != quote) {
        if (s_[pos_] == '\n') ++line_;
        ++pos_;
      }
      if (pos_ >= n_) return format("\n Parse error in string.");
      const std::string name(s_ + begin, pos_ - begin);
      ++pos_;
      // asgn stays 0 unless a lookup sets it, so an overlong name, which is not looked up at all,
      // ends in the same error as an unknown one.
      int32_t maxlen = 0, asgn = 0;
      KVR_getmaxnamelen(task_, &maxlen);
      KVRrescode_enum r = KVR_RES_OK;
      if (name.size() <= static_cast<size_t>(maxlen))
        r = sec == CONS ? KVR_getconnameindex(task_, name.c_str(), &asgn, index)
                        : KVR_getvarnameindex(task_, name.c_str(), &asgn, index);
      if (r != KVR_RES_OK || !asgn || name.size() > static_cast<size_t>(maxlen)) {
        const std::string shown = kovranam_escaped(name.c_str());
        return rescode_report_err_sen_undef_name(kSrc, __LINE__, task_, shown.c_str(),
                                                 startline + 1);
      }
      return KVR_RES_OK;
    }
    size_t p = pos_;
    // strtol by itself would skip white space, newlines included, and give 0 for text without
    // digits. Requiring a digit after the optional sign rules out both, and the NUL after the text
    // stops strtol at the end.
    if (p < n_ && (s_[p] == '+' || s_[p] == '-')) ++p;
    if (p >= n_ || s_[p] < '0' || s_[p] > '9') return format("\nIndex expected.");
    char *end = nullptr;
    errno = 0;
    // A number such as 99999999999 is cut to INT32_MAX, which items then refuses, because a valid
    // index is below an int32 count.
    const long v = std::strtol(s_ + pos_, &end, 10);
    pos_ = static_cast<size_t>(end - s_);
    // An index beyond int32 is out of every range.
    *index = errno == ERANGE || v > INT32_MAX ? INT32_MAX : v < INT32_MIN ? INT32_MIN
                                                                          : static_cast<int32_t>(v);
    return KVR_RES_OK;
  }

  // Expects an index already checked by items. A bound is listed only if the bound key has that
  // side, so L on a variable with just an upper bound adds nothing and gives no error. A ranged
  // item marked LU gives two entries, upper first.
  void add(section sec, int32_t k, bool up, bool lo) {
    if (sec == OBJ) {
      if (!objlisted_[k]) {
        objlisted_[k] = 1;
        items_->obj.push_back(k);
      }
      return;
    }
    const bool con = sec == CONS;
    int32_t bk = 0;
    double bl = 0, bu = 0;
    if (con)
      KVR_getconbound(task_, k, &bk, &bl, &bu);
    else
      KVR_getvarbound(task_, k, &bk, &bl, &bu);
    std::vector<char> &lu = con ? conup_ : varup_, &ll = con ? conlo_ : varlo_;
    std::vector<int32_t> &sub = con ? items_->subi : items_->subj;
    std::vector<int32_t> &mark = con ? items_->marki : items_->markj;
    if (up && !lu[k] && (bk == KVR_BK_UP || bk == KVR_BK_FX || bk == KVR_BK_RA)) {
      lu[k] = 1;
      // A fixed item gets one entry for both sides. With LU this branch pushes mark 2 and sets
      // both flags, so the lower branch below is skipped.
      if (bk == KVR_BK_FX) ll[k] = 1;
      sub.push_back(k);
      mark.push_back(bk == KVR_BK_FX ? 2 : KVR_MARK_UP);
    }
    if (lo && !ll[k] && (bk == KVR_BK_LO || bk == KVR_BK_FX || bk == KVR_BK_RA)) {
      ll[k] = 1;
      if (bk == KVR_BK_FX) lu[k] = 1;
      sub.push_back(k);
      mark.push_back(bk == KVR_BK_FX ? 2 : KVR_MARK_LO);
    }
  }

  kvrtaskt *task_;
  const char *s_;
  size_t n_, pos_ = 0;
  int32_t line_ = 0;
  kovrasenrep_items *items_;
  std::vector<char> conup_, conlo_, varup_, varlo_, objlisted_;
};

KVRrescode_enum readsensfile(kvrtaskt *task, const char *name, kovrasenrep_items *items) {
  FILE *f = std::fopen(name, "rb");
  if (!f) return rescode_report_err_file_open(kSrc, __LINE__, task, name);
  std::string text;
  KVRrescode_enum r = KVR_RES_OK;
  if (std::fseek(f, 0, SEEK_END) != 0) {
    r = rescode_report_err_space(kSrc, __LINE__, task);
  } else {
    const long size = std::ftell(f);
    if (size < 0 || std::fseek(f, 0, SEEK_SET) != 0)
      r = rescode_report_err_space(kSrc, __LINE__, task);
    else if (size > kMaxSensBytes)
      r = rescode_report_err_file_read(kSrc, __LINE__, task, name);
    else {
      text.resize(static_cast<size_t>(size));
      if (size > 0 && std::fread(text.data(), 1, text.size(), f) != text.size())
        r = rescode_report_err_file_read(kSrc, __LINE__, task, name);
    }
  }
  std::fclose(f);
  if (r != KVR_RES_OK) return r;
  // A CR LF line end becomes a blank and a newline, and the parser skips the blank.
  for (char &c : text)
    if (c == '\r') c = ' ';
  return kovrasenrep_parse(task, text.c_str(), text.size(), items);
}

// Where the report goes: a result file or a task stream.
class sink {
 public:
  sink(kvrtaskt *task, int fd, int32_t stream) : task_(task), fd_(fd), stream_(stream) {}
  // The first failed write is kept in r_, and later calls return it without writing, so a caller
  // can print a whole row before looking at code().
  KVRrescode_enum put(const char *piece) {
    if (r_ != KVR_RES_OK) return r_;
    if (fd_ < 0) {
      KVR_echotask(task_, stream_, "%s", piece);  // stream answers are not counted
      return KVR_RES_OK;
    }
    const size_t len = std::strlen(piece);
    size_t done = 0;
    // write may take only part of the bytes, so the loop continues from done; a call interrupted
    // by a signal is repeated.
    while (done < len) {
      const ssize_t w = ::write(fd_, piece + done, len - done);
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0) return r_ = KVR_RES_ERR_FILE_WRITE;
      done += static_cast<size_t>(w);
    }
    return KVR_RES_OK;
  }
  KVRrescode_enum code() const { return r_; }

 private:
  kvrtaskt *task_;
  int fd_;
  int32_t stream_;
  KVRrescode_enum r_ = KVR_RES_OK;
};

void cell(sink &out, double v) {
  char buf[512];
  if (v == -kInf)
    std::snprintf(buf, sizeof buf, " %-16s", "-inf");
  else if (v == kInf)
    std::snprintf(buf, sizeof buf, " %-16s", "+inf");
  else
    std::snprintf(buf, sizeof buf, " %-16.6e", v);
  out.put(buf);
}

// sub, mark and the four value arrays run in parallel, one entry per row. Ranges come before
// shadow prices here, the reverse of their order in the analysis calls. A null mark, used for the
// objective, leaves the BOUND column blank.
void table(kvrtaskt *task, sink &out, int32_t width, const char *title, int32_t nameclass,
           const std::vector<int32_t> &sub, const std::vector<int32_t> *mark, const double *lr,
           const double *rr, const double *lp, const double *rp) {
  std::string buf(1024 + static_cast<size_t>(width) * 4, '\0');
  out.put(title);
  std::snprintf(buf.data(), buf.size(), "%-*s %-*s %-8s %-16s %-16s %-16s %-16s\n", 8, "INDEX",
                width, "NAME", mark ? "BOUND" : "", "LEFTRANGE", "RIGHTRANGE", "LEFTSHADOW",
                "RIGHTSHADOW");
  out.put(buf.c_str());
  for (size_t k = 0; k < sub.size() && out.code() == KVR_RES_OK; ++k) {
    const char *name = kovranam_getname(task, nameclass, sub[k]);
    const std::string shown = kovranam_escaped(name);
    const char *m = "";
    if (mark) m = (*mark)[k] == 2 ? "FX" : (*mark)[k] == KVR_MARK_UP ? "UP" : "LO";
    // "%-*s" pads but never cuts, so a name wider than the column must fit as well; the 64 covers
    // index, mark, separators and the closing NUL.
    std::string row(shown.size() + 64 + static_cast<size_t>(width), '\0');
    std::snprintf(row.data(), row.size(), "%-*d %-*s %-8s", 8, sub[k], width, shown.c_str(), m);
    out.put(row.c_str());
    cell(out, lr[k]);
    cell(out, rr[k]);
    cell(out, lp[k]);
    cell(out, rp[k]);
    out.put("\n");
  }
}

}  // namespace

KVRrescode_enum kovrasenrep_parse(kvrtaskt *task, const char *text, size_t n,
                                  kovrasenrep_items *items) {
  parser p(task, text, n, items);
  return p.run();
}

KVRrescode_enum KVR_sensitivityreport(kvrtask_t task, int32_t whichstream) {
  KVRrescode_enum r = kovradef_checktask(task);
  if (r != KVR_RES_OK) return r;
  const std::string sensname = kovraparam_getstrvalue(task, KVR_SPAR_SENSITIVITY_FILE_NAME);
  const bool all = kovraparam_getintvalue(task, KVR_IPAR_SENSITIVITY_ALL) != 0;
  if (sensname.empty() && !all) return KVR_RES_OK;
  const std::string resname = kovraparam_getstrvalue(task, KVR_SPAR_SENSITIVITY_RES_FILE_NAME);
  const int32_t m = task->data.numcon, n = task->data.numvar;
  kovrasenrep_items it;
  if (all) {
    for (int32_t pass = 0; pass < 2; ++pass) {
      const int32_t count = pass == 0 ? m : n;
      std::vector<int32_t> &sub = pass == 0 ? it.subi : it.subj;
      std::vector<int32_t> &mark = pass == 0 ? it.marki : it.markj;
      for (int32_t k = 0; k < count; ++k) {
        int32_t bk = 0;
        double bl = 0, bu = 0;
        if (pass == 0)
          KVR_getconbound(task, k, &bk, &bl, &bu);
        else
          KVR_getvarbound(task, k, &bk, &bl, &bu);
        // A ranged item becomes two entries, other bounded items one, and free ones none. With
        // constraint 4 ranged and 7 fixed, subi gets 4, 4, 7 and marki lower, upper, 2.
        if (bk == KVR_BK_RA) {
          sub.push_back(k);
          mark.push_back(KVR_MARK_LO);
          sub.push_back(k);
          mark.push_back(KVR_MARK_UP);
        } else if (bk == KVR_BK_LO || bk == KVR_BK_UP || bk == KVR_BK_FX) {
          sub.push_back(k);
          mark.push_back(bk == KVR_BK_LO ? 0 : bk == KVR_BK_UP ? 1 : 2);
        }
      }
    }
    for (int32_t j = 0; j < n; ++j) it.obj.push_back(j);
  } else {
    r = readsensfile(task, sensname.c_str(), &it);
    if (r != KVR_RES_OK) return r;
  }
  const size_t ni = it.subi.size(), nj = it.subj.size(), no = it.obj.size();
  std::vector<double> lpi(ni), rpi(ni), lri(ni), rri(ni), lpj(nj), rpj(nj), lrj(nj), rrj(nj);
  std::vector<double> lpo(no), rpo(no), lro(no), rro(no);
  // The marks are recoded in copies because table still needs the 2 in it.marki and it.markj to
  // print FX.
  if (ni + nj > 0) {
    // Fixed items go in as upper bounds; other marks than 0 and 1 as lower.
    std::vector<int32_t> mi(it.marki), mj(it.markj);
    for (int32_t &v : mi) v = v == 2 ? KVR_MARK_UP : v == 1 ? 1 : 0;
    for (int32_t &v : mj) v = v == 2 ? KVR_MARK_UP : v == 1 ? 1 : 0;
    r = KVR_primalsensitivity(task, static_cast<int32_t>(ni), it.subi.data(), mi.data(),
                              static_cast<int32_t>(nj), it.subj.data(), mj.data(), lpi.data(),
                              rpi.data(), lri.data(), rri.data(), lpj.data(), rpj.data(),
                              lrj.data(), rrj.data());
    if (r != KVR_RES_OK) return r;
  }
  if (no > 0) {
    r = KVR_dualsensitivity(task, static_cast<int32_t>(no), it.obj.data(), lpo.data(),
                            rpo.data(), lro.data(), rro.data());
    if (r != KVR_RES_OK) return r;
  }
  // The file is opened only after the analyses, since O_TRUNC empties an existing one: a failed
  // analysis leaves the earlier result as it was. Without a file name fd stays -1, which makes the
  // sink write to whichstream.
  int fd = -1;
  if (!resname.empty()) {
    // No symbolic link is followed to the file written.
    fd = ::open(resname.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0) return rescode_report_err_file_open(kSrc, __LINE__, task, resname.c_str());
  }
  KVR_echotask(task, KVR_STREAM_MSG, "Writing sensitivity result file - %s\n", resname.c_str());
  int32_t maxlen = 0;
  KVR_getmaxnamelen(task, &maxlen);
  const int32_t width = std::max<int32_t>(5, maxlen);
  sink out(task, fd, whichstream);
  if (ni > 0)
    table(task, out, width, "BOUNDS CONSTRAINTS\n", 0, it.subi, &it.marki, lri.data(),
          rri.data(), lpi.data(), rpi.data());
  if (nj > 0 && out.code() == KVR_RES_OK) {
    table(task, out, width, "BOUNDS VARIABLES\n", 1, it.subj, &it.markj, lrj.data(), rrj.data(),
          lpj.data(), rpj.data());
    out.put("\n");
  }
  if (no > 0 && out.code() == KVR_RES_OK)
    table(task, out, width, "OBJECTIVE VARIABLES\n", 1, it.obj, nullptr, lro.data(), rro.data(),
          lpo.data(), rpo.data());
  r = out.code();
  // close can be the first to report a failed write, so its result counts too unless an error is
  // already held.
  if (fd >= 0 && ::close(fd) != 0 && r == KVR_RES_OK) r = KVR_RES_ERR_FILE_WRITE;
  // The sink only keeps the bare code; the message with the file name is issued here, once.
  if (r == KVR_RES_ERR_FILE_WRITE) r = rescode_report_err_file_write(kSrc, __LINE__, task, resname.c_str());
  return r;
}
