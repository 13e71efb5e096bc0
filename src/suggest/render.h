#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "config/config.h"

// The pieces of the TOML block that suggest-config prints.
namespace quorvel::suggest {

// A suggested entry with its evidence, or a commented one to review.
struct Entry {
  std::string value;
  std::string evidence;
  bool commented = false;
};

// Where the block goes: the configuration file in use, else the nearest pyproject.toml
// above the start of discovery, else a new one there.
struct Home {
  std::filesystem::path file;
  bool quorvel_toml = false;
  bool exists = false;
};

Home configuration_home(const Config& config, const std::filesystem::path& start);

// The text as a TOML basic string: quotes and backslashes escaped, and control characters
// (C0, DEL, C1) and bidirectional formatting characters as `\uXXXX`, so that the string
// shows as itself and stays on its line. Ill-formed UTF-8 becomes U+FFFD, since TOML holds
// only Unicode text.
std::string toml_string(std::string_view text);

// The text as the body of a TOML comment: one line of valid UTF-8, control characters escaped
// as the reports escape them.
std::string toml_comment(std::string_view text);

// "1 test", "2 tests".
std::string count_of(std::size_t n, std::string_view one, std::string_view many);

// `key = [...]`, one entry a line with its evidence as a comment.
void render_list(std::string& out, std::string_view key, const std::vector<Entry>& entries);

// `key = value` as the entry's value holds it, with its evidence as a comment.
void render_value(std::string& out, const Entry& entry);

// What the block suggests, list by list, each entry with its evidence.
struct Block {
  std::vector<Entry> exclude;
  std::vector<Entry> extra_helpers;
  std::vector<Entry> exempt_fixtures;
  std::vector<Entry> allowed_hosts;
  std::vector<Entry> mystery_guest_values;  // `key = value` settings, the value as written
  std::vector<Entry> allowed_prefixes;
  std::vector<Entry> extra_pure_callees;
  std::size_t left_to_path_calls = 0;  // findings that are direct arguments of a path call
  // Rules off by default to switch on, by code, each with what it finds.
  std::vector<Entry> rule_switches = {};
};

// The block's tables for the configuration file `home`, shown as `home_shown`, after a line
// that says where to paste them; or a line saying there is nothing to suggest.
std::string render_block(const Block& block, const Home& home, std::string_view home_shown);

}  // namespace quorvel::suggest
