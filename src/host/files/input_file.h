// Files KAP reads that come from outside (services files, certificates,
// timing files): only regular files, opened without waiting for anything
// (a FIFO with no writer, a device), and read no further than a bound.
#pragma once

#include <cstddef>
#include <string>

namespace host {

// A descriptor of the regular file `path` for reading (close-on-exec), or -1
// with why in `error`, written to follow "PATH: " ("No such file or
// directory", "is a FIFO, not a file"). What is not a regular file is refused
// before it is opened, so that opening a device has no effect on it.
int open_regular_file(const std::string& path, std::string& error);

// The whole of the regular file `path` when it holds at most `max_bytes`;
// false with why in `error`, as above ("is larger than 1 MiB").
bool read_regular_file(const std::string& path, size_t max_bytes, std::string& bytes,
                       std::string& error);

}  // namespace host
