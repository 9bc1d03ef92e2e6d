// The live screen for browsers: a small HTTP server that gives a page and
// its WebSocket to whoever has one of its two URLs. The control URL's page
// watches and types; the watch URL's page only watches. Each viewer is sent
// only the cells that changed, no faster than it reads: a slow one skips to
// the latest screen and never holds the session up.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "host/session_client.h"
#include "host/terminal/keys/key_queue.h"
#include "host/web/listen_address.h"

namespace host {

class WebServer : public SessionClient {
 public:
  static constexpr size_t kMaxViewers = 16;

  // Listens where `where` says; nullptr with the reason in `error`.
  static std::unique_ptr<WebServer> start(const ListenAddress& where, std::string& error);
  ~WebServer() override;
  WebServer(const WebServer&) = delete;
  WebServer& operator=(const WebServer&) = delete;

  const std::string& control_url() const { return control_url_; }
  const std::string& watch_url() const { return watch_url_; }
  // Reachable from other machines than this one.
  bool reachable_from_afar() const { return !loopback_; }
  size_t viewers() const;

  void watch(PollLoop& loop) override;
  uint64_t next_wake_us(uint64_t now_us) const override;
  void after_wait(pc::Machine& machine, uint64_t now_us) override;
  void present(pc::Machine& machine, uint64_t now_us) override;

  struct Connection;

 private:
  WebServer(int listener, const std::string& authority, bool loopback, std::string control_token,
            std::string watch_token);

  void accept_connections(uint64_t now_us);
  void read_from(Connection& connection);
  void answer_request(Connection& connection);
  // Sends what brings the viewer to `view`, if it has taken what it was sent.
  void update_viewer(Connection& connection, const pc::VideoView& view, uint64_t now_us);
  void send_notice(Connection& connection, uint64_t now_us);
  void flush(Connection& connection);

  int listener_;
  bool loopback_;
  std::string control_token_;
  std::string watch_token_;
  std::string control_url_;
  std::string watch_url_;
  std::vector<std::unique_ptr<Connection>> connections_;
  uint64_t last_frame_us_ = 0;
  bool frame_due_ = false;  // a viewer waits for a frame that had to wait
  bool streaming_ = false;  // the line streams: the session wakes a frame at a time
  KeyQueue keys_;
  std::vector<Keystroke> typed_;  // scratch: the keys of one message
};

}  // namespace host
