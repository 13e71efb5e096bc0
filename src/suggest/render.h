#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "config.h"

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

// The text as a TOML basic string.
std::string toml_string(std::string_view text);

// "1 test", "2 tests".
std::string count_of(std::size_t n, std::string_view one, std::string_view many);

// `key = [...]`, one entry a line with its evidence as a comment.
void render_list(std::string& out, std::string_view key, const std::vector<Entry>& entries);

// `key = value` as the entry's value holds it, with its evidence as a comment.
void render_value(std::string& out, const Entry& entry);

}  // namespace quorvel::suggest
