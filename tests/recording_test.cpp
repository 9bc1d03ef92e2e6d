// Recordings of a call: the timing file's reading and writing, the recorder's
// chunks and failures, and a timed recording played back at its pace.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "host/lines/device/device_lines.h"
#include "host/lines/host_line.h"
#include "host/lines/record/recorder.h"
#include "host/lines/record/recording_line.h"
#include "host/lines/record/timing.h"
#include "host/loop/clock.h"
#include "host/terminal/notice.h"
#include "support/timing_text.h"

namespace {

using host::TimingChunk;

struct TimingCase {
  std::string text;
  std::vector<std::pair<uint64_t, uint64_t>> chunks;  // delay in us, bytes
};

void PrintTo(const TimingCase& c, std::ostream* out) { *out << testing::PrintToString(c.text); }

class TimingParse : public testing::TestWithParam<TimingCase> {};

// However the file's bytes come in, a few at a time or all at once.
TEST_P(TimingParse, GivesTheWholeLinesBeforeAnyDamage) {
  const std::string_view text = GetParam().text;
  for (size_t piece = 1; piece <= text.size() + 1; ++piece) {
    std::vector<std::pair<uint64_t, uint64_t>> got;
    for (const TimingChunk& chunk : timing_text::chunks_of(text, piece)) {
      got.emplace_back(chunk.delay_us, chunk.bytes);
    }
    EXPECT_EQ(got, GetParam().chunks) << "read " << piece << " bytes at a time";
  }
}

INSTANTIATE_TEST_SUITE_P(
    Files, TimingParse,
    testing::Values(TimingCase{"", {}},
                    // As script(1) writes it.
                    TimingCase{"0.123456 12\n1.000001 3\n", {{123456, 12}, {1000001, 3}}},
                    TimingCase{"2 5\n0.5 1\n0.05  7\n", {{2000000, 5}, {500000, 1}, {50000, 7}}},
                    // Places beyond microseconds are dropped, not rounded into a carry.
                    TimingCase{"0.9999999 1\n", {{999999, 1}}},
                    // Cut short: the last line has no end, so its count may be partial.
                    TimingCase{"0.1 4\n0.2 1", {{100000, 4}}},
                    TimingCase{"0.1 4\n0.", {{100000, 4}}},
                    // Rubbish stops the reading; what came before stands.
                    TimingCase{"0.1 4\nO 0.1 4\n0.1 4\n", {{100000, 4}}},
                    TimingCase{"0.1 4 extra\n", {}}, TimingCase{"-1 4\n", {}},
                    TimingCase{".5 4\n", {}}, TimingCase{"0.1\n", {}}, TimingCase{"0.1 4\r\n", {}},
                    TimingCase{"99999999999999999999999 1\n", {}},
                    TimingCase{"0.1 99999999999999999999999\n", {}},
                    // A line longer than a timing line can sensibly be.
                    TimingCase{"0.1 4\n0." + std::string(host::TimingReader::kMaxLineBytes, '0') +
                                   " 1\n0.1 4\n",
                               {{100000, 4}}}));

TEST(TimingFormat, WritesWhatTheParserAndScriptreplayRead) {
  EXPECT_EQ(host::format_timing_line({0, 12}), "0.000000 12\n");
  EXPECT_EQ(host::format_timing_line({3'000'042, 1}), "3.000042 1\n");
  for (const TimingChunk chunk : {TimingChunk{1, 1}, TimingChunk{86'400'000'000, 4096}}) {
    const std::vector<TimingChunk> back = timing_text::chunks_of(host::format_timing_line(chunk));
    ASSERT_EQ(back.size(), 1u);
    EXPECT_EQ(back[0].delay_us, chunk.delay_us);
    EXPECT_EQ(back[0].bytes, chunk.bytes);
  }
}

// A scratch folder for recordings, removed with what is in it.
class Scratch {
 public:
  Scratch() {
    char pattern[] = "/tmp/kap-recording-XXXXXX";
    directory_ = mkdtemp(pattern);
  }
  ~Scratch() { std::system(("rm -rf '" + directory_ + "'").c_str()); }
  std::string path(const std::string& name) const { return directory_ + "/" + name; }

 private:
  std::string directory_;
};

std::string file_text(const std::string& path) {
  std::string text;
  FILE* file = fopen(path.c_str(), "rb");
  if (file == nullptr) return "(missing)";
  for (int c; (c = fgetc(file)) != EOF;) text.push_back(static_cast<char>(c));
  fclose(file);
  return text;
}

void write_file(const std::string& path, const std::string& text) {
  FILE* file = fopen(path.c_str(), "wb");
  fwrite(text.data(), 1, text.size(), file);
  fclose(file);
}

TEST(Recorder, ChunksByTimeWithTheirDelaysAndSizes) {
  Scratch scratch;
  const std::string path = scratch.path("call.vdt");
  std::string error;
  auto recorder = host::Recorder::open(path, error);
  ASSERT_NE(recorder, nullptr) << error;
  recorder->begin(1'000'000);
  constexpr uint64_t kChunk = host::Recorder::kChunkUs;
  // A burst of three bytes, a long pause, then a byte every half chunk.
  for (uint64_t at : {1'200'000, 1'210'000, 1'220'000}) recorder->add('a', at);
  EXPECT_EQ(recorder->next_tick_us(), 1'200'000 + kChunk);
  recorder->tick(1'200'000 + kChunk - 1);
  EXPECT_EQ(file_text(path), "");  // not yet due
  recorder->tick(1'200'000 + kChunk);
  EXPECT_EQ(file_text(path), "aaa");
  EXPECT_EQ(recorder->next_tick_us(), UINT64_MAX);
  for (uint64_t i = 0; i < 4; ++i) recorder->add('0' + i, 5'000'000 + i * kChunk / 2);
  recorder->flush();
  // More bytes than a chunk holds in no time at all.
  for (size_t i = 0; i < host::Recorder::kMaxChunkBytes + 1; ++i) recorder->add('z', 6'000'000);
  recorder.reset();
  EXPECT_EQ(file_text(path), "aaa0123" + std::string(host::Recorder::kMaxChunkBytes + 1, 'z'));
  EXPECT_EQ(file_text(path + ".timing"),
            "0.200000 3\n"
            "3.800000 2\n"
            "0.100000 2\n"
            "0.900000 4096\n"
            "0.000000 1\n");
}

TEST(Recorder, TheFirstFailedWriteIsToldOnceAndEndsTheRecording) {
  std::string error;
  auto recorder = host::Recorder::open("/dev/full", error);
  ASSERT_NE(recorder, nullptr) << error;
  const uint32_t notices = host::notice_generation();
  recorder->add('x', 0);
  EXPECT_TRUE(recorder->failure().empty());
  recorder->flush();
  EXPECT_NE(recorder->failure().find("/dev/full"), std::string::npos) << recorder->failure();
  EXPECT_NE(recorder->failure().find("incomplete"), std::string::npos) << recorder->failure();
  EXPECT_EQ(host::notice_generation(), notices + 1);
  EXPECT_EQ(host::current_notice(host::now_us()), recorder->failure());
  for (int i = 0; i < 10; ++i) recorder->add('y', 1'000'000 * i);
  recorder->flush();
  EXPECT_EQ(host::notice_generation(), notices + 1);
  EXPECT_EQ(recorder->next_tick_us(), UINT64_MAX);
}

TEST(Recorder, ATimingFileThatCannotBeMadeIsRefusedAtTheStart) {
  Scratch scratch;
  const std::string path = scratch.path("call.vdt");
  ASSERT_EQ(mkdir((path + ".timing").c_str(), 0700), 0);
  std::string error;
  EXPECT_EQ(host::Recorder::open(path, error), nullptr);
  EXPECT_NE(error.find(path + ".timing"), std::string::npos) << error;
}

std::string take_all(host::HostLine& line) {
  std::string got;
  while (auto byte = line.receive()) got.push_back(static_cast<char>(*byte));
  return got;
}

TEST(TimedReplay, HoldsEachChunkUntilItsTimeAndPlaysWhatTheTimingDoesNotCover) {
  constexpr uint64_t kLong = 1000ull * 1'000'000;  // far beyond the test's run
  struct Case {
    const char* name;
    std::string timing;
    std::string first;    // what goes at once
    bool waits_for_more;  // a later chunk is due
  } cases[] = {
      {"paced", "0.000000 3\n1000.000000 3\n", "abc", true},
      {"cut-short timing", "0.000000 2\n", "abcdef", false},
      {"timing cut mid-line", "0.000000 2\n1000.0", "abcdef", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Scratch scratch;
    const std::string path = scratch.path("page.vdt");
    write_file(path, "abcdef");
    write_file(path + ".timing", c.timing);
    std::string error;
    auto line = host::make_file_line(path, error);
    ASSERT_NE(line, nullptr) << error;
    const uint64_t start = host::now_us();
    EXPECT_EQ(take_all(*line), c.first);
    if (c.waits_for_more) {
      EXPECT_GE(line->next_timer_us(), start + kLong);
      EXPECT_LT(line->next_timer_us(), host::now_us() + kLong);
    } else {
      EXPECT_EQ(line->next_timer_us(), UINT64_MAX);
    }
  }
}

// A timing file that is no file is refused at once: a FIFO would hold the
// start until something wrote to it, a device would be read for ever.
TEST(TimedReplay, ATimingFileThatIsNoFileIsAClearError) {
  Scratch scratch;
  const std::string path = scratch.path("page.vdt");
  write_file(path, "abc");
  const std::string timing = path + ".timing";
  const struct {
    const char* name;
    std::function<int()> make;
    const char* why;
  } cases[] = {
      {"folder", [&] { return mkdir(timing.c_str(), 0700); }, "is a folder, not a file"},
      {"FIFO", [&] { return mkfifo(timing.c_str(), 0600); }, "is a FIFO, not a file"},
      {"device", [&] { return symlink("/dev/zero", timing.c_str()); }, "is a device, not a file"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(timing);
    ASSERT_EQ(c.make(), 0);
    std::string error;
    EXPECT_EQ(host::make_file_line(path, error), nullptr);
    EXPECT_EQ(error, "cannot read " + timing + ": " + c.why);
  }
}

// The reader keeps one line's worth of the timing file, however long it is.
TEST(TimedReplay, ReadsTheTimingAsItPlays) {
  uint64_t lines_asked = 0;
  host::TimingReader reader([&lines_asked](std::span<char> into) {
    const std::string_view line = "0.000001 1\n";
    size_t given = 0;
    for (; given + line.size() <= into.size(); given += line.size(), ++lines_asked) {
      std::copy(line.begin(), line.end(), into.begin() + static_cast<std::ptrdiff_t>(given));
    }
    return given;
  });
  for (int i = 0; i < 1000; ++i) ASSERT_TRUE(reader.next());
  EXPECT_LE(lines_asked, 1000 + host::TimingReader::kMaxLineBytes / 11);
}

// kap --record=x.vdt --com1=file:x.vdt: the recording would empty the file
// it replays, and its timing file with it, as soon as the call starts.
TEST(TimedReplay, AReplayOfWhatIsRecordedIsRefusedAndLeftWhole) {
  Scratch scratch;
  const std::string page = scratch.path("x.vdt");
  const std::string link = scratch.path("link.vdt");
  const std::string page_timing = page + ".timing";
  const struct {
    std::string record;
    std::string replay;
    std::string named;  // in the message
  } cases[] = {
      {page, page, page},
      {page, link, link},  // the same file under another name
      {scratch.path("y.vdt"), scratch.path("y.vdt.timing"), scratch.path("y.vdt.timing")},
      {page_timing, page, page_timing},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.record + " and " + c.replay);
    for (const std::string& file :
         {page, page_timing, scratch.path("y.vdt"), scratch.path("y.vdt.timing"),
          scratch.path("y.vdt.timing.timing")}) {
      std::filesystem::remove(file);
    }
    std::filesystem::remove(link);
    write_file(page, "the page");
    write_file(page_timing, "0.000000 8\n");
    write_file(scratch.path("y.vdt"), "another page");
    write_file(scratch.path("y.vdt.timing"), "0.000000 12\n");
    ASSERT_EQ(::link(page.c_str(), link.c_str()), 0);
    std::string error;
    std::shared_ptr<host::Recorder> recorder = host::Recorder::open(c.record, error);
    ASSERT_NE(recorder, nullptr) << error;
    EXPECT_EQ(host::make_file_line(c.replay, error, recorder.get()), nullptr);
    EXPECT_EQ(error, c.named + " is what --record writes: record to another file");
    recorder.reset();
    EXPECT_EQ(file_text(page), "the page");
    EXPECT_EQ(file_text(page_timing), "0.000000 8\n");
    EXPECT_EQ(file_text(scratch.path("y.vdt.timing")), "0.000000 12\n");
  }
}

}  // namespace
