/*
 * Checks the poll loop on real pipes: each test registers handlers, calls wait with an absolute
 * deadline in microseconds, then compares the returned count with what the handlers recorded. A
 * watch lasts for one wait, so waiting on a descriptor again means registering it again. No test
 * reads its pipe, so one that was written to stays ready.
 */
#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "host/loop/clock.h"
#include "host/loop/poll_loop.h"

namespace {

struct Pipe {
  int read_end = -1;
  int write_end = -1;
  Pipe() {
    int ends[2];
    if (pipe(ends) == 0) {
      read_end = ends[0];
      write_end = ends[1];
    }
  }
  ~Pipe() {
    if (read_end >= 0) close(read_end);
    if (write_end >= 0) close(write_end);
  }
  // Sends only the first byte of the text, which must not be empty.
  void put(const char* text) const { ASSERT_EQ(write(write_end, text, 1), 1); }
  void close_writer() {
    close(write_end);
    // Keeps the destructor from closing the same descriptor number twice.
    write_end = -1;
  }
};

TEST(PollLoop, EachReadyDescriptorGoesToItsOwnHandlerInTheOrderWatched) {
  Pipe quiet, first, hung_up;
  first.put("a");
  hung_up.close_writer();
  std::vector<std::string> calls;
  host::PollLoop loop;
  // Its writer stays open and silent, so there is neither input nor a hang-up to report.
  loop.watch(quiet.read_end, POLLIN, [&](short) { calls.push_back("quiet"); });
  loop.watch(first.read_end, POLLIN,
             [&](short revents) { calls.push_back("first " + std::to_string(revents)); });
  // A hang-up is reported even with no event asked for.
  loop.watch(hung_up.read_end, 0,
             [&](short revents) { calls.push_back("hung up " + std::to_string(revents)); });
  EXPECT_EQ(loop.wait(UINT64_MAX), 2);
  EXPECT_EQ(calls, (std::vector<std::string>{"first " + std::to_string(POLLIN),
                                             "hung up " + std::to_string(POLLHUP)}));
}

TEST(PollLoop, WatchesHoldForOneWaitOnly) {
  Pipe ready;
  ready.put("a");
  int calls = 0;
  host::PollLoop loop;
  loop.watch(ready.read_end, POLLIN, [&](short) {
    ++calls;
    // Watching from a handler is for the next wait.
    loop.watch(ready.read_end, POLLIN, [&](short) { calls += 10; });
  });
  EXPECT_EQ(loop.wait(UINT64_MAX), 1);
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(loop.watching(), 1u);
  // The unread byte makes the pipe ready again, and the handler registered during the first wait
  // adds 10: 1 + 10 = 11.
  EXPECT_EQ(loop.wait(UINT64_MAX), 1);
  EXPECT_EQ(calls, 11);
  // Nothing watched: the wait times out, the ready pipe reaches nobody.
  EXPECT_EQ(loop.watching(), 0u);
  EXPECT_EQ(loop.wait(host::now_us() + 1000), 0);
  EXPECT_EQ(calls, 11);
}

TEST(PollLoop, TimesOutWithoutCallingAndHoldsTheClockItWokeAt) {
  Pipe quiet;
  bool called = false;
  host::PollLoop loop;
  loop.watch(quiet.read_end, POLLIN, [&](short) { called = true; });
  const uint64_t before = host::now_us();
  EXPECT_EQ(loop.wait(before + 5000), 0);
  EXPECT_FALSE(called);
  const uint64_t woke = host::now_us();
  EXPECT_GE(woke, before + 5000);
  // Exact equality holds only if the clock stands still between waits.
  EXPECT_EQ(host::now_us(), woke);
}

TEST(PollLoop, AHandlerThatThrowsLeavesNoWatchBehind) {
  Pipe ready;
  ready.put("a");
  host::PollLoop loop;
  loop.watch(ready.read_end, POLLIN, [](short) { throw std::runtime_error("ended"); });
  EXPECT_THROW(loop.wait(UINT64_MAX), std::runtime_error);
  EXPECT_EQ(loop.watching(), 0u);
}

}  // namespace
