#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "rules/rule.h"

namespace quorvel {

// Callees that only parse the literal they are given and never open it.
inline constexpr std::array<std::string_view, 7> kBuiltinPureCallees = {
    "urlparse", "urlsplit", "urljoin", "urldefrag", "PurePath", "PurePosixPath", "PureWindowsPath",
};

// Which absolute paths QV005 reports: every one, or only those that name a place on the
// machine (a system or user root, or the argument of a file call).
enum class AbsolutePaths : std::uint8_t { Any, System };

// The words of `absolute_paths`, in the order of AbsolutePaths.
inline constexpr std::array<std::string_view, 2> kAbsolutePathsWords = {"any", "system"};

// QV005's settings beyond `enabled`.
struct Qv005Settings {
  std::vector<std::string> allowed_prefixes;  // never holds an empty string
  // The built-in callees and those configured.
  NameSet pure_callees = name_set(kBuiltinPureCallees);
  // Lower-case host names, each without trailing dots, whose URLs (and their subdomains')
  // are test data.
  std::vector<std::string> allowed_hosts;
  AbsolutePaths absolute_paths = AbsolutePaths::Any;
  // Whether docstrings are examined like any other literal.
  bool docstrings = true;
};

// An allowed prefix as kept: an empty one, which would match every literal, is dropped.
std::optional<std::string> non_empty(std::string_view prefix);

// What a written host must be, when it is not.
std::optional<std::string_view> host_name(std::string_view value);

// A host as compared: in lower case and without trailing dots.
std::optional<std::string> host_key(std::string_view host);

// Why a host, valid as written, matches nothing; none when it can match.
std::optional<std::string_view> no_host(std::string_view host);

// The keys of QV005's table, each filling its member of Qv005Settings.
inline constexpr auto kQv005SettingRows = setting_rows(
    setting<&Qv005Settings::allowed_prefixes>("allowed_prefixes", {.kept = non_empty}),
    setting<&Qv005Settings::pure_callees>("extra_pure_callees"),
    setting<&Qv005Settings::allowed_hosts>(
        "allowed_hosts", {.check = host_name, .kept = host_key, .matches_nothing = no_host}),
    choice<&Qv005Settings::absolute_paths>("absolute_paths", kAbsolutePathsWords),
    setting<&Qv005Settings::docstrings>("docstrings"));

// Reports string literals in test bodies that name an absolute path, a real URL or a
// home-directory path.
class QV005MysteryGuest final : public Rule {
 public:
  std::string_view code() const override { return "QV005"; }
  std::string_view name() const override { return "mystery-guest"; }
  bool default_enabled() const override { return true; }
  std::string_view docs() const override;
  std::span<const SettingRow> settings() const override { return kQv005SettingRows; }
  void check(const RuleContext& context, std::vector<Finding>& findings) const override;
  bool reads_only_its_tests() const override { return true; }
};

// How the precision settings see a literal that names a resource.
struct ResourceShape {
  bool absolute_path = false;  // starts with "/"
  bool url = false;            // http:// or https://
  std::string host;            // of a URL: lower case, without user, port and trailing dots
  // An absolute path that `absolute_paths = "system"` still reports.
  bool machine_path = false;
  bool docstring = false;
};

// The shape of a `string` literal of the tree.
ResourceShape resource_shape(const SyntaxTree& tree, Node literal);

// Whether `host` is `allowed` or one of its subdomains, as `allowed_hosts` matches.
bool is_host_or_subdomain(std::string_view host, std::string_view allowed);

// The first path components that `absolute_paths = "system"` takes for a place on the machine.
std::span<const std::string_view> machine_roots();

// The callees, by final identifier, whose direct arguments `absolute_paths = "system"` takes
// for files.
std::span<const std::string_view> file_calls();

// A literal's content (well-formed UTF-8) as the message shows it: its first 80 code points, then
// "..." when more follow, between double quotes, with quotes, backslashes, controls, invisible
// characters and combining marks escaped.
std::string quoted_preview(std::string_view content);

// The raw source text between a `string` literal's quotes, escapes undecoded; none for an
// f-string that interpolates.
std::optional<std::string_view> literal_content(const SyntaxTree& tree, Node literal);

}  // namespace quorvel
