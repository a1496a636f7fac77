#include "searchindex.h"

#include <algorithm>
#include <cstdint>

void SearchIndex::clear() {
  filed_.clear();
  unscanned_.clear();
  named_.clear();
  byPart_.clear();
  byAol_.clear();
}

void SearchIndex::unfile(int index) {
  Filed& f = filed_[static_cast<size_t>(index)];
  if (!f.live) return;
  if (!f.scanned) {
    unscanned_.erase(index);
  } else {
    if (f.named) named_.erase(index);
    auto drop = [index](std::map<Key, std::set<int>>& map, const Key& key) {
      auto it = map.find(key);
      if (it == map.end()) return;
      it->second.erase(index);
      if (it->second.empty()) map.erase(it);
    };
    drop(byPart_, f.part);
    drop(byAol_, f.aol);
  }
  f.live = false;
}

void SearchIndex::update(int index, const Fnames& rec) {
  if (index < 0) return;
  if (static_cast<size_t>(index) >= filed_.size()) {
    filed_.resize(static_cast<size_t>(index) + 1);
  } else {
    // An entry a search read again and left as it was stays where it is.
    const Filed& f = filed_[static_cast<size_t>(index)];
    if (f.live && rec.status != 0 && f.scanned == (rec.scanstatus == 1) &&
        f.named == ((rec.options & OptNameKnown) != 0) && f.part == Key{rec.part, rec.of} &&
        f.aol == Key{rec.aolPart, rec.aolOf})
      return;
  }
  unfile(index);
  Filed& f = filed_[static_cast<size_t>(index)];
  f.live = rec.status != 0;
  if (!f.live) return;
  f.scanned = rec.scanstatus == 1;
  f.named = (rec.options & OptNameKnown) != 0;
  f.part = {rec.part, rec.of};
  f.aol = {rec.aolPart, rec.aolOf};
  if (!f.scanned) {
    unscanned_.insert(index);
    return;
  }
  if (f.named) named_.insert(index);
  byPart_[f.part].insert(index);
  byAol_[f.aol].insert(index);
}

int SearchIndex::firstIn(const std::set<int>& set, int from, int stop) {
  auto it = set.lower_bound(from);
  return (it != set.end() && *it < stop) ? *it : -1;
}

// The rules of scannedPartWorthReading, turned round: the entries that a
// search for `expected` cannot pass unread.
int SearchIndex::firstCandidate(int from, int stop, const FInfo& expected) const {
  int best = -1;
  auto take = [&](int i) {
    if (i >= 0 && (best < 0 || i < best)) best = i;
  };
  take(firstIn(unscanned_, from, stop));
  if (auto it = byPart_.find({expected.part, expected.of}); it != byPart_.end())
    take(firstIn(it->second, from, stop));
  if (expected.sLine[0])
    if (auto it = byAol_.find({expected.aolPart, expected.aolOf}); it != byAol_.end())
      take(firstIn(it->second, from, stop));
  if (expected.part == 0) take(firstIn(named_, from, stop));
  return best;
}

int SearchIndex::next(int from, int stop, int count, const FInfo& expected) const {
  if (from == stop) return stop;
  if (from < stop) {
    const int i = firstCandidate(from, stop, expected);
    return i < 0 ? stop : i;
  }
  int i = firstCandidate(from, count, expected);
  if (i < 0) i = firstCandidate(0, stop, expected);
  return i < 0 ? stop : i;
}

int16 SearchIndex::nextPart(int16 after, int16 of) const {
  if (after < 0 || after == INT16_MAX) return 0;
  for (auto it = byPart_.lower_bound({static_cast<int16>(after + 1), INT16_MIN}); it != byPart_.end(); ++it)
    if (it->first.second == of && !it->second.empty()) return it->first.first;
  return 0;
}
