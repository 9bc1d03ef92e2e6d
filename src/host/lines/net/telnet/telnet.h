// The telnet byte stream: data with IAC commands, option negotiation and
// subnegotiations mixed in.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace host::telnet {

inline constexpr uint8_t kIac = 255;
inline constexpr uint8_t kDont = 254;
inline constexpr uint8_t kDo = 253;
inline constexpr uint8_t kWont = 252;
inline constexpr uint8_t kWill = 251;
inline constexpr uint8_t kSb = 250;
inline constexpr uint8_t kSe = 240;

inline constexpr uint8_t kBinary = 0;
inline constexpr uint8_t kEcho = 1;
inline constexpr uint8_t kSuppressGoAhead = 3;
inline constexpr uint8_t kComPort = 44;

inline constexpr uint8_t kCr = 0x0D;

// What the far end said besides data.
class Handler {
 public:
  virtual ~Handler() = default;
  virtual void data(uint8_t byte) = 0;
  // verb is kDo, kDont, kWill or kWont.
  virtual void negotiate(uint8_t verb, uint8_t option) = 0;
  virtual void subnegotiation(uint8_t option, std::span<const uint8_t> value) = 0;
};

// Splits a received stream at any byte boundary into data and commands.
// Other commands (NOP, GA, ...) are dropped; an over-long subnegotiation is
// cut short rather than stored.
class Parser {
 public:
  void feed(std::span<const uint8_t> bytes, Handler& handler);

 private:
  enum class State { data, command, option, sub_option, sub_value, sub_iac };
  static constexpr size_t kMaxValue = 64;
  State state_ = State::data;
  uint8_t verb_ = 0;
  uint8_t sub_option_ = 0;
  std::vector<uint8_t> value_;
};

// Appends `bytes` with every 0xFF doubled.
void escape(std::span<const uint8_t> bytes, std::vector<uint8_t>& out);
// Appends data as telnet carries it: 0xFF doubled and, in NVT text (without
// BINARY), a CR as CR NUL, so that the far end takes it for no line end.
void put_data(std::span<const uint8_t> bytes, bool binary, std::vector<uint8_t>& out);
void command(uint8_t verb, uint8_t option, std::vector<uint8_t>& out);
// IAC SB option value... IAC SE, with 0xFF in the value doubled.
void subnegotiate(uint8_t option, std::span<const uint8_t> value, std::vector<uint8_t>& out);

}  // namespace host::telnet
