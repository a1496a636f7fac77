// Which entries of the working list a search round must read. A scanned
// record answers without being read unless its numbers are the expected
// ones (see scannedPartWorthReading), so a search need not step over the
// thousands of entries of a long queue one by one: it jumps to the next
// entry that can answer, and a round that nothing can answer ends at once.
#pragma once

#include <map>
#include <set>
#include <utility>
#include <vector>

#include "structs.h"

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
  // The first member of `set` in [from, stop), -1 for none.
  static int firstIn(const std::set<int>& set, int from, int stop);
  int firstCandidate(int from, int stop, const FInfo& expected) const;

  std::vector<Filed> filed_;
  std::set<int> unscanned_, named_;
  std::map<Key, std::set<int>> byPart_, byAol_;
};
