// A scripted session: one command a line, `#` starting a comment, strings in
// double quotes with \", \\ and \n, seconds with decimals. The whole script
// is checked before anything runs.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/script/script_regex.h"
#include "machine/machine.h"

namespace host {

struct ScriptStep {
  enum class Command : uint8_t {
    dial,           // dial TARGET [OPTION ...]
    wait,           // wait "TEXT" [SECONDS], wait /REGEX/ [SECONDS]
    quiet,          // quiet [SECONDS]
    type,           // type "TEXT"
    key,            // key NAME ...
    expect_row,     // expect row N "TEXT"
    expect_screen,  // expect screen FILE
    shot,           // shot FILE
    sleep,          // sleep SECONDS
    hangup,         // hangup
  };
  Command command;
  size_t line;         // in its file, from 1
  std::string source;  // the command as written, without its comment
  // dial: what follows ATD; wait and expect row: the text; shot and expect
  // screen: the file, relative to the script's folder when not absolute.
  std::string text;
  std::optional<ScriptRegex> regex;  // wait /REGEX/
  std::vector<pc::PcKey> keys;       // type, key
  uint64_t duration_us = 0;          // wait and quiet: how long at most; sleep
  uint8_t row = 0;                   // expect row
  std::string screen;                // expect screen: the file's text
};

struct Script {
  std::string name;  // as given; "-" is standard input
  std::vector<ScriptStep> steps;
};

// Why a dial string cannot be dialled, or empty when it can: the parser
// does not know the services or the line.
using DialCheck = std::function<std::string(std::string_view dial_string)>;

// The script in `text`; nothing, with "NAME:LINE: what is wrong" in
// `error`, when a line is bad. `folder` is where relative files are.
std::optional<Script> parse_script(std::string_view text, const std::string& name,
                                   const std::string& folder, const DialCheck& check_dial,
                                   std::string& error);

// The script in the file `path` ("-": standard input), as parse_script.
std::optional<Script> read_script(const std::string& path, const DialCheck& check_dial,
                                  std::string& error);

// `text` as a script's string: in double quotes, with \", \\ and \n.
std::string script_string(std::string_view text);

// The default time limits.
inline constexpr uint64_t kDefaultWaitUs = 10'000'000;
inline constexpr uint64_t kDefaultQuietUs = 500'000;

}  // namespace host
