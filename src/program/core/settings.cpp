// The command line: port, speed and character format, or the usage text.
#include "program/core/settings.h"

#include "program/platform.h"

constinit int16_t quit_requested = 0;

namespace {

// Code page 437 texts, each printed as one line. Hex escapes are split off
// from a following letter that would otherwise extend them (the parentheses
// mark the joined literal as one element).
constexpr const char* kUsageTexts[] = {
    "\n\nKAP par l'\x82quipe KAP - Mini terminal minitel texte pour modems hayes\n",
    "\n\tUsage : KAP Port [Speed] [Format]\n\n",
    "\t\t\t\xFE Port  : Com 1 \x85 4",
    "\t\t\t\xFE Speed : 75 bauds min",
    "\t\t\t\xFE Format: '7' = E 7 1",
    "\t\t\t          '8' = N 8 1\n\n",
    ("\tPar d\x82"
     "faut, Speed et Format = 1200  E 7 1.\n\n"),
    "Tant qu'aucune porteuse n'est pr\x82sente, les touches RETURN et BACKSPACE",
    "jouent leur vrai r\x93le afin d'envoyer des commandes au modem.\n\n",
};

// Takes a format argument; false when the value is not a format.
bool take_format(int16_t value) {
  if (value != kSevenBits && value != kEightBits) return false;
  LineSettings.format = value;
  return true;
}

void take_second_argument(int16_t value) {
  if (take_format(value)) return;
  if (value > kSlowestSecondSpeed) LineSettings.speed = static_cast<uint16_t>(value);
}

void take_third_argument(int16_t value) {
  if (take_format(value)) return;
  LineSettings.speed = static_cast<uint16_t>(value);
}

}  // namespace

void parse_command_line(int16_t argc, const char* const* argv) {
  if (argc < 2) show_usage();
  int16_t port = rtl_atoi(argv[1]);
  if (port < kFirstPort || port > kLastPort) show_usage();
  LineSettings.port = static_cast<uint8_t>(port);
  if (argc > 2) take_second_argument(rtl_atoi(argv[2]));
  if (argc > 3) take_third_argument(rtl_atoi(argv[3]));
}

void show_usage() {
  for (const char* text : kUsageTexts) print_line(text);
  platform_exit(kUsageStatus);
}
