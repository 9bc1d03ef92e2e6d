// The keys between the terminal and the machine: typist pacing, local commands
// ahead of everything queued, and pastes that a typed key stops.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/terminal/keys/key_layout.h"
#include "host/terminal/keys/key_queue.h"

namespace host {
namespace {

constexpr uint64_t kInterval = KeyQueue::kKeyIntervalUs;

std::vector<Keystroke> strokes(const std::string& text, bool pasted) {
  std::vector<Keystroke> keys;
  for (char c : text) keys.push_back({ascii_key(static_cast<uint8_t>(c)), pasted});
  return keys;
}

Keystroke alt(char letter, bool pasted = false) { return {alt_key(letter), pasted}; }

// Everything the queue gives at `now_us`.
std::vector<pc::PcKey> take_all(KeyQueue& queue, uint64_t now_us) {
  std::vector<pc::PcKey> keys;
  while (std::optional<pc::PcKey> key = queue.take(now_us)) keys.push_back(*key);
  return keys;
}

// The characters of the keys given, Alt keys as '@' followed by their letter.
std::string text_of(const std::vector<pc::PcKey>& keys) {
  std::string text;
  for (const pc::PcKey& key : keys) {
    if (key.alt) {
      text += '@';
      text += static_cast<char>(key.scan == 0x2D ? 'x' : key.scan == 0x23 ? 'h' : '?');
    } else {
      text += static_cast<char>(key.ascii);
    }
  }
  return text;
}

TEST(KeyQueue, TypistPaceAfterAShortBurst) {
  KeyQueue queue;
  const uint64_t start = 10 * kInterval;
  queue.add(strokes("abcdefg", false));
  EXPECT_EQ(text_of(take_all(queue, start)), "abc");
  EXPECT_EQ(queue.next_due_us(), start + kInterval);
  EXPECT_TRUE(take_all(queue, start + kInterval - 1).empty());
  EXPECT_EQ(text_of(take_all(queue, start + kInterval)), "d");
  EXPECT_EQ(text_of(take_all(queue, start + 3 * kInterval)), "ef");
  EXPECT_EQ(text_of(take_all(queue, start + 10 * kInterval)), "g");
  EXPECT_EQ(queue.next_due_us(), UINT64_MAX);
}

TEST(KeyQueue, LocalCommandsAreTheOnlyAltKeysThatJumpTheQueue) {
  for (char letter : {'h', 'z', 'x', 'c', 'H', 'X'}) {
    EXPECT_TRUE(is_local_command(alt_key(letter))) << letter;
  }
  for (const pc::PcKey& key : {alt_key('a'), alt_key('q'), ascii_key('x'), ascii_key('h')}) {
    EXPECT_FALSE(is_local_command(key));
  }
}

struct BehindCase {
  const char* name;
  bool queued_pasted;
};

// However much waits (a paste with or without its marks, or typing ahead),
// a typed local command goes at once, without waiting for the typing
// allowance, and what was queued before it is not typed after it.
TEST(KeyQueue, LocalCommandGoesAtOnceAndCancelsWhatWaits) {
  for (const BehindCase& c : {BehindCase{"paste", true}, BehindCase{"typed ahead", false}}) {
    KeyQueue queue;
    queue.add(strokes(std::string(3000, 'p'), c.queued_pasted));
    EXPECT_EQ(take_all(queue, 1'000'000).size(), KeyQueue::kKeyBurst) << c.name;
    const std::vector<Keystroke> command = {alt('x')};
    queue.add(command);
    EXPECT_EQ(text_of(take_all(queue, 1'000'001)), "@x") << c.name;
    EXPECT_EQ(queue.pending(), 0u) << c.name;
  }
}

TEST(KeyQueue, TypedKeyStopsTheRestOfThePaste) {
  KeyQueue queue;
  queue.add(strokes("ty", false));
  queue.add(strokes(std::string(500, 'p'), true));
  EXPECT_EQ(text_of(take_all(queue, 1'000'000)), "typ");
  queue.add(strokes("k", false));
  EXPECT_EQ(queue.pending(), 1u);
  EXPECT_EQ(text_of(take_all(queue, 2'000'000)), "k");
}

TEST(KeyQueue, TypedKeysWaitingBeforeAPasteStay) {
  KeyQueue queue;
  queue.add(strokes("abcdef", false));
  queue.add(strokes("pasted", true));
  queue.add(strokes("k", false));
  EXPECT_EQ(text_of(take_all(queue, 10'000'000)), "abc");
  EXPECT_EQ(text_of(take_all(queue, 20'000'000)), "def");
  EXPECT_EQ(text_of(take_all(queue, 30'000'000)), "k");
}

TEST(KeyQueue, PastedTextCommandsNothing) {
  KeyQueue queue;
  std::vector<Keystroke> paste = strokes("ab", true);
  paste.push_back(alt('x', true));
  paste.push_back(alt('h', true));
  queue.add(paste);
  EXPECT_EQ(text_of(take_all(queue, 10'000'000)), "ab");
}

TEST(KeyQueue, KeysBeyondTheLimitAreDroppedButACommandStillGoes) {
  KeyQueue queue;
  EXPECT_EQ(queue.add(strokes(std::string(KeyQueue::kMaxPending + 10, 'p'), true)), 10u);
  EXPECT_EQ(queue.pending(), KeyQueue::kMaxPending);
  const std::vector<Keystroke> command = {alt('h')};
  EXPECT_EQ(queue.add(command), 0u);
  EXPECT_EQ(text_of(take_all(queue, 0)), "@h");
}

}  // namespace
}  // namespace host
