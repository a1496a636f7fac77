// Output files: how a run puts them in place when another program takes
// their name while they are decoded, and what an output leaves on disk
// before it is in place.
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "engine/outputfile.h"
#include "engine/run.h"
#include "engine_test_util.h"

namespace vyktest {
namespace {

std::vector<std::string> entriesOf(const std::string& dir) {
  std::vector<std::string> names;
  DIR* d = opendir(dir.c_str());
  if (!d) return names;
  while (const dirent* e = readdir(d))
    if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) names.push_back(e->d_name);
  closedir(d);
  std::sort(names.begin(), names.end());
  return names;
}

// A view that plays the other program: when the run starts to decode, it
// writes the output's name itself.
class RacingView final : public RunView {
 public:
  RacingView(std::string target, bool canAsk, std::vector<int> answers)
      : target_(std::move(target)), canAsk_(canAsk), answers_(std::move(answers)) {}

  void setField(RunField id, const char* text) override {
    if (id != FieldCurrentStatus || std::strcmp(text, "Decoding...") != 0 || raced_) return;
    raced_ = true;
    // Written under another name and renamed over: a new file of the name,
    // whatever the name held before.
    writeFile(target_ + ".theirs", "theirs\n");
    std::rename((target_ + ".theirs").c_str(), target_.c_str());
  }
  void addStatus(const char* line) override { lines.push_back(line); }
  int askFileExists(char*, int) override {
    if (!canAsk_) return AnswerSkip;
    ++asked;
    return asked <= static_cast<int>(answers_.size()) ? answers_[static_cast<size_t>(asked - 1)] : AnswerStop;
  }
  bool canAsk() const override { return canAsk_; }
  NameAnswer askIllegalName(char*, int) override { return NameAnswer::GiveUp; }
  void showError(const char* text, const char*) override { lines.push_back(std::string("error: ") + text); }
  void createFailed(const char* path, const char*) override { lines.push_back(std::string("failed: ") + path); }

  std::vector<std::string> lines;
  int asked = 0;

 private:
  std::string target_;
  bool canAsk_;
  std::vector<int> answers_;
  bool raced_ = false;
};

struct RaceCase {
  const char* name;
  const char* input;     // an e2e fixture
  const char* output;    // the name it decodes to
  const char* before;    // what the name holds before the run; null: nothing
  int mode;              // yesonall
  bool canAsk;
  std::vector<int> answers;
  std::vector<std::string> lines;  // {out} is the output path
  const char* named;     // what the name holds afterwards: "theirs" or the original's fixture
  const char* keptCopy;  // the free name the decoded file is kept under, if any
  int asked;
  int skipped;
};

void PrintTo(const RaceCase& c, std::ostream* os) { *os << c.name; }

class Race : public EngineTest, public ::testing::WithParamInterface<RaceCase> {};

TEST_P(Race, NameTakenWhileDecodingIsNeverLost) {
  const RaceCase& c = GetParam();
  const std::string fixtures = E2E_FIXTURES;
  writeFile(path(c.input), readFile(fixtures + "/" + c.input));
  const std::string out = path(c.output);
  if (c.before) writeFile(out, c.before);
  yesonall = c.mode;
  Fnames* rec = addRecord(c.input);
  RacingView view(out, c.canAsk, c.answers);
  {
    DecodingRun run(view);
    EXPECT_EQ(run.run({rec}), RunOutcome::Finished);
    EXPECT_EQ(run.skippedFiles(), c.skipped);
  }
  std::vector<std::string> expected;
  for (std::string l : c.lines) {
    for (size_t at; (at = l.find("{out}")) != std::string::npos;) l.replace(at, 5, out);
    expected.push_back(l);
  }
  EXPECT_EQ(view.lines, expected);
  EXPECT_EQ(view.asked, c.asked);
  const std::string theirs = "theirs\n";
  if (std::string(c.named) == "theirs")
    EXPECT_EQ(readFile(out), theirs);
  else
    EXPECT_TRUE(readFile(out) == readFile(fixtures + "/" + c.named));
  std::vector<std::string> names = {c.input, c.output};
  if (c.keptCopy) {
    names.push_back(c.keptCopy);
    EXPECT_TRUE(readFile(path(c.keptCopy)) == readFile(fixtures + "/data.bin"));
  }
  std::vector<std::string> left = entriesOf(dir_.string());
  std::sort(left.begin(), left.end());
  std::sort(names.begin(), names.end());
  // Nothing else: no temporary file, no second copy.
  EXPECT_EQ(left, names);
}

const std::string begin = "Begin decoding single.uue to file {out}";
const std::string done = "Completed UUdecode on file single.uue";
const std::string meanwhile = "{out} was written by another program meanwhile.";

INSTANTIATE_TEST_SUITE_P(
    Outputs, Race,
    ::testing::Values(
        // Nobody to ask: theirs stays, ours is kept beside it.
        RaceCase{"nobody_to_ask", "single.uue", "data.bin", nullptr, 0, false, {},
                 {begin, done, meanwhile, "Skipping {out}", "Kept the decoded file as {out}.1."}, "theirs",
                 "data.bin.1", 0, 1},
        // "never" never replaces a file that appeared meanwhile.
        RaceCase{"never", "single.uue", "data.bin", nullptr, 2, true, {},
                 {begin, done, meanwhile, "Skipping {out}", "Kept the decoded file as {out}.1."}, "theirs",
                 "data.bin.1", 0, 1},
        RaceCase{"always", "single.uue", "data.bin", nullptr, 1, true, {},
                 {begin, done, meanwhile, "Overwriting {out}", "Finished with {out}."}, "data.bin", nullptr, 0, 0},
        // The question again, where someone can answer it.
        RaceCase{"asked_again_yes", "single.uue", "data.bin", nullptr, 0, true, {AnswerOverwrite},
                 {begin, done, meanwhile, "Overwriting {out}", "Finished with {out}."}, "data.bin", nullptr, 1, 0},
        RaceCase{"asked_again_no", "single.uue", "data.bin", nullptr, 0, true, {AnswerSkip},
                 {begin, done, meanwhile, "Skipping {out}"}, "theirs", nullptr, 1, 1},
        // The old file the user agreed to replace is not the file the name
        // holds when the output is complete.
        RaceCase{"agreed_file_replaced_meanwhile", "single.uue", "data.bin", "old\n", 0, true,
                 {AnswerOverwrite, AnswerSkip},
                 {begin, "Overwriting {out}", done, meanwhile, "Skipping {out}"}, "theirs", nullptr, 2, 1},
        // An incomplete output is kept under its name only where the name is
        // still free.
        RaceCase{"incomplete_output", "posting.001", "posting.bin", nullptr, 0, false, {},
                 {"Begin decoding posting.001 to file {out}", "Completed UUdecode on file posting.001",
                  "Could not find next section.", "Kept the old {out}; the incomplete output was removed."},
                 "theirs", nullptr, 0, 0}),
    [](const auto& info) { return std::string(info.param.name); });

// An output being written has no name in its directory, so that not even a
// crash leaves a partial file; it gets the mode the umask gives.
TEST_F(EngineTest, OutputHasNoNameUntilItIsInPlace) {
  const mode_t old = umask(027);
  OutputFile out;
  ASSERT_EQ(out.create(path("new.bin")), 0);
  ASSERT_GE(std::fputs("bytes\n", out.stream()), 0);
  std::fflush(out.stream());
  EXPECT_TRUE(entriesOf(dir_.string()).empty());
  ASSERT_EQ(out.commit(nullptr), 0);
  umask(old);
  EXPECT_EQ(entriesOf(dir_.string()), std::vector<std::string>{"new.bin"});
  struct stat st;
  ASSERT_EQ(stat(path("new.bin").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
  EXPECT_EQ(readFile(path("new.bin")), "bytes\n");
}

// A file agreed to be replaced, itself replaced by another program just
// before the output goes in its place: the other program's file stays, and
// the output stays open to be put somewhere else. Only the agreed file, or
// an empty one where any empty file was agreed, is ever taken out.
TEST_F(EngineTest, OnlyTheAgreedFileIsReplaced) {
  for (bool anyEmpty : {false, true}) {
    SCOPED_TRACE(anyEmpty ? "any empty file" : "the agreed file");
    const std::string name = path("out.bin");
    writeFile(name, anyEmpty ? "" : "agreed\n");
    struct stat agreed;
    ASSERT_EQ(lstat(name.c_str(), &agreed), 0);
    OutputFile::Expected expected;
    expected.empty = anyEmpty;
    if (!anyEmpty) {
      expected.dev = agreed.st_dev;
      expected.ino = agreed.st_ino;
    }
    OutputFile out;
    ASSERT_EQ(out.create(name), 0);
    ASSERT_GE(std::fputs("ours\n", out.stream()), 0);
    // Meanwhile another program puts its own file there.
    writeFile(path("theirs.tmp"), "theirs\n");
    ASSERT_EQ(std::rename(path("theirs.tmp").c_str(), name.c_str()), 0);
    EXPECT_EQ(out.commit(&expected), EEXIST);
    EXPECT_EQ(readFile(name), "theirs\n");
    ASSERT_TRUE(out.isOpen());
    EXPECT_EQ(out.keepUnderFreeName(), path("out.bin.1"));
    EXPECT_EQ(readFile(path("out.bin.1")), "ours\n");
    EXPECT_EQ(entriesOf(dir_.string()), (std::vector<std::string>{"out.bin", "out.bin.1"}));
    // The agreed file itself is replaced.
    writeFile(name, anyEmpty ? "" : "agreed\n");
    ASSERT_EQ(lstat(name.c_str(), &agreed), 0);
    if (!anyEmpty) {
      expected.dev = agreed.st_dev;
      expected.ino = agreed.st_ino;
    }
    OutputFile again;
    ASSERT_EQ(again.create(name), 0);
    ASSERT_GE(std::fputs("ours\n", again.stream()), 0);
    EXPECT_EQ(again.commit(&expected), 0);
    EXPECT_EQ(readFile(name), "ours\n");
    EXPECT_EQ(entriesOf(dir_.string()), (std::vector<std::string>{"out.bin", "out.bin.1"}));
    unlink(path("out.bin.1").c_str());
    unlink(name.c_str());
  }
}


// Stands for whatever removes or replaces a part's file between its scan and
// its decoding: when the run begins to decode, the other parts are gone.
class VanishingView final : public QuietView {
 public:
  explicit VanishingView(std::vector<std::string> files) : files_(std::move(files)) {}
  void addStatus(const char* line) override {
    QuietView::addStatus(line);
    if (std::strncmp(line, "Begin decoding", 14) != 0) return;
    for (const std::string& f : files_) std::remove(f.c_str());
  }

 private:
  std::vector<std::string> files_;
};

TEST_F(EngineTest, APartIsReadFromTheFileItsScanOpened) {
  // Part 1 last in the queue: every other part is scanned, and stays open,
  // before the first is found; each part's file is opened once in the run.
  const std::string fixtures = E2E_FIXTURES;
  std::vector<Fnames*> queue;
  std::vector<std::string> others;
  for (const char* part : {"posting.002", "posting.003", "posting.001"}) {
    writeFile(path(part), readFile(fixtures + "/" + part));
    queue.push_back(addRecord(part));
    if (std::strcmp(part, "posting.001") != 0) others.push_back(path(part));
  }
  VanishingView view(others);
  {
    DecodingRun run(view);
    EXPECT_EQ(run.run(queue), RunOutcome::Finished);
    EXPECT_EQ(run.incompleteFiles(), 0);
  }
  EXPECT_EQ(view.lines.back(), "Finished with " + path("posting.bin") + ".");
  EXPECT_TRUE(readFile(path("posting.bin")) == readFile(fixtures + "/posting.bin"));
}

}  // namespace
}  // namespace vyktest
