#include "run.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>
#include <string>

#include "check.h"
#include "completeness.h"
#include "decoder.h"
#include "io.h"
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
    default:
      return "";
  }
}

// What scanFile would answer without reading a line: a done record, or a
// scanned file that is not the expected part. Such a candidate need not be
// opened at all.
bool answeredUnread(const Fnames& rec, const FInfo& expected) {
  if (rec.status == 0) return true;
  if (rec.scanstatus != 1) return false;
  return !scannedPartWorthReading(rec, expected);
}

void joinPath(char* dst, int size, const char* dir, const char* name) {
  std::snprintf(dst, static_cast<size_t>(size), "%s%s", dir ? dir : "", name);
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

bool attachmentLeftUndecoded(const Fnames& first) {
  bool announced = false;
  for (const Fnames* r = &first; r; r = r->nextFname) {
    if (r != &first && !isSectionRecord(r)) break;
    announced = announced || r->attachment != 0;
    // A MIME body of this input was read by the decoder: written, kept
    // incomplete or skipped, each of which has its own status.
    if (r->status == 0 && r->type == 3) return false;
  }
  return announced;
}

DecodingRun::DecodingRun(RunView& view) : view_(view) {
  stopDecoding = 0;
  initTables();
}

DecodingRun::~DecodingRun() {
  closeInput();
  dropKeptInput();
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
  if (kept_) vykio::closeInput(kept_);
  kept_ = nullptr;
}

FILE* DecodingRun::openRunInput(const char* path) {
  inPath_ = path;
  if (kept_ && keptPath_ == path) {
    FILE* f = kept_;
    kept_ = nullptr;
    // As a stream opened afresh: no end or error seen yet.
    std::clearerr(f);
    return f;
  }
  dropKeptInput();
  return vykio::openInput(path);
}

void DecodingRun::endOutput() {
  if (!out_.isOpen()) return;
  const std::string path = out_.path();
  ++incomplete_;
  if (out_.abandon())
    view_.addStatus(("Kept incomplete file " + path + ".").c_str());
  else
    view_.addStatus(("Kept the old " + path + "; the incomplete output was removed.").c_str());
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
  // Each input file is looked at once, however many outputs exist already.
  for (; entriesWithId_ < entries; ++entriesWithId_) {
    Fnames* rec = fnames[entriesWithId_];
    std::string in = std::string(rec->inpath ? rec->inpath : "") + rec->fname;
    auto known = idOfPath_.find(in);
    if (known == idOfPath_.end()) {
      struct stat st;
      if (stat(in.c_str(), &st) != 0) continue;
      known = idOfPath_.emplace(in, FileId{st.st_dev, st.st_ino}).first;
    }
    entriesOfFile_.emplace(known->second, entriesWithId_);
  }
  // Read already or still to be read: an input of the run is never written
  // over.
  return entriesOfFile_.count(FileId{out.st_dev, out.st_ino}) != 0;
}

namespace {
DecodingRun* runningRun = nullptr;
}

int DecodingRun::firstPartsFittingInRun(const char* stem, int16 of, const Fnames* except) {
  return runningRun ? runningRun->firstPartsFitting(stem, of, except) : 0;
}

int DecodingRun::firstPartsFitting(const char* stem, int16 of, const Fnames* except) {
  if (entriesWithSubject_ < entries) fittingCount_.clear();
  for (; entriesWithSubject_ < entries; ++entriesWithSubject_) {
    const Fnames* rec = fnames[entriesWithSubject_];
    char path[PathSize];
    joinPath(path, sizeof path, rec->inpath, rec->fname);
    FILE* in = vykio::openInput(path);
    if (!in) continue;
    char first[StemSize];
    int16 part = 0, total = 0;
    if (readSubject(in, rec->begin, first, sizeof first, part, total) && part == 1)
      firstParts_.push_back({first, total, rec});
    vykio::closeInput(in);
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
  agreed_ = Agreed{};
  if (lstat(path, &st) != 0) return;
  agreed_.present = true;
  agreed_.empty = S_ISREG(st.st_mode) && st.st_size == 0;
  agreed_.dev = st.st_dev;
  agreed_.ino = st.st_ino;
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

DecodingRun::Placed DecodingRun::putInPlace() {
  char path[PathSize];
  std::snprintf(path, sizeof path, "%s", out_.path().c_str());
  for (;;) {
    bool replace = false, taken = false;
    if (agreed_.present) {
      struct stat st;
      if (lstat(path, &st) != 0)
        agreed_.present = false;  // gone meanwhile: the name is free again
      else if (st.st_dev == agreed_.dev && st.st_ino == agreed_.ino &&
               (!agreed_.empty || (S_ISREG(st.st_mode) && st.st_size == 0)))
        replace = true;
      else
        taken = true;
    }
    if (!taken) {
      const int e = out_.commit(replace);
      if (e == 0) return Placed::Done;
      if (e != EEXIST) return Placed::DiskError;
    }
    // Another program wrote the name while this file was decoded: what the
    // run agreed to does not hold for it.
    view_.addStatus((std::string(path) + " was written by another program meanwhile.").c_str());
    if (DoCheck(path, sizeof path) == 0) {
      if (stopDecoding || !skippedUnasked_) {
        out_.discard();
        return Placed::NotWritten;
      }
      // Nobody answered for this file: the decoded file is kept beside it.
      const std::string kept = out_.keepUnderFreeName();
      if (kept.empty()) return Placed::DiskError;
      view_.addStatus(("Kept the decoded file as " + kept + ".").c_str());
      return Placed::NotWritten;
    }
    if (out_.path() != path) {
      if (const int e = out_.retarget(path)) {
        view_.createFailed(path, std::strerror(e));
        return Placed::CreateFailed;
      }
    }
  }
}

RunOutcome DecodingRun::run(const std::vector<Fnames*>& queue) {
  takeOverQueue(queue);
  firstParts_.clear();
  fittingCount_.clear();
  entriesWithSubject_ = 0;
  runningRun = this;
  ::firstPartsFitting = &DecodingRun::firstPartsFittingInRun;
  index_.clear();
  idOfPath_.clear();
  entriesOfFile_.clear();
  entriesWithId_ = 0;
  visited_.clear();
  fileEntries();
  hadStuff_.clear();
  incomplete_ = 0;
  unnamed_ = false;
  skipped_ = 0;
  cancelledAtQuestion_ = false;
  const RunOutcome outcome = runQueue();
  ::firstPartsFitting = nullptr;
  runningRun = nullptr;
  closeInput();
  dropKeptInput();
  endOutput();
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
    view_.setField(FieldOutputFile, "");
    view_.setField(FieldPartOneIn, "");

    for (;;) {
      if (stopDecoding) return RunOutcome::Finished;
      showScanFields(point);
      // Whatever reading it does to the entry, the index learns before the
      // next search step.
      visited_.push_back(pointer);
      Fnames* rec = fnames[pointer];

      int r;
      if (answeredUnread(*rec, expectedInfo)) {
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
        if (vykio::readBackFailed) {
          view_.showError("Error occured on open", "Error");
          return RunOutcome::OpenError;
        }
      }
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
          NameAnswer answer = NameAnswer::Renamed;
          while (checkUnix(name) == 0 && answer == NameAnswer::Renamed) answer = view_.askIllegalName(name, sizeof name);
          char outPath[PathSize];
          if (std::strlen(rec->outpath ? rec->outpath : "") + std::strlen(name) >= sizeof outPath) {
            // Cut, the path would name another file.
            view_.createFailed((std::string(rec->outpath) + name).c_str(), std::strerror(ENAMETOOLONG));
            return RunOutcome::CreateFailed;
          }
          joinPath(outPath, sizeof outPath, rec->outpath, name);
          if (answer != NameAnswer::Renamed) {
            if (answer == NameAnswer::GiveUp) {
              unnamed_ = true;
            } else {
              view_.addStatus((std::string("Skipping ") + outPath).c_str());
              ++skipped_;
            }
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
        }
        view_.setField(FieldCurrentStatus, "Decoding...");
        view_.setField(FieldAction, "Decoding:");
        view_.setField(FieldInputFile, rec->fname);
        setNumber(FieldPart, rec->part);
        setNumber(FieldOf, rec->of);
        vykio::readBackFailed = false;
        const int d = mainDecode(in_, out_.stream());
        closeInput();
        if (vykio::readBackFailed) {
          view_.showError("Error occured on open", "Error");
          return RunOutcome::OpenError;
        }
        if (d == -1) {
          view_.addStatus((line + "has a short line.").c_str());
          break;
        }
        if (d == yenc::CheckFailed) {
          // A size or CRC-32 that does not match: never finished.
          view_.addStatus(("yEnc check failed on file " + std::string(rec->fname)).c_str());
          break;
        }
        // What stdio still holds must reach the file before the part is
        // reported complete: a full disk shows only when it is written.
        if (d < -1 || std::fflush(out_.stream()) != 0 || std::ferror(out_.stream())) {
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
        view_.addStatus(("Completed " + std::string(typeWord(rec->type)) + "on file " + rec->fname).c_str());
        searchStart = pointer;
        ++partsDecoded;
        // The file's own end was seen; a file put together from parts is
        // whole only when they ran from its first to its last. Otherwise
        // the output stays open and is kept as incomplete.
        if (d == 1 && completeness::seriesWhole(expectedInfo, *rec, partsDecoded)) {
          switch (putInPlace()) {
            case Placed::Done:
              view_.addStatus(("Finished with " + out_.path() + ".").c_str());
              break;
            case Placed::NotWritten:
              break;
            case Placed::DiskError:
              view_.showError("Disk Error", "Error");
              return RunOutcome::DiskError;
            case Placed::CreateFailed:
              return RunOutcome::CreateFailed;
          }
        }
        ++pointer;
        last = d;
      }

      if (last != 0) break;
      if (pointer >= entries) pointer = 0;
      // Entries that would answer unread are passed over at once; only a
      // search that goes on passes them without a word.
      fileEntries();
      if (pointer != searchStart && static_cast<int16>(expectedInfo.part + expectedInfo.aolPart) != 0)
        pointer = index_.next(pointer, searchStart, entries, expectedInfo);
      if (pointer == searchStart) {
        view_.addStatus("Could not find next section.");
        break;
      }
    }
  }
  return RunOutcome::Finished;
}
