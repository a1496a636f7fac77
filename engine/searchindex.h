// Which entries of the working list a search round must read. A scanned
// record answers without being read unless its numbers are the expected
// ones (see scannedPartWorthReading), so a search need not step over the
// thousands of entries of a long queue one by one: it jumps to the next
// entry that can answer, and a round that nothing can answer ends at once.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <utility>
#include <vector>

#include "structs.h"

// A set of entry indices, at a few bytes an entry: a sorted list while it
// holds few of the queue's entries, a bit an entry (with a bit for every
// word that has one) once it holds many. A queue of many thousand parts
// would otherwise spend more on its index than on its records.
class EntrySet {
 public:
  void insert(int i);
  void erase(int i);
  bool empty() const { return count_ == 0; }
  // The first member in [from, stop), -1 for none.
  int first(int from, int stop) const;

 private:
  struct Bits {
    std::vector<std::uint64_t> words, used;
  };
  std::vector<int> few_;
  std::unique_ptr<Bits> bits_;
  int count_ = 0;
};

class SearchIndex {
 public:
  void clear();
  // Files entry `index` (new or changed) by what it holds now.
  void update(int index, const Fnames& rec);
  // The first entry from `from` on, going on at 0 behind the last of
  // `count` entries, before `stop`, that a search for `expected` must read;
  // `stop` when there is none.
  int next(int from, int stop, int count, const FInfo& expected) const;
  int size() const { return static_cast<int>(filed_.size()); }
  // The lowest part number above `after` that a scanned entry of `of`
  // parts, not done, carries; 0 for none.
  int16 nextPart(int16 after, int16 of) const;

 private:
  using Key = std::pair<int16, int16>;
  struct Filed {
    bool live = false;  // not done
    bool scanned = false;
    bool named = false;
    Key part{0, 0}, aol{0, 0};
  };
  void unfile(int index);
  int firstCandidate(int from, int stop, const FInfo& expected) const;

  std::vector<Filed> filed_;
  EntrySet unscanned_, named_;
  std::map<Key, EntrySet> byPart_, byAol_;
};
