/*
 * Builds the values that decide whether cached findings still apply: the identity of the running
 * program, the digest of the settings, and the part of a file's status that is compared. The first
 * two are gathered as bytes in a string, with lengths and counts written before what they measure,
 * so that different inputs do not run together into the same bytes. The identity is returned as
 * those bytes, while settings_key returns their digest.
 */
#include "cache/cache_keys.h"

#include <elf.h>
#include <link.h>

#include <cstring>
#include <type_traits>
#include <variant>
#include <vector>

#include "rules/registry.h"

namespace quorvel {
namespace {

void put_number(std::string& out, std::uint64_t value) {
  out.append(reinterpret_cast<const char*>(&value), sizeof value);
}

// Without the length, "ab" then "c" would give the same bytes as "a" then "bc".
void put_text(std::string& out, std::string_view text) {
  put_number(out, text.size());
  out.append(text);
}

// The GNU build ID note of the program, found among the notes of its first loaded object.
int find_build_id(dl_phdr_info* info, std::size_t, void* found) {
  auto& id = *static_cast<std::string*>(found);
  for (int i = 0; i < info->dlpi_phnum; ++i) {
    const ElfW(Phdr)& header = info->dlpi_phdr[i];
    if (header.p_type != PT_NOTE) continue;
    const std::size_t align = header.p_align >= 8 ? 8 : 4;
    const auto padded = [&](std::size_t size) { return (size + align - 1) / align * align; };
    // A segment's address is relative to where the object was loaded, hence the sum.
    const char* at = reinterpret_cast<const char*>(info->dlpi_addr + header.p_vaddr);
    const char* end = at + header.p_memsz;
    while (end - at >= static_cast<std::ptrdiff_t>(sizeof(ElfW(Nhdr)))) {
      ElfW(Nhdr) note;
      std::memcpy(&note, at, sizeof note);
      const char* name = at + sizeof note;
      const char* description = name + padded(note.n_namesz);
      const char* next = description + padded(note.n_descsz);
      // A note whose sizes reach past the segment, or that would not move forward, ends the walk
      // through this segment before its name is read.
      if (next > end || next <= at) break;
      // The name's size of 4 counts the zero byte that ends "GNU", and the comparison covers it
      // too.
      if (note.n_type == NT_GNU_BUILD_ID && note.n_namesz == 4 &&
          std::memcmp(name, "GNU", 4) == 0) {
        id.assign(description, note.n_descsz);
        return 1;
      }
      at = next;
    }
  }
  // Any value but zero ends dl_iterate_phdr, so a program without the note does not get the build
  // ID of one of its libraries.
  return 1;
}

}  // namespace

std::string build_identity() {
  std::string identity = "quorvel " QUORVEL_VERSION "; " QUORVEL_TREE_SITTER_PINS "; ";
  std::string id;
  ::dl_iterate_phdr(find_build_id, &id);
  if (!id.empty()) {
    put_text(identity, id);
    return identity;
  }
  const SystemResult<FileStatus> program =
      real_file_system().status("/proc/self/exe", Links::Follow);
  if (program) {
    const FileKey key = file_key(*program);
    // An inode number is unique only within its device, so both are written.
    put_number(identity, program->device);
    put_number(identity, key.inode);
    put_number(identity, static_cast<std::uint64_t>(key.size));
    put_number(identity, static_cast<std::uint64_t>(key.modified_ns));
  }
  return identity;
}

Hash128 settings_key(const Config& config) {
  std::string canonical;
  put_number(canonical, config.report_directives);
  for (const Rule* rule : rule_registry()) {
    // The settings of a rule that does not run are written as well, so changing one also changes
    // the key.
    put_text(canonical, rule->code());
    put_number(canonical, runs_under(*rule, config));
    for (const SettingRow& row : rule->settings()) {
      put_text(canonical, row.key);
      const SettingValue value = row.value(row, config.settings);
      // The index tells which type the value holds, so values of two types that write the same
      // bytes still differ.
      put_number(canonical, value.index());
      std::visit(
          [&](const auto& held) {
            using Held = std::decay_t<decltype(held)>;
            if constexpr (std::is_same_v<Held, std::vector<std::string>>) {
              put_number(canonical, held.size());
              for (const std::string& text : held) put_text(canonical, text);
            } else if constexpr (std::is_same_v<Held, std::string>) {
              put_text(canonical, held);
            } else {
              put_number(canonical, static_cast<std::uint64_t>(held));
            }
          },
          value);
    }
  }
  return content_hash(canonical);
}

// The kind of file is not part of the key, so match_entry checks it separately.
FileKey file_key(const FileStatus& status) {
  return FileKey{.size = status.size,
                 .modified_ns = status.modified_ns,
                 .changed_ns = status.changed_ns,
                 .inode = status.inode,
                 .mode = status.mode};
}

}  // namespace quorvel
