#include "run.h"

#include <cerrno>
#include <charconv>
#include <cstring>
#include <string>

#include "check.h"
#include "decoder.h"

namespace {

constexpr int NameSize = 128;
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

DecodingRun::DecodingRun(RunView& view) : view_(view) {
  stopDecoding = 0;
  initTables();
}

DecodingRun::~DecodingRun() {
  closeStreams();
  clearFnames();
}

void DecodingRun::closeStreams() {
  if (in_) std::fclose(in_);
  if (out_) std::fclose(out_);
  in_ = nullptr;
  out_ = nullptr;
}

void DecodingRun::cancel() {
  stopDecoding = 1;
  view_.addStatus("Cancel Acknowledged.  Please wait...");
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

int DecodingRun::DoCheck(char* fullPath, int size) {
  for (;;) {
    int c = checkExist(fullPath);
    if (c == -1) return -1;
    if (c == 0) c = view_.askFileExists(fullPath, size);
    if (c == -3 || c == AnswerOverwrite) {
      view_.addStatus((std::string("Overwriting ") + fullPath).c_str());
      return -3;
    }
    if (c == -2 || c == AnswerSkip) {
      view_.addStatus((std::string("Skipping ") + fullPath).c_str());
      return 0;
    }
    if (c == AnswerRename) {
      view_.addStatus((std::string("Renaming output file to ") + fullPath).c_str());
      continue;
    }
    // Cancel: nothing is written, and the run ends at its next search step.
    stopDecoding = 1;
    return 0;
  }
}

RunOutcome DecodingRun::run(const std::vector<Fnames*>& queue) {
  takeOverQueue(queue);
  char outPath[PathSize] = "";
  std::string line;

  for (int point = 0; point < entries; ++point) {
    pointer = point;
    if (fnames[pointer]->status == 0) continue;
    closeStreams();
    FInfo expectedInfo;
    int searchStart = point;
    view_.setField(FieldOutputFile, "");
    view_.setField(FieldPartOneIn, "");

    for (;;) {
      if (stopDecoding) return RunOutcome::Finished;
      showScanFields(point);
      Fnames* rec = fnames[pointer];

      int r;
      if (answeredUnread(*rec, expectedInfo)) {
        r = 0;
      } else {
        char inPath[PathSize];
        joinPath(inPath, sizeof inPath, rec->inpath, rec->fname);
        in_ = std::fopen(inPath, "rb");
        if (!in_) {
          view_.showError("Error occured on open", "Error");
          return RunOutcome::OpenError;
        }
        r = scanFile(in_, expectedInfo);
      }
      line = std::string(rec->fname) + " ";

      if (r == -1) {
        view_.addStatus((line + "was not an encoded file.").c_str());
        break;
      }
      const bool assembling = static_cast<int16>(expectedInfo.part + expectedInfo.aolPart) != 0;
      if (r == 0 && !assembling) {
        view_.addStatus((line + "had stuff in it.").c_str());
        break;
      }
      if (r == 1 && !out_) {
        // The expected part of a series nobody started: there is no output
        // file for it.
        view_.addStatus((line + "had stuff in it.").c_str());
        break;
      }

      int last;
      if (r == 0) {
        ++pointer;
        view_.setField(FieldCurrentStatus, "Searching...");
        view_.setField(FieldAction, "Searching:");
        view_.setField(FieldInputFile, pointer < fnames.numItems() ? fnames[pointer]->fname : "");
        if (in_) std::fclose(in_);
        in_ = nullptr;
        last = 0;
      } else {
        if (r == 2) {
          char name[NameSize];
          std::snprintf(name, sizeof name, "%s", expectedInfo.fname);
          bool named = true;
          while (checkUnix(name) == 0) {
            const NameAnswer a = view_.askIllegalName(name, sizeof name);
            if (a == NameAnswer::GiveUp) {
              named = false;
              break;
            }
          }
          if (!named) {
            unnamed_ = true;
            break;
          }
          joinPath(outPath, sizeof outPath, rec->outpath, name);
          view_.setField(FieldOutputFile, outPath);
          view_.setField(FieldPartOneIn, rec->fname);
          view_.addStatus(("Begin decoding " + std::string(rec->fname) + " to file " + outPath).c_str());
          if (DoCheck(outPath, sizeof outPath) == 0) break;
          if (out_) std::fclose(out_);
          out_ = std::fopen(outPath, "wb");
          if (!out_) {
            view_.createFailed(outPath, std::strerror(errno));
            return RunOutcome::CreateFailed;
          }
        }
        view_.setField(FieldCurrentStatus, "Decoding...");
        view_.setField(FieldAction, "Decoding:");
        view_.setField(FieldInputFile, rec->fname);
        setNumber(FieldPart, rec->part);
        setNumber(FieldOf, rec->of);
        const int d = mainDecode(in_, out_);
        std::fclose(in_);
        in_ = nullptr;
        if (d == -1) {
          view_.addStatus((line + "has a short line.").c_str());
          break;
        }
        // What stdio still holds must reach the file before the part is
        // reported complete: a full disk shows only when it is written.
        if (d < -1 || std::fflush(out_) != 0 || std::ferror(out_)) {
          view_.showError("Disk Error", "Error");
          return RunOutcome::DiskError;
        }
        view_.addStatus(("Completed " + std::string(typeWord(rec->type)) + "on file " + rec->fname).c_str());
        searchStart = pointer;
        if (d == 1) view_.addStatus(("Finished with " + std::string(outPath) + ".").c_str());
        ++pointer;
        last = d;
      }

      if (last != 0) break;
      if (pointer >= entries) pointer = 0;
      if (pointer == searchStart) {
        view_.addStatus("Could not find next section.");
        break;
      }
    }
  }
  return RunOutcome::Finished;
}
