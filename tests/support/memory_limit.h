// Holding a process to a memory budget, for tests that show a hostile input stays bounded:
// past the budget an allocation fails and the process ends without the expected status.
#pragma once

#include <sys/resource.h>

#include <cstddef>
#include <cstdio>
#include <string>

namespace kelvane_test {

// The address sanitizer reserves terabytes of shadow memory: no budget can hold it.
#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool kMemoryLimitsApply = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
inline constexpr bool kMemoryLimitsApply = false;
#else
inline constexpr bool kMemoryLimitsApply = true;
#endif
#else
inline constexpr bool kMemoryLimitsApply = true;
#endif

// This process's address space now, bytes.
inline size_t AddressSpaceInUse() {
  size_t pages = 0;
  if (FILE* f = std::fopen("/proc/self/statm", "r")) {
    if (std::fscanf(f, "%zu", &pages) != 1) pages = 0;
    std::fclose(f);
  }
  return pages * 4096;
}

// Lets this process map at most `extra` bytes more than it has now (call in a child).
inline void LimitAddressSpaceGrowth(size_t extra) {
  const rlimit limit{AddressSpaceInUse() + extra, AddressSpaceInUse() + extra};
  setrlimit(RLIMIT_AS, &limit);
}

// A shell prefix that runs a command with at most `bytes` of address space.
inline std::string ShellMemoryLimit(size_t bytes) {
  return "ulimit -v " + std::to_string(bytes / 1024) + "; ";
}

}  // namespace kelvane_test
