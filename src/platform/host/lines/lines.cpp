#include "platform/host/lines/lines.h"

#include "platform/host/lines/line_kinds.h"
#include "platform/host/lines/stream_link.h"
#include "platform/host/lines/ws_url.h"

namespace host {
namespace {

std::optional<HostPort> target_after(std::string_view spec, std::string_view scheme) {
  if (!spec.starts_with(scheme)) return std::nullopt;
  return split_host_port(spec.substr(scheme.size()));
}

std::string bad_address(std::string_view spec) {
  return "bad address '" + std::string(spec) + "': expected host:port";
}

}  // namespace

std::unique_ptr<HostLine> make_line(std::string_view spec, const LineOptions& options,
                                    std::string& error) {
  if (spec == "modem") return make_modem_line(options);
  if (spec == "demo") return make_demo_link();
  if (spec.starts_with("tcp://")) {
    if (auto target = target_after(spec, "tcp://")) return make_tcp_line(*target);
    error = bad_address(spec);
    return nullptr;
  }
  if (spec.starts_with("rfc2217://")) {
    if (auto target = target_after(spec, "rfc2217://")) return make_rfc2217_line(*target);
    error = bad_address(spec);
    return nullptr;
  }
  if (spec.starts_with("ws://") || spec.starts_with("wss://")) return make_ws_line(spec, error);
  if (spec.starts_with("file:")) return make_file_line(std::string(spec.substr(5)), error);
  if (spec.starts_with("/dev/")) {
    return make_serial_line(std::string(spec), error, make_ioctl_modem_control);
  }
  error = "unknown line '" + std::string(spec) +
          "': expected modem, demo, /dev/..., tcp://host:port, rfc2217://host:port, ws://..., "
          "wss://..., file:PATH";
  return nullptr;
}

std::unique_ptr<Link> dial(std::string_view target, const LineOptions&, std::string& error) {
  if (target == "demo") return make_demo_link();
  if (target.starts_with("tcp://")) {
    if (auto address = target_after(target, "tcp://")) {
      return make_stream_link([address = *address] { return make_tcp_transport(address); },
                              make_raw_codec, DtrPolicy::ignored);
    }
  } else if (target.starts_with("ws://") || target.starts_with("wss://")) {
    if (auto url = parse_ws_url(target)) {
      return make_stream_link([url = *url] { return make_ws_transport(url); }, make_raw_codec,
                              DtrPolicy::ignored);
    }
  } else if (auto address = split_host_port(target)) {
    return make_stream_link([address = *address] { return make_tcp_transport(address); },
                            make_telnet_refusing_codec, DtrPolicy::ignored);
  }
  error = "cannot dial '" + std::string(target) + "'";
  return nullptr;
}

}  // namespace host
