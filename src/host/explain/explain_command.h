// kap --explain PAGE...: each page through a newly started terminal, as
// --render draws it, and for each code or sequence its offset, its bytes, what
// the terminal does with it and the cursor after it.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "host/explain/stream_explainer.h"
#include "machine/machine.h"

namespace host {

// What the terminal makes of `bytes` received with carrier up, item by item.
// Throws std::runtime_error when the program stops taking bytes.
std::vector<ExplainedItem> explain_stream(std::string_view bytes, pc::Adapter adapter);

// The exit status: 0 when every page was explained, 1 when some could not be
// read (each named on standard error), 2 when no page was named. The pages
// are shared out among `workers` processes (0: one for each processor) and
// written in their order.
int explain_pages(const std::vector<std::string>& inputs, pc::Adapter adapter, unsigned workers,
                  std::FILE* out);

}  // namespace host
