// The services KAP knows by name, merged from every services file and
// --dial: what ATDT NAME dials, --list-services prints and the demo's
// directory lists.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "host/lines/line.h"
#include "host/lines/line_spec.h"

namespace host {

// The demo's number, which a services entry of that name takes over.
inline constexpr std::string_view kDemoNumber = "3615";
inline constexpr std::string_view kBuiltIn = "built-in";  // the demo's origin

struct Service {
  std::string name;
  LineSpec line_spec;
  std::string form;  // "TARGET [OPTION ...]" as written
  std::string description;
  std::string origin;  // FILE:LINE, --dial=..., or built-in
};

class ServiceDirectory {
 public:
  // Starts with the demo service as kDemoNumber, the number it always had.
  ServiceDirectory();

  // Adds `service`; one of the same name (case and spaces aside) gives it its place.
  void add(Service service);
  const Service* find(std::string_view name) const;
  // In the order they were first named.
  const std::vector<Service>& services() const { return services_; }

 private:
  std::vector<Service> services_;
  // Where each name (by service_key) is in services_, so that a file of
  // thousands of services is read in linear time.
  std::unordered_map<std::string, size_t> places_;
};

// What the built-in modem dials by name or number: the services of `directory`.
ServiceLookup service_lookup(std::shared_ptr<const ServiceDirectory> directory);

// Where the services come from, read in this order, a later one overriding
// an earlier one of the same name.
struct ServiceSources {
  std::optional<std::string> shipped;  // the list that comes with KAP, if found
  std::optional<std::string> user;     // the user's own file; missing is fine
  std::vector<std::string> files;      // --services=FILE: each must be there
  std::vector<std::string> dials;      // --dial=NAME=TARGET, the part after "--dial="
};

// The shipped list beside the executable (the build tree's share/kap, or the
// installed ../share/kap) and $XDG_CONFIG_HOME/kap/services (by default
// ~/.config/kap/services).
ServiceSources find_service_sources();

// Reads every source. nullopt with "FILE:LINE: what is wrong" (or
// "--dial=...: what is wrong") in `error` for the first line that is
// malformed, names an unknown option or a target the modem cannot dial.
std::optional<ServiceDirectory> load_services(const ServiceSources& sources, std::string& error);

// What --list-services prints: a line a service, name, target and options,
// where it came from, and what it is.
std::string format_service_list(const ServiceDirectory& directory);

}  // namespace host
