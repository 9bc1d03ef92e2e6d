// The viewers' page as it is served: one self-contained HTML document with
// its style and script inline, and the Content-Security-Policy that lets
// exactly those two run and nothing be fetched from elsewhere.
#pragma once

#include <string>

namespace host {

struct WebPage {
  std::string html;
  std::string content_security_policy;
};

const WebPage& web_page();

}  // namespace host
