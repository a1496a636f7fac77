// Work records, the engine's list, shared directory strings and the engine's
// global state.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <vector>

// The record fields and counters that the decoder's arithmetic depends on are
// 16-bit signed, so that values wrap exactly as the format's tools expect.
using int16 = std::int16_t;

// Where a record's part numbers came from.
enum NumbersFrom : signed char {
  NumbersNone = 0,
  NumbersSubject = 1,  // the Subject header (or "#n(m)")
  NumbersYenc = 2,     // "=ybegin part= total="
  NumbersPartial = 3,  // message/partial number= total=
  NumbersBody = 4,     // a line of text ("part 2 of 5", or a "1/2" in prose)
  NumbersHand = 5,     // chained by hand
  NumbersSection = 6,  // a "section 2/5" start line
};

// Option bits of Fnames::options.
constexpr int OptAutoChain = 1;
constexpr int OptAutoType = 2;
constexpr int OptOverwrite = 4;
constexpr int OptFirstFile = 8;
constexpr int OptScanning = 16;
constexpr int OptNameKnown = 32;

// Bits of Fnames::attachment.
constexpr signed char AttachmentBase64 = 1;
constexpr signed char AttachmentQp = 2;

// Hashes of the boundaries a mail's multipart headers declared, the
// latest four; 0 for none.
struct Boundaries {
  std::uint64_t hash[4] = {0, 0, 0, 0};
  void keep(std::uint64_t h) {
    if (h == 0 || has(h)) return;
    for (int i = 0; i < 3; ++i) hash[i] = hash[i + 1];
    hash[3] = h;
  }
  bool has(std::uint64_t h) const { return h != 0 && (hash[0] == h || hash[1] == h || hash[2] == h || hash[3] == h); }
  bool any() const { return hash[3] != 0; }
};

// Room for a Linux file name (NAME_MAX), one byte more and its NUL: a record
// must be able to open its file by the real name, however long, and a name
// from an input that does not fit is cut to NAME_MAX + 1 bytes, which the
// name rule (checkUnix) refuses: it is never cut to a legal, other name.
constexpr int FnameSize = 257;

// A name or id of a record, in storage of its own length: a queue of many
// thousand records would otherwise carry the room of the longest name in
// every one. It holds at most Room - 1 bytes, the limit of the buffer the
// field had, and what is longer is cut there byte for byte, as it was.
// Copies are deep. Read it as a C string; write it by assignment.
template <std::size_t Room>
class RecordString {
 public:
  static constexpr std::size_t room = Room;

  RecordString() = default;
  RecordString& operator=(const char* s) {
    assign(s, std::strlen(s));
    return *this;
  }
  void assign(const char* s, std::size_t n) { text_.assign(s, n < Room ? n : Room - 1); }
  void clear() { text_.clear(); }
  const char* c_str() const { return text_.c_str(); }
  operator const char*() const { return text_.c_str(); }
  std::size_t size() const { return text_.size(); }
  bool empty() const { return text_.empty(); }
  // A path or a status line that ends with it, or goes on behind it.
  friend std::string operator+(std::string a, const RecordString& b) {
    a += b.text_;
    return a;
  }

 private:
  std::string text_;
};

struct Fnames {
  RecordString<FnameSize> fname;
  char outFname[15];
  char* inpath;
  char* outpath;
  Fnames* nextFname;
  signed char status;
  signed char scanstatus;
  signed char options;
  int16 part;
  int16 of;
  Fnames* firstFile;
  int16 aolPart;
  int16 aolOf;
  char sLine[20];
  long begin;
  int16 ifiles;
  signed char type;
  int16 position;
  // The whole name a MIME header, a begin or yEnc line or a BinHex header
  // gave (outFname keeps 14 characters of it).
  RecordString<FnameSize> mimeName;
  // The whole file's size from a "=ybegin" line; -1 while none was seen.
  long ySize;
  // The id of the "message/partial" mail this record holds a part of.
  RecordString<128> partialId;
  // Its subject without the counter (see series.h).
  RecordString<128> subject;
  // The evidence a part's membership in a file is judged by, beside the
  // names, numbers, stem and ids above (see membership.h).
  // Where the part numbers came from (NumbersFrom).
  signed char numbersFrom;
  // Hashes of the Message-ID of the article or mail, and of the ids its
  // References (or In-Reply-To) name; 0 for none.
  std::uint64_t messageId;
  std::uint64_t references[8];
  signed char referenceCount;
  // The section lies in a multipart MIME message: its body ends at its
  // boundary, not at a change of line width or the end of the input.
  signed char multipart;
  // The boundaries that the multipart headers above the section declared:
  // a quoted-printable body, whose lines may begin with "--" themselves,
  // ends only at one of them.
  Boundaries boundaries;
  // A MIME header in the file announced an attachment, whether or not MIME
  // detection found it: AttachmentBase64 ("Content-Transfer-Encoding:
  // base64"), AttachmentQp (a named quoted-printable part), or both.
  signed char attachment;
  // A hash of the name the section's own start line gave (lower-cased), as
  // the scan found it; 0 for none. A begin line of another name before the
  // body is the next section's.
  std::uint64_t startName;
  // The length of the section's first data line, and how many lines of its
  // run the scanner saw (a stray line that looks encoded is one).
  int16 lineLength;
  int16 runLines;
  // The switches (scanSwitches()) the file's scan ran under: a scan made
  // with MIME detection off found no MIME sections, and is made again once
  // the switches differ.
  signed char scannedWith;
  // What the scan kept of the header above the section: its subject stem
  // (subject) and the numbers its Subject line gives, so that the test
  // whether a part's stem ties it to one series alone opens no file again.
  signed char subjectKnown;
  int16 subjectPart;
  int16 subjectOf;
  // The kind of section (a type number) the scan found: the format of its
  // first data line (a begin line starts UU and XX alike), or what started
  // a further section of an input; 0 where it found no run of lines. The
  // record's type is decided when it is decoded.
  signed char sectionType;
  // A further section whose text, as the scan read it, holds no line that
  // names a file or tells more than numbers (no start line, header field of
  // a name, subject, id or MIME part, no BinHex): read with nothing
  // expected, it starts nothing, and what the read finds are its numbers.
  signed char plainText;
  // Reads with nothing expected that the run owes such a record: they are
  // made, in order, before the next read of it, and until then a search
  // takes it for one it must read.
  int16 readsOwed;

  Fnames() { initFname(); }
  void initFname();
  void destroy() { initFname(); }
};

struct FInfo {
  char fname[FnameSize];
  Fnames* firstFile;
  int16 part;
  int16 of;
  int16 aolPart;
  int16 aolOf;
  char sLine[20];
  // The kind of section that began the series; a "begin-base64" series is
  // followed through its base64 lines whatever the MIME switch says.
  signed char type = 0;
  // The "message/partial" id of the series; its other parts carry it.
  char partialId[128] = "";
  // The first part's subject without its counter: later parts whose
  // subjects do not name the file are known by it.
  char subject[128] = "";
  // The evidence of the series' first part that later parts must agree with.
  std::uint64_t messageId = 0;
  // The Message-IDs of the parts that joined it since, the latest last:
  // a reply to the part before it refers to the series too.
  std::uint64_t partIds[4] = {0, 0, 0, 0};
  // The ids the first part's References named: the thread the series was
  // posted in ("Re: REQ: pictures", and its parts all replies to it).
  std::uint64_t thread[8] = {0, 0, 0, 0, 0, 0, 0, 0};
  long ySize = -1;
  signed char multipart = 0;
  // The number of the part the series began with (-1 when it has none).
  int16 firstPart = -1;

  FInfo();
};

// Ends the program after a list failure that cannot be recovered from.
[[noreturn]] void listFatal(const char* what, bool withErrno);

template <class T>
struct ListEntry {
  T* object = nullptr;
  ListEntry* next = nullptr;
  ListEntry* prev = nullptr;
  int idNum = 0;
};

// A doubly linked list of pointers it does not own. An index reaches its
// entry in one step: a run's search jumps round queues of many thousand
// entries.
template <class T>
class LinkedList {
 public:
  ListEntry<T>* first = nullptr;
  ListEntry<T>* last = nullptr;
  ListEntry<T>* current = nullptr;
  int numEntries = 0;

  LinkedList() = default;
  LinkedList(const LinkedList&) = delete;
  LinkedList& operator=(const LinkedList&) = delete;
  ~LinkedList() { clear(); }

  // Removes every entry at once.
  void clear() {
    while (first) {
      ListEntry<T>* n = first->next;
      delete first;
      first = n;
    }
    last = current = nullptr;
    numEntries = 0;
    byIndex_.clear();
  }

  int numItems() const { return numEntries; }

  void addItem(T* object) {
    auto* e = new (std::nothrow) ListEntry<T>;
    if (!e) listFatal("Error allocating memory for new item", true);
    e->object = object;
    byIndex_.push_back(e);
    e->idNum = numEntries++;
    e->prev = last;
    if (last)
      last->next = e;
    else
      first = e;
    last = e;
    current = e;
  }

  ListEntry<T>* gotoItem(int ind);

  T* operator[](int ind) { return gotoItem(ind)->object; }

  void removeItem() {
    ListEntry<T>* e = current;
    if (!e) return;
    byIndex_.erase(byIndex_.begin() + e->idNum);
    --numEntries;
    for (ListEntry<T>* n = e->next; n; n = n->next) --n->idNum;
    if (e == first)
      first = e->next;
    else
      e->prev->next = e->next;
    if (e == last)
      last = e->prev;
    else
      e->next->prev = e->prev;
    current = e->next;
    delete e;
  }

 private:
  std::vector<ListEntry<T>*> byIndex_;
};

// Called when an index at or past the end asks for a fresh object; lets the
// engine keep track of the records it made that way (see structs.cpp).
template <class T>
T* makeBlankItem() {
  return new T();
}
template <>
Fnames* makeBlankItem<Fnames>();

template <class T>
ListEntry<T>* LinkedList<T>::gotoItem(int ind) {
  if (ind >= numEntries) {
    addItem(makeBlankItem<T>());
    ind = numEntries - 1;
  }
  ListEntry<T>* e = ind >= 0 ? byIndex_[static_cast<size_t>(ind)] : nullptr;
  if (!e || e->idNum != ind) listFatal("Error", false);
  current = e;
  return e;
}

struct PathEntry {
  char* path = nullptr;
  int numUsers = 0;
  PathEntry() = default;
  explicit PathEntry(char* p) : path(p) {}
  ~PathEntry() { delete[] path; }
  PathEntry(const PathEntry&) = delete;
  PathEntry& operator=(const PathEntry&) = delete;
};

struct DirectoryEntries {
  int numPaths = 0;
  // Takes over `path` (allocated with new[]) and answers the shared entry
  // holding an equal string.
  PathEntry* addPath(char* path);
};

// Sets (NewVal 1) or clears (any other value) the bits of BitNum.
void SetOptionBit(long& OptionVal, int BitNum, char NewVal);
extern const unsigned char BitMaskOn[8];
extern const unsigned char BitMaskOff[8];

// Engine state.
extern LinkedList<Fnames> fnames;
extern int pointer;
extern int entries;
extern int stopDecoding;
extern int yesonall;
extern int strictChecking;
extern int mimeDecoding;
extern int detectCRC;
extern DirectoryEntries paths;
extern LinkedList<PathEntry> LinkedPaths;
extern const char* const beginLines[];

// Records the engine makes itself (further sections found by `scan`, blank
// records for an index past the end) are its to free.
//
// Removes every entry of `fnames` and frees the blank records among them.
// The front ends' records, and the further-section records chained from them,
// are left alone.
void clearFnames();
// Frees a record the front end made, together with the further-section
// records the scanner chained from it; any of those still in `fnames` are
// taken out first. Use instead of a plain delete once a record may have been
// scanned.
void deleteFnames(Fnames* rec);
// The switches that decide what a scan finds (MIME detection, strict
// checking, the CRC byte), as one value.
signed char scanSwitches();
// Forgets what the scan of `rec` found: the further-section records chained
// from it are freed and the file is read afresh when its turn comes.
void forgetScan(Fnames* rec);
// True for a record the scanner made for a further section.
bool isSectionRecord(const Fnames* rec);
// Makes a further-section record owned by the engine (for `scan`).
Fnames* newSectionRecord();
// Frees a record from newSectionRecord that was never linked anywhere.
void freeSectionRecord(Fnames* rec);
