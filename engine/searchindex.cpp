/*
 * Groups queue indices into sets by what the record behind each index last showed, so that a
 * search can jump to the next entry it must read. update drops an entry from its old sets before
 * filing it anew, going by the keys remembered in filed_ because the record may have changed
 * since. next splits a circular search into straight ranges, and firstCandidate takes the lowest
 * hit from the sets that apply.
 */
#include "searchindex.h"

#include <algorithm>
#include <bit>
#include <cstdint>

// Negative indices and duplicates change nothing, so count_ stays the exact number of members in
// either form.
void EntrySet::insert(int i) {
  if (i < 0) return;
  const size_t w = static_cast<size_t>(i) / 64;
  if (bits_) {
    if (w >= bits_->words.size()) {
      bits_->words.resize(w + 1);
      bits_->used.resize(w / 64 + 1);
    }
    std::uint64_t& word = bits_->words[w];
    const std::uint64_t bit = std::uint64_t{1} << (i % 64);
    if (word & bit) return;
    word |= bit;
    bits_->used[w / 64] |= std::uint64_t{1} << (w % 64);
    ++count_;
    return;
  }
  // Entries are filed mostly in increasing order.
  auto at = few_.empty() || few_.back() < i ? few_.end() : std::lower_bound(few_.begin(), few_.end(), i);
  if (at != few_.end() && *at == i) return;
  few_.insert(at, i);
  ++count_;
  // A bit an entry costs less than the list once the list holds more than
  // one entry in 32 of those below its last; the bits stay.
  if (count_ > 16 && static_cast<size_t>(count_) * 32 > static_cast<size_t>(few_.back())) {
    // With 1000 as the last entry the switch comes at 32 members (32 * 32 = 1024), not at 31
    // (992). bits_ must be set before the loop so that insert takes the bit branch, and count_
    // restarts at 0 because each insert counts again.
    auto bits = std::make_unique<Bits>();
    bits_ = std::move(bits);
    const std::vector<int> listed = std::move(few_);
    few_ = std::vector<int>();
    count_ = 0;
    for (const int n : listed) insert(n);
  }
}

void EntrySet::erase(int i) {
  if (i < 0) return;
  if (bits_) {
    const size_t w = static_cast<size_t>(i) / 64;
    if (w >= bits_->words.size()) return;
    std::uint64_t& word = bits_->words[w];
    const std::uint64_t bit = std::uint64_t{1} << (i % 64);
    if (!(word & bit)) return;
    word &= ~bit;
    // first skips words whose used bit is clear, so the bit may go only with the word's last
    // member.
    if (!word) bits_->used[w / 64] &= ~(std::uint64_t{1} << (w % 64));
    --count_;
    return;
  }
  auto at = std::lower_bound(few_.begin(), few_.end(), i);
  if (at == few_.end() || *at != i) return;
  few_.erase(at);
  --count_;
}

int EntrySet::first(int from, int stop) const {
  if (from < 0) from = 0;
  if (from >= stop || count_ == 0) return -1;
  if (!bits_) {
    auto it = std::lower_bound(few_.begin(), few_.end(), from);
    return (it != few_.end() && *it < stop) ? *it : -1;
  }
  const std::vector<std::uint64_t>& words = bits_->words;
  size_t w = static_cast<size_t>(from) / 64;
  if (w >= words.size()) return -1;
  // The rest of the first word, then the next word that has a member.
  std::uint64_t word = words[w] & (~std::uint64_t{0} << (from % 64));
  while (!word) {
    ++w;
    size_t u = w / 64;
    if (u >= bits_->used.size()) return -1;
    // Words before w have been searched already, so their bits are masked off here; later used
    // words are taken whole.
    std::uint64_t used = bits_->used[u] & (w % 64 ? ~std::uint64_t{0} << (w % 64) : ~std::uint64_t{0});
    while (!used) {
      if (++u >= bits_->used.size()) return -1;
      used = bits_->used[u];
    }
    // Searching from 130 with 5000 as the next member, used[1] has bit 14 set, giving word 64 + 14
    // = 78, whose bit 8 gives 78 * 64 + 8 = 5000.
    w = u * 64 + static_cast<size_t>(std::countr_zero(used));
    if (w * 64 >= static_cast<size_t>(stop)) return -1;
    word = words[w];
  }
  const int found = static_cast<int>(w * 64) + std::countr_zero(word);
  // The last word can hold members at or past stop, as the check in the loop goes by whole words.
  return found < stop ? found : -1;
}

void SearchIndex::clear() {
  filed_.clear();
  unscanned_ = EntrySet();
  named_ = EntrySet();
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
    auto drop = [index](std::map<Key, EntrySet>& map, const Key& key) {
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
    if (f.live && rec.status != 0 && f.scanned == (rec.scanstatus == 1 && rec.readsOwed == 0) &&
        f.named == ((rec.options & OptNameKnown) != 0) && f.part == Key{rec.part, rec.of} &&
        f.aol == Key{rec.aolPart, rec.aolOf})
      return;
  }
  // Must come before f is overwritten: unfile finds the old sets by the old keys.
  unfile(index);
  Filed& f = filed_[static_cast<size_t>(index)];
  f.live = rec.status != 0;
  if (!f.live) return;
  // A record owed a read answers nothing before it is read.
  f.scanned = rec.scanstatus == 1 && rec.readsOwed == 0;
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

// The rules of scannedPartWorthReading, turned round: the entries that a
// search for `expected` cannot pass unread.
int SearchIndex::firstCandidate(int from, int stop, const FInfo& expected) const {
  int best = -1;
  auto take = [&](int i) {
    if (i >= 0 && (best < 0 || i < best)) best = i;
  };
  take(unscanned_.first(from, stop));
  if (auto it = byPart_.find({expected.part, expected.of}); it != byPart_.end())
    take(it->second.first(from, stop));
  if (expected.sLine[0])
    if (auto it = byAol_.find({expected.aolPart, expected.aolOf}); it != byAol_.end())
      take(it->second.first(from, stop));
  if (expected.part == 0) take(named_.first(from, stop));
  return best;
}

// With from 8, stop 3 and count 10 this looks at 8 and 9, then at 0 to 2. Entry stop itself is not
// looked at, so answering it can only mean none; from equal to stop is an empty range, not a full
// round.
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
  // Keys sort by part and then by total, so INT16_MIN starts at the first key of part after + 1,
  // and the first match has the lowest part. The test above keeps that sum within int16.
  for (auto it = byPart_.lower_bound({static_cast<int16>(after + 1), INT16_MIN}); it != byPart_.end(); ++it)
    if (it->first.second == of && !it->second.empty()) return it->first.first;
  return 0;
}
