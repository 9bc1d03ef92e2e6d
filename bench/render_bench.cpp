// kap --render over the whole page archive, one core: every page through a
// newly started program on its own emulated PC, written as text and as PNG.
//
//   build/bench/render_bench --benchmark_counters_tabular=true
#include <benchmark/benchmark.h>
#include <stdlib.h>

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

void render_archive(benchmark::State& state, const char* format) {
  static const ArchiveFiles archive;
  host::RenderRequest request;
  request.out = (archive.dir / format).string() + "/";
  request.format = format;
  for (auto _ : state) {
    if (host::render_pages(request, archive.inputs) != 0) state.SkipWithError("a page failed");
  }
  state.counters["pages"] = static_cast<double>(archive.inputs.size());
  state.counters["per_page"] =
      benchmark::Counter(static_cast<double>(state.iterations() * archive.inputs.size()),
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_RenderArchiveToText(benchmark::State& state) { render_archive(state, "txt"); }
void BM_RenderArchiveToPng(benchmark::State& state) { render_archive(state, "png"); }
BENCHMARK(BM_RenderArchiveToText)->Unit(benchmark::kSecond)->Iterations(1);
BENCHMARK(BM_RenderArchiveToPng)->Unit(benchmark::kSecond)->Iterations(1);

}  // namespace
