#include "suggest/literal_settings.h"

#include <algorithm>
#include <array>
#include <span>

#include "base/name_set.h"
#include "rules/assertions.h"
#include "rules/qv005_mystery_guest.h"
#include "text/utf8.h"

namespace quorvel::suggest {
namespace {

// Callees never suggested as parse-only, because they open, read, write, fetch, connect or
// run what they are given. Path and its kin (any name ending in "path") are among them on
// purpose: a path object is usually opened next, so only the user can tell that a suite
// merely builds paths.
constexpr std::array<std::string_view, 36> kDeniedCallees = {
    "get",     "post",    "put",         "patch",  "head",   "options", "request",  "run",
    "call",    "system",  "Popen",       "exists", "isdir",  "stat",    "lstat",    "listdir",
    "scandir", "walk",    "glob",        "iglob",  "chdir",  "mkdir",   "makedirs", "rmdir",
    "rmtree",  "copy",    "copytree",    "move",   "rename", "symlink", "chmod",    "chown",
    "access",  "resolve", "urlretrieve", "spawn",
};
// Parts of names that mark a callee as doing input or output, compared in lower case.
constexpr std::array<std::string_view, 18> kDeniedNameParts = {
    "open", "load", "read", "write", "fetch", "connect", "download", "upload", "socket",
    "file", "save", "dump", "send",  "exec",  "mount",   "remove",   "delete", "unlink",
};
// The functions of os, os.path, shutil, pathlib and io: callees matched by their final name
// also silence `os.path.join("/etc", ...)` or `os.replace("/etc/app.conf", ...)`, so a name
// that one of them has is never suggested, whatever else in the suite has it too.
constexpr auto kFileSystemFunctions = std::to_array<std::string_view>({
    "abspath",     "absolute",   "access",         "as_posix",    "as_uri",     "basename",
    "chdir",       "chmod",      "chown",          "chroot",      "commonpath", "commonprefix",
    "copy",        "copy2",      "copyfile",       "copymode",    "copystat",   "copytree",
    "dirname",     "disk_usage", "exists",         "expanduser",  "expandvars", "fspath",
    "getatime",    "getctime",   "getcwd",         "getmtime",    "getsize",    "glob",
    "hardlink_to", "isabs",      "isdir",          "isfile",      "islink",     "ismount",
    "is_dir",      "is_file",    "is_symlink",     "iterdir",     "join",       "joinpath",
    "lexists",     "link",       "listdir",        "lstat",       "makedirs",   "mkdir",
    "move",        "normcase",   "normpath",       "open",        "open_code",  "read_bytes",
    "read_text",   "readlink",   "realpath",       "relative_to", "relpath",    "remove",
    "removedirs",  "rename",     "renames",        "replace",     "resolve",    "rglob",
    "rmdir",       "rmtree",     "samefile",       "scandir",     "split",      "splitdrive",
    "splitext",    "splitroot",  "stat",           "symlink",     "symlink_to", "touch",
    "truncate",    "unlink",     "unpack_archive", "utime",       "walk",       "which",
    "with_name",   "with_stem",  "with_suffix",    "write_bytes", "write_text",
});
// Functions of the language and its standard library that only compute a value from a path or
// URL text: string methods and URL quoting.
constexpr auto kValueFunctions = std::to_array<std::string_view>({
    "startswith",
    "endswith",
    "strip",
    "lstrip",
    "rstrip",
    "rsplit",
    "partition",
    "rpartition",
    "removeprefix",
    "removesuffix",
    "format",
    "encode",
    "quote",
    "unquote",
    "quote_plus",
    "unquote_plus",
    "urlencode",
});
// Calls that register a URL rule, whose first argument is a route, not a resource.
constexpr std::array<std::string_view, 7> kRouteRegistrations = {
    "route",     "add_url_rule",    "add_route",           "add_api_route",
    "api_route", "websocket_route", "add_websocket_route",
};
// The documentation domains reserved by RFC 2606 that resolve, and so need allowing.
constexpr std::array<std::string_view, 3> kDocumentationDomains = {
    "example.com",
    "example.net",
    "example.org",
};
// The machine's own addresses, where a test reaches only a server it started itself. The
// IPv6 loopback cannot be named in `allowed_hosts`, which takes host names.
constexpr std::array<std::string_view, 2> kLoopbackHosts = {"localhost", "127.0.0.1"};

bool is_denied_callee(std::string_view name) {
  if (is_one_of(name, kDeniedCallees) || is_one_of(name, kFileSystemFunctions)) return true;
  const std::string lowered = ascii_lower(name);
  if (lowered.ends_with("path")) return true;
  return std::ranges::any_of(kDeniedNameParts, [&](std::string_view part) {
    return lowered.find(part) != std::string::npos;
  });
}

// A class name used as a constructor.
bool is_constructor_name(std::string_view name) {
  return !name.empty() && name.front() >= 'A' && name.front() <= 'Z';
}

// The host to allow for a reported URL: a documentation domain or the loopback.
std::optional<std::string> host_to_allow(const LiteralEvidence& literal) {
  if (!literal.shape.url) return std::nullopt;
  for (const std::string_view domain : kDocumentationDomains) {
    if (is_host_or_subdomain(literal.shape.host, domain)) return std::string(domain);
  }
  if (is_one_of(literal.shape.host, kLoopbackHosts)) return literal.shape.host;
  return std::nullopt;
}

// Whether the literal is an absolute path that names no place on the machine.
bool is_route(const LiteralEvidence& literal) {
  return literal.shape.absolute_path && !literal.shape.machine_path;
}

// Of the callees, those whose every definition in the project builds text from its argument,
// such as a test server's `url(path)`, with one of the definitions.
std::map<std::string, Definition> text_builders(
    const std::vector<FileEvidence>& files,
    const std::vector<std::pair<std::string, std::size_t>>& callees, const ModuleIndex& index) {
  NameSet names;
  for (const auto& [name, count] : callees) names.insert(name);
  std::map<std::string, std::vector<const Definition*>> found;
  for (const FileEvidence& file : files) {
    for (const Definition& definition : file.definitions) {
      if (names.contains(definition.name)) found[definition.name].push_back(&definition);
    }
  }
  const std::vector<Definition> in_modules = index.definitions(names);
  for (const Definition& definition : in_modules) found[definition.name].push_back(&definition);
  std::map<std::string, Definition> builders;
  for (const auto& [name, definitions] : found) {
    if (std::ranges::all_of(definitions, &Definition::builds_text)) {
      builders.emplace(name, *definitions.front());
    }
  }
  return builders;
}

}  // namespace

std::string_view host_evidence(std::string_view host) {
  return is_one_of(host, kLoopbackHosts) ? "loopback: reaches only a server the test starts"
                                         : "documentation domain reserved by RFC 2606";
}

std::optional<std::string> silenced_by(const LiteralEvidence& literal,
                                       const LiteralSettings& settings) {
  if (const std::optional<std::string> host = host_to_allow(literal)) {
    if (settings.hosts.contains(*host)) return host;
  }
  if (settings.docstrings > 0 && literal.shape.docstring) return "docstrings";
  if (settings.routes > 0 && is_route(literal)) return "absolute_paths";
  if (literal.callee && settings.callees.contains(*literal.callee)) return literal.callee;
  return std::nullopt;
}

LiteralSettings find_literal_settings(const std::vector<FileEvidence>& files, const Config& config,
                                      const ModuleIndex& index) {
  const Qv005Settings& configured = config.settings.of<Qv005Settings>();
  LiteralSettings settings;
  std::size_t docstrings = 0;
  bool machine_docstring = false;
  for (const FileEvidence& file : files) {
    for (const LiteralEvidence& literal : file.literals) {
      if (const std::optional<std::string> host = host_to_allow(literal)) {
        ++settings.hosts[*host];
      } else if (literal.shape.docstring) {
        ++docstrings;
        machine_docstring |= literal.shape.absolute_path && literal.shape.machine_path;
      }
    }
  }
  // A docstring that names a system file may describe what the test opens, so docstrings are
  // left to the user then.
  if (configured.docstrings && !machine_docstring) settings.docstrings = docstrings;

  // `absolute_paths = "system"` never silences a system or user root or a file call's
  // argument, so it is proposed wherever it silences anything.
  std::size_t routes = 0;
  for (const FileEvidence& file : files) {
    for (const LiteralEvidence& literal : file.literals) {
      if (!literal.shape.absolute_path || silenced_by(literal, settings)) continue;
      ++(literal.shape.machine_path ? settings.machine_paths : routes);
    }
  }
  if (configured.absolute_paths == AbsolutePaths::Any) settings.routes = routes;

  std::map<std::string, std::size_t> by_callee;
  NameSet decorators;
  for (const FileEvidence& file : files) {
    for (const LiteralEvidence& literal : file.literals) {
      if (silenced_by(literal, settings)) continue;
      if (literal.callee && is_denied_callee(*literal.callee)) {
        if (ascii_lower(*literal.callee).ends_with("path")) ++settings.left_to_user;
      } else if (literal.callee) {
        ++by_callee[*literal.callee];
        if (literal.decorator) decorators.insert(*literal.callee);
      }
    }
  }
  settings.ranked.assign(by_callee.begin(), by_callee.end());
  std::ranges::stable_sort(settings.ranked,
                           [](const auto& a, const auto& b) { return a.second > b.second; });
  std::map<std::string, Definition> builders = text_builders(files, settings.ranked, index);
  for (const auto& [name, count] : settings.ranked) {
    std::optional<std::string_view> shape;
    if (const auto builder = builders.find(name); builder != builders.end()) {
      shape = "builds a URL or path from its argument";
      settings.builders.insert(std::move(*builder));
    } else if (is_constructor_name(name)) {
      shape = "constructor";
    } else if (decorators.contains(name)) {
      shape = "decorator call";
    } else if (is_one_of(name, kRouteRegistrations)) {
      shape = "URL rule registration";
    } else if (is_one_of(name, kValueFunctions)) {
      shape = "computes a value from the text";
    } else if (is_assertion_helper(name, config.settings.of<Qv003Settings>().assert_helpers)) {
      shape = "assertion: compares its arguments";
    }
    if (shape) {
      settings.shapes[name] = *shape;
      settings.callees.insert(name);
    }
  }
  return settings;
}

}  // namespace quorvel::suggest
