#include "base/file_system.h"

#include <sys/stat.h>

#include <string>
#include <vector>

#include "base/path_components.h"

namespace quorvel {

bool is_regular_file(const std::filesystem::path& path) {
  struct stat status;
  return ::stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode);
}

bool is_directory(const std::filesystem::path& path) {
  struct stat status;
  return ::stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

std::optional<std::filesystem::path> find_upward(const std::filesystem::path& start,
                                                 const DirectoryTest& stop,
                                                 const DirectoryTest& found) {
  std::vector<PathComponent> components;
  PathComponents walker(start.native());
  while (std::optional<PathComponent> component = walker.next()) components.push_back(*component);
  for (;;) {
    std::string joined;
    for (const PathComponent& component : components) {
      if (!joined.empty() && !joined.ends_with('/')) joined += '/';
      joined += component.text;
    }
    const std::filesystem::path dir(std::move(joined));
    if (found(dir)) return dir;
    const bool at_top = components.empty() ||
                        (components.size() == 1 && components[0].kind == PathComponent::Kind::Root);
    if (at_top || stop(dir)) return std::nullopt;
    components.pop_back();
  }
}

}  // namespace quorvel
