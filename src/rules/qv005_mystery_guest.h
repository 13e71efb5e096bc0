#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "rules/rule.h"

namespace quorvel {

// Reports string literals in test bodies that name an absolute path, a real URL or a
// home-directory path.
class QV005MysteryGuest final : public Rule {
 public:
  std::string_view code() const override { return "QV005"; }
  std::string_view name() const override { return "mystery-guest"; }
  bool default_enabled() const override { return true; }
  std::string_view docs() const override;
  void check(const RuleContext& context, std::vector<Finding>& findings) const override;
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
