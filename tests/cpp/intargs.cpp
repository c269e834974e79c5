// A C++ host passes plain integers, and integers held in variables, wherever
// the interface takes an enumeration value, as a C host does. Compiled with
// the default warnings as errors: a signature that still named an enumeration
// type would not compile.
#include <kovra.h>

#include <cstdio>
#include <cstring>
#include <string>

static int failures = 0;

// A failed check is counted and the run goes on, so later calls still execute after an earlier one
// has failed.
#define CHECK(cond)                                                            \
  do {                                                                         \
    if (!(cond)) {                                                             \
      std::fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #cond); \
      ++failures;                                                              \
    }                                                                          \
  } while (0)

// The handle must be a std::string. Text is appended, so repeated output accumulates and the
// comparison below sees everything sent so far.
static void KVR_CALL collect(void *handle, const char *text) {
  *static_cast<std::string *>(handle) += text;
}

// The signature is itself the test: function pointer types do not convert implicitly, so an
// enumeration in place of the int32_t code would stop the registration in main from compiling.
static int32_t KVR_CALL progress(kvrtask_t, void *, int32_t, const double *, const int32_t *,
                                 const int64_t *) {
  return 0;
}

int main() {
  kvrenv_t env = nullptr;
  kvrtask_t task = nullptr;
  CHECK(KVR_makeenv(&env, nullptr) == KVR_RES_OK);
  CHECK(KVR_maketask(env, 0, 0, &task) == KVR_RES_OK);

  // Streams by literal and by an int variable.
  std::string log, msg;
  CHECK(KVR_linkfunctotaskstream(task, 0, &log, collect) == KVR_RES_OK);
  // A non-constant int matters here: C++ does not convert int to an enumeration implicitly, while
  // C does.
  int stream = KVR_STREAM_MSG;
  CHECK(KVR_linkfunctotaskstream(task, stream, &msg, collect) == KVR_RES_OK);
  CHECK(KVR_echotask(task, stream, "%d\n", 7) == KVR_RES_OK);
  // One message reaches both strings: stream 0 also receives what is sent to the message stream.
  CHECK(msg == "7\n" && log == "7\n");
  // The integer type lets any number through at compile time, so the range must be checked at run
  // time, and 4 is refused.
  CHECK(KVR_echotask(task, 4, "x\n") == KVR_RES_ERR_INVALID_STREAM);
  CHECK(KVR_unlinkfuncfromtaskstream(task, 1) == KVR_RES_OK);
  CHECK(KVR_echoenv(env, 2, "%s", "") == KVR_RES_OK);
  CHECK(KVR_linkfiletoenvstream(env, 3, nullptr, 0) == KVR_RES_OK);

  // Parameter and information types, symbolic constants and keys.
  int32_t n = 0, type = -1, index = -1;
  // The totals 181, 25 and, further down, 101 are pinned, so a change in what the library reports
  // for them shows up here.
  CHECK(KVR_getnumparam(task, 2, &n) == KVR_RES_OK && n == 181);
  CHECK(KVR_getparammax(task, KVR_PAR_STR_TYPE, &n) == KVR_RES_OK && n == 25);
  // One buffer serves the name calls that follow, so each result must be compared before the next
  // call overwrites it.
  char name[KVR_MAX_STR_LEN] = "";
  CHECK(KVR_getparamname(task, 2, 0, name) == KVR_RES_OK && name[0] == 'K');
  // Looks up by name and gets back both the type and the index within that type.
  CHECK(KVR_whichparam(task, "KVR_IPAR_LOG", &type, &index) == KVR_RES_OK);
  CHECK(type == KVR_PAR_INT_TYPE && index == KVR_IPAR_LOG);
  CHECK(KVR_iparvaltosymnam(env, KVR_IPAR_OPTIMIZER, 2, name) == KVR_RES_OK);
  CHECK(std::strcmp(name, "KVR_OPTIMIZER_FREE") == 0);
  CHECK(KVR_getinfmax(task, 0, &n) == KVR_RES_OK && n == 101);
  CHECK(KVR_getinfname(task, KVR_INF_INT_TYPE, 0, name) == KVR_RES_OK);
  CHECK(KVR_getinfindex(task, 2, "KVR_LIINF_SIMPLEX_ITER", &index) == KVR_RES_OK);
  int32_t key = -1, cone = -1, cls = -1;
  // Key 1 maps to its short text, and the next check goes the other way from text to key.
  CHECK(KVR_sktostr(task, 1, name) == KVR_RES_OK && std::strcmp(name, "BS") == 0);
  CHECK(KVR_strtosk(task, "LL", &key) == KVR_RES_OK && key == KVR_SK_LOW);
  // For several of the conversions from here on, just the return code is checked; what matters is
  // that a plain integer is accepted as the argument.
  CHECK(KVR_bktostr(task, 0, name) == KVR_RES_OK);
  CHECK(KVR_conetypetostr(task, 0, name) == KVR_RES_OK);
  CHECK(KVR_strtoconetype(task, "KVR_CT_QUAD", &cone) == KVR_RES_OK && cone == KVR_CT_QUAD);
  CHECK(KVR_probtypetostr(task, 0, name) == KVR_RES_OK);
  CHECK(KVR_prostatostr(task, 1, name) == KVR_RES_OK);
  CHECK(KVR_solstatostr(task, 1, name) == KVR_RES_OK);
  CHECK(KVR_callbackcodetostr(0, name) == KVR_RES_OK);
  CHECK(KVR_getresponseclass(KVR_RES_ERR_SPACE, &cls) == KVR_RES_OK && cls == KVR_RESPONSE_ERR);

  // A progress callback takes its code as an integer.
  CHECK(KVR_putcallbackfunc(task, progress, nullptr) == KVR_RES_OK);

  // The task goes before its environment. Both are deleted while log and msg, whose addresses were
  // given to the task, still exist.
  CHECK(KVR_deletetask(&task) == KVR_RES_OK);
  CHECK(KVR_deleteenv(&env) == KVR_RES_OK);
  if (failures) std::printf("%d check(s) failed\n", failures);
  return failures ? 1 : 0;
}
