/*
 * Chooses the line or link that a text form names, by its prefix, and wraps it for recording when
 * a recorder is given. make_line() serves the forms a port can be given and dial() the targets a
 * modem can call; each leaves the choice to an unrecorded helper, so the wrapping is done in one
 * place. A null result passes through unwrapped, with the helper's error text.
 */
#include "platform/host/lines/lines.h"

#include "platform/host/lines/line_kinds.h"
#include "platform/host/lines/stream_link.h"
#include "platform/host/lines/ws_url.h"

namespace host {
namespace {

std::optional<HostPort> target_after(std::string_view form, std::string_view scheme) {
  if (!form.starts_with(scheme)) return std::nullopt;
  return split_host_port(form.substr(scheme.size()));
}

std::string bad_address(std::string_view form) {
  return "bad address '" + std::string(form) + "': expected host:port";
}

std::unique_ptr<HostLine> make_unrecorded_line(std::string_view form, const LineOptions& options,
                                               std::string& error) {
  if (form == "modem") return make_modem_line(options);
  if (form == "demo") return make_demo_link();
  // The scheme is tested apart from the address so that a malformed address gets the host:port
  // message and not "unknown line".
  if (form.starts_with("tcp://")) {
    if (auto target = target_after(form, "tcp://")) return make_tcp_line(*target);
    error = bad_address(form);
    return nullptr;
  }
  if (form.starts_with("rfc2217://")) {
    if (auto target = target_after(form, "rfc2217://")) return make_rfc2217_line(*target);
    error = bad_address(form);
    return nullptr;
  }
  if (form.starts_with("ws://") || form.starts_with("wss://")) return make_ws_line(form, error);
  if (form.starts_with("file:")) return make_file_line(std::string(form.substr(5)), error);
  if (form.starts_with("/dev/")) {
    return make_serial_line(std::string(form), error, make_ioctl_modem_control);
  }
  error = "unknown line '" + std::string(form) +
          "': expected modem, demo, /dev/..., tcp://host:port, rfc2217://host:port, ws://..., "
          "wss://..., file:PATH";
  return nullptr;
}

std::unique_ptr<Link> dial_unrecorded(std::string_view target, std::string& error) {
  if (target == "demo") return make_demo_link();
  if (target.starts_with("tcp://")) {
    if (auto address = target_after(target, "tcp://")) {
      // The factory holds its own copy of the address, because the link keeps the factory and may
      // call it after this function has returned. DTR is ignored here since the modem itself drops
      // the link when DTR falls.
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

}  // namespace

std::unique_ptr<HostLine> make_line(std::string_view form, const LineOptions& options,
                                    std::string& error) {
  std::unique_ptr<HostLine> line = make_unrecorded_line(form, options, error);
  // The modem records its links (dial() below), which carry only the service's bytes.
  if (line && options.recorder && form != "modem") {
    return make_recording_line(std::move(line), options.recorder);
  }
  return line;
}

std::unique_ptr<Link> dial(std::string_view target, const LineOptions& options,
                           std::string& error) {
  std::unique_ptr<Link> link = dial_unrecorded(target, error);
  if (link && options.recorder) return make_recording_link(std::move(link), options.recorder);
  return link;
}

}  // namespace host
