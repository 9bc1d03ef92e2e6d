/*
 * Speaks the client side of a WebSocket over buffers that the caller supplies. start() appends the
 * HTTP request; decode() gathers the answer until check_answer() accepts it, then hands byte after
 * byte to the frame parser, which passes payload on as data and puts pongs and Closes into the
 * reply. Keys, pings and Closes all go out through frame(), which masks them. state_ leaves
 * opening for open, or through fail() for refused or closed, and those two are final. Outside
 * open, encode(), on_timer() and close() do nothing.
 */
#include "host/lines/net/ws/ws_codec.h"

#include <openssl/rand.h>

#include <algorithm>
#include <cctype>

#include "host/lines/net/key_grouper.h"
#include "host/terminal/notice.h"
#include "host/websocket/http_text.h"
#include "host/websocket/ws_frame.h"

namespace host {
namespace {

constexpr size_t kMaxHandshake = 8192;
constexpr std::string_view kHttpPrefix = "HTTP/";
constexpr uint8_t kNormalClosure[] = {0x03, 0xE8};  // 1000
// Ping intervals with nothing from the far end, pong or data, after which
// the call is given up for dead.
constexpr unsigned kSilentIntervalsForDead = 2;

using ws::kBinary;
using ws::kClose;
using ws::kContinuation;
using ws::kMaxControlPayload;
using ws::kPing;
using ws::kPong;
using ws::kText;

// What a far end wrote, cut short and with nothing but printable ASCII kept.
std::string printable(std::string_view text) {
  std::string out;
  for (const char c : text.substr(0, 80)) out += c >= 0x20 && c < 0x7F ? c : '?';
  return out;
}

// The first line of `text`, without its end.
std::string_view first_line(std::string_view text) {
  // npos is the largest size_t, so min() picks whichever end was found, and with neither present
  // substr() takes the whole text.
  return text.substr(0, std::min(text.find('\r'), text.find('\n')));
}

class WsCodec : public Codec {
 public:
  WsCodec(const WsUrl& url, const LineSpec& line_spec, std::string key)
      : url_(url), line_spec_(line_spec), key_(std::move(key)) {
    RAND_bytes(mask_seed_, sizeof mask_seed_);
  }

  void start(std::vector<uint8_t>& out) override {
    std::string request = "GET " + url_.path + " HTTP/1.1\r\n";
    request += "Host: " + url_.host_header() + "\r\n";
    request += "Upgrade: websocket\r\nConnection: Upgrade\r\n";
    request += "Sec-WebSocket-Key: " + key_ + "\r\n";
    request += "Sec-WebSocket-Version: 13\r\n";
    request += std::string("Origin: ") + (url_.secure ? "https://" : "http://") +
               url_.host_header() + "\r\n";
    // check_answer() compares the service's choice with this same field, so the name offered and
    // the name accepted cannot differ.
    if (!line_spec_.protocol.empty())
      request += "Sec-WebSocket-Protocol: " + line_spec_.protocol + "\r\n";
    request += "\r\n";
    out.insert(out.end(), request.begin(), request.end());
  }

  State state() const override { return state_; }
  std::string failure() const override { return failure_; }

  void decode(std::span<const uint8_t> in, std::deque<uint8_t>& data,
              std::vector<uint8_t>& reply) override {
    // One read may hold the end of the handshake and the first frames. Only what follows the
    // handshake goes on to the frame parser; while the answer is still incomplete, nothing is left
    // over.
    if (state_ == State::opening) {
      const size_t used = read_handshake(in);
      in = in.subspan(used);
    }
    if (!in.empty()) heard_ = true;
    for (const uint8_t byte : in) {
      // Tested for each byte, since a Close or a bad frame in the middle of the buffer ends the
      // call and the bytes after it must not be parsed.
      if (state_ != State::open) return;
      frame_byte(byte, data, reply);
    }
  }

  void encode(uint8_t byte, uint64_t now_us, std::vector<uint8_t>& out) override {
    if (state_ != State::open) return;
    send_key(keys_.add(byte, now_us), out);
  }

  uint64_t next_timer_us() const override {
    if (state_ != State::open) return UINT64_MAX;
    uint64_t next = keys_.deadline_us();
    // next_ping_us_ is 0 until on_timer() first runs, so with pings configured a timer is due as
    // soon as the handshake is done.
    if (line_spec_.ping_seconds != 0) next = std::min(next, next_ping_us_);
    return next;
  }

  void on_timer(uint64_t now_us, std::vector<uint8_t>& out) override {
    if (state_ != State::open) return;
    send_key(keys_.take_due(now_us), out);
    if (line_spec_.ping_seconds != 0 && now_us >= next_ping_us_) {
      // The first call only starts the clock.
      if (next_ping_us_ != 0) keep_alive(out);
      next_ping_us_ = now_us + line_spec_.ping_seconds * uint64_t{1'000'000};
    }
  }

  void close(std::vector<uint8_t>& out) override {
    // The state stays open after our Close, so that decode() goes on parsing until the far end's
    // Close arrives; close_sent_ keeps a second one from going out.
    if (state_ != State::open || close_sent_) return;
    frame(kClose, kNormalClosure, out);
    close_sent_ = true;
  }

  bool awaits_close() const override { return close_sent_ && state_ == State::open; }

  // Counts as a sign of life, so that a far end whose bytes are not being read is not taken for a
  // silent one by keep_alive().
  void far_end_held_back() override { heard_ = true; }

  void set_format(const pc::LineFormat& format, std::vector<uint8_t>&) override {
    keys_.set_speed(format.baud);
  }

 private:
  // A ping, unless the far end has been silent too long: then the call is
  // dead, however long its socket stays open.
  void keep_alive(std::vector<uint8_t>& out) {
    // With ping_seconds 30 and a far end silent from the start, the clock starts at 0 s, the call
    // at 30 s counts one silent interval and sends a ping, and the call at 60 s counts the second
    // and fails with "no answer for 60 s". Anything heard in between sets the count back to 0.
    silent_intervals_ = heard_ ? 0 : silent_intervals_ + 1;
    heard_ = false;
    if (silent_intervals_ >= kSilentIntervalsForDead) {
      fail(State::closed, "no answer for " +
                              std::to_string(kSilentIntervalsForDead * line_spec_.ping_seconds) +
                              " s");
      return;
    }
    frame(kPing, {}, out);
  }

  // Takes handshake bytes from `in`; returns how many belonged to it.
  size_t read_handshake(std::span<const uint8_t> in) {
    size_t used = 0;
    while (used < in.size()) {
      answer_ += static_cast<char>(in[used++]);
      // Compares only as much of the prefix as has arrived: "HT" passes so far, while an answer
      // that begins with "S" is refused at its first byte.
      if (!kHttpPrefix.starts_with(std::string_view(answer_).substr(0, kHttpPrefix.size()))) {
        // Said at once: what is no web server may never end a header.
        const std::string said = answer_ + std::string(in.begin() + used, in.end());
        fail(State::refused,
             "the service does not speak HTTP: '" + printable(first_line(said)) + "'");
        // The rest of the buffer was quoted in the message and counts as used, so that decode()
        // finds nothing left to parse.
        return in.size();
      }
      if (answer_.ends_with("\r\n\r\n")) {
        check_answer();
        return used;
      }
      // Tested after the end of the header, so an answer is refused at its 8193rd byte unless that
      // very byte completes it.
      if (answer_.size() > kMaxHandshake) {
        fail(State::refused, "the service's answer to the WebSocket handshake is too long");
        return used;
      }
    }
    return used;
  }

  void check_answer() {
    const size_t line_end = answer_.find("\r\n");
    const std::string_view status_line = std::string_view(answer_).substr(0, line_end);
    if (!status_line.starts_with("HTTP/1.1 ") && !status_line.starts_with("HTTP/1.0 ")) {
      fail(State::refused, "the service does not speak HTTP: '" + printable(status_line) + "'");
      return;
    }
    // Both accepted prefixes are nine characters long, so this leaves the status code and its
    // text.
    const std::string_view status = status_line.substr(9);
    if (!status.starts_with("101")) {
      fail(State::refused, "the service refused the WebSocket: HTTP " + printable(status));
      return;
    }
    std::string accept;
    std::string protocol;
    std::string upgrade;
    size_t at = line_end + 2;
    // The answer is known to end with an empty line, so each find() here succeeds. That last line
    // has no colon and is skipped like any other line without one. When a header is repeated, its
    // last value counts.
    while (at < answer_.size()) {
      const size_t end = answer_.find("\r\n", at);
      const std::string_view line = std::string_view(answer_).substr(at, end - at);
      at = end + 2;
      const size_t colon = line.find(':');
      if (colon == std::string_view::npos) continue;
      const std::string name = lower(trim(line.substr(0, colon)));
      const std::string_view value = trim(line.substr(colon + 1));
      if (name == "sec-websocket-accept") accept = value;
      if (name == "sec-websocket-protocol") protocol = value;
      if (name == "upgrade") upgrade = lower(value);
    }
    // The accept value is derived from the key we sent, so a match shows that the answer belongs
    // to this request. It is compared with its case kept, unlike the upgrade value, which was put
    // in lower case.
    if (upgrade != "websocket" || accept != ws::accept_key(key_)) {
      fail(State::refused, "the service's answer is no WebSocket handshake");
      return;
    }
    // A service that names no subprotocol is accepted even when one was offered.
    if (!protocol.empty() && protocol != line_spec_.protocol) {
      fail(State::refused, "the service chose the subprotocol '" + printable(protocol) +
                               "', which was not offered");
      return;
    }
    answer_.clear();
    answer_.shrink_to_fit();
    state_ = State::open;
  }

  // Gathers header_ until it is complete, then counts remaining_ down over the payload. Data
  // payload is passed on as it arrives, so a long frame needs no buffer of its own size.
  void frame_byte(uint8_t byte, std::deque<uint8_t>& data, std::vector<uint8_t>& reply) {
    if (remaining_ > 0 || header_done_) {
      payload_byte(byte, data);
      --remaining_;
      if (remaining_ == 0) end_frame(data, reply);
      return;
    }
    header_.push_back(byte);
    // The first two bytes are checked before the length is read, so a bad frame fails without
    // waiting for the rest of its header.
    if (header_.size() == 2 && !check_first_bytes()) return;
    // The test for two bytes must come first, because header_size() reads header_[1].
    if (header_.size() < 2 || header_.size() < header_size()) return;
    remaining_ = payload_length();
    if (remaining_ > (uint64_t{1} << 62)) {
      fail(State::closed, "the service sent a frame of impossible length");
      return;
    }
    if (is_control() && remaining_ > kMaxControlPayload) {
      fail(State::closed, "the service sent an over-long control frame");
      return;
    }
    header_done_ = true;
    // A frame without payload gets no further byte to end it, so it is ended here.
    if (remaining_ == 0) end_frame(data, reply);
  }

  bool check_first_bytes() {
    const uint8_t opcode = header_[0] & 0x0F;
    const bool fin = (header_[0] & 0x80) != 0;
    if ((header_[1] & 0x80) != 0) {
      fail(State::closed, "the service sent a masked frame");
    } else if ((header_[0] & 0x70) != 0) {
      fail(State::closed, "the service sent a frame with reserved bits set");
    } else if (opcode >= kClose && opcode <= kPong) {
      if (!fin) fail(State::closed, "the service sent a fragmented control frame");
    } else if (opcode == kContinuation) {
      // kContinuation in message_ stands for no data message under way. It can do so because a
      // continuation frame never sets message_.
      if (message_ == kContinuation) fail(State::closed, "the service continued no message");
    } else if (opcode == kText || opcode == kBinary) {
      if (message_ != kContinuation) fail(State::closed, "the service broke into a message");
    } else {
      fail(State::closed, "the service sent an unknown frame type");
    }
    // Each broken rule above went through fail(), which leaves the open state, so the state itself
    // is the result.
    return state_ == State::open;
  }

  size_t header_size() const {
    const uint8_t length = header_[1] & 0x7F;
    // A length code of 126 is followed by a two-byte length and 127 by an eight-byte one; smaller
    // codes are the length itself.
    return length == 126 ? 4 : length == 127 ? 10 : 2;
  }

  uint64_t payload_length() const {
    const uint8_t length = header_[1] & 0x7F;
    if (length < 126) return length;
    uint64_t value = 0;
    // Most significant byte first: after code 126, the bytes 01 00 give 1 << 8 | 0, which is 256.
    for (size_t i = 2; i < header_size(); ++i) value = value << 8 | header_[i];
    return value;
  }

  bool is_control() const { return ws::is_control(header_[0] & 0x0F); }

  void payload_byte(uint8_t byte, std::deque<uint8_t>& data) {
    if (is_control()) {
      control_.push_back(byte);
      return;
    }
    const uint8_t opcode = header_[0] & 0x0F;
    // A continuation frame keeps the type already in message_, so its payload is treated like the
    // part before it.
    if (opcode != kContinuation) message_ = opcode;
    if (message_ == kText) {
      text_byte(byte, data);
    } else {
      data.push_back(byte);
    }
  }

  // UTF-8 to one byte a character up to U+00FF. Characters beyond cannot be
  // shown and are left out; bytes that are not UTF-8 pass on as they are,
  // since some services send Latin-1 in text frames.
  void text_byte(uint8_t byte, std::deque<uint8_t>& data) {
    // utf8_ holds an unfinished sequence and outlives calls and frames, so a character may be
    // split anywhere. C3 A9 becomes the one byte E9, and E2 82 AC (U+20AC) is left out. A Latin-1
    // E9 followed by 41 first looks like a lead byte, then 41 shows that it is none, and both pass
    // on unchanged.
    if (!utf8_.empty()) {
      if ((byte & 0xC0) == 0x80) {
        utf8_.push_back(byte);
        if (utf8_.size() == utf8_length_) {
          const uint32_t code = decode_utf8();
          if (code != UINT32_MAX && code <= 0xFF) data.push_back(static_cast<uint8_t>(code));
          if (code == UINT32_MAX) data.insert(data.end(), utf8_.begin(), utf8_.end());
          utf8_.clear();
        }
        return;
      }
      data.insert(data.end(), utf8_.begin(), utf8_.end());
      utf8_.clear();
    }
    if (byte < 0x80) {
      data.push_back(byte);
    } else if (byte >= 0xC2 && byte <= 0xF4) {
      utf8_length_ = byte < 0xE0 ? 2 : byte < 0xF0 ? 3 : 4;
      utf8_.push_back(byte);
    } else {
      data.push_back(byte);
    }
  }

  // The code point of the sequence in utf8_, or UINT32_MAX for an overlong
  // or out-of-range one.
  uint32_t decode_utf8() const {
    const uint8_t lead_mask = utf8_length_ == 2 ? 0x1F : utf8_length_ == 3 ? 0x0F : 0x07;
    uint32_t code = utf8_[0] & lead_mask;
    for (size_t i = 1; i < utf8_.size(); ++i) code = code << 6 | (utf8_[i] & 0x3F);
    // The smallest code point that needs this many bytes. E0 80 80 decodes to 0, below 0x800, so
    // it is overlong and text_byte() passes its three bytes on as they came.
    const uint32_t smallest = utf8_length_ == 2 ? 0x80 : utf8_length_ == 3 ? 0x800 : 0x10000;
    if (code < smallest || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) {
      return UINT32_MAX;
    }
    return code;
  }

  void end_frame(std::deque<uint8_t>& data, std::vector<uint8_t>& reply) {
    // Both are copied out before header_ is cleared; is_control() reads header_[0] and must not be
    // called after that.
    const uint8_t opcode = header_[0] & 0x0F;
    const bool fin = (header_[0] & 0x80) != 0;
    header_.clear();
    header_done_ = false;
    if (opcode == kPing) {
      frame(kPong, control_, reply);
    } else if (opcode == kClose) {
      close_received(reply);
    } else if (!ws::is_control(opcode) && fin) {
      if (message_ == kText && !utf8_.empty()) {
        data.insert(data.end(), utf8_.begin(), utf8_.end());
        utf8_.clear();
      }
      message_ = kContinuation;
    }
    control_.clear();
  }

  // The far end's Close: answered with its code, unless it answers ours.
  void close_received(std::vector<uint8_t>& reply) {
    std::string why = "the service closed the connection";
    if (control_.size() >= 2) {
      // The code comes high byte first: 03 E8 gives 3 * 256 + 232 = 1000.
      const unsigned code = control_[0] << 8 | control_[1];
      why += " (" + std::to_string(code);
      // UTF-8, as the protocol has it; made safe to show on any terminal.
      const std::string reason(control_.begin() + 2, control_.end());
      if (!reason.empty()) why += ": " + sanitize_notice(reason, kMaxControlPayload);
      why += ")";
      // Only the two code bytes are sent back, not the reason. A payload too short to hold a code
      // is answered with an empty Close.
      if (!close_sent_) frame(kClose, std::span<const uint8_t>(control_).first(2), reply);
    } else if (!close_sent_) {
      frame(kClose, {}, reply);
    }
    // Comes last, so that the reply is already queued when the state turns to closed.
    fail(State::closed, why);
  }

  void send_key(const std::vector<uint8_t>& key, std::vector<uint8_t>& out) {
    if (key.empty()) return;
    if (line_spec_.frames == WsFrames::binary) {
      frame(kBinary, key, out);
    } else {
      std::vector<uint8_t> text;
      for (const uint8_t byte : key) {
        if (byte < 0x80) {
          text.push_back(byte);
        } else {
          // Two bytes are enough up to FF: E9 gives C0 | 3 = C3 and 80 | 29 = A9, which
          // text_byte() would turn back into E9.
          text.push_back(static_cast<uint8_t>(0xC0 | byte >> 6));
          text.push_back(static_cast<uint8_t>(0x80 | (byte & 0x3F)));
        }
      }
      frame(kText, text, out);
    }
  }

  // A whole frame, masked as every client frame must be.
  void frame(uint8_t opcode, std::span<const uint8_t> payload, std::vector<uint8_t>& out) {
    uint8_t mask[4];
    next_mask(mask);
    ws::append_frame_header(opcode, payload.size(), mask, out);
    for (size_t i = 0; i < payload.size(); ++i) out.push_back(payload[i] ^ mask[i % 4]);
  }

  // Masks from a generator seeded once with random bytes.
  void next_mask(uint8_t mask[4]) {
    for (int i = 0; i < 4; ++i) {
      // These steps never turn a nonzero state into zero, but they would keep a zero at zero, so
      // mask_state_ must start out nonzero.
      mask_state_ ^= mask_state_ << 13;
      mask_state_ ^= mask_state_ >> 7;
      mask_state_ ^= mask_state_ << 17;
      mask[i] = static_cast<uint8_t>(mask_state_ ^ mask_seed_[i]);
    }
  }

  void fail(State state, std::string why) {
    // The first failure stands: a later one changes neither the state nor the message the user
    // sees.
    if (state_ == State::refused || state_ == State::closed) return;
    state_ = state;
    failure_ = std::move(why);
  }

  WsUrl url_;
  LineSpec line_spec_;
  std::string key_;
  State state_ = State::opening;
  std::string failure_;
  std::string answer_;

  std::vector<uint8_t> header_;
  bool header_done_ = false;
  uint64_t remaining_ = 0;
  uint8_t message_ = kContinuation;  // the data message under way, if any
  std::vector<uint8_t> control_;
  std::vector<uint8_t> utf8_;
  size_t utf8_length_ = 0;

  KeyGrouper keys_;
  uint64_t next_ping_us_ = 0;
  bool heard_ = false;  // anything from the far end since the last ping
  unsigned silent_intervals_ = 0;
  bool close_sent_ = false;
  uint8_t mask_seed_[4] = {};
  uint64_t mask_state_ = 0x9E3779B97F4A7C15u;
};

}  // namespace

std::unique_ptr<Codec> make_ws_codec(const WsUrl& url, const LineSpec& line_spec, std::string key) {
  return std::make_unique<WsCodec>(url, line_spec, std::move(key));
}

std::string make_ws_key() {
  uint8_t nonce[16];
  RAND_bytes(nonce, sizeof nonce);
  return ws::base64(nonce);
}

}  // namespace host
