// Jobs split over processes of their own. Each job runs in a worker, a
// child process, so that each has the program's globals (and any crash) to
// itself; each job's report comes back here in the order of the jobs,
// whatever order they finish in.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

namespace host {

// The processors this process may run on, at least 1.
unsigned available_processors();

struct Jobs {
  size_t count = 0;
  // Runs one job, in a worker, and returns its report: any bytes.
  std::function<std::string(size_t job)> run;
  // Called here for each job in order, as soon as it and every job before
  // it have reported.
  std::function<void(size_t job, std::string_view report)> report;
  // The report of a job whose worker ended before it reported; `how` says
  // how it ended ("killed by signal 11").
  std::function<std::string(size_t job, std::string_view how)> lost;
};

// Runs every job on up to `workers` processes. With one worker, or one job,
// the jobs run in this process, one after the other.
void run_jobs(const Jobs& jobs, unsigned workers);

}  // namespace host
