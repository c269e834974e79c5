#include "cpub/sysinfo.h"

#include <gtest/gtest.h>
#include <sched.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "cpub/sysenv.h"

namespace sysinfo_test_cpp {

// A processor described by its CPUID registers.
struct FakeCpu {
  std::map<std::pair<uint32_t, uint32_t>, std::vector<uint32_t>> leaves;

  static void read(void *user, uint32_t leaf, uint32_t subleaf, uint32_t regs[4]) {
    const auto &m = static_cast<FakeCpu *>(user)->leaves;
    auto it = m.find({leaf, subleaf});
    if (it == m.end()) return;  // the reader leaves zeros
    for (int i = 0; i < 4; ++i) regs[i] = it->second[i];
  }
  void set(uint32_t leaf, uint32_t a, uint32_t b, uint32_t c, uint32_t d, uint32_t sub = 0) {
    leaves[{leaf, sub}] = {a, b, c, d};
  }
  uint32_t &reg(uint32_t leaf, int r, uint32_t sub = 0) {
    auto &v = leaves[{leaf, sub}];
    v.resize(4);
    return v[r];
  }
};

uint32_t word(const char *s) {
  uint32_t w;
  std::memcpy(&w, s, 4);
  return w;
}

// Vendor string and a family/model signature; family above 15 uses the extended field.
FakeCpu makecpu(const char *vendor, int family, int model, uint32_t maxleaf = 4,
                uint32_t maxext = 0x80000004u) {
  FakeCpu cpu;
  cpu.set(0, maxleaf, word(vendor), word(vendor + 8), word(vendor + 4));
  const uint32_t base = family > 15 ? 15 : family, ext = family > 15 ? family - 15 : 0;
  const uint32_t eax = (model & 0xF) << 4 | base << 8 | (model >> 4 & 0xF) << 16 | ext << 20;
  cpu.set(1, eax, 0, 0, 0);
  cpu.set(0x80000000u, maxext, 0, 0, 0);
  return cpu;
}

const char *const kIntel = "GenuineIntel";
const char *const kAmd = "AuthenticAMD";

struct MapCase {
  const char *vendor;
  int family, model;
  int32_t type, procid, cpucode;
};

TEST(CpuDetect, SignatureMapsToProcessorIdAndCode) {
  const MapCase cases[] = {
      {kIntel, 6, 85, 25, 9, 110},   {kIntel, 6, 94, 25, 9, 110},
      {kIntel, 6, 63, 27, 10, 100},  {kIntel, 6, 60, 27, 10, 100},
      {kIntel, 6, 79, 26, 11, 120},  {kIntel, 6, 86, 26, 11, 120},
      {kIntel, 6, 62, 28, 12, 10},   {kIntel, 6, 200, 22, 5, 10},
      {kIntel, 6, 9, 23, 6, 10},     {kIntel, 4, 0, 9, 1, 10},
      {kIntel, 4, 6, 0, 0, 10},      {kIntel, 4, 8, 15, 1, 10},
      {kIntel, 4, 9, 0, 0, 10},      {kIntel, 5, 2, 16, 2, 10},
      {kIntel, 5, 4, 17, 2, 10},     {kIntel, 15, 3, 22, 5, 10},
      {kIntel, 19, 1, 22, 5, 10},    {kAmd, 23, 1, 8, 104, 1000},
      {kAmd, 25, 33, 8, 104, 1000},  {kAmd, 26, 2, 0, 0, 10},
      {kAmd, 15, 5, 7, 103, 10},     {kAmd, 6, 8, 6, 102, 10},
      {"CentaurHauls", 6, 15, 0, 0, 10},
  };
  for (const MapCase &c : cases) {
    SCOPED_TRACE(std::string(c.vendor) + " family " + std::to_string(c.family) + " model " +
                 std::to_string(c.model));
    FakeCpu cpu = makecpu(c.vendor, c.family, c.model);
    cpu_querycache cache{};
    cache.reader = FakeCpu::read;
    cache.user = &cpu;
    EXPECT_EQ(cpu_query(1, &cache, 0), c.type);
    sysenv_cpurecord rec;
    sysenv_detectcpu(0, &rec, FakeCpu::read, &cpu);
    EXPECT_EQ(rec.procid, c.procid);
    EXPECT_EQ(sysenv_cpucode(rec.procid), c.cpucode);
  }
}

TEST(CpuDetect, VendorAndFeatureSelectors) {
  FakeCpu cpu = makecpu(kIntel, 6, 85, 4, 0x80000001u);
  cpu.reg(1, 3) = 1u << 26 | 1u << 11 | 1u << 4;  // SSE2, bit 11, bit 4
  cpu.reg(1, 2) = 1u;                             // SSE3
  cpu.set(0x80000001u, 0, 0, 0, 1u << 31);
  cpu_querycache cache{};
  cache.reader = FakeCpu::read;
  cache.user = &cpu;
  const std::pair<int32_t, int32_t> expect[] = {
      {0, CPU_VENDOR_INTEL}, {9, 1},  {10, 0}, {15, 1}, {14, 0}, {28, 0},
      {29, 1},  {30, 1},     {26, 1}, {25, 0}, {22, 0}, {4, 1},  {2, 0}, {35, 0}};
  for (auto [sel, want] : expect) EXPECT_EQ(cpu_query(sel, &cache, 0), want) << "selector " << sel;

  FakeCpu amd = makecpu(kAmd, 23, 1);
  cpu_querycache c2{};
  c2.reader = FakeCpu::read;
  c2.user = &amd;
  EXPECT_EQ(cpu_query(0, &c2, 0), CPU_VENDOR_AMD);
  FakeCpu other = makecpu("GenuineIotel", 6, 85);
  cpu_querycache c3{};
  c3.reader = FakeCpu::read;
  c3.user = &other;
  EXPECT_EQ(cpu_query(0, &c3, 0), CPU_VENDOR_OTHER);
}

TEST(CpuDetect, CacheSizes) {
  // AMD: L1 data from leaf 0x80000005 ECX, L2 from leaf 0x80000006 ECX, no L3.
  FakeCpu amd = makecpu(kAmd, 23, 1, 1, 0x80000006u);
  amd.set(0x80000005u, 0, 0, 64u << 24 | 8u << 16 | 1u << 8 | 64u, 0);
  amd.set(0x80000006u, 0, 0, 512u << 16 | 6u << 12 | 64u, 0);
  amd.reg(1, 3) = 1u << 26;
  sysenv_cpurecord rec;
  sysenv_detectcpu(0, &rec, FakeCpu::read, &amd);
  EXPECT_EQ(rec.l1size, 64);
  EXPECT_EQ(rec.l2size, 512);
  EXPECT_EQ(rec.l3size, 0);
  EXPECT_EQ(rec.hassse2, 1);
  EXPECT_EQ(rec.hassse3, 0);
  cpu_querycache cache{};
  cache.reader = FakeCpu::read;
  cache.user = &amd;
  EXPECT_EQ(cpu_query(41, &cache, 0), 8);   // L1 data associativity
  EXPECT_EQ(cpu_query(43, &cache, 0), 64);  // L1 data line size
  EXPECT_EQ(cpu_query(49, &cache, 0), 6);   // L2 associativity

  // Intel: leaf-2 descriptors, a later one overriding; a register with bit 31 holds none.
  FakeCpu intel = makecpu(kIntel, 6, 85, 4, 0x80000004u);
  intel.set(2, 0x0C2C0001u, 0x00290043u, 0x80000044u, 0x0000004Eu);
  sysenv_detectcpu(0, &rec, FakeCpu::read, &intel);
  EXPECT_EQ(rec.l1size, 16);
  EXPECT_EQ(rec.l2size, 6144);
  EXPECT_EQ(rec.l3size, 4096);
  // With leaf 0x80000006 present the L2 size comes from it.
  intel.set(0x80000000u, 0x80000008u, 0, 0, 0);
  intel.set(0x80000006u, 0, 0, 1280u << 16, 0);
  sysenv_detectcpu(0, &rec, FakeCpu::read, &intel);
  EXPECT_EQ(rec.l2size, 1280);
}

TEST(CpuDetect, CoresPerPackage) {
  FakeCpu intel = makecpu(kIntel, 6, 85, 4);
  intel.set(4, 3u << 26, 0, 0, 0);
  EXPECT_EQ(cpu_corespackage(FakeCpu::read, &intel), 1);  // no hyper-threading bit
  intel.reg(1, 3) = 1u << 28;
  EXPECT_EQ(cpu_corespackage(FakeCpu::read, &intel), 4);
  FakeCpu amd = makecpu(kAmd, 23, 1, 1, 0x80000008u);
  amd.reg(1, 3) = 1u << 28;
  amd.set(0x80000008u, 0, 0, 15, 0);
  EXPECT_EQ(cpu_corespackage(FakeCpu::read, &amd), 7);
}

// A fake CPU topology directory: per processor its package and the lowest
// processor of its core.
class FakeSysfs {
 public:
  FakeSysfs() {
    char tmpl[] = "/tmp/kovra_topoXXXXXX";
    root_ = mkdtemp(tmpl);
  }
  ~FakeSysfs() { std::filesystem::remove_all(root_); }
  void add(int cpu, int package, int firstsibling, const char *listname = "core_cpus_list") {
    const std::string dir = root_ + "/cpu" + std::to_string(cpu) + "/topology";
    std::filesystem::create_directories(dir);
    write(dir + "/physical_package_id", std::to_string(package));
    write(dir + "/" + listname, std::to_string(firstsibling) + "-" + std::to_string(firstsibling + 1));
  }
  void addcoreid(int cpu, int package, int coreid) {
    const std::string dir = root_ + "/cpu" + std::to_string(cpu) + "/topology";
    std::filesystem::create_directories(dir);
    write(dir + "/physical_package_id", std::to_string(package));
    write(dir + "/core_id", std::to_string(coreid));
  }
  const char *root() const { return root_.c_str(); }

 private:
  static void write(const std::string &path, const std::string &text) {
    FILE *f = std::fopen(path.c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fprintf(f, "%s\n", text.c_str());
    std::fclose(f);
  }
  std::string root_;
};

struct Machine {
  FakeCpu cpu;
  std::vector<int> allowed;  // empty: affinity cannot be read
  static int32_t affinity(void *user, cpu_set_t *mask) {
    auto *m = static_cast<Machine *>(user);
    if (m->allowed.empty()) return -1;
    CPU_ZERO(mask);
    for (int c : m->allowed) CPU_SET(c, mask);
    return 0;
  }
  static void cpuid(void *user, uint32_t leaf, uint32_t sub, uint32_t regs[4]) {
    FakeCpu::read(&static_cast<Machine *>(user)->cpu, leaf, sub, regs);
  }
};

struct Counts {
  int32_t logical, cores, packages, status;
};

Counts count(Machine &m, int32_t nconf, const char *sysfs) {
  cpu_probe probe{};
  probe.cpuid = Machine::cpuid;
  probe.user = &m;
  probe.nconf = nconf;
  probe.affinity = Machine::affinity;
  probe.sysfsroot = sysfs;
  Counts c{};
  c.status = cpu_countcores(nullptr, &c.logical, &c.cores, &c.packages, 0, &probe);
  return c;
}

std::vector<int> range(int n) {
  std::vector<int> v;
  for (int i = 0; i < n; ++i) v.push_back(i);
  return v;
}

const char *const kNoSysfs = "/nonexistent/kovra/cpu";

TEST(CpuCount, AmdFromExtendedLeaves) {
  Machine m{makecpu(kAmd, 23, 1, 1, 0x8000001Eu), range(16)};
  m.cpu.reg(1, 3) = 1u << 28;
  m.cpu.set(0x80000008u, 0, 0, 15, 0);        // 16 logical per package
  m.cpu.set(0x8000001Eu, 0, 1u << 8, 0, 0);   // two threads per core
  Counts c = count(m, 16, kNoSysfs);
  EXPECT_EQ(c.logical, 16);
  EXPECT_EQ(c.cores, 8);
  EXPECT_EQ(c.packages, 1);
  EXPECT_EQ(c.status, CPU_COUNT_MULTIHT);

  // Two such packages.
  m.allowed = range(32);
  c = count(m, 32, kNoSysfs);
  EXPECT_EQ(c.logical, 32);
  EXPECT_EQ(c.cores, 16);
  EXPECT_EQ(c.packages, 2);
  EXPECT_EQ(c.status, CPU_COUNT_PACKAGESHT);

  // Without leaf 0x8000001E the hyper-threading bit means two threads per core.
  m.cpu.set(0x80000000u, 0x80000008u, 0, 0, 0);
  m.allowed = range(16);
  EXPECT_EQ(count(m, 16, kNoSysfs).cores, 8);

  // The kernel's topology wins over the leaves (a guest whose leaves claim one
  // processor per package).
  m.cpu.set(0x80000008u, 0, 0, 0, 0);
  EXPECT_EQ(count(m, 4, kNoSysfs).packages, 4);
  FakeSysfs fs;
  for (int cpu = 0; cpu < 4; ++cpu) fs.addcoreid(cpu, 0, cpu);
  Counts t = count(m, 4, fs.root());
  EXPECT_EQ(t.cores, 4);
  EXPECT_EQ(t.packages, 1);
  EXPECT_EQ(t.status, CPU_COUNT_MULTI);
}

TEST(CpuCount, IntelFromTopology) {
  // Two packages of two cores with two threads each; siblings numbered apart.
  FakeSysfs fs;
  for (int cpu = 0; cpu < 8; ++cpu) fs.add(cpu, cpu / 4, cpu % 4 < 2 ? (cpu / 4) * 4 : (cpu / 4) * 4 + 2);
  Machine m{makecpu(kIntel, 6, 85), range(8)};
  Counts c = count(m, 8, fs.root());
  EXPECT_EQ(c.logical, 8);
  EXPECT_EQ(c.cores, 4);
  EXPECT_EQ(c.packages, 2);
  EXPECT_EQ(c.status, CPU_COUNT_PACKAGESHT);

  // Older kernels: thread_siblings_list; oldest: core_id, which repeats across packages.
  FakeSysfs old;
  for (int cpu = 0; cpu < 4; ++cpu) old.add(cpu, 0, cpu & ~1, "thread_siblings_list");
  EXPECT_EQ(count(m, 4, old.root()).cores, 2);
  FakeSysfs oldest;
  for (int cpu = 0; cpu < 4; ++cpu) oldest.addcoreid(cpu, cpu / 2, 0);
  m.allowed = range(4);
  Counts o = count(m, 4, oldest.root());
  EXPECT_EQ(o.cores, 2);
  EXPECT_EQ(o.packages, 2);
  EXPECT_EQ(o.status, CPU_COUNT_PACKAGESHT);
}

TEST(CpuCount, IntelWithoutTopologyUsesCpuid) {
  Machine m{makecpu(kIntel, 6, 85, 0xB), range(8)};
  m.cpu.reg(1, 3) = 1u << 28;
  m.cpu.reg(1, 1) = 16u << 16;
  m.cpu.set(0xB, 0, 2, 1u << 8, 0, 0);   // SMT level: 2 threads per core
  m.cpu.set(0xB, 0, 8, 2u << 8, 0, 1);   // core level: 8 per package
  Counts c = count(m, 8, kNoSysfs);
  EXPECT_EQ(c.logical, 8);
  EXPECT_EQ(c.cores, 4);
  EXPECT_EQ(c.packages, 1);
}

TEST(CpuCount, RestrictedUnknownAndLargeMachines) {
  Machine m{makecpu(kIntel, 6, 85), {0, 1, 2, 3}};
  Counts c = count(m, 16, kNoSysfs);
  EXPECT_EQ(c.logical, 4);
  EXPECT_EQ(c.cores, 4);
  EXPECT_EQ(c.status, CPU_COUNT_RESTRICTED);

  // With topology, the allowed processors are counted by core.
  FakeSysfs fs;
  for (int cpu = 0; cpu < 16; ++cpu) fs.add(cpu, 0, cpu & ~1);
  c = count(m, 16, fs.root());
  EXPECT_EQ(c.logical, 4);
  EXPECT_EQ(c.cores, 2);

  // Unreadable affinity: every configured processor.
  m.allowed.clear();
  c = count(m, 12, kNoSysfs);
  EXPECT_EQ(c.logical, 12);
  EXPECT_EQ(c.cores, 12);
  EXPECT_EQ(c.status, CPU_COUNT_RESTRICTED);

  // 256 or more processors are taken as they are configured.
  c = count(m, 300, kNoSysfs);
  EXPECT_EQ(c.cores, 300);
  EXPECT_EQ(c.status, CPU_COUNT_MANY);

  // Unknown vendor: the configured count.
  Machine v{makecpu("CentaurHauls", 6, 15), range(6)};
  c = count(v, 6, kNoSysfs);
  EXPECT_EQ(c.logical, 6);
  EXPECT_EQ(c.cores, 6);
  EXPECT_EQ(c.packages, 1);
}

TEST(CpuCount, RealMachineKeepsAffinityAndTraces) {
  cpu_set_t before, after;
  ASSERT_EQ(sched_getaffinity(0, sizeof before, &before), 0);
  sysenv *sys = sysenv_create(1, 0, -1, 1, nullptr, nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(sys, nullptr);
  std::string log;
  sysenv_setmsgcallback(sys, 0, &log, [](void *u, const char *t) {
    *static_cast<std::string *>(u) += t;
  });
  int32_t logical = 0, cores = 0, packages = 0;
  const int32_t status = cpu_countcores(sys, &logical, &cores, &packages, 1);
  ASSERT_EQ(sched_getaffinity(0, sizeof after, &after), 0);
  EXPECT_TRUE(CPU_EQUAL(&before, &after));
  EXPECT_GE(cores, 1);
  EXPECT_LE(cores, logical);
  EXPECT_GE(packages, 1);
  EXPECT_EQ(log.rfind("Begin CPU core counting\n", 0), 0u);
  EXPECT_NE(log.find("End CPU core counting. statusflag = " + std::to_string(status) + "\n"),
            std::string::npos);
  EXPECT_EQ(sysenv_destroy(&sys), 0);

  // The plain wrappers read the real processor.
  uint32_t a, b, c, d;
  cpu_cpuid(0, &a, &b, &c, &d);
  cpu_querycache cache{};
  EXPECT_EQ(cpu_query(0, &cache, 0),
            std::memcmp(&c, "ntel", 4) == 0   ? CPU_VENDOR_INTEL
            : std::memcmp(&c, "cAMD", 4) == 0 ? CPU_VENDOR_AMD
                                              : CPU_VENDOR_OTHER);
  EXPECT_GE(cpu_corespackage(), 1);
}

TEST(CpuDetect, ReportNamesVendorAndProcid) {
  FakeCpu cpu = makecpu(kIntel, 6, 63);
  testing::internal::CaptureStdout();
  sysenv_cpurecord rec;
  sysenv_detectcpu(1, &rec, FakeCpu::read, &cpu);
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("Kovra system information:"), std::string::npos);
  EXPECT_NE(out.find("Vendor = INTEL"), std::string::npos);
  EXPECT_NE(out.find("Cpu id  model                 = 63\n"), std::string::npos);
  EXPECT_NE(out.find("Kovra procid = 10\n"), std::string::npos);
}

}  // namespace sysinfo_test_cpp
