// Jobs shared out among worker processes: every job runs once, in a process
// other than this one, and the reports come back in the jobs' order however
// the jobs finish; a worker that dies takes only its own job with it.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "host/workers/worker_pool.h"

namespace {

struct Reported {
  std::vector<size_t> order;
  std::vector<std::string> reports;
};

Reported run(size_t count, unsigned workers, std::function<std::string(size_t)> job) {
  Reported reported;
  host::Jobs jobs;
  jobs.count = count;
  jobs.run = std::move(job);
  jobs.report = [&](size_t index, std::string_view report) {
    reported.order.push_back(index);
    reported.reports.emplace_back(report);
  };
  jobs.lost = [](size_t index, std::string_view how) {
    return "lost " + std::to_string(index) + ": " + std::string(how);
  };
  host::run_jobs(jobs, workers);
  return reported;
}

std::vector<size_t> in_order(size_t count) {
  std::vector<size_t> order(count);
  for (size_t i = 0; i < count; ++i) order[i] = i;
  return order;
}

// The first job cannot finish before the last one has: it waits for the
// byte the last one writes into a pipe they share.
TEST(WorkerPool, ReportsComeInTheJobsOrderWhateverOrderTheyFinishIn) {
  int pipe_ends[2];
  ASSERT_EQ(pipe(pipe_ends), 0);
  constexpr size_t kJobs = 40;
  const pid_t pool = getpid();
  const Reported reported = run(kJobs, 4, [&](size_t job) {
    char byte = '!';
    if (job == kJobs - 1 && write(pipe_ends[1], &byte, 1) != 1) return std::string("no write");
    if (job == 0 && read(pipe_ends[0], &byte, 1) != 1) return std::string("no read");
    return std::to_string(job) + (getpid() != pool ? " elsewhere" : " here") +
           std::string(job * 1000, '.');  // reports longer than one read
  });
  close(pipe_ends[0]);
  close(pipe_ends[1]);
  ASSERT_EQ(reported.order, in_order(kJobs));
  for (size_t job = 0; job < kJobs; ++job) {
    EXPECT_EQ(reported.reports[job],
              std::to_string(job) + " elsewhere" + std::string(job * 1000, '.'));
  }
}

TEST(WorkerPool, OneWorkerRunsTheJobsHereInTurn) {
  const pid_t pool = getpid();
  std::vector<size_t> ran;
  const Reported reported = run(5, 1, [&](size_t job) {
    ran.push_back(job);
    return getpid() == pool ? "here" : "elsewhere";
  });
  EXPECT_EQ(ran, in_order(5));
  EXPECT_EQ(reported.reports, std::vector<std::string>(5, "here"));
}

// Jobs 3 and 7 kill their workers; fresh ones take the jobs after them.
TEST(WorkerPool, AWorkerThatDiesLosesOnlyItsJob) {
  const Reported reported = run(12, 3, [](size_t job) {
    if (job == 3 || job == 7) raise(SIGKILL);
    return "done " + std::to_string(job);
  });
  ASSERT_EQ(reported.order, in_order(12));
  for (size_t job = 0; job < 12; ++job) {
    const std::string expected =
        job == 3 || job == 7 ? "lost " + std::to_string(job) + ": killed by signal 9 (Killed)"
                             : "done " + std::to_string(job);
    EXPECT_EQ(reported.reports[job], expected);
  }
}

}  // namespace
