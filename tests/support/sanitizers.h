#pragma once

namespace quorvel::testing {

// Whether this build runs under AddressSanitizer, whose runtime needs far more address space
// and descriptors than some tests leave the program. g++ and clang announce it differently.
#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool kAddressSanitizer = true;
#elif defined(__has_feature)
inline constexpr bool kAddressSanitizer = __has_feature(address_sanitizer);
#else
inline constexpr bool kAddressSanitizer = false;
#endif

}  // namespace quorvel::testing
