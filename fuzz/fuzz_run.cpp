// Feeds the whole decoding run: a queue of input files in a scratch
// directory, the switches, the per-file options, the overwrite mode and the
// answers a person might give, all taken from the input. The files are
// either the input's own bytes, or postings the harness encodes itself
// (UU, XX, begin-base64, MIME base64, yEnc, BinHex; whole or in numbered parts,
// some of them cut short or missing, two of them perhaps with names of
// which one holds the other) from payloads the input chooses.
// After each run it checks what the run must never do: touch a file outside
// the output directory, change an existing file without an overwrite
// answer, leave a temporary file behind, report a file finished that is not
// there, report one finished whose bytes differ from what was encoded, or
// keep a yEnc file incomplete with bytes that are neither encoded nor zeros,
// leave a file in the output directory that no run reported, or end with an
// exit status that what the run reported does not bear out.
// For half of the generated inputs a second process runs the same queue
// into the same output directory at the same time; whatever the
// interleaving, no finished output may be lost or replaced by an incomplete
// one, and every file left there must be explained by one of the two runs.
#include <dirent.h>
#include <sanitizer/common_interface_defs.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "encode.h"
#include "engine/check.h"
#include "engine/parse.h"
#include "engine/run.h"
#include "engine/structs.h"

namespace {

std::string root;  // scratch directory of this process
// FUZZ_RUN_SHOW=1 prints the queued files and what the run reports, to
// read a finding by.
bool show = false;
// FUZZ_RUN_WHOLE=1 also requires every whole posting to be decoded (see the
// end of LLVMFuzzerTestOneInput); the engine still misses some.
bool requireWhole = false;
// This is the second process of a run in two processes: a finding ends it
// with this status, and nothing of the fuzzer's may run in it.
bool inChild = false;
constexpr int ChildFound = 99;

void writeFile(const std::string& path, const std::string& data) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) std::abort();
  if (!data.empty() && std::fwrite(data.data(), 1, data.size(), f) != data.size()) std::abort();
  std::fclose(f);
}

std::string readFile(const std::string& path) {
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return "<missing>";
  std::string s;
  char buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) s.append(buf, n);
  std::fclose(f);
  return s;
}

void removeTree(const std::string& dir) {
  if (DIR* d = opendir(dir.c_str())) {
    while (dirent* e = readdir(d)) {
      const std::string name = e->d_name;
      if (name == "." || name == "..") continue;
      const std::string path = dir + "/" + name;
      struct stat st;
      if (lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
        removeTree(path);
      else
        unlink(path.c_str());
    }
    closedir(d);
  }
  rmdir(dir.c_str());
}

std::vector<std::string> names(const std::string& dir) {
  std::vector<std::string> v;
  if (DIR* d = opendir(dir.c_str())) {
    while (dirent* e = readdir(d))
      if (std::strcmp(e->d_name, ".") && std::strcmp(e->d_name, "..")) v.push_back(e->d_name);
    closedir(d);
  }
  return v;
}

// A finding: say what was wrong, then stop as a crash does, so that the
// fuzzer keeps the input.
[[noreturn]] void fail(const std::string& what) {
  if (inChild) {
    std::fprintf(stderr, "fuzz_run (second process): %s\n", what.c_str());
    _exit(ChildFound);
  }
  std::fprintf(stderr, "fuzz_run: %s\n", what.c_str());
  removeTree(root);
  std::abort();
}

// Reads the input's bytes one by one; past the end every byte is 0.
struct Reader {
  const uint8_t* p;
  size_t n, at = 0;
  unsigned byte() { return at < n ? p[at++] : 0u; }
  std::string take(size_t k) {
    std::string s;
    for (size_t i = 0; i < k; ++i) s += static_cast<char>(at < n ? p[at++] : (i * 7 + 1) & 0xFF);
    return s;
  }
};

// Output names an encoded file may carry: fresh ones, the names that exist
// before the run, and names this platform's or the DOS rule refuses.
const char* const kNames[] = {
    "f0.bin",   "f1.bin",       "f2.bin",          "existing.bin",          "empty.bin",
    "link.bin", "dangling.bin", "dir.bin",         "long-name-for-dos.bin", "two.dots.bin",
    "..",       "sub/x.bin",    "../outside/keep", "bad\x01name",
};
constexpr int kNameCount = sizeof kNames / sizeof kNames[0];
// Names the rename answer may give: fresh, or a name that exists.
const char* const kRenameTargets[] = {"existing.bin", "link.bin",  "dir.bin",
                                      "dangling.bin", "empty.bin", "f0.bin"};

// What the harness encoded under one name, and whether the run can be held
// to it: a line lost from a UU, XX or base64 part before the last, or a
// MIME body cut short, leaves lines that read as a complete file.
struct Encoded {
  std::string payload;
  bool checkable = true;
  bool damaged = false;  // a part cut short or left out
  int format = 0;
};

// A file a run put under a name: the encoded file it decoded, and whether
// its bytes must be that file's (see ScriptView::checkable).
struct Written {
  std::string path, name;
  bool checkable = false;
};

// What a run reported about the files it left in the output directory.
struct Report {
  std::vector<Written> finished, copies;  // "Finished with", "Kept the decoded file as"
  std::vector<std::string> kept, overwritten;  // "Kept incomplete file", "Overwriting"
};

// Answers from the input's script, as the "File Already Exists" and
// "Illegal file name" dialogs give them; it follows what the run reports
// and checks every file reported finished the moment it is. With another
// process writing to the same directory (`shared`), what a name holds may
// change between the report and the look at it: the bytes are judged at
// the end, when both runs are over.
class ScriptView final : public RunView {
 public:
  ScriptView(const std::string& script, const std::string& outDir,
             const std::map<std::string, Encoded>* encoded, bool shared = false)
      : script_(script), outDir_(outDir), encoded_(encoded), shared_(shared) {}
  void setField(RunField, const char*) override {}
  void addStatus(const char* text) override {
    const std::string line = text;
    lines.push_back(line);
    if (show) std::fprintf(stderr, "  %s%s\n", inChild ? "[2] " : "", text);
    if (line.rfind("Overwriting ", 0) == 0) {
      report.overwritten.push_back(line.substr(12));
      replaceable_.insert(line.substr(12));
    }
    if (line.rfind("Skipping ", 0) == 0) skippedLine = true;
    if (line.rfind("Kept the old ", 0) == 0) keptLine = true;
    const std::string stuff = " had stuff in it.";
    if (line.size() > stuff.size() && line.compare(line.size() - stuff.size(), stuff.size(), stuff) == 0)
      hadStuffLine = true;
    const std::string copy = "Kept the decoded file as ";
    if (line.rfind(copy, 0) == 0)
      report.copies.push_back({line.substr(copy.size(), line.size() - copy.size() - 1), current_, checkable()});
    const std::string begin = " to file ";
    if (line.rfind("Begin decoding ", 0) == 0 && line.find(begin) != std::string::npos) {
      // The input names are the harness's own ("partN.txt"); the output name
      // may hold any words.
      const std::string path = line.substr(line.find(begin) + begin.size());
      if (path.rfind(outDir_, 0) != 0) fail("output outside the output directory: " + path);
      std::string name = path.substr(outDir_.size());
      auto it = illegalRenames_.find(name);
      current_ = it != illegalRenames_.end() ? it->second : name;
      decodedAs_.clear();
      ++begun;
    }
    if (line.rfind("Completed ", 0) == 0) decodedAs_.insert(line.substr(10, line.find(" on file ") - 10));
    if (line.rfind("Finished with ", 0) == 0) finished(line.substr(14, line.size() - 15));
    if (line.rfind("Kept incomplete file ", 0) == 0) kept(line.substr(21, line.size() - 22));
  }
  int askFileExists(char* fullPath, int size) override {
    const int answer = answerFileExists(fullPath, size);
    if (answer == AnswerStop) cancelled = true;
    return answer;
  }
  int answerFileExists(char* fullPath, int size) {
    asked = true;
    const unsigned b = next(4);
    const int answer = static_cast<int>(b % 6);
    const int mode = static_cast<int>((b / 6) % 4);
    auto setMode = [&] {
      if (mode < 3) yesonall = mode;
    };
    switch (answer) {
      case 0:
        setMode();
        return AnswerOverwrite;
      case 1:
      case 2: {
        // A name in the output directory, as a person types one: a new
        // one, or one that exists, which is asked about again.
        const std::string p = outDir_ + (answer == 1 ? "renamed" + std::to_string(renames_++)
                                                     : std::string(kRenameTargets[(b / 24) % 6]));
        if (static_cast<int>(p.size()) >= size) return AnswerSkip;
        setMode();
        if (p == fullPath) return AnswerOverwrite;
        std::memcpy(fullPath, p.c_str(), p.size() + 1);
        return AnswerRename;
      }
      case 4:
        return AnswerStop;
      default:
        setMode();
        return AnswerSkip;
    }
  }
  NameAnswer askIllegalName(char* name, int size) override {
    asked = true;
    const unsigned b = next(0);
    const std::string old = name;
    const auto it = illegalRenames_.find(old);
    const std::string original = it != illegalRenames_.end() ? it->second : old;
    if (size < 16) return NameAnswer::Skip;
    switch (b % 4) {
      case 0:
        std::snprintf(name, static_cast<size_t>(size), "legal%u", renames_++);
        break;
      case 1:
        // Another illegal name: asked again.
        std::snprintf(name, static_cast<size_t>(size), "%s", (b / 4) % 2 ? "../up" : "no/way");
        break;
      case 2:
        return NameAnswer::Skip;
      default:
        gaveUp = true;
        return NameAnswer::GiveUp;
    }
    illegalRenames_[name] = original;
    return NameAnswer::Renamed;
  }
  void showError(const char*, const char*) override { errorShown = true; }
  void createFailed(const char*, const char*) override { createFailedSeen = true; }

  // Whether a file of this name was reported finished.
  bool finishedName(const std::string& name) const { return finishedNames_.count(name) != 0; }

  void setDamaged() { damaged_ = true; }

  std::vector<std::string> lines;
  bool asked = false;
  Report report;
  // Outputs begun ("Begin decoding ... to file", a resource fork too) and
  // reported finished.
  int begun = 0, finishedCount = 0;
  // What the run reported or was answered, for its exit status.
  bool skippedLine = false, keptLine = false, hadStuffLine = false;
  bool cancelled = false, gaveUp = false, errorShown = false, createFailedSeen = false;

 private:
  unsigned next(unsigned atEnd) {
    return at_ < script_.size() ? static_cast<unsigned char>(script_[at_++]) : atEnd;
  }

  // Whether the file being written, once complete, must hold the bytes
  // encoded under its name.
  bool checkable() const {
    if (!encoded_) return false;
    auto it = encoded_->find(current_);
    if (it == encoded_->end()) return false;
    // Base64 lines with no header of their own (a "begin-base64" part
    // after the first) that follow another section in a file are taken
    // for a MIME body under that section's name; such a file is not the
    // one encoded under the name.
    const bool foreign = decodedAs_.count("MIME decode") && it->second.format != 3;
    return it->second.checkable && !foreign;
  }

  void finished(const std::string& path) {
    struct stat st;
    if (path.rfind(outDir_, 0) != 0 || lstat(path.c_str(), &st) || !S_ISREG(st.st_mode))
      fail("finished file missing or outside: " + path);
    ++finishedCount;
    report.finished.push_back({path, current_, checkable()});
    if (!encoded_) return;
    const std::string content = readFile(path);
    // A name the run finished before is replaced only with an answer (the
    // other process may have left it empty, which needs none).
    auto before = finishedWith_.find(path);
    if (!shared_ && before != finishedWith_.end() && !before->second.empty() && !replaceable_.count(path))
      fail("finished twice without an overwrite answer: " + path);
    finishedWith_[path] = content;
    finishedNames_.insert(current_);
    replaceable_.erase(path);
    auto it = encoded_->find(current_);
    if (it == encoded_->end()) {
      // A header cut short takes its name from the lines behind the cut.
      if (!damaged_) fail("finished a file nobody encoded: " + current_ + " as " + path);
      return;
    }
    if (!shared_ && checkable() && content != it->second.payload)
      fail("finished " + path + " (encoded as " + current_ + ") with " + std::to_string(content.size()) +
           " bytes that differ from the " + std::to_string(it->second.payload.size()) + " encoded");
  }

  // A yEnc file kept incomplete holds its good parts at their places and
  // zeros elsewhere, at the whole file's size: no byte differs from what
  // was encoded but for zeros. (The harness's files are small enough to be
  // kept at their size.)
  void kept(const std::string& path) {
    report.kept.push_back(path);
    keptLine = true;
    if (!encoded_ || shared_ || decodedAs_.size() != 1 || !decodedAs_.count("yEnc decode")) return;
    auto it = encoded_->find(current_);
    if (it == encoded_->end() || it->second.format != 4) return;
    const std::string content = readFile(path);
    const std::string& payload = it->second.payload;
    if (content.size() != payload.size())
      fail("kept " + path + " with " + std::to_string(content.size()) + " bytes, not the " +
           std::to_string(payload.size()) + " encoded");
    for (size_t i = 0; i < content.size(); ++i)
      if (content[i] != payload[i] && content[i] != '\0')
        fail("kept " + path + " with byte " + std::to_string(i) + " neither encoded nor zero");
  }

  std::string script_, outDir_;
  const std::map<std::string, Encoded>* encoded_;
  bool shared_;
  size_t at_ = 0;
  unsigned renames_ = 0;
  std::map<std::string, std::string> illegalRenames_;  // new name -> encoded name
  std::string current_;
  std::map<std::string, std::string> finishedWith_;
  std::set<std::string> replaceable_;
  std::set<std::string> finishedNames_;
  std::set<std::string> decodedAs_;  // the decoders of the file being written
  bool damaged_ = false;
};

// The exit status the front end gives for the run (the engine's rule)
// against what the run reported and was answered: every status needs its
// reason, and every reason yields its status unless one before it in the
// order 4, 1, 3, 5, 6 applies.
void checkStatus(const ScriptView& v, int status) {
  const std::string s = "status " + std::to_string(status);
  if ((status == ExitCreateFailed) != v.createFailedSeen)
    fail(s + (v.createFailedSeen ? " after an output could not be created" : " with every output created"));
  if (v.errorShown && status != ExitCreateFailed && status != ExitRunFailed)
    fail(s + " after an error was shown");
  if (v.gaveUp && status != ExitCreateFailed && status != ExitRunFailed)
    fail(s + " with a file left for want of a legal name");
  if (status == ExitRunFailed && !v.errorShown && !v.gaveUp) fail(s + " with no error and every name legal");
  const bool incomplete = status == ExitCreateFailed || status == ExitRunFailed || status == ExitIncomplete;
  if (v.keptLine && !incomplete) fail(s + " with an output left incomplete");
  if (status == ExitIncomplete && !v.keptLine && !v.hadStuffLine)
    fail(s + " with no output incomplete and nothing left over");
  if ((v.skippedLine || v.cancelled) && !incomplete && status != ExitNotWritten)
    fail(s + " with a file skipped or Cancel answered");
  if (status == ExitNotWritten && !v.skippedLine && !v.cancelled) fail(s + " with nothing skipped");
  // Every output begun and neither kept incomplete nor skipped was finished.
  if ((status == 0 || status == ExitAttachment) && v.begun != v.finishedCount)
    fail(s + " with " + std::to_string(v.begun) + " outputs begun and " + std::to_string(v.finishedCount) +
         " finished");
}

bool attachmentLeft(const std::vector<Fnames*>& queue) {
  for (const Fnames* rec : queue)
    if (attachmentLeftUndecoded(*rec)) return true;
  return false;
}

// Runs the queue as vyk does; answers the status vyk would exit with.
int runQueue(ScriptView& view, const std::vector<Fnames*>& queue) {
  DecodingRun run(view);
  const RunOutcome outcome = run.run(queue);
  return exitStatus(run, outcome, attachmentLeft(queue));
}

// A report passed from the second process: one line per entry, its strings
// as length and bytes (a name may hold any byte).
void putString(std::string& to, const std::string& s) { to += std::to_string(s.size()) + ":" + s; }

std::string serialize(const Report& r) {
  std::string out;
  auto written = [&](char kind, const std::vector<Written>& v) {
    for (const Written& w : v) {
      out += kind;
      putString(out, w.path);
      putString(out, w.name);
      out += w.checkable ? "1\n" : "0\n";
    }
  };
  auto paths = [&](char kind, const std::vector<std::string>& v) {
    for (const std::string& p : v) {
      out += kind;
      putString(out, p);
      out += "\n";
    }
  };
  written('F', r.finished);
  written('C', r.copies);
  paths('K', r.kept);
  paths('O', r.overwritten);
  return out;
}

Report deserialize(const std::string& in) {
  Report r;
  size_t at = 0;
  auto getString = [&]() {
    const size_t colon = in.find(':', at);
    if (colon == std::string::npos) fail("the second process's report is cut short");
    const size_t n = std::strtoul(in.c_str() + at, nullptr, 10);
    if (colon + 1 + n > in.size()) fail("the second process's report is cut short");
    std::string s = in.substr(colon + 1, n);
    at = colon + 1 + n;
    return s;
  };
  while (at < in.size()) {
    const char kind = in[at++];
    if (kind == 'F' || kind == 'C') {
      Written w;
      w.path = getString();
      w.name = getString();
      w.checkable = at < in.size() && in[at] == '1';
      at += 2;
      (kind == 'F' ? r.finished : r.copies).push_back(w);
    } else {
      std::string p = getString();
      at += 1;
      (kind == 'K' ? r.kept : r.overwritten).push_back(p);
    }
  }
  return r;
}

// The second process: the same queue into the same output directory, with
// answers of its own. It reports through `fd` and ends with _exit, never
// returning into the fuzzer, whose handlers it must not run either.
[[noreturn]] void runSecond(const std::vector<Fnames*>& queue, const std::string& script,
                            const std::string& out, const std::map<std::string, Encoded>& encoded, int fd) {
  inChild = true;
  __sanitizer_set_death_callback(nullptr);
  for (const int sig : {SIGSEGV, SIGBUS, SIGABRT, SIGILL, SIGFPE, SIGINT, SIGTERM, SIGALRM, SIGUSR1, SIGUSR2, SIGXFSZ})
    signal(sig, SIG_DFL);
  ScriptView view(script, out, &encoded, true);
  for (const auto& [name, e] : encoded)
    if (e.damaged) view.setDamaged();
  checkStatus(view, runQueue(view, queue));
  const std::string report = serialize(view.report);
  for (size_t done = 0; done < report.size();) {
    const ssize_t n = write(fd, report.data() + done, report.size() - done);
    if (n <= 0) _exit(ChildFound + 1);
    done += static_cast<size_t>(n);
  }
  _exit(0);
}

bool overwrittenPath(const std::vector<const Report*>& reports, const std::string& path) {
  for (const Report* r : reports)
    for (const std::string& p : r->overwritten)
      if (p == path) return true;
  return false;
}

// What the output directory holds when the runs are over: every name one
// that a run reported or that was there before, no finished output lost,
// and where the harness knows the bytes, a finished output or a kept copy
// holds those of a file finished under that name. An empty file holds
// nothing to lose (checkExist, OutputFile::abandon): an incomplete output
// may take the name of a finished empty one.
void checkOutputs(const std::string& out, const std::vector<const Report*>& reports,
                  const std::map<std::string, Encoded>& encoded, bool generated) {
  std::map<std::string, std::vector<const Written*>> done;  // finished or copied there
  std::set<std::string> finished, kept;
  for (const Report* r : reports) {
    for (const Written& w : r->finished) {
      done[w.path].push_back(&w);
      finished.insert(w.path);
    }
    for (const Written& w : r->copies) done[w.path].push_back(&w);
    for (const std::string& p : r->kept) kept.insert(p);
  }
  const std::set<std::string> before = {"existing.bin", "empty.bin", "link.bin", "dangling.bin", "dir.bin"};
  for (const std::string& n : names(out)) {
    const std::string path = out + n;
    if (n.rfind(".vyk-", 0) == 0 && generated) continue;  // a temporary file: told below
    const auto d = done.find(path);
    if (d == done.end()) {
      if (!before.count(n) && !kept.count(path)) fail("a file no run reported: " + n);
      continue;
    }
    if (!generated) continue;
    bool checkable = true, emptyFinished = false;
    std::set<std::string> allowed;
    for (const Written* w : d->second) {
      const auto e = encoded.find(w->name);
      checkable = checkable && w->checkable && e != encoded.end();
      if (e == encoded.end()) continue;
      allowed.insert(e->second.payload);
      if (e->second.payload.empty()) emptyFinished = true;
    }
    if (!checkable || (emptyFinished && kept.count(path))) continue;
    if (!allowed.count(readFile(path)))
      fail("the output " + n + " holds none of the files finished or kept complete there");
  }
  for (const std::string& p : finished) {
    struct stat st;
    if (lstat(p.c_str(), &st) || !S_ISREG(st.st_mode)) fail("a finished output is gone: " + p);
  }
  // Names that were there before and that no run finished are as they were,
  // but for an empty file that an incomplete output took.
  if (!done.count(out + "existing.bin") && readFile(out + "existing.bin") != "existing\n")
    fail("existing.bin changed, and no run finished a file there");
  if (!done.count(out + "empty.bin") && !kept.count(out + "empty.bin") && !readFile(out + "empty.bin").empty())
    fail("empty.bin changed, and no run finished or kept a file there");
  for (const char* link : {"link.bin", "dangling.bin"}) {
    struct stat st;
    if (!done.count(out + link) && (lstat((out + link).c_str(), &st) || !S_ISLNK(st.st_mode)))
      fail(std::string(link) + " replaced, and no run finished a file there");
  }
}

// The text around a part, as a news article or a mail carries it. Lines
// that a decoder could take for data are left out: the run cannot know them
// from the file.
std::string articleHead(const std::string& name, int part, int parts, unsigned style, bool mime) {
  std::string h;
  if (style & 1) h += "From poster@example.invalid Sat Jan  3 10:00:00 1998\n";
  h += "From: poster@example.invalid\n";
  if (style & 2) h += "Newsgroups: alt.binaries.test\n";
  h += "Subject: " + name;
  if (parts > 1) h += " (" + std::to_string(part) + "/" + std::to_string(parts) + ")";
  h += "\n";
  if (mime) {
    h += "MIME-Version: 1.0\n";
    h += "Content-Type: application/octet-stream; name=\"" + name + "\"\n";
    h += "Content-Transfer-Encoding: base64\n";
    if (style & 4) h += "Content-Disposition: attachment; filename=\"" + name + "\"\n";
  }
  h += "\n";
  if (!mime && (style & 8)) h += "here is the file, have fun.\n\n";
  return h;
}

std::string articleTail(unsigned style) {
  if (style & 16) return "\n-- \nposted with care\n";
  if (style & 32) return "\n";
  return "";
}

// The parts of one encoded file, each a whole article.
std::vector<std::string> encodeFile(int format, const std::string& name, const std::string& payload,
                                    int parts, unsigned style) {
  std::vector<std::string> body(static_cast<size_t>(parts));
  if (format == 4) {
    // yEnc: the bytes split into ranges, each part with its own checks.
    const std::string whole = fuzzenc::hex8(fuzzenc::crc32(payload));
    for (int i = 0; i < parts; ++i) {
      const size_t from = payload.size() * static_cast<size_t>(i) / static_cast<size_t>(parts);
      const size_t to = payload.size() * static_cast<size_t>(i + 1) / static_cast<size_t>(parts);
      const std::string piece = payload.substr(from, to - from);
      std::string& b = body[static_cast<size_t>(i)];
      const std::string size = std::to_string(payload.size());
      if (parts > 1) {
        b = "=ybegin part=" + std::to_string(i + 1) + " total=" + std::to_string(parts) +
            " line=128 size=" + size + " name=" + name + "\n";
        b += "=ypart begin=" + std::to_string(from + 1) + " end=" + std::to_string(to) + "\n";
        b += fuzzenc::yencLines(piece);
        b += "=yend size=" + std::to_string(piece.size()) + " part=" + std::to_string(i + 1) +
             " pcrc32=" + fuzzenc::hex8(fuzzenc::crc32(piece)) + " crc32=" + whole + "\n";
      } else {
        b = "=ybegin line=128 size=" + size + " name=" + name + "\n" + fuzzenc::yencLines(piece) +
            "=yend size=" + size + " crc32=" + whole + "\n";
      }
    }
  } else {
    std::vector<std::string> lines;
    std::string first, last;
    switch (format) {
      case 0:
        lines = fuzzenc::uuLines(payload, false);
        first = "begin 644 " + name + "\n";
        last = "`\nend\n";
        break;
      case 1:
        lines = fuzzenc::uuLines(payload, true);
        first = "begin 644 " + name + "\n";
        last = "+\nend\n";
        break;
      case 2:
        lines = fuzzenc::base64Lines(payload, 45);
        first = "begin-base64 644 " + name + "\n";
        last = "====\n";
        break;
      case 5:
        // BinHex: its name in the header, its end in the last line's ':'.
        lines = fuzzenc::binhexLines(name, payload);
        first = "(This file must be converted with BinHex 4.0)\n";
        break;
      default:
        lines = fuzzenc::base64Lines(payload, 57);
        break;
    }
    for (int i = 0; i < parts; ++i) {
      const size_t from = lines.size() * static_cast<size_t>(i) / static_cast<size_t>(parts);
      const size_t to = lines.size() * static_cast<size_t>(i + 1) / static_cast<size_t>(parts);
      std::string& b = body[static_cast<size_t>(i)];
      if (i == 0) b = first;
      for (size_t l = from; l < to; ++l) b += lines[l];
      if (i == parts - 1) b += last;
    }
  }
  std::vector<std::string> articles;
  for (int i = 0; i < parts; ++i)
    articles.push_back(articleHead(name, i + 1, parts, style, format == 3) + body[static_cast<size_t>(i)] +
                       articleTail(style));
  return articles;
}

// Pairs of names of which one ends or begins with the other, as files
// posted side by side often have: a part belongs to the file whose name it
// carries, not to one whose name holds that name.
const char* const kSimilarNames[][2] = {
    {"cat.gif", "bobcat.gif"},
    {"1.jpg", "11.jpg"},
    {"a.bin", "a.bin.old"},
    {"data", "data.zip"},
};
constexpr unsigned kSimilarCount = sizeof kSimilarNames / sizeof kSimilarNames[0];

// A part as it goes into the queue.
struct Queued {
  std::string text;
  bool cut = false;      // cut short: it ends its queue file
  bool dropped = false;  // left out
};

// The queue files of a generated run: up to three encoded files, their
// parts spread over up to eight queue files in an order the input chooses.
// The input may make the first two a pair of similar names, in one format
// and with one total, their parts interleaved.
std::vector<std::string> generatePostings(Reader& r, std::map<std::string, Encoded>& encoded) {
  // Articles one after the other, a blank line between them, as a news
  // spool or a mailbox keeps them; what ends a file comes last.
  std::vector<std::string> slots(8), last(8);
  std::vector<std::string> used;
  const unsigned filesByte = r.byte();
  const int files = 1 + static_cast<int>(filesByte % 3);
  const bool similar = files > 1 && (filesByte / 3) % 4 == 3;
  unsigned pair = 0;
  int pairFormat = 0, pairParts = 0;
  std::vector<Queued> held;  // the first file of the pair, queued with the second
  for (int f = 0; f < files; ++f) {
    const bool second = similar && f == 1;
    int format = static_cast<int>(r.byte() % 6);
    if (second) format = pairFormat;
    // Parts are matched by their numbers and by their file's name in the
    // text: no name may be found inside another one ("..", "../x"), but for
    // the pair that is there to test just that.
    auto clashes = [&](const char* n) {
      for (const std::string& u : used)
        if (std::strstr(u.c_str(), n) || std::strstr(n, u.c_str())) return true;
      return false;
    };
    const unsigned nameByte = r.byte();
    std::string name;
    if (similar && f < 2) {
      if (f == 0) pair = nameByte % (2 * kSimilarCount);
      name = kSimilarNames[pair / 2][(pair + static_cast<unsigned>(f)) % 2];
    } else {
      int nameIndex = static_cast<int>(nameByte % kNameCount);
      while (clashes(kNames[nameIndex])) nameIndex = (nameIndex + 1) % kNameCount;
      name = kNames[nameIndex];
    }
    used.push_back(name);
    const unsigned lengthBytes = r.byte();
    size_t length = lengthBytes | ((r.byte() & 3u) << 8);
    // The second of the pair has as many parts as the first, each with data.
    if (second && pairParts > 1)
      length = std::max(length, format == 4 ? static_cast<size_t>(pairParts)
                                            : 45 * static_cast<size_t>(pairParts - 1) + 1);
    const std::string payload = r.take(length);
    int parts = format == 3 ? 1 : 1 + static_cast<int>(r.byte() % 4);
    if (second) parts = pairParts;
    // Every part carries data, as the encoders split: bytes for yEnc, lines
    // of 64 characters for BinHex (its header and CRCs among them), lines of
    // 45 bytes for the others.
    const size_t units = format == 4   ? payload.size()
                         : format == 5 ? fuzzenc::binhexLines(name, payload).size()
                                       : (payload.size() + 44) / 45;
    if (units < static_cast<size_t>(parts)) parts = units == 0 ? 1 : static_cast<int>(units);
    pairFormat = format;
    pairParts = parts;
    const unsigned style = r.byte();
    std::vector<std::string> articles = encodeFile(format, name, payload, parts, style);

    // Damage the run must notice: a missing part, or a part cut short.
    const unsigned damage = r.byte();
    Encoded e{payload, true, damage % 8 == 1 || damage % 8 == 2, format};
    const int which = static_cast<int>((damage / 8) % static_cast<unsigned>(parts));
    if (damage % 8 == 2) {
      std::string& a = articles[static_cast<size_t>(which)];
      const size_t cut = (r.byte() | (r.byte() << 8)) % (a.size() + 1);
      a.resize(cut);
      // Without checksums, a cut before the last part or in a MIME body
      // leaves lines that read as a complete file.
      if ((format != 4 && which != parts - 1) || format == 3) e.checkable = false;
    }
    // The run writes a name that holds folders under its last component.
    std::string written = name;
    lastPathComponent(written.data());
    written.resize(std::strlen(written.c_str()));
    encoded[written] = e;
    std::vector<Queued> mine;
    for (int i = 0; i < parts; ++i)
      mine.push_back({articles[static_cast<size_t>(i)], damage % 8 == 2 && i == which,
                      damage % 8 == 1 && i == which});
    if (similar && f == 0) {
      held = mine;
      continue;
    }
    std::vector<Queued> order;
    if (second) {
      // Part by part, the input choosing which file's part comes first.
      const unsigned turns = r.byte();
      for (size_t i = 0; i < mine.size(); ++i) {
        const bool mineFirst = (turns >> i) & 1;
        order.push_back(mineFirst ? mine[i] : held[i]);
        order.push_back(mineFirst ? held[i] : mine[i]);
      }
    } else {
      order = mine;
    }
    for (const Queued& q : order) {
      if (q.dropped) continue;
      const unsigned slot = r.byte() % 8;
      // A part cut short ends its file, as a download that broke off does.
      if (q.cut)
        last[slot] = q.text;
      else
        slots[slot] += q.text + "\n";
    }
  }
  std::vector<std::string> queue;
  for (size_t i = 0; i < slots.size(); ++i)
    if (!slots[i].empty() || !last[i].empty()) queue.push_back(slots[i] + last[i]);
  if (show)
    for (size_t i = 0; i < queue.size(); ++i)
      std::fprintf(stderr, "--- part%zu.txt\n%s", i, queue[i].c_str());
  return queue;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // One scratch directory per process, so that processes fuzzing side by
  // side (-fork, -jobs) share nothing; removed when the process ends.
  const char* tmp = std::getenv("TMPDIR");
  std::string tmpl = std::string(tmp && *tmp ? tmp : "/tmp") + "/vyk-fuzz-run-XXXXXX";
  std::vector<char> buf(tmpl.begin(), tmpl.end());
  buf.push_back('\0');
  if (!mkdtemp(buf.data())) std::abort();
  root = buf.data();
  show = std::getenv("FUZZ_RUN_SHOW") != nullptr;
  requireWhole = std::getenv("FUZZ_RUN_WHOLE") != nullptr;
  std::atexit([] { removeTree(root); });
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 4) return 0;
  const std::string in = root + "/in/", out = root + "/out/", outside = root + "/outside/";
  removeTree(root + "/in");
  removeTree(root + "/out");
  removeTree(root + "/outside");
  if (mkdir(in.c_str(), 0755) || mkdir(out.c_str(), 0755) || mkdir(outside.c_str(), 0755)) std::abort();

  // The settings of this run, then the answers, then the files.
  strictChecking = data[0] & 1;
  mimeDecoding = (data[0] >> 1) & 1;
  detectCRC = (data[0] >> 2) & 1;
  dosNames = (data[0] >> 3) & 1;
  yesonall = (data[0] >> 4) % 4;  // 3: a mode the program does not know
  const bool generated = (data[0] >> 6) & 1;
  acceptLongNames = (data[0] >> 7) & 1;
  const size_t scriptLen = data[1] % 16;
  const std::string body(reinterpret_cast<const char*>(data) + 2, size - 2);
  const std::string script = body.substr(0, std::min(scriptLen, body.size()));
  std::string rest = body.substr(script.size());

  // Names that exist before the run: a file, an empty file, a link out of
  // the directory, a dangling link and a directory.
  writeFile(outside + "keep", "outside\n");
  writeFile(out + "existing.bin", "existing\n");
  writeFile(out + "empty.bin", "");
  if (symlink("../outside/keep", (out + "link.bin").c_str()) ||
      symlink("../outside/gone", (out + "dangling.bin").c_str()) || mkdir((out + "dir.bin").c_str(), 0755))
    std::abort();

  // Per-file options: bit 0 clears auto-chain, bit 1 auto-type, bit 2 sets
  // overwrite.
  std::vector<std::string> files;
  std::vector<unsigned> options;
  std::map<std::string, Encoded> encoded;
  if (generated) {
    Reader r{reinterpret_cast<const uint8_t*>(rest.data()), rest.size()};
    files = generatePostings(r, encoded);
    for (size_t i = 0; i < files.size(); ++i) options.push_back(r.byte());
  } else {
    // Up to four input files of the input's own bytes, parted by a line
    // "--8<--".
    for (size_t at; files.size() < 3 && (at = rest.find("\n--8<--\n")) != std::string::npos;) {
      files.push_back(rest.substr(0, at + 1));
      rest = rest.substr(at + 8);
    }
    files.push_back(rest);
    // The high half of the script's length byte: the options of every
    // file, or with its top bit of the first file only.
    for (size_t i = 0; i < files.size(); ++i)
      options.push_back(i == 0 || !(data[1] & 0x80) ? data[1] >> 4 : 0u);
  }

  static char* inShared = nullptr;
  static char* outShared = nullptr;
  if (!inShared) {
    inShared = new char[in.size() + 1];
    std::memcpy(inShared, in.c_str(), in.size() + 1);
    outShared = new char[out.size() + 1];
    std::memcpy(outShared, out.c_str(), out.size() + 1);
    paths.addPath(inShared);
    paths.addPath(outShared);
  }
  std::vector<Fnames*> queue;
  for (size_t i = 0; i < files.size(); ++i) {
    const std::string name = "part" + std::to_string(i) + ".txt";
    writeFile(in + name, files[i]);
    auto* rec = new Fnames;
    rec->fname = name.c_str();
    rec->inpath = inShared;
    rec->outpath = outShared;
    const unsigned bits = options[i];
    if (bits & 1) rec->options = static_cast<signed char>(rec->options & ~OptAutoChain);
    if (bits & 2) rec->options = static_cast<signed char>(rec->options & ~OptAutoType);
    if (bits & 4) rec->options = static_cast<signed char>(rec->options | OptOverwrite);
    queue.push_back(rec);
  }

  // A generated run in two processes at once: the second answers from the
  // same script, or with bit 5 from the script read backwards.
  const bool twoProcesses = generated && (data[1] & 0x10);
  FILE* childReport = nullptr;
  pid_t child = -1;
  if (twoProcesses) {
    childReport = std::tmpfile();
    if (!childReport) std::abort();
    // Nothing buffered is written twice.
    std::fflush(nullptr);
    const std::string script2 = data[1] & 0x20 ? std::string(script.rbegin(), script.rend()) : script;
    child = fork();
    if (child < 0) std::abort();
    if (child == 0) runSecond(queue, script2, out, encoded, fileno(childReport));
  }

  ScriptView view(script, out, generated ? &encoded : nullptr, twoProcesses);
  for (const auto& [name, e] : encoded)
    if (e.damaged) view.setDamaged();
  checkStatus(view, runQueue(view, queue));

  Report second;
  std::vector<const Report*> reports = {&view.report};
  if (twoProcesses) {
    int wstatus = 0;
    while (waitpid(child, &wstatus, 0) < 0)
      if (errno != EINTR) std::abort();
    if (!WIFEXITED(wstatus) || WEXITSTATUS(wstatus) != 0)
      fail(WIFEXITED(wstatus) ? "the second process found a fault (status " + std::to_string(WEXITSTATUS(wstatus)) + ")"
                              : "the second process ended by signal " + std::to_string(WTERMSIG(wstatus)));
    std::string text;
    std::rewind(childReport);
    char buf[4096];
    for (size_t n; (n = std::fread(buf, 1, sizeof buf, childReport)) > 0;) text.append(buf, n);
    std::fclose(childReport);
    second = deserialize(text);
    reports.push_back(&second);
  }

  // Nothing outside the output directory changed or appeared.
  if (readFile(outside + "keep") != "outside\n") fail("a file outside was changed");
  if (names(outside).size() != 1 || names(root).size() != 3) fail("a file outside was created");
  for (size_t i = 0; i < files.size(); ++i)
    if (readFile(in + "part" + std::to_string(i) + ".txt") != files[i]) fail("an input was changed");
  if (names(in).size() != files.size()) fail("a file was created among the inputs");
  if (!names(out + "dir.bin").empty()) fail("a file was created in a directory of the output directory");
  // Existing names changed only with an overwrite answer.
  if (readFile(out + "existing.bin") != "existing\n" && !overwrittenPath(reports, out + "existing.bin"))
    fail("existing.bin changed without an overwrite answer");
  struct stat st;
  if (lstat((out + "dir.bin").c_str(), &st) || !S_ISDIR(st.st_mode)) fail("dir.bin is no longer a directory");
  if (lstat((out + "link.bin").c_str(), &st) ||
      (!S_ISLNK(st.st_mode) && !overwrittenPath(reports, out + "link.bin")))
    fail("link.bin replaced without an overwrite answer");
  if (lstat((out + "dangling.bin").c_str(), &st) ||
      (!S_ISLNK(st.st_mode) && !overwrittenPath(reports, out + "dangling.bin")))
    fail("dangling.bin replaced without an overwrite answer");
  // No temporary file is left. (An input of its own bytes may name its own
  // output ".vyk-..."; those names are the run's outputs, not its
  // temporary files.)
  for (const std::string& n : names(out)) {
    if (n.rfind(".vyk-", 0) != 0) continue;
    bool named = false;
    for (const std::string& l : view.lines)
      if (l.size() >= n.size() && l.compare(l.size() - n.size(), n.size(), n) == 0) named = true;
    if (!named || generated) fail("a temporary file was left: " + n);
  }
  checkOutputs(out, reports, encoded, generated);

  // Postings that are whole, under new legal names, in a run that asked
  // nothing and scans every file to its end, are all decoded; a MIME
  // attachment without a body line is no section.
  if (requireWhole && generated && strictChecking && !view.asked && !twoProcesses) {
    bool whole = true;
    for (const auto& [name, e] : encoded) whole = whole && !e.damaged;
    for (unsigned o : options) whole = whole && !(o & 1);
    if (whole)
      for (const auto& [name, e] : encoded)
        if (name.rfind('f', 0) == 0 && (mimeDecoding || e.format != 3) &&
            !(e.format == 3 && e.payload.empty()) && !view.finishedName(name))
          fail("a whole posting was not decoded: " + name);
  }

  for (Fnames* rec : queue) deleteFnames(rec);
  clearFnames();
  return 0;
}
