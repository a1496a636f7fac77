#include "run.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <string>

#include "binhex.h"
#include "check.h"
#include "completeness.h"
#include "decoder.h"
#include "io.h"
#include "qp.h"
#include "series.h"
#include "yenc.h"

namespace {

constexpr int NameSize = FnameSize;
// An output directory and a name; the overwrite question may hand back a
// longer path, which is cut to this room.
constexpr int PathSize = 4096;

const char* typeWord(int type) {
  switch (type) {
    case 1:
      return "UUdecode ";
    case 2:
      return "XXdecode ";
    case 3:
      return "MIME decode ";
    case 5:
      return "yEnc decode ";
    case 6:
      return "base64 decode ";
    case qp::Type:
      return "quoted-printable decode ";
    case binhex::Type:
      return "BinHex decode ";
    default:
      return "";
  }
}

// What scanFile would answer without reading a line: a done record, or a
// scanned file that is not the expected part. Such a candidate need not be
// opened at all.
bool answeredUnread(const Fnames& rec, const FInfo& expected) {
  if (rec.status == 0) return true;
  if (rec.scanstatus != 1 || rec.readsOwed > 0) return false;
  return !scannedPartWorthReading(rec, expected);
}

// What scanFile would answer, with nothing expected, for a further section
// whose text is plain and that knows no name: -1, finding no more than the
// section's numbers. The read is owed, and made before the record's next
// read; only what a read would tell the search of it waits.
bool owesRead(const Fnames& rec) {
  return rec.status != 0 && rec.scanstatus == 1 && rec.plainText && isSectionRecord(&rec) && !rec.outFname[0] &&
         !rec.mimeName[0];
}

void joinPath(char* dst, int size, const char* dir, const char* name) {
  std::snprintf(dst, static_cast<size_t>(size), "%s%s", dir ? dir : "", name);
}

// "Missing bytes 30721-61440, 90001-110000 of PATH.": the ranges as yEnc
// counts, from 1 and inclusive, the first ten of them.
std::string missingBytes(const yenc::Kept& kept, const std::string& path) {
  constexpr size_t Listed = 10;
  std::string text = "Missing bytes ";
  for (size_t i = 0; i < kept.missing.size() && i < Listed; ++i) {
    if (i) text += ", ";
    text += std::to_string(kept.missing[i].from + 1) + "-" + std::to_string(kept.missing[i].to);
  }
  if (kept.missing.size() > Listed)
    text += " and " + std::to_string(kept.missing.size() - Listed) + " more ranges";
  text += " of " + path;
  if (kept.size > 0 && kept.length != kept.size)
    text += "; kept " + std::to_string(kept.length) + " bytes long, not the " + std::to_string(kept.size) +
            " its parts give, of which too little arrived";
  if (kept.unplaced) text += "; its parts carry no =ypart offsets, so none behind a gap is placed";
  return text + ".";
}

// "Could not find part 2/4 of NAME." or "parts 2-3" for a run of them; a
// total of 0 is unknown.
std::string partsNotFound(int from, int to, int of, const char* name) {
  std::string text = from == to ? "Could not find part " + std::to_string(from)
                                : "Could not find parts " + std::to_string(from) + "-" + std::to_string(to);
  if (of > 0) text += "/" + std::to_string(of);
  return text + " of " + name + ".";
}

}  // namespace

bool realEncodedSection(const Fnames& rec) {
  // Numbers from a header, a yEnc or section line, or a chain made by hand;
  // a fraction in prose ("1/2 of the cake") numbers nothing.
  if (rec.numbersFrom != NumbersNone && rec.numbersFrom != NumbersBody) return true;
  // A start line named its file.
  if (rec.options & OptFirstFile) return true;
  if (rec.runLines >= 2) return true;
  // Found but not counted: a yEnc or begin-base64 body, bound by its own
  // markers. A stray line is always counted, as one.
  return rec.runLines == 0 && (isSectionRecord(&rec) || rec.ifiles > 0);
}

int attachmentLeftUndecoded(const Fnames& first) {
  int announced = 0;
  for (const Fnames* r = &first; r; r = r->nextFname) {
    if (r != &first && !isSectionRecord(r)) break;
    announced |= r->attachment;
    // A MIME body of this input was read by the decoder: written, kept
    // incomplete or skipped, each of which has its own status.
    if (r->status == 0 && (r->type == 3 || r->type == qp::Type)) return 0;
  }
  return announced;
}

int exitStatus(const DecodingRun& run, RunOutcome outcome, bool attachmentLeft) {
  switch (outcome) {
    case RunOutcome::CreateFailed:
      return ExitCreateFailed;
    case RunOutcome::OpenError:
    case RunOutcome::DiskError:
      return ExitRunFailed;
    case RunOutcome::Finished:
      break;
  }
  if (run.leftUnnamed()) return ExitRunFailed;
  if (run.incompleteFiles() > 0 || run.leftoverParts() > 0) return ExitIncomplete;
  if (run.skippedFiles() > 0 || run.cancelledAtQuestion()) return ExitNotWritten;
  return attachmentLeft ? ExitAttachment : 0;
}

DecodingRun::DecodingRun(RunView& view) : view_(view) {
  stopDecoding = 0;
  initTables();
}

DecodingRun::~DecodingRun() {
  closeInput();
  dropKeptInput();
  dropDescriptors();
  endOutput();
  clearFnames();
}

void DecodingRun::closeInput() {
  if (!in_) return;
  // The further sections of a file are its next entries: its stream is
  // kept for them instead of being opened again for every one.
  dropKeptInput();
  kept_ = in_;
  keptPath_ = inPath_;
  in_ = nullptr;
}

void DecodingRun::dropKeptInput() {
  if (kept_) {
    keepDescriptor(kept_, keptPath_);
    vykio::closeInput(kept_);
  }
  kept_ = nullptr;
}

void DecodingRun::keepDescriptor(vykio::Reader* in, const std::string& path) {
  if (in->fd() < 0 || keptFds_.size() >= keptFdRoom_) return;
  // Only the descriptor: a reader's buffer for every part of a large queue
  // would cost more memory than the queue itself.
  const auto [kept, added] = keptFds_.try_emplace(path, KeptFd{-1, in->wireFormat()});
  if (added) kept->second.fd = in->release();
}

void DecodingRun::dropDescriptors() {
  for (const auto& kept : keptFds_) close(kept.second.fd);
  keptFds_.clear();
}

void DecodingRun::roomForDescriptors() {
  // Room for one descriptor an entry, below the process's limit, which is
  // raised toward its hard limit where that helps; the run's outputs, and
  // whatever else the program holds open, keep a reserve of their own.
  constexpr rlim_t reserve = 256;
  constexpr rlim_t most = 65536;
  const rlim_t wanted = std::min<rlim_t>(static_cast<rlim_t>(entries > 0 ? entries : 0), most) + reserve;
  struct rlimit limit;
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0) {
    keptFdRoom_ = 0;
    return;
  }
  if (limit.rlim_cur != RLIM_INFINITY && limit.rlim_cur < wanted) {
    struct rlimit raised = limit;
    raised.rlim_cur = limit.rlim_max == RLIM_INFINITY ? wanted : std::min(limit.rlim_max, wanted);
    if (setrlimit(RLIMIT_NOFILE, &raised) == 0) limit = raised;
  }
  const rlim_t room = limit.rlim_cur == RLIM_INFINITY ? most : limit.rlim_cur;
  keptFdRoom_ = room > reserve ? static_cast<size_t>(std::min<rlim_t>(room - reserve, most)) : 0;
  // One lookup a part each way: the table is never rebuilt on the way.
  keptFds_.reserve(std::min(keptFdRoom_, static_cast<size_t>(entries > 0 ? entries : 0)));
}

vykio::Reader* DecodingRun::openRunInput(const char* path) {
  inPath_ = path;
  if (kept_ && keptPath_ == path) {
    vykio::Reader* f = kept_;
    kept_ = nullptr;
    // As a stream opened afresh: no end or error seen yet.
    f->clearerr();
    return f;
  }
  dropKeptInput();
  if (const auto kept = keptFds_.find(inPath_); kept != keptFds_.end()) {
    // Only ever read with pread: its offset is still where it was opened.
    auto* f = new vykio::Reader(kept->second.fd, true, vykio::Reader::DefaultBuffer, 0);
    f->setWireFormat(kept->second.wire);
    keptFds_.erase(kept);
    return f;
  }
  return vykio::openInput(path);
}

void DecodingRun::abandonOutput(OutputFile& f) {
  if (!f.isOpen()) return;
  const std::string path = f.path();
  ++incomplete_;
  if (&f == &out_) {
    // A yEnc file keeps its good parts at their places, zeros between them,
    // for a repair tool to mend; the status says what is missing.
    const yenc::Kept kept = yenc::keepIncomplete(f.stream(), f.keepsIncomplete());
    if (kept.yenc && !kept.missing.empty()) view_.addStatus(missingBytes(kept, path).c_str());
  }
  if (f.abandon())
    view_.addStatus(("Kept incomplete file " + path + ".").c_str());
  else
    view_.addStatus(("Kept the old " + path + "; the incomplete output was removed.").c_str());
}

void DecodingRun::endOutput() {
  // A BinHex body of the file goes on in no later part.
  binhex::endBody();
  abandonOutput(out_);
  abandonOutput(rsrc_);
  rsrcAsked_ = false;
}

void DecodingRun::cancel() {
  stopDecoding = 1;
  view_.addStatus("Cancel Acknowledged.  Please wait...");
}

int DecodingRun::leftoverParts() const {
  int n = 0;
  for (const Fnames* rec : hadStuff_)
    if (rec->status != 0 && realEncodedSection(*rec)) ++n;
  return n;
}

void DecodingRun::setNumber(RunField id, int value) {
  // Called at every step of a search round a long queue: no printf here.
  char text[16];
  *std::to_chars(text, text + sizeof text - 1, value).ptr = '\0';
  view_.setField(id, text);
}

void DecodingRun::takeOverQueue(const std::vector<Fnames*>& queue) {
  // Whatever an earlier scan-only pass left in the working list is not part
  // of this run.
  clearFnames();
  // A scan made under other switches (MIME detection off, then on) is no
  // scan of this run: the file is read afresh.
  for (Fnames* rec : queue)
    if (rec->scanstatus == 1 && rec->scannedWith != scanSwitches()) forgetScan(rec);
  for (Fnames* rec : queue) fnames.addItem(rec);
  // Further sections that earlier scans found in queued files come behind
  // the queue, so that none of them is lost.
  for (Fnames* rec : queue)
    for (Fnames* s = rec->nextFname; s && isSectionRecord(s); s = s->nextFname) fnames.addItem(s);
  pointer = 0;
  entries = fnames.numItems();
  // Every run decodes what is there: what an earlier run (finished,
  // cancelled or ended by an error) did with a record does not carry over;
  // what scans found does.
  for (int i = 0; i < entries; ++i) fnames[i]->status = 1;
}

void DecodingRun::showScanFields(int point) {
  view_.setField(FieldPart, "");
  view_.setField(FieldOf, "");
  setNumber(FieldFileNumber, pointer);
  setNumber(FieldTotalFiles, entries);
  setNumber(FieldFilesToSearch, entries - point);
  view_.setField(FieldCurrentStatus, "Scanning...");
  view_.setField(FieldAction, "Scanning:");
  view_.setField(FieldInputFile, fnames[pointer]->fname);
}

bool DecodingRun::namesAnInput(const char* path) {
  struct stat out;
  if (stat(path, &out) != 0) return false;
  // Each entry's file is looked at once, however many outputs exist
  // already. A list of the files, not of the paths: a queue of many
  // thousand parts would hold every path again.
  for (; entriesWithId_ < entries; ++entriesWithId_) {
    const Fnames* rec = fnames[entriesWithId_];
    const std::string in = std::string(rec->inpath ? rec->inpath : "") + rec->fname;
    struct stat st;
    if (stat(in.c_str(), &st) != 0) continue;
    const FileId id{st.st_dev, st.st_ino};
    // A file's entries in a row are listed once.
    if (inputIds_.empty() || !(inputIds_.back() == id)) inputIds_.push_back(id);
  }
  // The files of entries that scans added later wait behind the sorted
  // list until they are many.
  const auto sortedEnd = inputIds_.begin() + static_cast<std::ptrdiff_t>(inputIdsSorted_);
  if (inputIds_.size() - inputIdsSorted_ > 64 + inputIdsSorted_ / 8) {
    std::sort(sortedEnd, inputIds_.end());
    std::inplace_merge(inputIds_.begin(), sortedEnd, inputIds_.end());
    inputIds_.erase(std::unique(inputIds_.begin(), inputIds_.end()), inputIds_.end());
    inputIdsSorted_ = inputIds_.size();
  }
  // Read already or still to be read: an input of the run is never written
  // over.
  const FileId id{out.st_dev, out.st_ino};
  const auto sorted = inputIds_.begin() + static_cast<std::ptrdiff_t>(inputIdsSorted_);
  return std::binary_search(inputIds_.begin(), sorted, id) ||
         std::find(sorted, inputIds_.end(), id) != inputIds_.end();
}

namespace {
DecodingRun* runningRun = nullptr;
}

NameAnswer DecodingRun::legalName(char* name, int size) {
  NameAnswer answer = NameAnswer::Renamed;
  while (checkUnix(name) == 0 && answer == NameAnswer::Renamed) answer = view_.askIllegalName(name, size);
  return answer;
}

void DecodingRun::notWritten(NameAnswer answer, const char* path) {
  if (answer == NameAnswer::GiveUp) {
    unnamed_ = true;
    return;
  }
  view_.addStatus((std::string("Skipping ") + path).c_str());
  ++skipped_;
}

FILE* DecodingRun::resourceForkInRun(FILE* dataOut) { return runningRun ? runningRun->resourceFork(dataOut) : nullptr; }

FILE* DecodingRun::resourceFork(FILE* dataOut) {
  // Only the file being written has a resource fork: a section read past
  // (skipped, or without a legal name) writes none.
  if (!out_.isOpen() || dataOut != out_.stream()) return nullptr;
  if (rsrc_.isOpen()) return rsrc_.stream();
  if (rsrcAsked_) return nullptr;
  rsrcAsked_ = true;
  // NAME.rsrc beside the data fork, under the name the data fork got.
  const std::string& dataPath = out_.path();
  const size_t slash = dataPath.rfind('/');
  const std::string dir = slash == std::string::npos ? std::string() : dataPath.substr(0, slash + 1);
  char name[NameSize];
  if (dataPath.size() - dir.size() + 5 >= sizeof name) {
    rsrcFailedPath_ = dataPath + ".rsrc";
    rsrcFailedErrno_ = ENAMETOOLONG;
    return nullptr;
  }
  std::snprintf(name, sizeof name, "%s.rsrc", dataPath.c_str() + dir.size());
  // The run's name rule as for the data fork (DOS names take no second '.').
  const NameAnswer answer = legalName(name, sizeof name);
  char path[PathSize];
  if (dir.size() + std::strlen(name) >= sizeof path) {
    rsrcFailedPath_ = dir + name;
    rsrcFailedErrno_ = ENAMETOOLONG;
    return nullptr;
  }
  joinPath(path, sizeof path, dir.c_str(), name);
  if (answer != NameAnswer::Renamed) {
    notWritten(answer, path);
    return nullptr;
  }
  view_.addStatus((std::string("Begin decoding the resource fork to file ") + path).c_str());
  noting_ = &rsrcAgreed_;
  const int check = DoCheck(path, sizeof path);
  noting_ = &agreed_;
  if (check == 0) return nullptr;
  if (const int e = rsrc_.create(path)) {
    rsrcFailedPath_ = path;
    rsrcFailedErrno_ = e;
    return nullptr;
  }
  return rsrc_.stream();
}

int DecodingRun::firstPartsFittingInRun(const char* stem, int16 of, const Fnames* except) {
  return runningRun ? runningRun->firstPartsFitting(stem, of, except) : 0;
}

int DecodingRun::firstPartsFitting(const char* stem, int16 of, const Fnames* except) {
  if (entriesWithSubject_ < entries) fittingCount_.clear();
  // What the scan kept of every entry answers, and nothing is opened for
  // it. An entry the search has not read yet tells nothing: the answer
  // waits (the part stays undecided) until the round has read them all,
  // and the search then goes round once more.
  for (; entriesWithSubject_ < entries; ++entriesWithSubject_) {
    const Fnames* rec = fnames[entriesWithSubject_];
    if (!rec->subjectKnown) {
      stemPending_ = true;
      return -1;
    }
    if (rec->subject[0] && rec->subjectPart == 1) firstParts_.push_back({rec->subject.c_str(), rec->subjectOf, rec});
  }
  char key[StemSize + 48];
  std::snprintf(key, sizeof key, "%d %p %s", of, static_cast<const void*>(except), stem);
  auto [it, added] = fittingCount_.emplace(key, 0);
  if (added)
    for (const FirstPart& f : firstParts_)
      if (f.of == of && f.rec != except && stemFits(stem, f.stem.c_str())) ++it->second;
  return it->second;
}

void DecodingRun::fileEntries() {
  for (const int i : visited_)
    if (i < entries) index_.update(i, *fnames[i]);
  visited_.clear();
  for (int i = index_.size(); i < entries; ++i) index_.update(i, *fnames[i]);
}

void DecodingRun::noteAgreed(const char* path) {
  struct stat st;
  Agreed& agreed = *noting_;
  agreed = Agreed{};
  if (lstat(path, &st) != 0) return;
  agreed.present = true;
  agreed.empty = S_ISREG(st.st_mode) && st.st_size == 0;
  agreed.dev = st.st_dev;
  agreed.ino = st.st_ino;
}

int DecodingRun::DoCheck(char* fullPath, int size) {
  for (;;) {
    int c = checkExist(fullPath);
    // None of the run's inputs is ever written over.
    const bool input = c != -1 && namesAnInput(fullPath);
    if (input) {
      c = -4;
      view_.addStatus((std::string(fullPath) + " is an input of this run; it is not written over.").c_str());
    }
    if (c == -1) {
      noteAgreed(fullPath);
      return -1;
    }
    const bool replaceable = c != -4;
    bool asked = false;
    if (c == 0 || c == -4) {
      asked = view_.canAsk();
      c = view_.askFileExists(fullPath, size);
    }
    skippedUnasked_ = !asked;
    if (replaceable && (c == -3 || c == AnswerOverwrite)) {
      view_.addStatus((std::string("Overwriting ") + fullPath).c_str());
      noteAgreed(fullPath);
      return -3;
    }
    if (c == AnswerRename) {
      view_.addStatus((std::string("Renaming output file to ") + fullPath).c_str());
      continue;
    }
    if (c == AnswerStop) {
      // Cancel: nothing is written, and the run ends at its next search step.
      stopDecoding = 1;
      cancelledAtQuestion_ = true;
      return 0;
    }
    // No, "never", or a name that cannot be replaced.
    view_.addStatus((std::string("Skipping ") + fullPath).c_str());
    ++skipped_;
    return 0;
  }
}

bool DecodingRun::skipSection() {
  FILE* sink = std::fopen("/dev/null", "wb");
  if (!sink) {
    // Without it the rest of the input would be scanned from the middle of
    // the section.
    view_.createFailed("/dev/null", std::strerror(errno));
    return false;
  }
  mainDecode(in_, sink);
  std::fclose(sink);
  return true;
}

DecodingRun::Placed DecodingRun::putInPlace(OutputFile& f, Agreed& agreed) {
  char path[PathSize];
  std::snprintf(path, sizeof path, "%s", f.path().c_str());
  for (;;) {
    bool replace = false, taken = false;
    OutputFile::Expected expected;
    expected.dev = agreed.dev;
    expected.ino = agreed.ino;
    expected.empty = agreed.empty;
    if (agreed.present) {
      struct stat st;
      if (lstat(path, &st) != 0)
        agreed.present = false;  // gone meanwhile: the name is free again
      else if (expected.holds(st))
        replace = true;
      else
        taken = true;
    }
    if (!taken) {
      // The agreed file is replaced only if it is still there when it goes.
      const int e = f.commit(replace ? &expected : nullptr);
      if (e == 0) return Placed::Done;
      if (e != EEXIST) return Placed::DiskError;
    }
    // Another program wrote the name while this file was decoded: what the
    // run agreed to does not hold for it.
    view_.addStatus((std::string(path) + " was written by another program meanwhile.").c_str());
    noting_ = &agreed;
    const int check = DoCheck(path, sizeof path);
    noting_ = &agreed_;
    if (check == 0) {
      if (stopDecoding || !skippedUnasked_) {
        f.discard();
        return Placed::NotWritten;
      }
      // Nobody answered for this file: the decoded file is kept beside it.
      const std::string kept = f.keepUnderFreeName();
      if (kept.empty()) return Placed::DiskError;
      view_.addStatus(("Kept the decoded file as " + kept + ".").c_str());
      return Placed::NotWritten;
    }
    if (f.path() != path) {
      if (const int e = f.retarget(path)) {
        view_.createFailed(path, std::strerror(e));
        return Placed::CreateFailed;
      }
    }
  }
}

DecodingRun::Placed DecodingRun::finishOutput(OutputFile& f, Agreed& agreed) {
  const Placed placed = putInPlace(f, agreed);
  if (placed == Placed::Done) view_.addStatus(("Finished with " + f.path() + ".").c_str());
  if (placed == Placed::DiskError) view_.showError("Disk Error", "Error");
  return placed;
}

RunOutcome DecodingRun::run(const std::vector<Fnames*>& queue) {
  takeOverQueue(queue);
  firstParts_.clear();
  fittingCount_.clear();
  entriesWithSubject_ = 0;
  stemPending_ = false;
  stemRoundStart_ = -1;
  stemRoundPart_ = 0;
  runningRun = this;
  ::firstPartsFitting = &DecodingRun::firstPartsFittingInRun;
  binhex::resourceFork = &DecodingRun::resourceForkInRun;
  rsrcFailedPath_.clear();
  index_.clear();
  inputIds_.clear();
  inputIdsSorted_ = 0;
  entriesWithId_ = 0;
  visited_.clear();
  fileEntries();
  dropDescriptors();
  roomForDescriptors();
  hadStuff_.clear();
  incomplete_ = 0;
  unnamed_ = false;
  skipped_ = 0;
  cancelledAtQuestion_ = false;
  const RunOutcome outcome = runQueue();
  ::firstPartsFitting = nullptr;
  binhex::resourceFork = nullptr;
  runningRun = nullptr;
  closeInput();
  keptFdRoom_ = 0;
  dropKeptInput();
  dropDescriptors();
  endOutput();
  yenc::endOutputs();
  return outcome;
}

RunOutcome DecodingRun::runQueue() {
  std::string line;

  for (int point = 0; point < entries; ++point) {
    pointer = point;
    if (fnames[pointer]->status == 0) continue;
    closeInput();
    endOutput();
    FInfo expectedInfo;
    int searchStart = point;
    int partsDecoded = 0;  // of the series being written
    // A part of the series was missing or failed its checks: the file is
    // never whole, whatever its last part says.
    bool gaps = false;
    view_.setField(FieldOutputFile, "");
    view_.setField(FieldPartOneIn, "");
    // The point's own record is read first with nothing expected.
    bool searched = false;

    for (;;) {
      if (stopDecoding) return RunOutcome::Finished;
      showScanFields(point);
      // Whatever reading it does to the entry, the index learns before the
      // next search step.
      visited_.push_back(pointer);
      Fnames* rec = fnames[pointer];

      int r;
      if (pointer == point && !searched && owesRead(*rec)) {
        ++rec->readsOwed;
        r = -1;
      } else if (answeredUnread(*rec, expectedInfo)) {
        r = 0;
      } else {
        char inPath[PathSize];
        joinPath(inPath, sizeof inPath, rec->inpath, rec->fname);
        in_ = openRunInput(inPath);
        if (!in_) {
          view_.showError("Error occured on open", "Error");
          return RunOutcome::OpenError;
        }
        vykio::readBackFailed = false;
        r = scanFile(in_, expectedInfo);
        // A scan that a cancel cut short has nothing to report.
        if (stopDecoding) return RunOutcome::Finished;
        // An input that could not be read to its end holds what nobody
        // knows: it is no "not an encoded file".
        if (vykio::readBackFailed || in_->ferror()) {
          view_.showError("Error occured on open", "Error");
          return RunOutcome::OpenError;
        }
      }
      searched = true;
      line = std::string(rec->fname) + " ";

      const bool assembling = static_cast<int16>(expectedInfo.part + expectedInfo.aolPart) != 0;
      // An input that an earlier search read through, finding nothing in
      // it, answers unread; it is no encoded file either.
      if (r == -1 ||
          (r == 0 && !assembling && !isSectionRecord(rec) && rec->scanstatus == 1 && rec->ifiles == 0)) {
        // A further section of a file that holds encoded sections says
        // nothing of the file: the file was an encoded one, and its first
        // record has spoken for it (one verdict for one mail).
        if (!isSectionRecord(rec)) view_.addStatus((line + "was not an encoded file.").c_str());
        break;
      }
      if ((r == 0 && !assembling) || (r == 1 && !out_.isOpen())) {
        // Nothing here starts a file or continues the one being written (a
        // part of a series nobody started has no output file).
        view_.addStatus((line + "had stuff in it.").c_str());
        hadStuff_.push_back(rec);
        break;
      }

      int last;
      if (r == 0) {
        ++pointer;
        view_.setField(FieldCurrentStatus, "Searching...");
        view_.setField(FieldAction, "Searching:");
        view_.setField(FieldInputFile, pointer < fnames.numItems() ? fnames[pointer]->fname : "");
        closeInput();
        last = 0;
      } else {
        if (r == 2) {
          char name[NameSize];
          std::snprintf(name, sizeof name, "%s", expectedInfo.fname);
          const NameAnswer answer = legalName(name, sizeof name);
          char outPath[PathSize];
          if (std::strlen(rec->outpath ? rec->outpath : "") + std::strlen(name) >= sizeof outPath) {
            // Cut, the path would name another file.
            view_.createFailed((std::string(rec->outpath) + name).c_str(), std::strerror(ENAMETOOLONG));
            return RunOutcome::CreateFailed;
          }
          joinPath(outPath, sizeof outPath, rec->outpath, name);
          if (answer != NameAnswer::Renamed) {
            notWritten(answer, outPath);
            if (!skipSection()) return RunOutcome::CreateFailed;
            break;
          }
          view_.setField(FieldOutputFile, outPath);
          view_.setField(FieldPartOneIn, rec->fname);
          view_.addStatus(("Begin decoding " + std::string(rec->fname) + " to file " + outPath).c_str());
          if (DoCheck(outPath, sizeof outPath) == 0) {
            if (!stopDecoding && !skipSection()) return RunOutcome::CreateFailed;
            break;
          }
          endOutput();
          if (const int e = out_.create(outPath)) {
            view_.createFailed(outPath, std::strerror(e));
            return RunOutcome::CreateFailed;
          }
          yenc::startOutput(out_.stream());
        }
        view_.setField(FieldCurrentStatus, "Decoding...");
        view_.setField(FieldAction, "Decoding:");
        view_.setField(FieldInputFile, rec->fname);
        setNumber(FieldPart, rec->part);
        setNumber(FieldOf, rec->of);
        vykio::readBackFailed = false;
        const int d = mainDecode(in_, out_.stream());
        const bool readFailed = in_->ferror();
        closeInput();
        if (vykio::readBackFailed || readFailed) {
          view_.showError("Error occured on open", "Error");
          return RunOutcome::OpenError;
        }
        if (!rsrcFailedPath_.empty()) {
          view_.createFailed(rsrcFailedPath_.c_str(), std::strerror(rsrcFailedErrno_));
          return RunOutcome::CreateFailed;
        }
        // A part that failed (a size or CRC that does not match, or the
        // input ended inside it) is never finished. Where the parts have
        // their own offsets (yEnc's), its range stays zeros and the parts
        // behind it are written at their places all the same.
        static_assert(binhex::CheckFailed == yenc::CheckFailed, "one answer for a failed check");
        const bool placed = rec->type == yenc::Type && yenc::placesParts(out_.stream());
        if (d == -1 || d == yenc::CheckFailed) {
          view_.addStatus(d == -1 ? (line + "has a short line.").c_str()
                                  : ((rec->type == binhex::Type ? "BinHex check failed on file "
                                                                : "yEnc check failed on file ") +
                                     std::string(rec->fname))
                                        .c_str());
          // The part was read; its verdict is this line (a cut-off
          // attachment is no attachment left undecoded).
          rec->status = 0;
          if (!placed || stopDecoding) break;
          gaps = true;
          searchStart = pointer;
          ++pointer;
          last = 0;
        } else {
          // What stdio still holds must reach the file before the part is
          // reported complete: a full disk shows only when it is written.
          const bool rsrcFailed =
              rsrc_.isOpen() && (std::fflush(rsrc_.stream()) != 0 || std::ferror(rsrc_.stream()));
          if (d < -1 || std::fflush(out_.stream()) != 0 || std::ferror(out_.stream()) || rsrcFailed) {
            view_.showError("Disk Error", "Error");
            return RunOutcome::DiskError;
          }
          if (stopDecoding) {
            // The part ended because the run was cancelled, not at its end.
            view_.addStatus(("Cancelled " + std::string(typeWord(rec->type)) + "on file " + rec->fname +
                             "; the output is incomplete.")
                                .c_str());
            return RunOutcome::Finished;
          }
          view_.addStatus(
              ("Completed " + std::string(typeWord(rec->type)) + "on file " + rec->fname).c_str());
          searchStart = pointer;
          ++partsDecoded;
          // The file's own end was seen; a file put together from parts is
          // whole only when they ran from its first to its last. Otherwise
          // the output stays open and is kept as incomplete.
          if (d == 1 && !gaps && completeness::seriesWhole(expectedInfo, *rec, partsDecoded)) {
            const Placed data = finishOutput(out_, agreed_);
            if (data == Placed::DiskError) return RunOutcome::DiskError;
            if (data == Placed::CreateFailed) return RunOutcome::CreateFailed;
            // The resource fork goes with its data fork, or not at all.
            if (data != Placed::Done && rsrc_.isOpen()) rsrc_.discard();
            if (rsrc_.isOpen()) {
              const Placed fork = finishOutput(rsrc_, rsrcAgreed_);
              if (fork == Placed::DiskError) return RunOutcome::DiskError;
              if (fork == Placed::CreateFailed) return RunOutcome::CreateFailed;
            }
            rsrcAsked_ = false;
          }
          ++pointer;
          last = d;
        }
      }

      if (last != 0) break;
      // A yEnc file whose parts have their places goes on with the next
      // part the queue holds when one is missing, up to its last.
      const bool placed =
          expectedInfo.type == yenc::Type && out_.isOpen() && yenc::placesParts(out_.stream());
      if (placed &&
          (expectedInfo.of > 0 ? expectedInfo.part > expectedInfo.of : yenc::reachesEnd(out_.stream())))
        break;
      if (pointer >= entries) pointer = 0;
      // Entries that would answer unread are passed over at once; only a
      // search that goes on passes them without a word.
      fileEntries();
      bool found = false, told = false;
      for (;;) {
        if (pointer != searchStart && static_cast<int16>(expectedInfo.part + expectedInfo.aolPart) != 0)
          pointer = index_.next(pointer, searchStart, entries, expectedInfo);
        if (pointer != searchStart) {
          found = true;
          break;
        }
        // A part whose subject stem alone may tie it waited for the round
        // to read every entry: the search goes round once more.
        if (stemPending_ && !(stemRoundStart_ == searchStart && stemRoundPart_ == expectedInfo.part)) {
          stemPending_ = false;
          stemRoundStart_ = searchStart;
          stemRoundPart_ = expectedInfo.part;
          pointer = searchStart + 1 < entries ? searchStart + 1 : 0;
          if (pointer != searchStart) continue;
        }
        if (!placed) break;
        // The round has read every entry: each one's numbers are known.
        int16 next = index_.nextPart(expectedInfo.part, expectedInfo.of);
        if (expectedInfo.of > 0 && next > expectedInfo.of) next = 0;
        if (next == 0) {
          // Nothing behind it either; with no total the rest is unknown.
          if (expectedInfo.of > 0) {
            view_.addStatus(
                partsNotFound(expectedInfo.part, expectedInfo.of, expectedInfo.of, expectedInfo.fname)
                    .c_str());
            told = true;
          }
          break;
        }
        view_.addStatus(
            partsNotFound(expectedInfo.part, next - 1, expectedInfo.of, expectedInfo.fname).c_str());
        gaps = true;
        expectedInfo.part = next;
        pointer = searchStart + 1 < entries ? searchStart + 1 : 0;
      }
      if (!found) {
        if (!told) view_.addStatus("Could not find next section.");
        break;
      }
    }
  }
  return RunOutcome::Finished;
}
