// Message streams: delivery to linked files and functions, the copy to the log
// stream, line buffering, UTF-8-safe pieces, file notices and failures.
#include "api/msgstreams.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "api/kovra.h"

namespace {

// Collects what a stream function receives, one entry per call.
struct Sink {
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
    char tmpl[] = "/tmp/kovrastreamsXXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir = tmpl;
  }
  void TearDown() override {
    KVR_deletetask(&task);
    KVR_deleteenv(&env);
    for (const auto &f : files) ::unlink(f.c_str());
    ::rmdir(dir.c_str());
  }
  std::string file(const char *name) {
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
  for (auto &s : sinks) s.pieces.clear();  // the "Open file" log line, tested below

  const char *text[4] = {"log line\n", "msg line\n", "err line\n", "wrn line\n"};
  for (int i = 0; i < 4; ++i)
    ASSERT_EQ(KVR_echotask(task, i, "%s", text[i]), KVR_RES_OK);
  for (int i = 1; i < 4; ++i) EXPECT_EQ(sinks[i].all(), text[i]) << i;
  std::string expectlog = std::string(text[0]) + text[1] + text[2] + text[3];
  EXPECT_EQ(sinks[0].all(), expectlog);
  EXPECT_NE(readFile(logfile).find(expectlog), std::string::npos);
}

TEST_F(Streams, LinesAreDeliveredWhenComplete) {
  Sink log;
  ASSERT_EQ(KVR_linkfunctotaskstream(task, KVR_STREAM_LOG, &log, Sink::fn), KVR_RES_OK);
  ASSERT_EQ(KVR_echotask(task, KVR_STREAM_MSG, "first %d\nsecond", 1), KVR_RES_OK);
  ASSERT_EQ(log.pieces, std::vector<std::string>{"first 1\n"});
  ASSERT_EQ(KVR_echotask(task, KVR_STREAM_MSG, " part\n"), KVR_RES_OK);
  EXPECT_EQ(log.all(), "first 1\nsecond part\n");
  // Text without a line end arrives at the teardown.
  ASSERT_EQ(KVR_echotask(task, KVR_STREAM_MSG, "tail"), KVR_RES_OK);
  EXPECT_EQ(KVR_deletetask(&task), KVR_RES_OK);
  EXPECT_EQ(log.pieces.back(), "tail");
}

TEST_F(Streams, UnlinkingDeliversPendingTextToTheOldFunction) {
  Sink a, b;
  ASSERT_EQ(KVR_linkfunctoenvstream(env, KVR_STREAM_WRN, &a, Sink::fn), KVR_RES_OK);
  ASSERT_EQ(KVR_echoenv(env, KVR_STREAM_WRN, "pending"), KVR_RES_OK);
  EXPECT_TRUE(a.pieces.empty());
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
  std::string split3 = std::string(511, 'a') + "\xE2\x82\xAC" + std::string(486, 'b');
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
  EXPECT_EQ(log.pieces.front().size(), 512u);
  for (const auto &p : log.pieces) EXPECT_LE(p.size(), 512u);
}

TEST_F(Streams, LinkedFileCarriesOpeningAndClosingNotices) {
  std::string path = file("msg.txt");
  ASSERT_EQ(KVR_linkfiletotaskstream(task, KVR_STREAM_MSG, path.c_str(), 0), KVR_RES_OK);
  ASSERT_EQ(KVR_echotask(task, KVR_STREAM_MSG, "hello\n"), KVR_RES_OK);
  EXPECT_EQ(KVR_deletetask(&task), KVR_RES_OK);
  std::string text = readFile(path);
  const std::string open = "\nFile opened at ";
  ASSERT_EQ(text.rfind(open, 0), 0u) << text;
  size_t by = text.find(" by KOVRA version 10.0.46.\n");
  ASSERT_NE(by, std::string::npos) << text;
  EXPECT_EQ(text.substr(open.size(), by - open.size()).find('\n'), std::string::npos);
  size_t hello = text.find("hello\n");
  size_t closed = text.find("\nFile closed: ");
  EXPECT_LT(by, hello);
  EXPECT_LT(hello, closed);
  EXPECT_EQ(text.substr(text.size() - 2), "\n\n");  // asctime's own line end, then ours
  struct stat st;
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(Streams, AppendingRelinkSkipsTheClosingNotice) {
  std::string first = file("first.txt"), second = file("second.txt");
  ASSERT_EQ(KVR_linkfiletoenvstream(env, KVR_STREAM_ERR, first.c_str(), 0), KVR_RES_OK);
  ASSERT_EQ(KVR_linkfiletoenvstream(env, KVR_STREAM_ERR, second.c_str(), 1), KVR_RES_OK);
  EXPECT_EQ(readFile(first).find("File closed"), std::string::npos);
  EXPECT_EQ(readFile(second).rfind("\nFile reopened at ", 0), 0u);
  ASSERT_EQ(KVR_linkfiletoenvstream(env, KVR_STREAM_ERR, nullptr, 0), KVR_RES_OK);
  EXPECT_NE(readFile(second).find("\nFile closed: "), std::string::npos);
}

TEST_F(Streams, UnopenablePathIsReportedAndTheTaskGoesOn) {
  Sink err, log;
  ASSERT_EQ(KVR_linkfunctotaskstream(task, KVR_STREAM_ERR, &err, Sink::fn), KVR_RES_OK);
  ASSERT_EQ(KVR_linkfunctotaskstream(task, KVR_STREAM_LOG, &log, Sink::fn), KVR_RES_OK);
  std::string bad = dir + "/missing/log.txt";
  EXPECT_EQ(KVR_linkfiletotaskstream(task, KVR_STREAM_LOG, bad.c_str(), 0),
            KVR_RES_ERR_FILE_OPEN);
  std::string line = "KOVRA error 1052: An error occurred while opening file '" + bad + "'.\n";
  EXPECT_EQ(err.all(), line);
  EXPECT_NE(log.all().find("Open file '" + bad + "'\n"), std::string::npos);
  EXPECT_NE(log.all().find(line), std::string::npos);
  EXPECT_EQ(task->lastcode, KVR_RES_ERR_FILE_OPEN);
  EXPECT_EQ(std::string(task->lastmsg), line.substr(18, line.size() - 19));

  EXPECT_EQ(KVR_linkfiletotaskstream(task, KVR_STREAM_LOG, "bad\xFFname", 0),
            KVR_RES_ERR_INVALID_FILE_NAME);
  // The environment form answers the code without a report.
  EXPECT_EQ(KVR_linkfiletoenvstream(env, KVR_STREAM_LOG, bad.c_str(), 0), KVR_RES_ERR_FILE_OPEN);

  log.pieces.clear();
  ASSERT_EQ(KVR_echotask(task, KVR_STREAM_MSG, "still working\n"), KVR_RES_OK);
  EXPECT_EQ(log.all(), "still working\n");
}

TEST_F(Streams, InvalidStreamIndexIsRefusedEverywhere) {
  Sink s;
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
  EXPECT_EQ(KVR_echotask(task, KVR_STREAM_MSG, "hidden\n"), KVR_RES_OK);
  EXPECT_TRUE(log.pieces.empty());
  kovrasys_enableoutput(task);
  std::string big(5000, 'z');
  ASSERT_EQ(KVR_echotask(task, KVR_STREAM_LOG, "%s\n", big.c_str()), KVR_RES_OK);
  ASSERT_EQ(msgstreams_flushtask(task, KVR_STREAM_LOG), KVR_RES_OK);
  EXPECT_EQ(log.all(), std::string(4047, 'z'));
}

// A file that fails on write stops the stream for good, function and all.
TEST_F(Streams, FailingFileSilencesTheStream) {
  if (::access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no /dev/full";
  Sink log;
  ASSERT_EQ(KVR_linkfunctotaskstream(task, KVR_STREAM_LOG, &log, Sink::fn), KVR_RES_OK);
  ASSERT_EQ(KVR_linkfiletotaskstream(task, KVR_STREAM_LOG, "/dev/full", 0), KVR_RES_OK);
  ASSERT_EQ(KVR_echotask(task, KVR_STREAM_LOG, "one\n"), KVR_RES_OK);
  ASSERT_EQ(KVR_echotask(task, KVR_STREAM_LOG, "two\n"), KVR_RES_OK);
  EXPECT_EQ(log.all().find("two"), std::string::npos);
  EXPECT_EQ(KVR_linkfiletotaskstream(task, KVR_STREAM_LOG, nullptr, 0), KVR_RES_OK);
}

}  // namespace
