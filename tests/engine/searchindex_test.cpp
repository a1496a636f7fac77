// The search index must name exactly the entry that stepping round the
// queue one entry at a time would read first.
#include "engine/searchindex.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <set>
#include <vector>

#include "engine/decoder.h"

namespace {

bool mustRead(const Fnames& rec, const FInfo& expected) {
  if (rec.status == 0) return false;
  if (rec.scanstatus != 1) return true;
  return scannedPartWorthReading(rec, expected);
}

int stepRound(const std::vector<Fnames>& recs, int from, int stop, const FInfo& expected) {
  const int count = static_cast<int>(recs.size());
  for (int i = from; i != stop; i = (i + 1) % count)
    if (mustRead(recs[static_cast<size_t>(i)], expected)) return i;
  return stop;
}

TEST(SearchIndex, NamesTheEntryAStepByStepRoundReadsFirst) {
  std::mt19937 rng(7);
  auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
  for (int round = 0; round < 300; ++round) {
    const int count = 1 + pick(40);
    std::vector<Fnames> recs(static_cast<size_t>(count));
    SearchIndex index;
    auto refile = [&](int i) {
      Fnames& r = recs[static_cast<size_t>(i)];
      r.status = static_cast<signed char>(pick(4) != 0);
      r.scanstatus = static_cast<signed char>(pick(3) != 0);
      r.options = static_cast<signed char>(pick(2) ? OptNameKnown : 0);
      r.part = static_cast<int16>(pick(4) - 1);
      r.of = static_cast<int16>(pick(3));
      r.aolPart = static_cast<int16>(pick(4) - 1);
      r.aolOf = static_cast<int16>(pick(3) - 1);
      index.update(i, r);
    };
    for (int i = 0; i < count; ++i) refile(i);
    for (int q = 0; q < 30; ++q) {
      // Entries change as a search reads them.
      refile(pick(count));
      FInfo expected;
      expected.part = static_cast<int16>(pick(4) - 1);
      expected.of = static_cast<int16>(pick(3));
      expected.aolPart = static_cast<int16>(pick(4) - 1);
      expected.aolOf = static_cast<int16>(pick(3) - 1);
      std::strcpy(expected.sLine, pick(2) ? "pictures" : "");
      const int from = pick(count), stop = pick(count);
      ASSERT_EQ(index.next(from, stop, count, expected), stepRound(recs, from, stop, expected))
          << "round " << round << " query " << q << " from " << from << " stop " << stop;
    }
  }
}

// The index's sets of entries answer as a plain ordered set does, in both
// of their forms (a sorted list while sparse, bits once dense), across the
// change from one to the other and across word boundaries.
TEST(SearchIndex, EntrySetsAnswerAsAnOrderedSet) {
  std::mt19937 rng(11);
  auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
  for (const int span : {40, 64, 65, 700, 5000, 70000}) {
    for (int round = 0; round < 6; ++round) {
      EntrySet set;
      std::set<int> plain;
      // Sparse rounds stay lists; dense ones turn to bits, then thin out.
      const int inserts = round % 2 ? span / 2 : 12;
      auto query = [&] {
        const int from = pick(span + 70) - 3, stop = pick(span + 70) - 3;
        auto it = plain.lower_bound(from < 0 ? 0 : from);
        const int want = (it != plain.end() && *it < stop && from < stop) ? *it : -1;
        ASSERT_EQ(set.first(from, stop), want)
            << "span " << span << " round " << round << " [" << from << ", " << stop << ")";
      };
      for (int n = 0; n < inserts; ++n) {
        const int i = round < 4 ? pick(span) : n * 2;
        set.insert(i);
        plain.insert(i);
        if (n % 7 == 0) query();
      }
      for (int n = 0; n < inserts * 2; ++n) {
        const int i = pick(span);
        if (pick(3)) {
          set.erase(i);
          plain.erase(i);
        } else {
          set.insert(i);
          plain.insert(i);
        }
        ASSERT_EQ(set.empty(), plain.empty());
        if (n % 5 == 0) query();
      }
      for (const int i : std::vector<int>(plain.begin(), plain.end())) {
        set.erase(i);
        plain.erase(i);
        if (pick(9) == 0) query();
      }
      EXPECT_TRUE(set.empty());
      EXPECT_EQ(set.first(0, span), -1);
    }
  }
}

}  // namespace
