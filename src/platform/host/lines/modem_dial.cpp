/*
 * Turns the text after ATD into a target to connect to. Spaces go first, then one tone or pulse
 * letter; what remains is looked up as a number if it has only phone characters, and is otherwise
 * passed on as an address unchecked.
 */
#include "platform/host/lines/modem_dial.h"

#include <algorithm>
#include <cctype>

namespace host {
namespace {

struct PhoneBookEntry {
  const char* number;
  const char* target;
};

constexpr PhoneBookEntry kBuiltInPhoneBook[] = {
    {"3615", "demo"},
};

// Digits and the dial modifiers a phone number may carry.
bool is_phone_number(std::string_view text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) {
    return std::isdigit(static_cast<unsigned char>(c)) ||
           std::string_view(",W@!*#").find(c) != std::string_view::npos;
  });
}

bool starts_with_no_case(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() &&
         std::equal(prefix.begin(), prefix.end(), text.begin(), [](char a, char b) {
           return std::tolower(static_cast<unsigned char>(a)) ==
                  std::tolower(static_cast<unsigned char>(b));
         });
}

std::string without_spaces(std::string_view text) {
  std::string out;
  for (char c : text) {
    if (c != ' ') out += c;
  }
  return out;
}

}  // namespace

std::string phone_book_key(std::string_view number) { return without_spaces(number); }

DialTarget resolve_dial_string(std::string_view dial_string,
                               const std::map<std::string, std::string>& phone_book) {
  std::string text = without_spaces(dial_string);
  // T or P only chooses tone or pulse dialling; "tcp://" begins with a T too.
  if (!text.empty() && std::string_view("TtPp").find(text[0]) != std::string_view::npos &&
      !starts_with_no_case(text, "tcp://")) {
    // "T 36 15" has become "T3615" by now and leaves "3615"; a lone "T" leaves nothing and gives
    // Kind::none.
    text.erase(0, 1);
  }
  if (text.empty()) return {};
  if (!is_phone_number(text)) return {DialTarget::Kind::address, text};
  for (const auto& [number, target] : phone_book) {
    // Keys are compared without spaces, so an entry "36 15" matches "3615" and overrides the
    // built-in one. If several keys match, the first in map order wins.
    if (phone_book_key(number) == text) return {DialTarget::Kind::address, target};
  }
  for (const PhoneBookEntry& entry : kBuiltInPhoneBook) {
    if (text == entry.number) return {DialTarget::Kind::address, entry.target};
  }
  return {DialTarget::Kind::unknown_number, {}};
}

}  // namespace host
