// Replays every seed and regression of the fuzz targets in the build it is
// compiled in (the release build: its heap, no sanitizer, no address-space
// cap), each input in a child process of its own, and measures the child's
// peak resident memory and processor time. An input that passes either
// limit, or ends the child by a signal or a non-zero exit, fails the replay.
// A child is watched while it runs and stopped at once when it passes a
// limit, so a runaway input never takes the machine's memory.
//
//   fuzzreplay <fuzz folder> [limit MB (1024)] [limit s (10)] [target ...]
#include <dirent.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "../fuzz/fuzzinputs.h"

namespace {

struct limits {
  long megabytes = 1024;
  double seconds = 10.0;
};

struct measure {
  long peakkb = 0;     // peak resident set of the child
  double cpu = 0.0;    // user and system time of the child
  double wall = 0.0;
  const char *failure = nullptr;
  int detail = 0;      // signal or exit status
};

double now() {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

std::vector<std::string> files(const std::string &dir) {
  std::vector<std::string> out;
  if (DIR *d = opendir(dir.c_str())) {
    while (const dirent *e = readdir(d)) {
      if (e->d_name[0] == '.') continue;
      std::string path = dir + "/" + e->d_name;
      struct stat st;
      if (stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) out.push_back(path);
    }
    closedir(d);
  }
  std::sort(out.begin(), out.end());
  return out;
}

bool readfile(const std::string &path, std::string *bytes) {
  FILE *f = std::fopen(path.c_str(), "rb");
  if (!f) return false;
  char buffer[65536];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) bytes->append(buffer, n);
  bool ok = !std::ferror(f);
  std::fclose(f);
  return ok;
}

// Resident kilobytes and processor seconds of a running child, from /proc;
// false once it is gone.
bool sample(pid_t pid, long *rsskb, double *cpu) {
  char path[64];
  std::snprintf(path, sizeof path, "/proc/%d/stat", static_cast<int>(pid));
  FILE *f = std::fopen(path, "r");
  if (!f) return false;
  char text[1024];
  size_t n = std::fread(text, 1, sizeof text - 1, f);
  std::fclose(f);
  text[n] = '\0';
  // The fields after the command name, which may hold spaces, start at the last ')'.
  const char *p = std::strrchr(text, ')');
  if (!p) return false;
  unsigned long utime = 0, stime = 0;
  long rss = 0;
  // Fields 3..: state ppid pgrp session tty tpgid flags minflt cminflt majflt
  // cmajflt utime stime cutime cstime priority nice threads itreal start vsize rss
  if (std::sscanf(p + 2,
                  "%*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %lu %lu %*d %*d %*d %*d %*d %*d "
                  "%*u %*u %ld",
                  &utime, &stime, &rss) != 3)
    return false;
  const double tick = static_cast<double>(sysconf(_SC_CLK_TCK));
  *rsskb = rss * (sysconf(_SC_PAGESIZE) / 1024);
  *cpu = static_cast<double>(utime + stime) / tick;
  return true;
}

measure run(const kovrafuzz_target &target, const std::string &bytes, const limits &lim) {
  measure m;
  std::fflush(stdout);
  const double start = now();
  pid_t pid = fork();
  if (pid < 0) {
    m.failure = "fork failed";
    return m;
  }
  if (pid == 0) {
    // What a reader prints is not the replay's output.
    if (FILE *null = std::freopen("/dev/null", "w", stdout)) (void)null;
    int code = target.run(reinterpret_cast<const uint8_t *>(bytes.data()), bytes.size());
    std::fflush(stdout);
    _exit(code == 0 ? 0 : 1);
  }
  const long limitkb = lim.megabytes * 1024;
  int status = 0;
  rusage usage{};
  for (;;) {
    pid_t done = wait4(pid, &status, WNOHANG, &usage);
    if (done == pid) break;
    long rss = 0;
    double cpu = 0.0;
    const double wall = now() - start;
    if (sample(pid, &rss, &cpu)) {
      const char *over = rss > limitkb          ? "resident memory over the limit"
                         : cpu > lim.seconds    ? "time over the limit"
                         : wall > 6 * lim.seconds ? "still running at six times the time limit"
                                                  : nullptr;
      if (over) {
        kill(pid, SIGKILL);
        wait4(pid, &status, 0, &usage);
        m.failure = over;
        m.peakkb = std::max(rss, usage.ru_maxrss);
        m.cpu = std::max(cpu, static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                                  1e-6 * static_cast<double>(usage.ru_utime.tv_usec +
                                                             usage.ru_stime.tv_usec));
        m.wall = now() - start;
        return m;
      }
    }
    timespec pause{0, 2000000};
    nanosleep(&pause, nullptr);
  }
  m.wall = now() - start;
  m.peakkb = usage.ru_maxrss;
  m.cpu = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
          1e-6 * static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec);
  if (WIFSIGNALED(status)) {
    m.failure = "ended by a signal";
    m.detail = WTERMSIG(status);
  } else if (WEXITSTATUS(status) != 0) {
    m.failure = "non-zero exit";
    m.detail = WEXITSTATUS(status);
  } else if (m.peakkb > limitkb) {
    m.failure = "resident memory over the limit";
  } else if (m.cpu > lim.seconds) {
    m.failure = "time over the limit";
  }
  return m;
}

}  // namespace

int main(int argc, char **argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s <fuzz folder> [limit MB] [limit s] [target ...]\n", argv[0]);
    return 2;
  }
  const std::string root = argv[1];
  limits lim;
  if (argc > 2) lim.megabytes = std::atol(argv[2]);
  if (argc > 3) lim.seconds = std::atof(argv[3]);
  std::vector<std::string> only(argv + std::min(argc, 4), argv + argc);

  int inputs = 0, failures = 0;
  long peakkb = 0;
  double slowest = 0.0, total = 0.0;
  std::string peakname, slowname;
  for (const kovrafuzz_target &t : kovrafuzz_targets) {
    if (!only.empty() && std::find(only.begin(), only.end(), t.name) == only.end()) continue;
    std::vector<std::string> list = files(root + "/" + t.name + "/seeds");
    const std::vector<std::string> regressions = files(root + "/" + t.name + "/regressions");
    list.insert(list.end(), regressions.begin(), regressions.end());
    if (list.empty()) {
      std::printf("FAIL %s: no seeds\n", t.name);
      ++failures;
      continue;
    }
    for (const std::string &path : list) {
      std::string bytes;
      if (!readfile(path, &bytes)) {
        std::printf("FAIL %s: cannot read\n", path.c_str());
        ++failures;
        continue;
      }
      const measure m = run(t, bytes, lim);
      ++inputs;
      total += m.cpu;
      if (m.peakkb > peakkb) peakkb = m.peakkb, peakname = path;
      if (m.cpu > slowest) slowest = m.cpu, slowname = path;
      if (m.failure) {
        ++failures;
        std::printf("FAIL %s: %s (%d); peak %.1f MB, %.2f s processor, %.2f s wall\n",
                    path.c_str(), m.failure, m.detail, static_cast<double>(m.peakkb) / 1024.0,
                    m.cpu, m.wall);
      }
    }
  }
  std::printf("fuzz replay: %d inputs, %d failed (limits %ld MB, %.0f s); largest peak %.1f MB (%s), "
              "slowest %.2f s (%s), %.2f s in all\n",
              inputs, failures, lim.megabytes, lim.seconds, static_cast<double>(peakkb) / 1024.0,
              peakname.c_str(), slowest, slowname.c_str(), total);
  return failures ? 1 : 0;
}
