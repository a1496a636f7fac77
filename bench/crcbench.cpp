// The engine's CRC-32 against zlib's and libdeflate's, at the sizes the
// yEnc decoder hands it: a line's bytes, a block of the output buffer, and
// a whole part.
#include <benchmark/benchmark.h>
#include <libdeflate.h>
#include <zlib.h>

#include <cstdint>
#include <random>
#include <vector>

#include "engine/yenc.h"

namespace {

const std::vector<unsigned char>& data() {
  static const std::vector<unsigned char> bytes = [] {
    std::vector<unsigned char> v(1 << 20);
    std::mt19937 rng(1);
    for (auto& b : v) b = static_cast<unsigned char>(rng());
    return v;
  }();
  return bytes;
}

// Every function gets the same buffer and is asked for the same answer.
template <typename Crc>
void run(benchmark::State& state, Crc crc) {
  const size_t n = static_cast<size_t>(state.range(0));
  const unsigned char* p = data().data();
  const std::uint32_t want = yenc::crc32(0, p, n);
  for (auto _ : state) {
    const std::uint32_t got = crc(p, n);
    benchmark::DoNotOptimize(got);
    if (got != want) state.SkipWithError("a different CRC");
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * n));
}

void Engine(benchmark::State& s) {
  run(s, [](const unsigned char* p, size_t n) { return yenc::crc32(0, p, n); });
}
void Zlib(benchmark::State& s) {
  run(s, [](const unsigned char* p, size_t n) {
    return static_cast<std::uint32_t>(crc32(0, p, static_cast<uInt>(n)));
  });
}
void Libdeflate(benchmark::State& s) {
  run(s, [](const unsigned char* p, size_t n) { return libdeflate_crc32(0, p, n); });
}

}  // namespace

BENCHMARK(Engine)->Arg(128)->Arg(16384)->Arg(1 << 20);
BENCHMARK(Zlib)->Arg(128)->Arg(16384)->Arg(1 << 20);
BENCHMARK(Libdeflate)->Arg(128)->Arg(16384)->Arg(1 << 20);
BENCHMARK_MAIN();
