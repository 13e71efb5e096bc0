// The static C++ runtime carries std::random_device, which calls glibc's arc4random, new in
// glibc 2.36: linking it would raise the oldest glibc the program runs on to 2.36 for a
// function quorvel never calls. The portable link sends those calls here instead
// (`--wrap=arc4random`), to the getrandom system call that glibc has offered since 2.25.

#include <sys/random.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>

extern "C" std::uint32_t __wrap_arc4random() {
  std::uint32_t value = 0;
  auto* bytes = reinterpret_cast<unsigned char*>(&value);
  std::size_t filled = 0;
  while (filled < sizeof value) {
    const ssize_t got = ::getrandom(bytes + filled, sizeof value - filled, 0);
    if (got > 0) {
      filled += static_cast<std::size_t>(got);
    } else if (got < 0 && errno != EINTR) {
      // What glibc's own arc4random does when the kernel has no randomness to give.
      std::abort();
    }
  }
  return value;
}
