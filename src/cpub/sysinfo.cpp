// Processor identification through CPUID, and counting of logical processors,
// physical cores and packages from the CPU topology the kernel exposes.
#include "cpub/sysinfo.h"

#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <initializer_list>

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#endif

#include "cpub/sysenv.h"

namespace {

// Processor identifier by processor type index 1..28.
constexpr int32_t kProcTable[28] = {100, 100, 100, 100, 100, 102, 103, 104, 1, 1, 1, 1, 1, 1,
                                    1,   2,   2,   2,   3,   4,   4,   5,   6, 8, 9, 11, 10, 12};

void realcpuid(void *, uint32_t leaf, uint32_t subleaf, uint32_t regs[4]) {
#if defined(__x86_64__) || defined(__i386__)
  __cpuid_count(leaf, subleaf, regs[0], regs[1], regs[2], regs[3]);
#else
  (void)leaf;
  (void)subleaf;
  regs[0] = regs[1] = regs[2] = regs[3] = 0;
#endif
}

struct reader {
  cpu_cpuidfn fn;
  void *user;
  void operator()(uint32_t leaf, uint32_t subleaf, uint32_t regs[4]) const {
    regs[0] = regs[1] = regs[2] = regs[3] = 0;
    (fn ? fn : realcpuid)(user, leaf, subleaf, regs);
  }
};

inline uint32_t bits(uint32_t v, int lo, int hi) {
  return (v >> lo) & ((hi - lo >= 31) ? 0xFFFFFFFFu : ((1u << (hi - lo + 1)) - 1));
}

// Largest extended leaf, 0 when the processor reports no extended leaves.
inline uint32_t maxextended(uint32_t eax) { return (eax >> 16) == 0x8000 ? eax : 0; }

void fillcache(cpu_querycache *c) {
  if (c->filled) return;
  reader rd{c->reader, c->user};
  uint32_t r[4];
  rd(0, 0, r);
  c->maxleaf = r[0];
  std::memcpy(c->vendor + 0, &r[1], 4);
  std::memcpy(c->vendor + 4, &r[3], 4);
  std::memcpy(c->vendor + 8, &r[2], 4);
  c->vendor[12] = '\0';
  std::memset(c->leaf1, 0, sizeof c->leaf1);
  if (c->maxleaf >= 1) rd(1, 0, c->leaf1);
  rd(0x80000000u, 0, r);
  c->maxext = maxextended(r[0]);
  std::memset(c->ext1, 0, sizeof c->ext1);
  std::memset(c->ext5, 0, sizeof c->ext5);
  std::memset(c->ext6, 0, sizeof c->ext6);
  std::memset(c->name, 0, sizeof c->name);
  if (c->maxext >= 0x80000001u) rd(0x80000001u, 0, c->ext1);
  if (c->maxext >= 0x80000004u)
    for (uint32_t k = 0; k < 3; ++k) {
      rd(0x80000002u + k, 0, r);
      std::memcpy(c->name + 16 * k, r, 16);
    }
  if (c->maxext >= 0x80000005u) rd(0x80000005u, 0, c->ext5);
  if (c->maxext >= 0x80000006u) rd(0x80000006u, 0, c->ext6);
  c->filled = 1;
}

int32_t vendorof(const cpu_querycache *c) {
  if (std::strcmp(c->vendor, "AuthenticAMD") == 0) return CPU_VENDOR_AMD;
  if (std::strcmp(c->vendor, "GenuineIntel") == 0) return CPU_VENDOR_INTEL;
  return CPU_VENDOR_OTHER;
}

int32_t basefamily(const cpu_querycache *c) { return bits(c->leaf1[0], 8, 11); }
int32_t extfamily(const cpu_querycache *c) { return bits(c->leaf1[0], 20, 27); }
int32_t basemodel(const cpu_querycache *c) { return bits(c->leaf1[0], 4, 7); }
int32_t extmodel(const cpu_querycache *c) { return bits(c->leaf1[0], 16, 19); }
int32_t family(const cpu_querycache *c) { return basefamily(c) + extfamily(c); }
int32_t model(const cpu_querycache *c) { return (extmodel(c) * 16 + basemodel(c)) & 0xFF; }

int32_t inteltype(int32_t fam, int32_t mod) {
  if (fam == 4) {
    static constexpr int32_t kFam4[9] = {9, 9, 10, 11, 12, 13, 0, 14, 15};
    return mod <= 8 ? kFam4[mod] : 0;
  }
  if (fam == 5) return (mod >= 1 && mod <= 3) ? 16 : 17;
  if (fam != 6) return 22;
  switch (mod) {
    case 1: return 18;
    case 3: case 5: return 19;
    case 6: return 20;
    case 7: case 8: case 10: case 11: return 21;
    case 9: case 13: return 23;
    case 78: case 85: case 94: return 25;
    case 61: case 71: case 79: case 86: return 26;
    case 60: case 63: case 69: case 70: return 27;
    case 62: return 28;
    default: return 22;
  }
}

int32_t typeindex(const cpu_querycache *c, int32_t print) {
  const int32_t fam = family(c);
  switch (vendorof(c)) {
    case CPU_VENDOR_INTEL: {
      if (print && fam != 4 && fam != 5 && fam != 6 && fam != 15) std::printf("cpu type unknown.\n");
      return inteltype(fam, model(c));
    }
    case CPU_VENDOR_AMD:
      if (fam >= 23 && fam <= 25) return 8;
      if (fam == 6) return 6;
      if (fam == 15) return 7;
      if (print) std::printf("cpu type unknown.\n");
      return 0;
    default:
      if (print) std::printf("Cpu id num = %d\n", basefamily(c));
      return 0;
  }
}

// Intel cache sizes in KiB from the descriptor bytes of leaf 2: {L1 data, L2, L3}.
void intelcaches(const cpu_querycache *c, int32_t sizes[3], uint32_t regs[4]) {
  sizes[0] = sizes[1] = sizes[2] = 0;
  regs[0] = regs[1] = regs[2] = regs[3] = 0;
  if (c->maxleaf >= 2) reader{c->reader, c->user}(2, 0, regs);
  for (int r = 0; r < 4; ++r) {
    if (regs[r] & 0x80000000u) continue;  // register holds no descriptors
    for (int b = 0; b < 4; ++b) {
      switch ((regs[r] >> (8 * b)) & 0xFF) {
        case 0x0A: case 0x66: sizes[0] = 8; break;
        case 0x0C: case 0x60: case 0x67: sizes[0] = 16; break;
        case 0x2C: case 0x68: sizes[0] = 32; break;
        case 0x39: case 0x3B: case 0x41: case 0x79: sizes[1] = 128; break;
        case 0x3C: case 0x42: case 0x7A: case 0x82: sizes[1] = 256; break;
        case 0x43: case 0x7B: case 0x83: case 0x86: sizes[1] = 512; break;
        case 0x44: case 0x78: case 0x7C: case 0x84: case 0x87: sizes[1] = 1024; break;
        case 0x45: case 0x7D: case 0x85: sizes[1] = 2048; break;
        case 0x4E: sizes[1] = 6144; break;
        case 0x22: sizes[2] = 512; break;
        case 0x23: sizes[2] = 1024; break;
        case 0x25: sizes[2] = 2048; break;
        case 0x29: sizes[2] = 4096; break;
        default: break;
      }
    }
  }
  if (c->maxext > 0x80000005u) sizes[1] = static_cast<int32_t>(bits(c->ext6[2], 16, 31));
}

// AMD cache and TLB fields, one per selector 32..51: the bytes of leaf 0x80000005
// EAX, EBX, ECX, EDX from the high byte down, then the L2 fields of leaf 0x80000006 ECX.
int32_t amdfield(const cpu_querycache *c, int32_t selector) {
  if (selector < 48) {
    const int32_t k = selector - 32;
    return static_cast<int32_t>(bits(c->ext5[k / 4], 24 - 8 * (k % 4), 31 - 8 * (k % 4)));
  }
  switch (selector) {
    case 48: return static_cast<int32_t>(bits(c->ext6[2], 16, 31));
    case 49: return static_cast<int32_t>(bits(c->ext6[2], 12, 15));
    case 50: return static_cast<int32_t>(bits(c->ext6[2], 8, 11));
    default: return static_cast<int32_t>(bits(c->ext6[2], 0, 7));
  }
}

__attribute__((format(printf, 3, 4))) void trace(sysenv *sys, int32_t print, const char *format,
                                                  ...) {
  if (!print || !sys) return;
  va_list args;
  va_start(args, format);
  sysenv_vprintf(sys, format, args);
  va_end(args);
}

bool readint(const char *path, long *value) {
  FILE *f = std::fopen(path, "r");
  if (!f) return false;
  const bool ok = std::fscanf(f, "%ld", value) == 1;
  std::fclose(f);
  return ok;
}

// Topology of one processor from sysfs: package and a key unique to its core
// (the lowest processor sharing the core). False when unreadable.
bool readtopology(const char *root, int32_t cpu, long *package, long *core) {
  char path[512];
  std::snprintf(path, sizeof path, "%s/cpu%d/topology/physical_package_id", root, cpu);
  if (!readint(path, package)) return false;
  // The sibling lists begin with their lowest processor.
  for (const char *list : {"core_cpus_list", "thread_siblings_list"}) {
    std::snprintf(path, sizeof path, "%s/cpu%d/topology/%s", root, cpu, list);
    if (readint(path, core) && *core >= 0) return true;
  }
  long coreid;
  std::snprintf(path, sizeof path, "%s/cpu%d/topology/core_id", root, cpu);
  if (!readint(path, &coreid)) return false;
  *core = -1 - ((*package & 0xFFFFF) << 20 | (coreid & 0xFFFFF));  // apart from processor keys
  return true;
}

struct topocount {
  int32_t logical = 0, cores = 0, packages = 0;
};

// Counts cores and packages over the processors of the mask below n. False when
// the topology of any of them cannot be read.
bool counttopology(sysenv *sys, int32_t print, const char *root, int32_t n,
                   const cpu_set_t *mask, topocount *out) {
  long corekeys[CPU_SETSIZE], pkgkeys[CPU_SETSIZE];
  topocount t;
  for (int32_t i = 0; i < n && i < CPU_SETSIZE; ++i) {
    if (!CPU_ISSET(i, mask)) continue;
    long pkg, core;
    if (!readtopology(root, i, &pkg, &core)) return false;
    trace(sys, print, "  Cpu %d: Physical ID = %ld, Core key = %ld\n", i, pkg, core);
    ++t.logical;
    bool seen = false;
    for (int32_t k = 0; k < t.cores && !seen; ++k) seen = corekeys[k] == core;
    if (!seen) {
      if (t.cores > 0)
        trace(sys, print, "New core detected with tblPkgID %ld tblCoreID %ld\n", pkg, core);
      corekeys[t.cores++] = core;
    }
    seen = false;
    for (int32_t k = 0; k < t.packages && !seen; ++k) seen = pkgkeys[k] == pkg;
    if (!seen) pkgkeys[t.packages++] = pkg;
  }
  if (t.logical == 0) return false;
  *out = t;
  return true;
}

}  // namespace

void cpu_cpuid(uint32_t leaf, uint32_t *eax, uint32_t *ebx, uint32_t *ecx, uint32_t *edx) {
  cpu_cpuidsub(leaf, 0, eax, ebx, ecx, edx);
}

void cpu_cpuidsub(uint32_t leaf, uint32_t subleaf, uint32_t *eax, uint32_t *ebx, uint32_t *ecx,
                  uint32_t *edx) {
  uint32_t r[4];
  realcpuid(nullptr, leaf, subleaf, r);
  *eax = r[0];
  *ebx = r[1];
  *ecx = r[2];
  *edx = r[3];
}

int32_t cpu_query(int32_t selector, cpu_querycache *cache, int32_t print) {
  fillcache(cache);
  const uint32_t edx = cache->leaf1[3], ecx = cache->leaf1[2], xedx = cache->ext1[3];
  const int32_t vendor = vendorof(cache);
  if (selector == 0) return vendor;
  if (selector == 1) return typeindex(cache, print);
  if (selector == 2 || selector == 3) return 0;
  if (selector == 4) return 1;
  if (selector >= 5 && selector <= 14) return bits(edx, selector - 5, selector - 5);
  if (selector >= 15 && selector <= 21) return bits(edx, selector - 4, selector - 4);
  switch (selector) {
    case 22: return bits(xedx, 22, 22) | bits(edx, 25, 25);
    case 23: return bits(edx, 23, 23);
    case 24: return bits(edx, 24, 24);
    case 25: return bits(xedx, 30, 30);
    case 26: return bits(xedx, 31, 31);
    case 27: return bits(xedx, 22, 22);
    case 28: return bits(edx, 25, 25);
    case 29: return bits(edx, 26, 26);
    case 30: return bits(ecx, 0, 0);
    default: break;
  }
  if (vendor == CPU_VENDOR_INTEL && (selector == 40 || selector == 48 || selector == 60)) {
    int32_t sizes[3];
    uint32_t regs[4];
    intelcaches(cache, sizes, regs);
    return sizes[selector == 40 ? 0 : selector == 48 ? 1 : 2];
  }
  if (vendor == CPU_VENDOR_AMD && selector >= 32 && selector <= 51) return amdfield(cache, selector);
  return 0;
}

int32_t cpu_procid(int32_t typeindex) {
  return (typeindex >= 1 && typeindex <= 28) ? kProcTable[typeindex - 1] : 0;
}

int32_t cpu_corespackage() { return cpu_corespackage(nullptr, nullptr); }

int32_t cpu_corespackage(cpu_cpuidfn fn, void *user) {
  cpu_querycache c{};
  c.reader = fn;
  c.user = user;
  fillcache(&c);
  if (c.maxleaf < 1 || !bits(c.leaf1[3], 28, 28)) return 1;
  uint32_t r[4];
  if (vendorof(&c) == CPU_VENDOR_INTEL) {
    if (c.maxleaf < 4) return 1;
    reader{fn, user}(4, 0, r);
    return static_cast<int32_t>(bits(r[0], 26, 31)) + 1;
  }
  if (c.maxext < 0x80000008u) return 1;
  reader{fn, user}(0x80000008u, 0, r);
  const int32_t n = static_cast<int32_t>(bits(r[2], 1, 7));  // hyper-threading is set here
  return n > 0 ? n : 1;
}

void sysenv_detectcpu(int32_t print, sysenv_cpurecord *record) {
  sysenv_detectcpu(print, record, nullptr, nullptr);
}

void sysenv_detectcpu(int32_t print, sysenv_cpurecord *record, cpu_cpuidfn fn, void *user) {
  cpu_querycache c{};
  c.reader = fn;
  c.user = user;
  *record = sysenv_cpurecord{};
  record->procid = cpu_procid(cpu_query(1, &c, print));
  record->l1size = cpu_query(40, &c, 0);
  record->l2size = cpu_query(48, &c, 0);
  record->l3size = cpu_query(60, &c, 0);
  record->hassse2 = cpu_query(29, &c, 0);
  record->hassse3 = cpu_query(30, &c, 0);
  if (!print) return;

  const int32_t vendor = vendorof(&c);
  std::printf("Kovra system information:\n");
  if (vendor == CPU_VENDOR_AMD)
    std::printf("Vendor = AMD\n");
  else if (vendor == CPU_VENDOR_INTEL)
    std::printf("Vendor = INTEL\n");
  else
    std::printf("Vendor = UNKNOWN, vendor id string = %s\n", c.vendor);
  std::printf("Cpu id family number          = %d\n", basefamily(&c));
  std::printf("Cpu id extended family number = %d\n", extfamily(&c));
  std::printf("Cpu id family                 = %d\n", family(&c));
  std::printf("Cpu id model number           = %d\n", basemodel(&c));
  std::printf("Cpu id extended model         = %d\n", extmodel(&c));
  std::printf("Cpu id  model                 = %d\n", model(&c));
  if (vendor == CPU_VENDOR_INTEL) {
    int32_t sizes[3];
    uint32_t regs[4];
    intelcaches(&c, sizes, regs);
    std::printf("Cache detection info:\n");
    for (int i = 0; i < 4; ++i) std::printf("  Cache_sizes[%d] = %u\n", i, regs[i]);
  }
  std::printf("Kovra procid = %d\n", record->procid);
  std::printf("L1 = %d\n", record->l1size);
  std::printf("L2 = %d\n", record->l2size);
  std::printf("HAS_SSE2: %d \n", record->hassse2);
  std::printf("HAS_SSE3: %d \n", record->hassse3);
  std::printf("proc name str = %.48s\n", c.name);
}

int32_t cpu_countcores(sysenv *sys, int32_t *logical, int32_t *cores, int32_t *packages,
                       int32_t print) {
  return cpu_countcores(sys, logical, cores, packages, print, nullptr);
}

int32_t cpu_countcores(sysenv *sys, int32_t *logical, int32_t *cores, int32_t *packages,
                       int32_t print, const cpu_probe *probe) {
  static const cpu_probe kReal{};
  if (!probe) probe = &kReal;
  const char *root = probe->sysfsroot ? probe->sysfsroot : "/sys/devices/system/cpu";
  const reader rd{probe->cpuid, probe->user};
  int32_t status = CPU_COUNT_RESTRICTED;

  *logical = *cores = *packages = 1;
  trace(sys, print, "Begin CPU core counting\n");
  int32_t n = probe->nconf;
  if (n <= 0) {
    const long conf = sysconf(_SC_NPROCESSORS_CONF);
    n = conf > 0 ? static_cast<int32_t>(conf < 0x7FFFFFFF ? conf : 0x7FFFFFFF) : 1;
  }
  trace(sys, print, "_SC_NPROCESSORS_CONF = %d\n", n);
  auto finish = [&](int32_t s) {
    trace(sys, print, "End CPU core counting. statusflag = %d\n", s);
    return s;
  };
  if (n >= 256) {
    *logical = *cores = n;
    return finish(CPU_COUNT_MANY);
  }

  cpu_set_t mask;
  CPU_ZERO(&mask);
  const bool maskok = probe->affinity ? probe->affinity(probe->user, &mask) == 0
                                      : sched_getaffinity(0, sizeof mask, &mask) == 0;
  if (!maskok) {
    trace(sys, print, "Error in sched_getaffinity\n");
    if (!probe->affinity) std::perror("sched_getaffinity");
    *logical = *cores = n;
    return finish(status);
  }

  int32_t missing = 0;
  for (int32_t j = 0; j < n; ++j)
    if (j >= CPU_SETSIZE || !CPU_ISSET(j, &mask)) {
      trace(sys, print, "Not all cpus enabled. Cpu %d not enabled.\n", j);
      ++missing;
    }
  if (missing) {
    // Restricted to part of the machine: count the cores of the allowed processors.
    topocount t;
    *logical = *cores = CPU_COUNT(&mask) > 0 ? CPU_COUNT(&mask) : 1;
    if (counttopology(sys, print, root, CPU_SETSIZE, &mask, &t)) {
      *cores = t.cores;
      *packages = t.packages;
    }
    return finish(status);
  }

  uint32_t r[4];
  rd(0, 0, r);
  const uint32_t maxleaf = r[0];
  const bool intel = std::memcmp(&r[2], "ntel", 4) == 0;
  const bool amd = std::memcmp(&r[2], "cAMD", 4) == 0;
  uint32_t l1[4] = {0, 0, 0, 0};
  if (maxleaf >= 1) rd(1, 0, l1);
  const bool ht = bits(l1[3], 28, 28) != 0;

  if (intel) {
    const int32_t lpperpkg = ht ? static_cast<int32_t>(bits(l1[1], 16, 23)) : 1;
    const int32_t corespkg = cpu_corespackage(probe->cpuid, probe->user);
    int32_t lppercore = lpperpkg / (corespkg > 0 ? corespkg : 1);
    if (lppercore < 1) lppercore = 1;
    trace(sys, print, "MaxLPPerCore = %d\n", lppercore);
    trace(sys, print, "MaxCorePerPhysicalProc = %d\n", corespkg);
    topocount t;
    if (counttopology(sys, print, root, n, &mask, &t)) {
      *logical = t.logical;
      *cores = t.cores;
      *packages = t.packages;
    } else {
      // No topology in sysfs: widths from the extended topology leaf when present.
      int32_t perCore = lppercore, perPkg = lpperpkg > 0 ? lpperpkg : 1;
      if (maxleaf >= 0xB) {
        uint32_t s[4];
        rd(0xB, 0, s);
        if (bits(s[2], 8, 15) == 1 && bits(s[1], 0, 15) > 0) perCore = bits(s[1], 0, 15);
        rd(0xB, 1, s);
        if (bits(s[2], 8, 15) == 2 && bits(s[1], 0, 15) > 0) perPkg = bits(s[1], 0, 15);
      }
      *logical = n;
      *cores = n / perCore > 0 ? n / perCore : 1;
      *packages = n / perPkg > 0 ? n / perPkg : 1;
    }
    trace(sys, print, "Number of logical CPU's detected %d\n", *logical);
  } else if (amd) {
    topocount t;
    if (counttopology(sys, print, root, n, &mask, &t)) {
      *logical = t.logical;
      *cores = t.cores;
      *packages = t.packages;
    } else {
      // No topology in sysfs: from the extended leaves.
      rd(0x80000000u, 0, r);
      const uint32_t m = maxextended(r[0]) & 0xFFFF;
      int32_t lg = 1, cr = 1;
      if (m >= 8) {
        rd(0x80000008u, 0, r);
        lg = static_cast<int32_t>(bits(r[2], 0, 7)) + 1;
        int32_t tpc = ht ? 2 : 1;
        if (m >= 0x1E) {
          rd(0x8000001Eu, 0, r);
          tpc = static_cast<int32_t>(bits(r[1], 8, 9)) + 1;
        }
        cr = lg / tpc > 0 ? lg / tpc : 1;
      } else if (ht) {
        lg = 2;
        cr = 1;
      }
      if (lg < n) {
        *packages = n / lg;
        cr *= *packages;
        lg = n;
      }
      *logical = lg;
      *cores = cr;
    }
  } else {
    // Unknown vendor: every configured processor counts as a core.
    *logical = *cores = n;
  }

  if (*packages > 1)
    status = *logical > *cores ? CPU_COUNT_PACKAGESHT : CPU_COUNT_PACKAGES;
  else if (*cores > 1)
    status = *logical > *cores ? CPU_COUNT_MULTIHT : CPU_COUNT_MULTI;
  else
    status = *logical > *cores ? CPU_COUNT_SINGLEHT : CPU_COUNT_SINGLE;
  return finish(status);
}
