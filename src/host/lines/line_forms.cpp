#include "host/lines/line_forms.h"

#include <sys/stat.h>

#include "host/lines/device/device_lines.h"
#include "host/lines/modem/modem_line.h"
#include "host/lines/net/stream_link.h"
#include "host/lines/net/ws/ws_codec.h"
#include "host/lines/net/ws/ws_url.h"
#include "host/lines/record/recording_line.h"
#include "host/loop/clock.h"

namespace host {
namespace {

// The result is a view into line_spec.target, so it must not outlive the spec. The target has to
// begin with the prefix, which the table lookup has settled by then.
std::string_view after_prefix(const LineSpec& line_spec, std::string_view prefix) {
  return std::string_view(line_spec.target).substr(prefix.size());
}

std::string host_port_error(std::string_view target, std::string_view prefix) {
  if (split_host_port(target.substr(prefix.size()))) return {};
  return "bad address '" + std::string(target) + "': expected " + std::string(prefix) + "host:port";
}

// Dereferences the optional unchecked, so the row's parse or claims test must have accepted this
// same target first.
HostPort host_port(const LineSpec& line_spec, std::string_view prefix) {
  return *split_host_port(after_prefix(line_spec, prefix));
}

std::string no_error(std::string_view) { return {}; }

// The parsed URL is dropped and the text left in `error` is the verdict; ws_link() parses the
// target again when it builds the link.
std::string ws_error(std::string_view target) {
  std::string error;
  parse_ws_url(target, error);
  return error;
}

// Recognises and validates in one go, which is why the host:port row can use no_error as its
// parse.
bool is_host_port(std::string_view target) { return split_host_port(target).has_value(); }

// Any path to a character device (socat's ptys live where it is told), and
// anything written as a path.
bool is_device_path(std::string_view target) {
  // Anything spelt as a path is accepted without touching the file system, so a device that is
  // missing gets as far as make_serial_line(), which has an `error` to fill.
  if (target.starts_with('/') || target.starts_with("./") || target.starts_with("../")) {
    return true;
  }
  // A bare name counts if it exists at this moment and is a character device. stat() follows
  // symbolic links, so a link to a tty qualifies too.
  struct stat info {};
  return stat(std::string(target).c_str(), &info) == 0 && S_ISCHR(info.st_mode);
}

std::unique_ptr<Link> telnet_link(const LineSpec& line_spec, DtrPolicy dtr) {
  // The address is worked out once, here, and kept in the lambda, which gives the same one to each
  // transport it makes. The telnet form has no prefix to strip.
  return make_stream_link(
      line_spec.target,
      [address = host_port(line_spec, "")] { return make_tcp_transport(address); },
      make_telnet_client_codec, dtr);
}

std::unique_ptr<Link> tcp_link(const LineSpec& line_spec, DtrPolicy dtr) {
  return make_stream_link(
      line_spec.target,
      [address = host_port(line_spec, "tcp://")] { return make_tcp_transport(address); },
      make_raw_codec, dtr);
}

std::unique_ptr<Link> ws_link(const LineSpec& line_spec, const LineOptions& options,
                              DtrPolicy dtr) {
  std::string error;
  // Dereferenced without a test: ws_error() has run on this target as the row's parse, and `error`
  // is here because the call needs it.
  const WsUrl url = *parse_ws_url(line_spec.target, error);
  std::optional<TlsOptions> tls;
  if (url.secure) tls = TlsOptions{.server_name = url.host, .ca_file = options.ca_file};
  // make_ws_key() is called inside the codec lambda, so each codec built asks for a key of its
  // own. The lambda holds its own copy of the spec and does not refer back to the caller's.
  return make_stream_link(
      line_spec.target,
      [address = HostPort{url.host, std::to_string(url.port)}, tls] {
        return make_tcp_transport(address, tls);
      },
      [url, line_spec] { return make_ws_codec(url, line_spec, make_ws_key()); }, dtr);
}

// The modem as --comN=modem gives it: it dials through this table (dial()
// below) with the same options.
std::unique_ptr<HostLine> modem_line(const LineOptions& options) {
  // The options are captured by value, so the modem can dial long after make_line() has returned
  // without referring to the caller's object.
  Modem::Dialer dialer = [options](const LineSpec& line_spec, std::string& error) {
    return dial(line_spec, options, error);
  };
  return make_modem_line(std::move(dialer), options.find_service, [] { return now_us(); });
}

// A WebSocket given with --comN= hangs up when DTR drops; one the modem
// dialled is hung up by the modem.
std::unique_ptr<HostLine> ws_direct_line(const LineSpec& line_spec, const LineOptions& options,
                                         std::string&) {
  return ws_link(line_spec, options, DtrPolicy::hangs_up);
}

std::unique_ptr<Link> ws_dialled_link(const LineSpec& line_spec, const LineOptions& options) {
  return ws_link(line_spec, options, DtrPolicy::ignored);
}

// Order matters, since the first row that matches wins. The rows with a prefix come before the two
// that examine the target, and host:port comes before the device test, so an address is not looked
// up as a file. A device named "demo" in the current directory is hidden by the demo row; writing
// "./demo" gets past it.
constexpr LineForm kLineForms[] = {
    {.prefix = "modem",
     .exact = true,
     .claims = nullptr,
     .parse = no_error,
     .make_line = [](const LineSpec&, const LineOptions& options,
                     std::string&) { return modem_line(options); },
     .make_link = nullptr,
     .websocket = false,
     .usage = "modem",
     .help = "the built-in Hayes modem: type AT commands"},
    {.prefix = "demo",
     .exact = true,
     .claims = nullptr,
     .parse = no_error,
     .make_line = [](const LineSpec&, const LineOptions& options, std::string&)
         -> std::unique_ptr<HostLine> { return options.make_demo(false); },
     .make_link = [](const LineSpec&,
                     const LineOptions& options) { return options.make_demo(true); },
     .websocket = false,
     .usage = "demo",
     .help = "the built-in demo service (also ATDT 3615)"},
    {.prefix = "tcp://",
     .exact = false,
     .claims = nullptr,
     .parse = [](std::string_view target) { return host_port_error(target, "tcp://"); },
     .make_line = [](const LineSpec& line_spec, const LineOptions&, std::string&)
         -> std::unique_ptr<HostLine> { return tcp_link(line_spec, DtrPolicy::hangs_up); },
     .make_link = [](const LineSpec& line_spec,
                     const LineOptions&) { return tcp_link(line_spec, DtrPolicy::ignored); },
     .websocket = false,
     .usage = "tcp://host:port",
     .help = "a TCP service, bytes as they are"},
    {.prefix = "rfc2217://",
     .exact = false,
     .claims = nullptr,
     .parse = [](std::string_view target) { return host_port_error(target, "rfc2217://"); },
     .make_line = [](const LineSpec& line_spec, const LineOptions&,
                     std::string&) -> std::unique_ptr<HostLine> {
       // DTR is carried here, whereas the telnet, TCP and WebSocket rows hang up on it behind a
       // COM port and ignore it when dialled.
       return make_stream_link(
           line_spec.target,
           [address = host_port(line_spec, "rfc2217://")] { return make_tcp_transport(address); },
           make_rfc2217_codec, DtrPolicy::carried);
     },
     .make_link = nullptr,
     .websocket = false,
     .usage = "rfc2217://host:port",
     .help = "a network serial port (RFC 2217)"},
    {.prefix = "ws://",
     .exact = false,
     .claims = nullptr,
     .parse = ws_error,
     .make_line = ws_direct_line,
     .make_link = ws_dialled_link,
     .websocket = true,
     .usage = "ws://host[:port]/path",
     .help = "a WebSocket service"},
    {.prefix = "wss://",
     .exact = false,
     .claims = nullptr,
     .parse = ws_error,
     .make_line = ws_direct_line,
     .make_link = ws_dialled_link,
     .websocket = true,
     .usage = "wss://host[:port]/path",
     .help = "a WebSocket service over TLS"},
    {.prefix = "file:",
     .exact = false,
     .claims = nullptr,
     .parse = no_error,
     .make_line =
         [](const LineSpec& line_spec, const LineOptions& options, std::string& error) {
           // parse accepts whatever follows "file:", even nothing, so a bad path can first come to
           // light in this call. The recorder is lent as a bare pointer, null when nothing is
           // being recorded.
           return make_file_line(std::string(after_prefix(line_spec, "file:")), error,
                                 options.recorder.get());
         },
     .make_link = nullptr,
     .websocket = false,
     .usage = "file:PATH",
     .help = "a recording, at its pace if PATH.timing exists"},
    {.prefix = "",
     .exact = false,
     .claims = is_host_port,
     .parse = no_error,
     .make_line = [](const LineSpec& line_spec, const LineOptions&, std::string&)
         -> std::unique_ptr<HostLine> { return telnet_link(line_spec, DtrPolicy::hangs_up); },
     .make_link = [](const LineSpec& line_spec,
                     const LineOptions&) { return telnet_link(line_spec, DtrPolicy::ignored); },
     .websocket = false,
     .usage = "host:port",
     .help = "a telnet service"},
    {.prefix = "",
     .exact = false,
     .claims = is_device_path,
     .parse = no_error,
     .make_line =
         [](const LineSpec& line_spec, const LineOptions&, std::string& error) {
           return make_serial_line(line_spec.target, error, make_ioctl_modem_control);
         },
     .make_link = nullptr,
     .websocket = false,
     .usage = "PATH",
     .help = "a serial device: any character device"},
};

bool form_claims(const LineForm& form, std::string_view target) {
  // `claims` has to be asked first: the rows that set it have an empty prefix, and starts_with("")
  // is true for every target.
  if (form.claims != nullptr) return form.claims(target);
  return form.exact ? target == form.prefix : target.starts_with(form.prefix);
}

}  // namespace

std::span<const LineForm> line_forms() { return kLineForms; }

const LineForm* find_line_form(std::string_view target) {
  for (const LineForm& form : kLineForms) {
    // The pointer leads into the constant table, so it stays valid for the whole run and nobody
    // has to free it.
    if (form_claims(form, target)) return &form;
  }
  return nullptr;
}

std::string line_forms_help(size_t indent) {
  size_t width = 0;
  for (const LineForm& form : kLineForms) width = std::max(width, form.usage.size());
  std::string text;
  for (const LineForm& form : kLineForms) {
    text += std::string(indent, ' ') + (form.make_link ? "* " : "  ") + std::string(form.usage) +
            std::string(width + 2 - form.usage.size(), ' ') + std::string(form.help) + "\n";
  }
  return text;
}

std::unique_ptr<HostLine> make_line(std::string_view text, const LineOptions& options,
                                    std::string& error) {
  // The use defaults to LineUse::port, so a malformed target or a form without make_line is turned
  // away here with its message.
  const std::optional<LineSpec> line_spec = parse_line_spec(text, error);
  if (!line_spec) return nullptr;
  const LineForm* form = find_line_form(line_spec->target);
  std::unique_ptr<HostLine> line = form->make_line(*line_spec, options, error);
  // The modem records its links (dial() below), which carry only the service's bytes.
  if (line && options.recorder && line_spec->target != "modem") {
    return make_recording_line(std::move(line), options.recorder);
  }
  // Also reached with a null line when the factory failed, so that it is not wrapped in a
  // recorder.
  return line;
}

std::unique_ptr<Link> dial(const LineSpec& line_spec, const LineOptions& options,
                           std::string& error) {
  // The spec may come from a dial string and not from parse_line_spec(), so the form, the syntax
  // and the ability to dial are each checked here.
  const LineForm* form = find_line_form(line_spec.target);
  if (form == nullptr) {
    error = "'" + line_spec.target + "' is no service's name and no address";
    return nullptr;
  }
  // The assignment also clears any older message when the target is well formed. This has to
  // precede make_link, which relies on a target that parses.
  if (error = form->parse(line_spec.target); !error.empty()) return nullptr;
  // "file:x" ends here: it has a form and parses, but its row has no make_link.
  if (form->make_link == nullptr) {
    error = "the modem cannot dial '" + line_spec.target + "'";
    return nullptr;
  }
  // The factory has no `error` to fill. A call that fails to connect shows later in the link's
  // state, which Modem::watch_dial() reads.
  std::unique_ptr<Link> link = form->make_link(line_spec, options);
  if (options.recorder) return make_recording_link(std::move(link), options.recorder);
  return link;
}

}  // namespace host
