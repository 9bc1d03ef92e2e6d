// The head of an HTTP/1.1 request as a browser sends it, read from bytes
// that came from anyone: bounded, and refused whole when it is not plain
// HTTP.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace host {

struct HttpRequest {
  std::string method;
  std::string target;                                        // as sent: "/TOKEN"
  std::vector<std::pair<std::string, std::string>> headers;  // names in lower case

  // The value of the header `name` (lower case), or empty when it is not there.
  std::string_view header(std::string_view name) const;
  // Whether the comma-separated header `name` lists `token`, in any case.
  bool header_lists(std::string_view name, std::string_view token) const;
};

// A request's head is refused beyond this size.
inline constexpr size_t kMaxRequestHead = 8192;

enum class HeadStatus { incomplete, complete, malformed, too_large };

// Reads the head at the start of `bytes`. `complete` fills `request` and sets
// `used` to the bytes the head took, its blank line included.
HeadStatus parse_request_head(std::string_view bytes, HttpRequest& request, size_t& used);

}  // namespace host
