// A ten-step script against a local service, the whole program run in a
// child process without a terminal (kap --com1=demo --script=FILE 1 7 65535):
//   wall_ms:  from start to exit; 600 ms of it are the terminal's own wait
//             when carrier comes up, before it reports the connection
//   cpu_ms:   the processor time the program took for it
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "host/host_main.h"

namespace {

using Clock = std::chrono::steady_clock;

// The demo's menu, two of its pages and back: ten steps.
constexpr char kScript[] =
    "wait \"Votre choix\"\n"
    "type \"1\"\n"
    "key ENVOI\n"
    "wait \"huit couleurs\"\n"
    "key SOMMAIRE\n"
    "wait \"Votre choix\"\n"
    "type \"4\"\n"
    "key ENVOI\n"
    "wait \"Lettres accentu\"\n"
    "key SOMMAIRE\n";

std::string write_script() {
  char path[] = "/tmp/kap-script-bench-XXXXXX";
  const int fd = mkstemp(path);
  if (fd < 0) return {};
  close(fd);
  std::ofstream(path) << kScript;
  return path;
}

void BM_TenStepScript(benchmark::State& state) {
  const std::string script = write_script();
  if (script.empty()) {
    state.SkipWithError("no temporary file");
    return;
  }
  double wall_ms = 0;
  double cpu_ms = 0;
  for (auto _ : state) {
    const auto start = Clock::now();
    const pid_t child = fork();
    if (child == 0) {
      const int null = open("/dev/null", O_WRONLY);
      dup2(null, STDOUT_FILENO);
      std::vector<std::string> args = {"kap", "--com1=demo", "--script=" + script,
                                       "1",   "7",           "65535"};
      std::vector<char*> argv;
      for (std::string& arg : args) argv.push_back(arg.data());
      argv.push_back(nullptr);
      std::fflush(nullptr);
      _exit(host::run(static_cast<int>(args.size()), argv.data()));
    }
    int status = 0;
    rusage usage{};
    wait4(child, &status, 0, &usage);
    wall_ms += std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    cpu_ms += (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e3 +
              (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e3;
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
      state.SkipWithError("the script failed");
      break;
    }
  }
  std::remove(script.c_str());
  const auto runs = static_cast<double>(state.iterations());
  state.counters["wall_ms"] = wall_ms / runs;
  state.counters["cpu_ms"] = cpu_ms / runs;
}
BENCHMARK(BM_TenStepScript)->Iterations(5)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
