#include "host/workers/worker_pool.h"

#include <poll.h>
#include <sched.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <optional>
#include <vector>

namespace host {
namespace {

// What goes between the pool and a worker: a job's number one way; the
// number, the report's size and the report the other.
struct ReportHeader {
  uint64_t job;
  uint64_t size;
};

// The status of a worker that a job's run threw out of.
constexpr int kJobThrew = 70;
constexpr size_t kReadChunk = 64 << 10;

bool send_all(int fd, const void* data, size_t size) {
  const char* from = static_cast<const char*>(data);
  while (size > 0) {
    const ssize_t sent = ::send(fd, from, size, MSG_NOSIGNAL);
    if (sent < 0 && errno == EINTR) continue;
    if (sent <= 0) return false;
    from += sent;
    size -= static_cast<size_t>(sent);
  }
  return true;
}

// False at the end of the stream or on an error.
bool receive_all(int fd, void* data, size_t size) {
  char* into = static_cast<char*>(data);
  while (size > 0) {
    const ssize_t got = ::recv(fd, into, size, 0);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    into += got;
    size -= static_cast<size_t>(got);
  }
  return true;
}

// A worker's life: a job's number in, its report out, until the pool hangs up.
[[noreturn]] void serve(int fd, const Jobs& jobs) {
  uint64_t job = 0;
  while (receive_all(fd, &job, sizeof job)) {
    std::string report;
    try {
      report = jobs.run(job);
    } catch (...) {
      ::_exit(kJobThrew);
    }
    const ReportHeader header{job, report.size()};
    if (!send_all(fd, &header, sizeof header) || !send_all(fd, report.data(), report.size())) break;
  }
  ::_exit(0);
}

std::string how_it_ended(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return "lost";
  }
  if (WIFSIGNALED(status)) {
    const char* name = ::strsignal(WTERMSIG(status));
    return "killed by signal " + std::to_string(WTERMSIG(status)) +
           (name != nullptr ? std::string(" (") + name + ")" : "");
  }
  return "ended with status " + std::to_string(WEXITSTATUS(status));
}

struct Worker {
  pid_t pid = -1;
  int fd = -1;
  std::optional<size_t> job;  // given and not reported yet
  std::string inbox;          // the part of a report that has come
};

class Pool {
 public:
  Pool(const Jobs& jobs, unsigned workers) : jobs_(jobs), wanted_(workers) {
    results_.resize(jobs.count);
  }
  // Each worker ends when its end closes.
  ~Pool() {
    for (const Worker& worker : workers_) ::close(worker.fd);
    for (const Worker& worker : workers_) how_it_ended(worker.pid);
  }
  Pool(const Pool&) = delete;
  Pool& operator=(const Pool&) = delete;

  void run() {
    while (workers_.size() < wanted_ && next_ < jobs_.count && start_worker()) {
    }
    while (delivered_ < jobs_.count) {
      // No worker can be had (no process left to make): the rest runs here.
      if (workers_.empty() && next_ < jobs_.count && !start_worker()) run_here();
      if (!workers_.empty()) wait_for_reports();
    }
  }

 private:
  bool start_worker() {
    int ends[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) return false;
    std::fflush(nullptr);  // what is buffered is written once, not once per process
    const pid_t pid = ::fork();
    if (pid < 0) {
      ::close(ends[0]);
      ::close(ends[1]);
      return false;
    }
    if (pid == 0) {
      ::close(ends[0]);
      for (const Worker& other : workers_) ::close(other.fd);
      serve(ends[1], jobs_);
    }
    ::close(ends[1]);
    workers_.push_back({.pid = pid, .fd = ends[0], .job = {}, .inbox = {}});
    give_job(workers_.back());
    return true;
  }

  // A worker whose job cannot be sent is found out when its end closes.
  void give_job(Worker& worker) {
    if (next_ == jobs_.count) return;
    worker.job = next_++;
    const uint64_t job = *worker.job;
    send_all(worker.fd, &job, sizeof job);
  }

  void run_here() {
    while (next_ < jobs_.count) {
      const size_t job = next_++;
      results_[job] = jobs_.run(job);
      deliver();
    }
  }

  void wait_for_reports() {
    std::vector<pollfd> watched;
    for (const Worker& worker : workers_) watched.push_back({worker.fd, POLLIN, 0});
    if (::poll(watched.data(), watched.size(), -1) < 0) return;  // EINTR: look again
    std::vector<size_t> ended;
    for (size_t i = 0; i < watched.size(); ++i) {
      if (watched[i].revents != 0 && !take_reports(workers_[i])) ended.push_back(i);
    }
    for (size_t n = ended.size(); n-- > 0;) worker_ended(ended[n]);
    deliver();
  }

  // Takes the reports the worker sent; false once its end has closed.
  bool take_reports(Worker& worker) {
    char chunk[kReadChunk];
    bool open = true;
    while (open) {
      const ssize_t got = ::recv(worker.fd, chunk, sizeof chunk, MSG_DONTWAIT);
      if (got > 0) {
        worker.inbox.append(chunk, static_cast<size_t>(got));
      } else if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
        break;
      } else if (got == 0 || errno != EINTR) {
        open = false;
      }
    }
    ReportHeader header{};
    while (worker.inbox.size() >= sizeof header) {
      std::memcpy(&header, worker.inbox.data(), sizeof header);
      if (worker.inbox.size() - sizeof header < header.size) break;
      if (header.job < results_.size())
        results_[header.job] = worker.inbox.substr(sizeof header, header.size);
      worker.inbox.erase(0, sizeof header + header.size);
      worker.job.reset();
      if (open) give_job(worker);
    }
    return open;
  }

  void worker_ended(size_t index) {
    Worker worker = std::move(workers_[index]);
    workers_.erase(workers_.begin() + static_cast<std::ptrdiff_t>(index));
    ::close(worker.fd);
    const std::string how = how_it_ended(worker.pid);
    if (worker.job) results_[*worker.job] = jobs_.lost(*worker.job, how);
    if (next_ < jobs_.count) start_worker();
  }

  void deliver() {
    while (delivered_ < jobs_.count && results_[delivered_]) {
      jobs_.report(delivered_, *results_[delivered_]);
      results_[delivered_].reset();
      ++delivered_;
    }
  }

  const Jobs& jobs_;
  unsigned wanted_;
  std::vector<Worker> workers_;
  std::vector<std::optional<std::string>> results_;
  size_t next_ = 0;       // the next job to give out
  size_t delivered_ = 0;  // jobs reported to the caller
};

}  // namespace

unsigned available_processors() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (::sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0)
    return static_cast<unsigned>(CPU_COUNT(&set));
  const long online = ::sysconf(_SC_NPROCESSORS_ONLN);
  return online > 0 ? static_cast<unsigned>(online) : 1;
}

void run_jobs(const Jobs& jobs, unsigned workers) {
  if (workers <= 1 || jobs.count <= 1) {
    for (size_t job = 0; job < jobs.count; ++job) jobs.report(job, jobs.run(job));
    return;
  }
  Pool(jobs, workers).run();
}

}  // namespace host
