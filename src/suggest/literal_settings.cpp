#include "suggest/literal_settings.h"

#include <algorithm>
#include <array>
#include <span>

#include "assertions.h"
#include "utf8.h"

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
// Functions of the language and its standard library that only compute a value from a path or
// URL text: string methods, the lexical functions of os.path and URL quoting.
constexpr std::array<std::string_view, 31> kValueFunctions = {
    "startswith",   "endswith", "strip",     "lstrip",     "rstrip",       "replace",
    "split",        "rsplit",   "partition", "rpartition", "removeprefix", "removesuffix",
    "format",       "encode",   "join",      "splitext",   "splitdrive",   "splitroot",
    "basename",     "dirname",  "normpath",  "normcase",   "isabs",        "commonpath",
    "commonprefix", "quote",    "unquote",   "quote_plus", "unquote_plus", "urlencode",
    "fspath",
};
// Calls that register a URL rule, whose first argument is a route, not a resource.
constexpr std::array<std::string_view, 7> kRouteRegistrations = {
    "route",     "add_url_rule",    "add_route",           "add_api_route",
    "api_route", "websocket_route", "add_websocket_route",
};
// The documentation domains reserved by RFC 2606 that resolve, and so need a prefix.
constexpr std::array<std::string_view, 6> kDocumentationHosts = {
    "example.com",     "example.net",     "example.org",
    "www.example.com", "www.example.net", "www.example.org",
};

bool is_one_of(std::string_view name, std::span<const std::string_view> names) {
  return std::ranges::find(names, name) != names.end();
}

bool is_denied_callee(std::string_view name) {
  if (is_one_of(name, kDeniedCallees)) return true;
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

// The prefix of `content` that names one documentation domain and nothing more, if it is a
// URL on one.
std::optional<std::string> documentation_prefix(std::string_view content) {
  for (const std::string_view scheme :
       {std::string_view("http://"), std::string_view("https://")}) {
    if (!content.starts_with(scheme)) continue;
    const std::string_view rest = content.substr(scheme.size());
    for (const std::string_view host : kDocumentationHosts) {
      if (!rest.starts_with(host)) continue;
      std::string prefix = std::string(scheme) + std::string(host);
      if (rest.size() == host.size()) return prefix;
      const char next = rest[host.size()];
      if (next == '/' || next == ':' || next == '?' || next == '#') return prefix + next;
    }
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::string> prefix_of(std::string_view content,
                                     const std::vector<std::string>& prefixes) {
  for (const std::string& prefix : prefixes) {
    if (content.starts_with(prefix)) return prefix;
  }
  return std::nullopt;
}

LiteralSettings find_literal_settings(const std::vector<FileEvidence>& files,
                                      const Config& config) {
  LiteralSettings settings;
  for (const FileEvidence& file : files) {
    for (const LiteralEvidence& literal : file.literals) {
      const std::optional<std::string> prefix = documentation_prefix(literal.content);
      if (prefix && std::ranges::find(settings.prefixes, *prefix) == settings.prefixes.end()) {
        settings.prefixes.push_back(*prefix);
      }
    }
  }
  // A bare domain covers its longer forms.
  const std::vector<std::string> found = settings.prefixes;
  std::erase_if(settings.prefixes, [&](const std::string& prefix) {
    return std::ranges::any_of(found, [&](const std::string& other) {
      return other != prefix && prefix.starts_with(other);
    });
  });
  std::ranges::sort(settings.prefixes);

  std::map<std::string, std::size_t> by_callee;
  NameSet decorators;
  for (const FileEvidence& file : files) {
    for (const LiteralEvidence& literal : file.literals) {
      if (const std::optional<std::string> prefix = prefix_of(literal.content, settings.prefixes)) {
        ++settings.by_prefix[*prefix];
      } else if (literal.callee && is_denied_callee(*literal.callee)) {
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
  for (const auto& [name, count] : settings.ranked) {
    std::optional<std::string_view> shape;
    if (is_constructor_name(name)) {
      shape = "constructor";
    } else if (decorators.contains(name)) {
      shape = "decorator call";
    } else if (is_one_of(name, kRouteRegistrations)) {
      shape = "URL rule registration";
    } else if (is_one_of(name, kValueFunctions)) {
      shape = "computes a value from the text";
    } else if (is_assertion_helper(name, config.assert_helpers)) {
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
