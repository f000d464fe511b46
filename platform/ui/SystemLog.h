#pragma once

// The system log: one line per message on standard error, prefixed with the
// program's name ("quorvel: Unable to load nib for view."). A message that ends in
// a line break gets no second one. Tests can catch the lines instead.

#include <functional>
#include <string_view>

namespace quorvel::ui {

void systemLog(std::string_view message);  // CT

// Replaces where messages go (empty: standard error again); answers the previous sink.
using SystemLogSink = std::function<void(std::string_view message)>;
SystemLogSink setSystemLogSinkForTesting(SystemLogSink sink);

}
