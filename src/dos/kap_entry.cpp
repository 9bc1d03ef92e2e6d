// KAP's entry on DOS, called by the start-up code.
#include "dos/dos.h"
#include "program/core/kap.h"

namespace {
constexpr int16_t kMaxArgs = 8;  // KAP reads three arguments; words past these are dropped
}

extern "C" [[noreturn]] void dos_entry() {
  static const char* argv[kMaxArgs];
  dos_start_platform();
  const int16_t argc = dos_command_line("KAP", argv, kMaxArgs);
  kap_main(argc, argv);
}
