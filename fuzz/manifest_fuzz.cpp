// The changed-lines manifest parser, and the filter it drives.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "filters/changed_lines.h"

// The parser must either fail with a readable error or return a manifest that keeps the invariants
// tested here; a broken one traps, which the fuzzer reports as a crash.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace quorvel;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const Result<ChangedLines> manifest = parse_manifest_text(text);
  if (!manifest) {
    if (manifest.error().text().empty()) __builtin_trap();
    return 0;
  }
  for (const std::filesystem::path& file : manifest->files) {
    // Selections are looked up by the path's native spelling, so a listed file without an entry
    // under that exact key breaks the manifest.
    const auto selection = manifest->selections.find(file.native());
    if (selection == manifest->selections.end()) __builtin_trap();
    const std::vector<LineRange>& ranges = selection->second.ranges;
    for (std::size_t i = 0; i < ranges.size(); ++i) {
      // Lines count from 1 and both ends are inclusive: 5 to 5 is one line.
      if (ranges[i].start == 0 || ranges[i].start > ranges[i].end) __builtin_trap();
      // Sorted, never overlapping or touching.
      if (i > 0 && ranges[i - 1].end + 1 >= ranges[i].start) __builtin_trap();
    }
    // The largest 32-bit line number is included to exercise range comparisons at their limit.
    for (const std::uint32_t line : {1u, 2u, 1000u, 0xFFFFFFFFu}) {
      Finding finding{.message = "m", .path = file, .code = "QV001", .line = line, .column = 1};
      (void)keeps(*manifest, finding);
    }
  }
  return 0;
}
