/*
 * Turns the text after ATD into a DialTarget by trying one reading after another: a service under
 * the whole text, a service once a leading T or P is gone, a phone number nobody answers, and last
 * a line for parse_line_spec. The first reading that fits wins, so a number that a service holds
 * never counts as unknown. Nothing is dialled here and no state is kept between calls.
 */
#include "host/lines/modem/modem_dial.h"

#include <algorithm>
#include <cctype>

namespace host {
namespace {

// Digits and the dial modifiers a phone number may carry.
bool is_phone_number(std::string_view text) {
  // all_of is true for an empty text, hence the separate test.
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) {
    return std::isdigit(static_cast<unsigned char>(c)) ||
           std::string_view(",W@!*#").find(c) != std::string_view::npos;
  });
}

char lower(char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); }

bool starts_with_no_case(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() &&
         std::equal(prefix.begin(), prefix.end(), text.begin(),
                    [](char a, char b) { return lower(a) == lower(b); });
}

std::string without_spaces(std::string_view text) {
  std::string out;
  for (char c : text) {
    if (c != ' ') out += c;
  }
  return out;
}

DialTarget address(const LineSpec& line_spec) {
  DialTarget target;
  target.kind = DialTarget::Kind::address;
  target.line_spec = line_spec;
  return target;
}

}  // namespace

DialTarget resolve_dial_string(std::string_view dial_string, const ServiceLookup& find_service) {
  std::string_view rest = dial_string;
  while (rest.starts_with(' ')) rest.remove_prefix(1);
  // "ATD teaser" has no tone letter to take off.
  if (std::optional<LineSpec> service = find_service(rest)) return address(*service);
  // T or P only chooses tone or pulse dialling; "tcp://" begins with a T too.
  if (!rest.empty() && std::string_view("TtPp").find(rest[0]) != std::string_view::npos &&
      !starts_with_no_case(rest, "tcp://")) {
    rest.remove_prefix(1);
  }
  while (rest.starts_with(' ')) rest.remove_prefix(1);
  const std::string text = without_spaces(rest);
  // Kind::none with an empty error: there was nothing to dial, as opposed to a malformed target.
  if (text.empty()) return {};
  if (std::optional<LineSpec> service = find_service(text)) return address(*service);
  if (is_phone_number(text)) {
    DialTarget unknown;
    unknown.kind = DialTarget::Kind::unknown_number;
    unknown.error = "no service has the number " + text;
    return unknown;
  }
  // Built from `rest` rather than `text`, since spaces part the target from its options.
  std::string line(rest);
  const size_t scheme_end = line.find("://");
  if (scheme_end != std::string::npos && line.find_first_of(" \t") > scheme_end) {
    for (size_t i = 0; i < scheme_end; ++i) line[i] = static_cast<char>(lower(line[i]));
  }
  std::string error;
  std::optional<LineSpec> line_spec = parse_line_spec(line, error);
  if (!line_spec) {
    DialTarget malformed;
    // A word that is no address was meant as a name.
    const bool a_name = text.find_first_of(":/") == std::string::npos;
    malformed.error = a_name ? "no service is called '" + text + "'" : error;
    return malformed;
  }
  return address(*line_spec);
}

}  // namespace host
