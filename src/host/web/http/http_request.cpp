/*
 * Parses a request head out of a growing buffer. The caller passes the bytes from their start each
 * time; until the blank line is there nothing is stored, and then the request line and each header
 * are checked and copied into the request, so it doesn't depend on the buffer afterwards. Lookups
 * go by lower-case names.
 */
#include "host/web/http/http_request.h"

#include <algorithm>
#include <cctype>

#include "host/websocket/http_text.h"

namespace host {
namespace {

constexpr std::string_view kEndOfHead = "\r\n\r\n";
constexpr size_t kMaxHeaders = 64;

// Visible ASCII only: a method, a target or a header name holds nothing else.
bool visible(std::string_view text) {
  return !text.empty() &&
         std::all_of(text.begin(), text.end(), [](char c) { return c > 0x20 && c < 0x7F; });
}

// A header value: visible ASCII, spaces and tabs.
bool plain_value(std::string_view text) {
  return std::all_of(text.begin(), text.end(),
                     [](char c) { return (c >= 0x20 && c < 0x7F) || c == '\t'; });
}

bool parse_request_line(std::string_view line, HttpRequest& request) {
  const size_t first = line.find(' ');
  const size_t second = line.find(' ', first + 1);
  // Tested before any substr: with no space at all, first + 1 wraps to 0 and the second search
  // fails too. In "GET / HTTP/1.1" the spaces are at 3 and 5; a third space would stay in the
  // version and fail its comparison.
  if (first == std::string_view::npos || second == std::string_view::npos) return false;
  const std::string_view method = line.substr(0, first);
  const std::string_view target = line.substr(first + 1, second - first - 1);
  const std::string_view version = line.substr(second + 1);
  if (!visible(method) || !visible(target) || (version != "HTTP/1.1" && version != "HTTP/1.0")) {
    return false;
  }
  request.method = method;
  request.target = target;
  return true;
}

}  // namespace

std::string_view HttpRequest::header(std::string_view name) const {
  for (const auto& [key, value] : headers) {
    // When a header is repeated, the first one counts.
    if (key == name) return value;
  }
  return {};
}

bool HttpRequest::header_lists(std::string_view name, std::string_view token) const {
  std::string_view list = header(name);
  while (!list.empty()) {
    const size_t comma = list.find(',');
    // Without a comma, substr takes the whole rest. "keep-alive, Upgrade" lists "upgrade" at its
    // second item.
    if (lower(trim(list.substr(0, comma))) == lower(token)) return true;
    if (comma == std::string_view::npos) break;
    list.remove_prefix(comma + 1);
  }
  return false;
}

HeadStatus parse_request_head(std::string_view bytes, HttpRequest& request, size_t& used) {
  // The blank line must end within the first kMaxRequestHead bytes, even if more have arrived at
  // once.
  const size_t end = bytes.substr(0, kMaxRequestHead).find(kEndOfHead);
  if (end == std::string_view::npos) {
    return bytes.size() >= kMaxRequestHead ? HeadStatus::too_large : HeadStatus::incomplete;
  }
  // Keeping the last line's CR LF means the search for a line end below cannot fail.
  std::string_view head = bytes.substr(0, end + 2);  // each line ends in CR LF
  request = {};
  bool first = true;
  while (!head.empty()) {
    const size_t line_end = head.find("\r\n");
    const std::string_view line = head.substr(0, line_end);
    head.remove_prefix(line_end + 2);
    if (first) {
      if (!parse_request_line(line, request)) return HeadStatus::malformed;
      first = false;
      continue;
    }
    const size_t colon = line.find(':');
    // A name with a space in it or before the colon is refused, and so is a continuation line that
    // starts with a blank. A lone CR or LF in a value fails plain_value().
    if (colon == std::string_view::npos || !visible(line.substr(0, colon)) ||
        !plain_value(line.substr(colon + 1)) || request.headers.size() >= kMaxHeaders) {
      return HeadStatus::malformed;
    }
    request.headers.emplace_back(lower(line.substr(0, colon)), trim(line.substr(colon + 1)));
  }
  used = end + kEndOfHead.size();
  return HeadStatus::complete;
}

}  // namespace host
