// Decoder throughput on real traffic: every page of the archive, one after
// the other, through vd_feed into the emulated video memory.
//
//   build/bench/decoder_bench --benchmark_counters_tabular=true
#include <benchmark/benchmark.h>

#include <string>

#include "support/page_corpus.h"
#include "support/rig.h"

namespace {

void BM_DecodeArchive(benchmark::State& state) {
  std::string stream;
  for (const page_corpus::Page& page : page_corpus::archive_pages()) stream += page.bytes;
  rig::Rig rig;
  rig.start({"1", "9600"});
  for (auto _ : state) page_corpus::feed_decoder(stream);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * stream.size()));
  state.counters["ns_per_byte"] =
      benchmark::Counter(static_cast<double>(state.iterations() * stream.size()),
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_DecodeArchive)->Unit(benchmark::kMillisecond);

}  // namespace
