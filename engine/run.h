// The decoding run: every queued file scanned, each encoded file decoded
// part by part into its output file, the next part searched for once round
// the queue. Front ends watch and answer it through a RunView.
#pragma once

#include <cstdio>
#include <map>
#include <string>
#include <unordered_map>
#include <vector>

#include "io.h"
#include "outputfile.h"
#include "searchindex.h"
#include "structs.h"

// Ids of the status fields a view shows.
enum RunField {
  FieldCurrentStatus = 100,
  FieldOutputFile = 101,
  FieldPartOneIn = 102,
  FieldAction = 103,
  FieldInputFile = 104,
  FieldPart = 105,
  FieldOf = 106,
  FieldType = 107,
  FieldFileNumber = 108,
  FieldTotalFiles = 109,
  FieldFilesToSearch = 110,
};

// Answers of the "File Already Exists" question.
constexpr int AnswerOverwrite = 6;  // Yes, same name
constexpr int AnswerRename = 1;     // Yes, with the name the view wrote back
constexpr int AnswerSkip = 7;       // No
constexpr int AnswerStop = 2;       // Cancel

// Answers of the "Illegal file name" question.
enum class NameAnswer {
  Renamed,  // a new name is in the buffer (it is tested again)
  Skip,     // cancelled: this encoded file is skipped ("Skipping ...")
  GiveUp,   // nobody can answer: this encoded file is not written
};

class RunView {
 public:
  virtual ~RunView() = default;
  virtual void setField(RunField id, const char* text) = 0;
  virtual void addStatus(const char* line) = 0;
  // Asks about an existing output file. The view may rewrite `fullPath`
  // (room for `size` bytes, NUL included) and change `yesonall`.
  virtual int askFileExists(char* fullPath, int size) = 0;
  // Whether askFileExists puts the question to someone; a view that cannot
  // answers No (AnswerSkip) without asking.
  virtual bool canAsk() const { return true; }
  // Asks for another output name; `name` has room for `size` bytes.
  virtual NameAnswer askIllegalName(char* name, int size) = 0;
  // A message box: "Error occured on open" or "Disk Error", caption "Error".
  virtual void showError(const char* text, const char* caption) = 0;
  // An output file could not be created; the run ends.
  virtual void createFailed(const char* path, const char* systemError) = 0;
};

// Verdicts the exit status of a front end is made of.
//
// A section that no output took and that is really encoded data, not a
// stray line of text that happens to look encoded: a numbered part, a
// section whose start line named its file, or a run of at least two lines
// of its format (or a yEnc or begin-base64 body, which its own markers
// bound and the scanner does not count in lines).
bool realEncodedSection(const Fnames& rec);
// The input `first` (a front end's record, its further sections chained
// behind it) holds a "Content-Transfer-Encoding: base64" attachment or a
// named quoted-printable one that no step of the run decoded: MIME
// detection was off, or no body was found. Answers the kinds announced
// (AttachmentBase64, AttachmentQp), 0 for none left.
int attachmentLeftUndecoded(const Fnames& first);

enum class RunOutcome {
  Finished,      // every queue entry visited (or the run stopped on request)
  OpenError,     // "Error occured on open"
  DiskError,     // "Disk Error"
  CreateFailed,  // an output file could not be created
};

class DecodingRun {
 public:
  // Clears stopDecoding and builds the tables, as every run starts.
  explicit DecodingRun(RunView& view);
  // Closes the run's streams and empties the working list; the records
  // belong to the queue.
  ~DecodingRun();
  DecodingRun(const DecodingRun&) = delete;
  DecodingRun& operator=(const DecodingRun&) = delete;

  // Runs the whole run over the queue's records, in queue order.
  RunOutcome run(const std::vector<Fnames*>& queue);

  // The user asked the run to stop (the Cancel button, closing the window).
  void cancel();

  // Answers -1 or -3 to write the output file at `fullPath`, 0 to leave it.
  // What the name holds when -1 or -3 is answered is what the output may
  // replace once it is complete.
  int DoCheck(char* fullPath, int size);

  // True when an encoded file was left unwritten for want of a legal name.
  bool leftUnnamed() const { return unnamed_; }
  // Output files the run began and left incomplete.
  int incompleteFiles() const { return incomplete_; }
  // Real encoded sections that no output file took ("had stuff in it." for
  // a file that no later step of the run decoded; see realEncodedSection).
  int leftoverParts() const;
  // Encoded files not written because the user chose so: skipped at the
  // overwrite or the illegal-name question, by "never", or for a name that
  // cannot be replaced.
  int skippedFiles() const { return skipped_; }
  // Cancel was answered at the overwrite question.
  bool cancelledAtQuestion() const { return cancelledAtQuestion_; }
  // The input being read, for progress displays; null between files.
  vykio::Reader* input() const { return in_; }

 private:
  RunOutcome runQueue();
  void closeInput();
  vykio::Reader* openRunInput(const char* path);
  void dropKeptInput();
  // The output of the finished search, if it is still open, is incomplete.
  void endOutput();
  void abandonOutput(OutputFile& f);
  // The resource fork of the BinHex file being written to `dataOut`, beside
  // it as NAME.rsrc: asked for like any output the first time the decoder
  // has a byte of it; null when it is not written.
  FILE* resourceFork(FILE* dataOut);
  static FILE* resourceForkInRun(FILE* dataOut);
  // What the name of the output held when the run agreed to write there.
  // Asks for another name while `name` is illegal; Renamed answers a legal
  // one in `name`.
  NameAnswer legalName(char* name, int size);
  // An output is not written for want of a name: with nobody to ask
  // (GiveUp) the run says so at its end, else "Skipping PATH".
  void notWritten(NameAnswer answer, const char* path);
  void noteAgreed(const char* path);
  struct Agreed {
    bool present = false;
    bool empty = false;
    unsigned long dev = 0, ino = 0;
  };
  enum class Placed { Done, NotWritten, DiskError, CreateFailed };
  // The output is complete: puts it in place, by the overwrite rule asked
  // again where the name was taken meanwhile.
  Placed putInPlace(OutputFile& f, Agreed& agreed);
  // The same, and said: "Finished with" once it is in place, the Disk
  // Error box where it could not be.
  Placed finishOutput(OutputFile& f, Agreed& agreed);
  void takeOverQueue(const std::vector<Fnames*>& queue);
  void showScanFields(int point);
  void setNumber(RunField id, int value);
  // Reads past the section of an encoded file that is not written, so that
  // the rest of its input is scanned as after a written one.
  // False (reported) where the section could not be read past.
  bool skipSection();
  // The output path names one of the queue's inputs still to be read.
  bool namesAnInput(const char* path);
  // Files again the entries read since the last time and the entries
  // their scans added.
  void fileEntries();
  // First parts of the queue, `except` aside, whose subject stems `stem`
  // fits (see series.h).
  int firstPartsFitting(const char* stem, int16 of, const Fnames* except);
  static int firstPartsFittingInRun(const char* stem, int16 of, const Fnames* except);

  RunView& view_;
  vykio::Reader* in_ = nullptr;
  std::string inPath_;
  // The input last read, open for the entry that reads it next.
  vykio::Reader* kept_ = nullptr;
  std::string keptPath_;
  // The files read before, still open: a part's file is opened once in a
  // run, for its scan, and read from the same descriptor when its turn to
  // be decoded comes (also the very file scanned, whatever happened to its
  // name since). At most keptFdRoom_ are kept.
  struct KeptFd {
    int fd;
    bool wire;
  };
  std::unordered_map<std::string, KeptFd> keptFds_;
  size_t keptFdRoom_ = 0;
  void keepDescriptor(vykio::Reader* in, const std::string& path);
  void dropDescriptors();
  void roomForDescriptors();
  OutputFile out_;
  // The output's resource fork (BinHex), and whether it was asked for.
  OutputFile rsrc_;
  bool rsrcAsked_ = false;
  // A resource fork that could not be created: the run ends with it.
  std::string rsrcFailedPath_;
  int rsrcFailedErrno_ = 0;
  // What the names of the output and of its resource fork held when the
  // run agreed to write there; DoCheck notes into the one being asked for.
  Agreed agreed_, rsrcAgreed_;
  Agreed* noting_ = &agreed_;
  // The last skip of DoCheck was the rule's, nobody was asked.
  bool skippedUnasked_ = false;
  bool unnamed_ = false;
  int incomplete_ = 0;
  int skipped_ = 0;
  bool cancelledAtQuestion_ = false;
  std::vector<Fnames*> hadStuff_;
  SearchIndex index_;
  std::vector<int> visited_;
  // The files the entries read, each entry's taken once per run, for the
  // test that an output is no input; sorted, without repeats, up to
  // inputIdsSorted_.
  struct FileId {
    unsigned long dev, ino;
    bool operator<(const FileId& o) const { return dev != o.dev ? dev < o.dev : ino < o.ino; }
    bool operator==(const FileId& o) const { return dev == o.dev && ino == o.ino; }
  };
  std::vector<FileId> inputIds_;
  size_t inputIdsSorted_ = 0;
  int entriesWithId_ = 0;
  // The subjects of the queue's first parts, read once when a later part
  // without a name asks for them.
  struct FirstPart {
    std::string stem;
    int16 of;
    const Fnames* rec;
  };
  std::vector<FirstPart> firstParts_;
  int entriesWithSubject_ = 0;
  // A part's stem could not be judged: an entry was not read yet. The
  // search goes round once more for it (from stemRoundStart_, for part
  // stemRoundPart_).
  bool stemPending_ = false;
  int stemRoundStart_ = -1;
  int16 stemRoundPart_ = 0;
  std::map<std::string, int> fittingCount_;
};

// Exit statuses of a front end that runs the decoding run unattended. Where
// several apply, the first of 4, 1, 3, 5, 6 is the status.
constexpr int ExitRunFailed = 1;     // an input could not be read, a write failed, or no legal name
constexpr int ExitIncomplete = 3;    // an output left incomplete, or real parts no output took
constexpr int ExitCreateFailed = 4;  // an output file could not be created
// An encoded file was not written by choice: skipped, or Cancel answered.
constexpr int ExitNotWritten = 5;
// An input holds an announced MIME attachment (base64, or a named
// quoted-printable part) the run did not decode.
constexpr int ExitAttachment = 6;

// The status of a run that ended with `outcome`; `attachmentLeft` says
// whether an input of its queue holds an attachment it left undecoded (see
// attachmentLeftUndecoded). 0: every encoded file found was written
// complete.
int exitStatus(const DecodingRun& run, RunOutcome outcome, bool attachmentLeft);
