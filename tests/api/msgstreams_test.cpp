// Message streams: delivery to linked files and functions, the copy to the log
// stream, line buffering, UTF-8-safe pieces, file notices and failures.
#include "api/msgstreams.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "api/kovra.h"

namespace msgstreams_test_cpp {

// Collects what a stream function receives, one entry per call.
struct Sink {
  // The borders between calls are kept, so a test can check how text was cut; all() joins the
  // pieces where only the content matters.
  std::vector<std::string> pieces;
  std::string all() const {
    std::string s;
    for (const auto &p : pieces) s += p;
    return s;
  }
  static void KVR_CALL fn(void *h, const char *text) {
    static_cast<Sink *>(h)->pieces.emplace_back(text);
  }
};

std::string readFile(const std::string &path) {
  // Binary mode keeps the bytes as they are on disk. A file that cannot be opened gives an empty
  // string.
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

class Streams : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(KVR_makeenv(&env, nullptr), KVR_RES_OK);
    ASSERT_EQ(KVR_makeemptytask(env, &task), KVR_RES_OK);
    // mkdtemp replaces the X characters in place, so the template has to be a writable array and
    // not a string literal.
    char tmpl[] = "/tmp/kovrastreamsXXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir = tmpl;
  }
  void TearDown() override {
    // Deleting the task and environment comes before the unlinking because it can still write
    // closing notices to linked files.
    KVR_deletetask(&task);
    KVR_deleteenv(&env);
    for (const auto &f : files) ::unlink(f.c_str());
    ::rmdir(dir.c_str());
  }
  std::string file(const char *name) {
    // This only builds and records the path; the file appears when something opens it. A file made
    // in dir without being recorded here would make the final rmdir fail, as that removes empty
    // directories only.
    files.push_back(dir + "/" + name);
    return files.back();
  }
  kvrenv_t env = nullptr;
  kvrtask_t task = nullptr;
  std::string dir;
  std::vector<std::string> files;
};

TEST_F(Streams, EchoReachesTheStreamAndTheLogStream) {
  Sink sinks[4];
  for (int i = 0; i < 4; ++i)
    ASSERT_EQ(KVR_linkfunctotaskstream(task, i, &sinks[i], Sink::fn), KVR_RES_OK);
  std::string logfile = file("log.txt");
  ASSERT_EQ(KVR_linkfiletotaskstream(task, KVR_STREAM_LOG, logfile.c_str(), 0), KVR_RES_OK);
  // Linking the file wrote a line to the log stream, which would otherwise precede the expected
  // text.
  for (auto &s : sinks) s.pieces.clear();  // the "Open file" log line, tested below

  const char *text[4] = {"log line\n", "msg line\n", "err line\n", "wrn line\n"};
  for (int i = 0; i < 4; ++i)
    ASSERT_EQ(KVR_echotask(task, i, "%s", text[i]), KVR_RES_OK);
  for (int i = 1; i < 4; ++i) EXPECT_EQ(sinks[i].all(), text[i]) << i;
  // The log stream gets its own text and a copy of the other three, in the order of the echoes.
  // That is why the loop above starts at 1.
  std::string expectlog = std::string(text[0]) + text[1] + text[2] + text[3];
  EXPECT_EQ(sinks[0].all(), expectlog);
  // The file also carries an opening notice, so the text is searched for and not compared whole.
  // The link is still open here, so complete lines must reach the file without a close.
  EXPECT_NE(readFile(logfile).find(expectlog), std::string::npos);
}

TEST_F(Streams, LinesAreDeliveredWhenComplete) {
  Sink log;
  ASSERT_EQ(KVR_linkfunctotaskstream(task, KVR_STREAM_LOG, &log, Sink::fn), KVR_RES_OK);
  ASSERT_EQ(KVR_echotask(task, KVR_STREAM_MSG, "first %d\nsecond", 1), KVR_RES_OK);
  // Only the finished line has arrived; "second" is held until the next echo supplies its line
  // end.
  ASSERT_EQ(log.pieces, std::vector<std::string>{"first 1\n"});
  ASSERT_EQ(KVR_echotask(task, KVR_STREAM_MSG, " part\n"), KVR_RES_OK);
  EXPECT_EQ(log.all(), "first 1\nsecond part\n");
  // Text without a line end arrives at the teardown.
  ASSERT_EQ(KVR_echotask(task, KVR_STREAM_MSG, "tail"), KVR_RES_OK);
  // The deletion is done in the test body, while the sink still exists to receive the held text.
  EXPECT_EQ(KVR_deletetask(&task), KVR_RES_OK);
  EXPECT_EQ(log.pieces.back(), "tail");
}

TEST_F(Streams, UnlinkingDeliversPendingTextToTheOldFunction) {
  Sink a, b;
  ASSERT_EQ(KVR_linkfunctoenvstream(env, KVR_STREAM_WRN, &a, Sink::fn), KVR_RES_OK);
  ASSERT_EQ(KVR_echoenv(env, KVR_STREAM_WRN, "pending"), KVR_RES_OK);
  EXPECT_TRUE(a.pieces.empty());
  // Linking b over a hands the held text to a first, so b starts with what is echoed afterwards.
  ASSERT_EQ(KVR_linkfunctoenvstream(env, KVR_STREAM_WRN, &b, Sink::fn), KVR_RES_OK);
  EXPECT_EQ(a.all(), "pending");
  ASSERT_EQ(KVR_echoenv(env, KVR_STREAM_WRN, "next\n"), KVR_RES_OK);
  ASSERT_EQ(KVR_unlinkfuncfromenvstream(env, KVR_STREAM_WRN), KVR_RES_OK);
  EXPECT_EQ(a.all(), "pending");
  EXPECT_EQ(b.all(), "next\n");
}

// Pieces handed to a function never cut a UTF-8 sequence.
TEST(MsgstreamSink, PiecesKeepUtf8SequencesWhole) {
  struct Case {
    const char *what;
    std::string bytes;
    std::vector<size_t> pieces;
  };
  // The string has 511 + 3 + 486 = 1000 bytes. A cut at 512 would part the first byte of the
  // three-byte sequence from the other two, so the first piece ends at 511 and 489 bytes remain.
  std::string split3 = std::string(511, 'a') + "\xE2\x82\xAC" + std::string(486, 'b');
  // One lead byte and 999 continuation bytes: near byte 512 there is no sequence start to step
  // back to, so the cut stays at the full 512.
  std::string conts = "\xC3" + std::string(999, '\x80');
  const Case cases[] = {
      {"three-byte sequence at 511..513", split3, {511, 489}},
      {"plain bytes", std::string(1000, 'x'), {512, 488}},
      {"exactly one piece", std::string(512, 'x'), {512}},
      {"cannot move back", conts, {512, 488}},
      {"two cuts", std::string(1100, 'y'), {512, 512, 76}},
  };
  for (const auto &c : cases) {
    Sink sink;
    // A bare stream with only a function set is handed straight to the sink writer, so the line
    // buffering plays no part in the sizes.
    msgstream s{};
    s.userhandle = &sink;
    s.userfunc = Sink::fn;
    EXPECT_EQ(msgstream_sinkwrite(&s, c.bytes.data(), c.bytes.size()), c.bytes.size()) << c.what;
    std::vector<size_t> sizes;
    for (const auto &p : sink.pieces) sizes.push_back(p.size());
    EXPECT_EQ(sizes, c.pieces) << c.what;
    EXPECT_EQ(sink.all(), c.bytes) << c.what;
  }
}

// A full buffer is delivered as it stands, so one delivery may end inside a
// sequence; the text arrives whole all the same.
TEST_F(Streams, FullBufferDeliveriesKeepTheText) {
  Sink log;
  ASSERT_EQ(KVR_linkfunctotaskstream(task, KVR_STREAM_LOG, &log, Sink::fn), KVR_RES_OK);
  std::string text;
  for (int i = 0; i < 700; ++i) text += "\xC3\xA6";  // 1400 bytes, no line end
  text += "\n";
  ASSERT_EQ(msgstreams_write(&task->streams, KVR_STREAM_LOG, text.c_str()), 0);
  EXPECT_EQ(log.all(), text);
  // Text without a line end is not held without limit: the first delivery comes once 512 bytes
  // have gathered. The whole text is 700 * 2 + 1 = 1401 bytes.
  EXPECT_EQ(log.pieces.front().size(), 512u);
  for (const auto &p : log.pieces) EXPECT_LE(p.size(), 512u);
}

TEST_F(Streams, LinkedFileCarriesOpeningAndClosingNotices) {
  std::string path = file("msg.txt");
  ASSERT_EQ(KVR_linkfiletotaskstream(task, KVR_STREAM_MSG, path.c_str(), 0), KVR_RES_OK);
  ASSERT_EQ(KVR_echotask(task, KVR_STREAM_MSG, "hello\n"), KVR_RES_OK);
  // The closing notice is written when the task is deleted, so the file is read after that.
  EXPECT_EQ(KVR_deletetask(&task), KVR_RES_OK);
  std::string text = readFile(path);
  const std::string open = "\nFile opened at ";
  // Searching backwards from position 0 can match only at the very start, which makes this a
  // prefix test.
  ASSERT_EQ(text.rfind(open, 0), 0u) << text;
  size_t by = text.find(" by KOVRA version 10.0.46.\n");
  ASSERT_NE(by, std::string::npos) << text;
  // The time between the two parts of the notice must stay on one line, so the line end that
  // asctime adds has to be gone here.
  EXPECT_EQ(text.substr(open.size(), by - open.size()).find('\n'), std::string::npos);
  size_t hello = text.find("hello\n");
  size_t closed = text.find("\nFile closed: ");
  EXPECT_LT(by, hello);
  EXPECT_LT(hello, closed);
  EXPECT_EQ(text.substr(text.size() - 2), "\n\n");  // asctime's own line end, then ours
  struct stat st;
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  // The mask drops the file type bits; what remains must be read and write for the owner alone.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(Streams, AppendingRelinkSkipsTheClosingNotice) {
  std::string first = file("first.txt"), second = file("second.txt");
  ASSERT_EQ(KVR_linkfiletoenvstream(env, KVR_STREAM_ERR, first.c_str(), 0), KVR_RES_OK);
  // The append flag of the new link decides both notices: the first file gets no closing one, and
  // the second is announced as reopened although it did not exist before.
  ASSERT_EQ(KVR_linkfiletoenvstream(env, KVR_STREAM_ERR, second.c_str(), 1), KVR_RES_OK);
  EXPECT_EQ(readFile(first).find("File closed"), std::string::npos);
  EXPECT_EQ(readFile(second).rfind("\nFile reopened at ", 0), 0u);
  // A null path unlinks the file, and with append 0 the closing notice is written.
  ASSERT_EQ(KVR_linkfiletoenvstream(env, KVR_STREAM_ERR, nullptr, 0), KVR_RES_OK);
  EXPECT_NE(readFile(second).find("\nFile closed: "), std::string::npos);
}

TEST_F(Streams, UnopenablePathIsReportedAndTheTaskGoesOn) {
  Sink err, log;
  ASSERT_EQ(KVR_linkfunctotaskstream(task, KVR_STREAM_ERR, &err, Sink::fn), KVR_RES_OK);
  ASSERT_EQ(KVR_linkfunctotaskstream(task, KVR_STREAM_LOG, &log, Sink::fn), KVR_RES_OK);
  // The directory "missing" is never created, so opening a file in it has to fail.
  std::string bad = dir + "/missing/log.txt";
  EXPECT_EQ(KVR_linkfiletotaskstream(task, KVR_STREAM_LOG, bad.c_str(), 0),
            KVR_RES_ERR_FILE_OPEN);
  std::string line = "KOVRA error 1052: An error occurred while opening file '" + bad + "'.\n";
  EXPECT_EQ(err.all(), line);
  EXPECT_NE(log.all().find("Open file '" + bad + "'\n"), std::string::npos);
  EXPECT_NE(log.all().find(line), std::string::npos);
  EXPECT_EQ(task->lastcode, KVR_RES_ERR_FILE_OPEN);
  // The stored message has neither prefix nor line end: "KOVRA error 1052: " takes 18 characters
  // and the line end one more, hence the size less 19.
  EXPECT_EQ(std::string(task->lastmsg), line.substr(18, line.size() - 19));

  // The byte FF occurs nowhere in valid UTF-8, so the name itself is refused, with a code
  // different from that of a failed open.
  EXPECT_EQ(KVR_linkfiletotaskstream(task, KVR_STREAM_LOG, "bad\xFFname", 0),
            KVR_RES_ERR_INVALID_FILE_NAME);
  // The environment form answers the code without a report.
  EXPECT_EQ(KVR_linkfiletoenvstream(env, KVR_STREAM_LOG, bad.c_str(), 0), KVR_RES_ERR_FILE_OPEN);

  log.pieces.clear();
  // The failed links leave the function linked, and the copy from the message stream to the log
  // still works.
  ASSERT_EQ(KVR_echotask(task, KVR_STREAM_MSG, "still working\n"), KVR_RES_OK);
  EXPECT_EQ(log.all(), "still working\n");
}

TEST_F(Streams, InvalidStreamIndexIsRefusedEverywhere) {
  Sink s;
  // Streams run from 0 to 3, so these are the nearest invalid values on either side.
  for (int i : {-1, 4}) {
    EXPECT_EQ(KVR_echoenv(env, i, "x\n"), KVR_RES_ERR_INVALID_STREAM) << i;
    EXPECT_EQ(KVR_echotask(task, i, "x\n"), KVR_RES_ERR_INVALID_STREAM) << i;
    EXPECT_EQ(KVR_linkfiletoenvstream(env, i, nullptr, 0), KVR_RES_ERR_INVALID_STREAM) << i;
    EXPECT_EQ(KVR_linkfiletotaskstream(task, i, nullptr, 0), KVR_RES_ERR_INVALID_STREAM) << i;
    EXPECT_EQ(KVR_linkfunctoenvstream(env, i, &s, Sink::fn), KVR_RES_ERR_INVALID_STREAM) << i;
    EXPECT_EQ(KVR_unlinkfuncfromenvstream(env, i), KVR_RES_ERR_INVALID_STREAM) << i;
    EXPECT_EQ(KVR_linkfunctotaskstream(task, i, &s, Sink::fn), KVR_RES_ERR_INVALID_STREAM) << i;
    EXPECT_EQ(KVR_unlinkfuncfromtaskstream(task, i), KVR_RES_ERR_INVALID_STREAM) << i;
    EXPECT_EQ(msgstreams_flushtask(task, i), KVR_RES_ERR_INVALID_STREAM) << i;
  }
  EXPECT_EQ(KVR_linkfunctotaskstream(nullptr, KVR_STREAM_LOG, &s, Sink::fn),
            KVR_RES_ERR_NULL_TASK);
  EXPECT_EQ(KVR_echotask(nullptr, KVR_STREAM_LOG, "x"), KVR_RES_ERR_NULL_TASK);
}

TEST_F(Streams, EchoRespectsTheOutputFlagAndTheLengthLimit) {
  Sink log;
  ASSERT_EQ(KVR_linkfunctotaskstream(task, KVR_STREAM_LOG, &log, Sink::fn), KVR_RES_OK);
  kovrasys_disableoutput(task);
  // A suppressed echo still succeeds, and its text is dropped rather than held: it does not turn
  // up in the final comparison after output is enabled again.
  EXPECT_EQ(KVR_echotask(task, KVR_STREAM_MSG, "hidden\n"), KVR_RES_OK);
  EXPECT_TRUE(log.pieces.empty());
  kovrasys_enableoutput(task);
  std::string big(5000, 'z');
  ASSERT_EQ(KVR_echotask(task, KVR_STREAM_LOG, "%s\n", big.c_str()), KVR_RES_OK);
  // The formatted text would be 5001 characters, but 4047 arrive. The line end is lost with the
  // rest, so nothing completes the line and a flush is needed to deliver it.
  ASSERT_EQ(msgstreams_flushtask(task, KVR_STREAM_LOG), KVR_RES_OK);
  EXPECT_EQ(log.all(), std::string(4047, 'z'));
}

// A file that fails on write stops the stream for good, function and all.
// A failed file silences the stream; any relink (to a new file, or of the
// function) makes it deliver again, the text held since the failure included.
TEST_F(Streams, FailedStreamDeliversAgainAfterARelink) {
  // Writes to /dev/full fail with a full-disk error although opening it works, which gives a file
  // that breaks only at delivery.
  if (::access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no /dev/full";
  for (bool relinkfile : {true, false}) {
    SCOPED_TRACE(relinkfile ? "relink a file" : "relink the function");
    kvrtask_t t = nullptr;
    ASSERT_EQ(KVR_makeemptytask(env, &t), KVR_RES_OK);
    // With this set to 0 no "Open file" line enters the log, so the sinks can be compared exactly
    // below.
    ASSERT_EQ(KVR_putintparam(t, KVR_IPAR_LOG_LOCAL_INFO, 0), KVR_RES_OK);
    Sink first, second;
    ASSERT_EQ(KVR_linkfunctotaskstream(t, KVR_STREAM_LOG, &first, Sink::fn), KVR_RES_OK);
    ASSERT_EQ(KVR_linkfiletotaskstream(t, KVR_STREAM_LOG, "/dev/full", 0), KVR_RES_OK);
    ASSERT_EQ(KVR_echotask(t, KVR_STREAM_LOG, "one\n"), KVR_RES_OK);
    ASSERT_EQ(KVR_echotask(t, KVR_STREAM_LOG, "two\n"), KVR_RES_OK);
    EXPECT_EQ(first.all(), "one\n");  // the function heard the failing delivery only

    std::string out = file(relinkfile ? "again.txt" : "unused.txt");
    KVRrescode_enum relinked =
        relinkfile ? KVR_linkfiletotaskstream(t, KVR_STREAM_LOG, out.c_str(), 0)
                   : KVR_linkfunctotaskstream(t, KVR_STREAM_LOG, &second, Sink::fn);
    ASSERT_EQ(relinked, KVR_RES_OK);
    ASSERT_EQ(KVR_echotask(t, KVR_STREAM_LOG, "three\n"), KVR_RES_OK);
    if (relinkfile) {
      // "one" appears twice: the function heard it in the delivery that failed on the file, and
      // again when the held text was sent after the relink. The function stayed linked throughout.
      EXPECT_EQ(first.all(), "one\none\ntwo\nthree\n");
      ASSERT_EQ(KVR_linkfiletotaskstream(t, KVR_STREAM_LOG, nullptr, 1), KVR_RES_OK);
      std::string text = readFile(out);
      // The leading ".\n" is the end of the opening notice, so the held text must follow it
      // directly.
      EXPECT_NE(text.find(".\none\ntwo\nthree\n"), std::string::npos) << text;
    } else {
      EXPECT_EQ(second.all(), "one\ntwo\nthree\n");
    }
    // Function and file are both unlinked before the deletion, so no delivery can reach a sink
    // afterwards.
    ASSERT_EQ(KVR_unlinkfuncfromtaskstream(t, KVR_STREAM_LOG), KVR_RES_OK);
    ASSERT_EQ(KVR_linkfiletotaskstream(t, KVR_STREAM_LOG, nullptr, 1), KVR_RES_OK);
    EXPECT_EQ(KVR_deletetask(&t), KVR_RES_OK);
  }
}

// Relinking the file already linked closes the old link first: the two never
// write to one file, so nothing is overwritten or padded with zero bytes.
TEST_F(Streams, RelinkingTheLinkedFileKeepsItWhole) {
  // If the old link stayed open while the file was truncated, its next write would land past these
  // 100 bytes and leave a gap of zeros, which the search for '\0' would find.
  const std::string before(100, 'a');
  for (int32_t append : {1, 0}) {
    SCOPED_TRACE(append);
    std::string path = file(append ? "same1.txt" : "same0.txt");
    ASSERT_EQ(KVR_linkfiletotaskstream(task, KVR_STREAM_MSG, path.c_str(), 0), KVR_RES_OK);
    ASSERT_EQ(KVR_echotask(task, KVR_STREAM_MSG, "%s\n", before.c_str()), KVR_RES_OK);
    // Unfinished text is held at the moment of the relink, so the test also shows which link
    // receives it.
    ASSERT_EQ(KVR_echotask(task, KVR_STREAM_MSG, "pending"), KVR_RES_OK);
    ASSERT_EQ(KVR_linkfiletotaskstream(task, KVR_STREAM_MSG, path.c_str(), append), KVR_RES_OK);
    ASSERT_EQ(KVR_echotask(task, KVR_STREAM_MSG, " after\n"), KVR_RES_OK);
    ASSERT_EQ(KVR_linkfiletotaskstream(task, KVR_STREAM_MSG, nullptr, 0), KVR_RES_OK);
    std::string text = readFile(path);
    EXPECT_EQ(text.find('\0'), std::string::npos);
    if (append) {
      // When appending, the held text goes out through the old link, no closing notice follows,
      // and the "\n" after "pending" already belongs to the reopening notice.
      size_t a = text.find(before + "\npending\nFile reopened at ");
      EXPECT_NE(a, std::string::npos) << text;
      EXPECT_NE(text.find(" after\n", a), std::string::npos) << text;
    } else {
      EXPECT_EQ(text.rfind("\nFile opened at ", 0), 0u) << text;
      // Without append the file starts over: the earlier lines and "pending" are gone, and "
      // after" directly follows the new opening notice.
      EXPECT_NE(text.find(".\n after\n\nFile closed: "), std::string::npos) << text;
    }
  }
}

// Host threads share one environment's streams (every thread that passes
// NULL shares the default environment): each echo arrives once and whole.
TEST(StreamsThreads, EchoesFromManyThreadsArriveWhole) {
  constexpr int kThreads = 8, kLines = 1000;
  struct Lines {
    std::mutex lock;
    std::vector<std::string> pieces;
    static void KVR_CALL fn(void *h, const char *text) {
      auto *self = static_cast<Lines *>(h);
      // Several threads may be inside this function at once, and a vector cannot take concurrent
      // insertions.
      std::lock_guard<std::mutex> hold(self->lock);
      self->pieces.emplace_back(text);
    }
  };
  for (bool defaultenv : {false, true}) {
    SCOPED_TRACE(defaultenv ? "default environment" : "own environment");
    kvrenv_t env = nullptr;
    if (!defaultenv) {
      ASSERT_EQ(KVR_makeenv(&env, nullptr), KVR_RES_OK);
    }
    Lines log;
    ASSERT_EQ(KVR_linkfunctoenvstream(env, KVR_STREAM_LOG, &log, Lines::fn), KVR_RES_OK);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
      threads.emplace_back([env, t] {
        for (int k = 0; k < kLines; ++k)
          KVR_echoenv(env, t % 2 ? KVR_STREAM_MSG : KVR_STREAM_LOG,
                      "thread %d line %d of the echo test\n", t, k);
      });
    for (auto &th : threads) th.join();
    // All threads have joined, so the list can be read without the lock. The default environment
    // outlives this round and must not keep a pointer to the local log.
    ASSERT_EQ(KVR_unlinkfuncfromenvstream(env, KVR_STREAM_LOG), KVR_RES_OK);
    if (!defaultenv) {
      ASSERT_EQ(KVR_deleteenv(&env), KVR_RES_OK);
    }

    std::vector<int> seen(kThreads * kLines, 0);
    for (const std::string &p : log.pieces) {
      int t = -1, k = -1;
      char tail[32] = "";
      // The width 31 leaves room for the terminator in the 32-byte tail. Rebuilding the line
      // afterwards also catches two echoes joined in one piece, which the scan alone would accept.
      ASSERT_EQ(std::sscanf(p.c_str(), "thread %d line %d of the echo %31[^\n]", &t, &k, tail), 3)
          << p;
      ASSERT_EQ(p, "thread " + std::to_string(t) + " line " + std::to_string(k) +
                       " of the echo test\n");
      ++seen[t * kLines + k];
    }
    EXPECT_EQ(log.pieces.size(), seen.size());
    // The number of pieces alone would not notice one lost line and one doubled; requiring exactly
    // one in all 8000 slots does.
    EXPECT_EQ(std::count(seen.begin(), seen.end(), 1), kThreads * kLines);
  }
}

// A file name is strict UTF-8: an overlong "/" does not reach the file system.
TEST_F(Streams, FileNameMustBeStrictUtf8) {
  // The first two names spell "/" in two and three bytes instead of one; the third encodes a
  // surrogate, which UTF-8 does not allow.
  for (const char *name : {"x\xC0\xAFy", "x\xE0\x80\xAFy", "x\xED\xA0\x80y"}) {
    std::string path = dir + "/" + name;
    EXPECT_EQ(KVR_linkfiletotaskstream(task, KVR_STREAM_LOG, path.c_str(), 0),
              KVR_RES_ERR_INVALID_FILE_NAME);
    EXPECT_EQ(KVR_linkfiletoenvstream(env, KVR_STREAM_LOG, path.c_str(), 0),
              KVR_RES_ERR_INVALID_FILE_NAME);
    // The refusal must come before any open, so no file with these raw bytes may exist. The path
    // is therefore not recorded for removal either.
    EXPECT_NE(::access(path.c_str(), F_OK), 0);
  }
}

TEST_F(Streams, NullFormatIsRefused) {
  // Handle and stream are valid in both calls, so the code can only come from the null format.
  EXPECT_EQ(KVR_echoenv(env, KVR_STREAM_LOG, nullptr), KVR_RES_ERR_NULL_POINTER);
  EXPECT_EQ(KVR_echotask(task, KVR_STREAM_LOG, nullptr), KVR_RES_ERR_NULL_POINTER);
}

}  // namespace msgstreams_test_cpp
