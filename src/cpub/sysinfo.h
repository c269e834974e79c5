// Processor identification (CPUID) and core counting.
#ifndef KOVRA_CPUB_SYSINFO_H
#define KOVRA_CPUB_SYSINFO_H

#include <sched.h>

#include <cstdint>

struct sysenv;

// Filled by sysenv_detectcpu; only procid is used afterwards.
struct sysenv_cpurecord {
  int32_t procid;
  int32_t l1size;  // KiB
  int32_t l2size;  // KiB
  int32_t l3size;  // KiB
  int32_t unused;
  int32_t hassse2;
  int32_t hassse3;
};

// A CPUID reader: fills regs with {eax, ebx, ecx, edx} of (leaf, subleaf).
// The default executes the instruction; tests inject a table of registers.
typedef void (*cpu_cpuidfn)(void *user, uint32_t leaf, uint32_t subleaf, uint32_t regs[4]);

// What core counting reads from the machine. A zeroed probe reads the real one.
struct cpu_probe {
  cpu_cpuidfn cpuid;  // NULL: the CPUID instruction
  void *user;         // handed to cpuid and affinity
  int32_t nconf;      // configured processors; 0: sysconf(_SC_NPROCESSORS_CONF)
  // Affinity mask of the process; nonzero result is a failure. NULL: sched_getaffinity.
  int32_t (*affinity)(void *user, cpu_set_t *mask);
  const char *sysfsroot;  // CPU topology directory; NULL: /sys/devices/system/cpu
};

// Results of the CPUID leaves one detection reads, filled on first query.
// A zero-initialised cache reads the real processor; set reader/user to inject.
struct cpu_querycache {
  cpu_cpuidfn reader;
  void *user;
  int32_t filled;
  uint32_t maxleaf;     // leaf 0 EAX
  char vendor[13];      // leaf 0 EBX, EDX, ECX
  uint32_t leaf1[4];    // signature and feature bits
  uint32_t maxext;      // leaf 0x80000000 EAX
  uint32_t ext1[4];     // leaf 0x80000001
  char name[49];        // leaves 0x80000002..4
  uint32_t ext5[4];     // leaf 0x80000005 (AMD L1 caches and TLBs)
  uint32_t ext6[4];     // leaf 0x80000006 (L2 cache)
};

// Vendors as answered by query 0.
enum { CPU_VENDOR_OTHER = 0, CPU_VENDOR_AMD = 1, CPU_VENDOR_INTEL = 2 };

// Executes CPUID on the running processor.
void cpu_cpuid(uint32_t leaf, uint32_t *eax, uint32_t *ebx, uint32_t *ecx, uint32_t *edx);
void cpu_cpuidsub(uint32_t leaf, uint32_t subleaf, uint32_t *eax, uint32_t *ebx, uint32_t *ecx,
                  uint32_t *edx);

// One query about the processor: 0 vendor, 1 processor type index, 5..30 feature
// bits, 32..51 AMD cache and TLB fields, 40/48/60 L1 data, L2 and L3 sizes in KiB.
int32_t cpu_query(int32_t selector, cpu_querycache *cache, int32_t print);

// Processor identifier of a processor type index (0 when out of the table).
int32_t cpu_procid(int32_t typeindex);

// Cores per physical package.
int32_t cpu_corespackage();
int32_t cpu_corespackage(cpu_cpuidfn reader, void *user);

// Identifies the processor; with print set also writes a report to standard output.
void sysenv_detectcpu(int32_t print, sysenv_cpurecord *record);
void sysenv_detectcpu(int32_t print, sysenv_cpurecord *record, cpu_cpuidfn reader, void *user);

// Status codes of cpu_countcores.
enum {
  CPU_COUNT_MANY = 0,         // 256 or more processors: not counted
  CPU_COUNT_SINGLE = 1,       // one core, one package, no hyper-threading
  CPU_COUNT_SINGLEHT = 2,     // one core with hyper-threading
  CPU_COUNT_MULTI = 4,        // several cores in one package
  CPU_COUNT_MULTIHT = 5,      // several cores in one package, hyper-threading
  CPU_COUNT_PACKAGES = 6,     // several packages
  CPU_COUNT_PACKAGESHT = 7,   // several packages, hyper-threading
  CPU_COUNT_RESTRICTED = 8,   // affinity mask restricted or unreadable
};

// Counts logical processors, physical cores and packages available to the
// process: from the kernel's CPU topology, or from CPUID where it is missing;
// an unknown vendor counts every configured processor. Never changes the
// affinity of any thread. print: trace through sys's message callbacks.
int32_t cpu_countcores(sysenv *sys, int32_t *logical, int32_t *cores, int32_t *packages,
                       int32_t print);
int32_t cpu_countcores(sysenv *sys, int32_t *logical, int32_t *cores, int32_t *packages,
                       int32_t print, const cpu_probe *probe);

#endif  // KOVRA_CPUB_SYSINFO_H
