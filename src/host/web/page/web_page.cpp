/*
 * Assembles the page from its embedded parts on first use and keeps it for the life of the
 * program. The same style and script texts go into the document and into the policy's hashes, so
 * the two must change together.
 */
#include "host/web/page/web_page.h"

#include <openssl/sha.h>

#include <string_view>

#include "host/web/page/page_sources.h"
#include "host/websocket/ws_frame.h"

namespace host {
namespace {

// Where page.html takes its style and its script.
constexpr std::string_view kStyleMark = "<!--style-->";
constexpr std::string_view kScriptMark = "<!--script-->";

// The CSP source that allows one inline block: the hash of its text.
std::string hash_source(std::string_view text) {
  uint8_t digest[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(text.data()), text.size(), digest);
  return "'sha256-" + ws::base64(digest) + "'";
}

// Only the first mark is replaced; without one the text stays unchanged.
void replace(std::string& text, std::string_view mark, const std::string& with) {
  const size_t at = text.find(mark);
  if (at != std::string::npos) text.replace(at, mark.size(), with);
}

WebPage make_page() {
  WebPage page;
  page.html = kPageHtml;
  replace(page.html, kStyleMark, "<style>" + std::string(kPageStyle) + "</style>");
  replace(page.html, kScriptMark, "<script>" + std::string(kPageScript) + "</script>");
  // A browser hashes exactly what lies between the tags, so even a newline added inside them above
  // would get the block refused.
  page.content_security_policy = "default-src 'self'; script-src " + hash_source(kPageScript) +
                                 "; style-src " + hash_source(kPageStyle) +
                                 "; frame-ancestors 'none'; base-uri 'none'; form-action 'none'";
  return page;
}

}  // namespace

const WebPage& web_page() {
  static const WebPage page = make_page();
  return page;
}

}  // namespace host
