// A line or a dialled link whose every byte delivered to the UART is also
// recorded (--record).
#pragma once

#include <memory>

#include "host/lines/line.h"

namespace host {

std::unique_ptr<HostLine> make_recording_line(std::unique_ptr<HostLine> inner,
                                              std::shared_ptr<Recorder> recorder);
std::unique_ptr<Link> make_recording_link(std::unique_ptr<Link> inner,
                                          std::shared_ptr<Recorder> recorder);

}  // namespace host
