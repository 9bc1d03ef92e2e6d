// The program and the emulated PC under it, without a host: the 24 selected
// pages five times over through the line, the UART, the interrupt routine,
// the ring and the decoder into video memory, on the rig's virtual clock.
// What each received byte costs the machine model and the program together.
//
//   build/bench/pc_bench
#include <benchmark/benchmark.h>

#include <string>
#include <string_view>

#include "support/page_corpus.h"
#include "support/rig.h"

namespace {

constexpr int kRepeats = 5;
// In pieces of a page or so: the rig looks for a stuck program per piece.
constexpr size_t kPiece = 2048;

void BM_ReceivedBytes(benchmark::State& state) {
  std::string stream;
  for (int i = 0; i < kRepeats; ++i) {
    for (const page_corpus::Page& page : page_corpus::selected_pages()) stream += page.bytes;
  }
  rig::Rig rig;
  rig.start({"1", "7", "57600"});
  rig.line().lines = {.cts = true, .dsr = true, .ri = false, .dcd = true};
  rig.pass_until([&] { return rig.line().sent.find("\x13\x53") != std::string::npos; });
  for (auto _ : state) {
    for (size_t at = 0; at < stream.size(); at += kPiece) {
      rig.receive(std::string_view(stream).substr(at, kPiece));
    }
  }
  rig.stop();
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * stream.size()));
  state.counters["ns_per_byte"] =
      benchmark::Counter(static_cast<double>(state.iterations() * stream.size()),
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_ReceivedBytes)->Unit(benchmark::kMillisecond);

}  // namespace
