// kap --render over the whole page archive: every page through a newly
// started program on its own emulated PC, written as text and as PNG, on one
// worker (the CPU a page costs) and on one worker a processor (how much
// sooner the archive is done).
//
//   build/bench/render_bench --benchmark_counters_tabular=true
//
// cpu_ms_per_page counts this process and its workers, user and system time.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <sys/resource.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "host/render/render_command.h"
#include "support/page_corpus.h"

namespace {

namespace fs = std::filesystem;

// The archive unpacked into files once, as the command line would name them.
struct ArchiveFiles {
  ArchiveFiles() {
    std::string name = (fs::temp_directory_path() / "kap-render-bench-XXXXXX").string();
    if (mkdtemp(name.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    dir = name;
    for (const page_corpus::Page& page : page_corpus::archive_pages()) {
      const fs::path path = dir / "pages" / page.name;
      fs::create_directories(path.parent_path());
      std::ofstream(path, std::ios::binary) << page.bytes;
      inputs.push_back(path.string());
    }
  }
  ~ArchiveFiles() { fs::remove_all(dir); }
  fs::path dir;
  std::vector<std::string> inputs;
};

double cpu_seconds() {
  double seconds = 0;
  for (const int who : {RUSAGE_SELF, RUSAGE_CHILDREN}) {
    rusage usage{};
    getrusage(who, &usage);
    for (const timeval& t : {usage.ru_utime, usage.ru_stime})
      seconds += static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
  }
  return seconds;
}

// state.range(0): the workers, 0 for one a processor.
void render_archive(benchmark::State& state, const char* format) {
  static const ArchiveFiles archive;
  host::RenderRequest request;
  request.format = format;
  request.jobs = static_cast<unsigned>(state.range(0));
  const fs::path out = archive.dir / format;
  request.out = out.string() + "/";
  double cpu = 0;
  for (auto _ : state) {
    state.PauseTiming();
    fs::remove_all(out);
    const double before = cpu_seconds();
    state.ResumeTiming();
    if (host::render_pages(request, archive.inputs) != 0) state.SkipWithError("a page failed");
    state.PauseTiming();
    cpu += cpu_seconds() - before;
    state.ResumeTiming();
  }
  const double pages = static_cast<double>(state.iterations() * archive.inputs.size());
  state.counters["pages"] = static_cast<double>(archive.inputs.size());
  state.counters["cpu_ms_per_page"] = cpu * 1e3 / pages;
  state.counters["wall_ms_per_page"] =
      benchmark::Counter(pages / 1e3, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_RenderArchiveToText(benchmark::State& state) { render_archive(state, "txt"); }
void BM_RenderArchiveToPng(benchmark::State& state) { render_archive(state, "png"); }
BENCHMARK(BM_RenderArchiveToText)
    ->ArgName("jobs")
    ->Arg(1)
    ->Arg(0)
    ->Unit(benchmark::kSecond)
    ->Iterations(1)
    ->UseRealTime();
BENCHMARK(BM_RenderArchiveToPng)
    ->ArgName("jobs")
    ->Arg(1)
    ->Arg(0)
    ->Unit(benchmark::kSecond)
    ->Iterations(1)
    ->UseRealTime();

}  // namespace
