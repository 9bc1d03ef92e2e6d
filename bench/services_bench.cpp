// Reading the services files at start: a generated file of N services
// (up to the 30,000 that fit the 1 MiB cap), then the user's file naming
// every tenth of them again.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "host/directory/service_directory.h"

namespace {

class ServicesFiles {
 public:
  explicit ServicesFiles(int count) {
    char pattern[] = "/tmp/kap-services-bench-XXXXXX";
    dir_ = mkdtemp(pattern);
    std::ofstream shipped(dir_ + "/shipped");
    std::ofstream user(dir_ + "/user");
    for (int i = 0; i < count; ++i) {
      shipped << "s" << i << " tcp://h" << i % 100 << ":" << 1000 + i << "\n";
      if (i % 10 == 0) user << "S" << i << " 127.0.0.1:" << 2000 + i << "\n";
    }
  }
  ~ServicesFiles() { std::filesystem::remove_all(dir_); }
  host::ServiceSources sources() const {
    host::ServiceSources sources;
    sources.shipped = dir_ + "/shipped";
    sources.user = dir_ + "/user";
    return sources;
  }

 private:
  std::string dir_;
};

void BM_LoadServices(benchmark::State& state) {
  const ServicesFiles files(static_cast<int>(state.range(0)));
  const host::ServiceSources sources = files.sources();
  for (auto _ : state) {
    std::string error;
    auto directory = host::load_services(sources, error);
    if (!directory) state.SkipWithError(error.c_str());
    benchmark::DoNotOptimize(directory);
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_LoadServices)->Arg(1000)->Arg(10000)->Arg(30000)->Unit(benchmark::kMillisecond);

}  // namespace
