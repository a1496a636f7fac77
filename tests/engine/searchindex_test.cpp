// The search index must name exactly the entry that stepping round the
// queue one entry at a time would read first.
#include "engine/searchindex.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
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

}  // namespace
