// The bytes of a stream grouped as the terminal reads them, each code or
// sequence said in words: runs of text as one item ("HELLO"), "ESC A —
// foreground red", "US 4/5 4/3 — cursor to row 5, column 3", with what the
// terminal ignores or swallows marked as such. Received bytes are described
// from the decoder's own state before and after each of them and from its
// own tables; bytes sent are named by the keyboard's table.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "host/explain/program_tap.h"

namespace host {

struct ExplainedItem {
  uint64_t offset;             // of its first byte in its direction
  std::vector<uint8_t> bytes;  // as the program received or sent them
  std::string words;           // UTF-8
  // The cursor after it (row 0 to 24, column 0 to 39), for what was received.
  std::optional<std::pair<uint8_t, uint8_t>> cursor;
};

// "    12  1b 41                    ESC A — foreground red  → row 5, column 3".
std::string format_item(const ExplainedItem& item);

// A cursor as the items say it: "row 5, column 3" (columns counted from 1,
// rows from the status row, 0).
std::string cursor_words(uint8_t row, uint8_t col);

class ReceivedExplainer {
 public:
  using Sink = std::function<void(const ExplainedItem&)>;
  explicit ReceivedExplainer(Sink sink) : sink_(std::move(sink)) {}

  void step(const ReceivedStep& step);
  // Ends a run of text still open: the stream has paused.
  void flush();
  // The stream has ended: what is still open is said as it stands.
  void end();
  // Whether a run of text is open, which flush() would end.
  bool text_open() const { return run_.has_value(); }

 private:
  struct Run {
    ExplainedItem item;
    std::string text;
    uint8_t style;  // mosaic and size: a change starts another run
  };
  struct Sequence {
    ExplainedItem item;
    uint8_t state;  // the decoder's state after the second byte
  };

  void normal_byte(const ReceivedStep& step);
  void sequence_byte(const ReceivedStep& step);
  void given_back(const ReceivedStep& step);
  void shown(const ReceivedStep& step);
  void finish(std::string words, const DecoderView& after);
  std::string sequence_words(const ReceivedStep& last) const;
  void emit(ExplainedItem item);

  Sink sink_;
  DecoderView last_after_{};
  std::optional<Run> run_;
  std::optional<Sequence> sequence_;
};

class SentExplainer {
 public:
  using Sink = std::function<void(const ExplainedItem&)>;
  explicit SentExplainer(Sink sink) : sink_(std::move(sink)) {}

  // What the program queued for the line in one pass.
  void sent(std::span<const uint8_t> bytes);

 private:
  Sink sink_;
  uint64_t offset_ = 0;
};

}  // namespace host
