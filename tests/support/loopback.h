// A listening TCP socket on 127.0.0.1 at a free port, for local test peers.
#pragma once

#include <cstdint>

namespace rig {

struct LoopbackListener {
  int fd;
  uint16_t port;
};

// Listens with the given backlog; the caller closes `fd`.
LoopbackListener listen_on_loopback(int backlog);

}  // namespace rig
