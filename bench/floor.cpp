// The least any lint of these files can cost: read, UTF-8 check and parse every file of a
// list on the same thread pool and with the same parse arena as a scan, then nothing else.
// Built as quorvel_floor_stock it parses without the arena, as the runtime ships it. Prints
// the number of files and bytes parsed so that the work cannot be optimised away.
#include <tbb/parallel_for.h>

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "syntax/parse.h"
#include "syntax/parse_arena.h"
#include "text/read_file.h"
#include "text/utf8.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: floor FILE_LIST\n";
    return 2;
  }
  std::ifstream list(argv[1]);
  if (!list) {
    std::cerr << "floor: cannot read " << argv[1] << "\n";
    return 2;
  }
  std::vector<std::filesystem::path> files;
  for (std::string line; std::getline(list, line);) {
    if (!line.empty()) files.emplace_back(line);
  }

  std::atomic<std::uint64_t> parsed_files{0};
  std::atomic<std::uint64_t> parsed_bytes{0};
  tbb::parallel_for(std::size_t{0}, files.size(), [&](std::size_t i) {
    const quorvel::Result<std::string> source = quorvel::read_regular_file(files[i]);
    if (!source || !quorvel::is_valid_utf8(*source)) return;
#ifdef QUORVEL_FLOOR_STOCK
    const quorvel::Tree tree = *quorvel::parse_python(*source);
#else
    const quorvel::ParseArenaScope arena(source->size());
    const quorvel::Tree tree = *quorvel::parse_python(*source, arena);
#endif
    if (!tree) return;
    parsed_files.fetch_add(1, std::memory_order_relaxed);
    parsed_bytes.fetch_add(source->size(), std::memory_order_relaxed);
  });
  std::cout << parsed_files << " files, " << parsed_bytes << " bytes\n";
  return 0;
}
