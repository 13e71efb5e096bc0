// The baseline document reader, and what it gives back: a document it reads must read the
// same once written again.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "filters/baseline.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace quorvel;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const Result<Baseline> baseline = parse_baseline_text(text);
  if (!baseline) {
    if (baseline.error().text().empty()) __builtin_trap();
    return 0;
  }
  for (const BaselineEntry& entry : baseline->entries) {
    if (entry.path.empty() || entry.code.empty() || entry.message.empty() || entry.count == 0) {
      __builtin_trap();
    }
  }
  const Result<Baseline> again = parse_baseline_text(format_baseline(*baseline));
  if (!again || again->entries != baseline->entries) __builtin_trap();
  return 0;
}
