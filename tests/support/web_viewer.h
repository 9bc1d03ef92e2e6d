// A viewer of KAP's web screen for the benchmarks: a WebSocket client over a
// plain socket that rebuilds the screen from KAP's messages as the page does
// and counts what it took.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace rig {

class WebViewer {
 public:
  // Connects to the URL KAP printed (http://host:port/token) and completes
  // the handshake; connected() says whether it did.
  explicit WebViewer(const std::string& url);
  ~WebViewer();
  WebViewer(const WebViewer&) = delete;
  WebViewer& operator=(const WebViewer&) = delete;

  bool connected() const { return fd_ >= 0; }
  int fd() const { return fd_; }
  // Reads what has come (the socket is non-blocking) and applies it.
  void read_some();
  // Sends a text message (a key, as a control page sends it).
  void send_text(const std::string& text);

  // The screen's characters (code page 437) of `row`.
  std::string row(int row) const;
  // Whether any row holds `text`.
  bool shows(const std::string& text) const;

  uint64_t screen_bytes() const { return screen_bytes_; }  // of 'S' messages, headers included
  uint64_t changed_cells() const { return changed_cells_; }
  uint64_t messages() const { return messages_; }

 private:
  void take_message(const std::vector<uint8_t>& payload, size_t frame_bytes);

  int fd_ = -1;
  std::vector<uint8_t> in_;
  unsigned columns_ = 40;
  std::vector<uint8_t> cells_;
  uint64_t screen_bytes_ = 0;
  uint64_t changed_cells_ = 0;
  uint64_t messages_ = 0;
};

}  // namespace rig
