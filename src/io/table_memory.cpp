#include "io/table_memory.h"

#include <sys/resource.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <new>

#include "common/failure.h"
#include "common/interruption.h"

namespace vornik {
namespace {

std::uint64_t physical_memory_bytes() {
  const long pages = ::sysconf(_SC_PHYS_PAGES);
  const long page = ::sysconf(_SC_PAGE_SIZE);
  if (pages <= 0 || page <= 0) return UINT64_MAX;
  return static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(page);
}

// MemAvailable of /proc/meminfo: what can be had without swapping.
std::uint64_t available_memory_bytes() {
  std::FILE* f = std::fopen("/proc/meminfo", "re");
  if (f == nullptr) return UINT64_MAX;
  char line[256];
  std::uint64_t bytes = UINT64_MAX;
  unsigned long long kb = 0;
  while (std::fgets(line, sizeof line, f) != nullptr)
    if (std::sscanf(line, "MemAvailable: %llu kB", &kb) == 1) {
      bytes = static_cast<std::uint64_t>(kb) * 1024;
      break;
    }
  std::fclose(f);
  return bytes;
}

// What a resource limit leaves to allocate: its soft value less `used`.
std::uint64_t limit_left(int resource, std::uint64_t used) {
  rlimit limit{};
  if (::getrlimit(resource, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return UINT64_MAX;
  const auto cap = static_cast<std::uint64_t>(limit.rlim_cur);
  return cap > used ? cap - used : 0;
}

// The process's address space and its private writable memory (the
// data-segment limit counts that), from /proc/self/statm.
void process_usage(std::uint64_t& address_space, std::uint64_t& data) {
  address_space = data = 0;
  std::FILE* f = std::fopen("/proc/self/statm", "re");
  if (f == nullptr) return;
  unsigned long long size = 0, resident = 0, shared = 0, text = 0, lib = 0, data_pages = 0;
  if (std::fscanf(f, "%llu %llu %llu %llu %llu %llu", &size, &resident, &shared, &text, &lib,
                  &data_pages) == 6) {
    const long page = ::sysconf(_SC_PAGE_SIZE);
    const auto bytes = static_cast<std::uint64_t>(page > 0 ? page : 4096);
    address_space = size * bytes;
    data = data_pages * bytes;
  }
  std::fclose(f);
}

std::string gigabytes(double bytes) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f GB", bytes / 1e9);
  return text;
}

// "<file>: N cities need a X GB distance matrix": how a refusal starts.
std::string table_need(std::size_t n, double bytes, const std::string& file) {
  return file + ": " + std::to_string(n) + " cities need a " + gigabytes(bytes) +
         " distance matrix";
}

// Refuses (Rejection naming the file) an n x n table of doubles that cannot
// be had: more than the machine's memory, than a resource limit leaves, or
// than the memory available now. Allocating it would end in a bare
// out-of-memory error at best, and in swapping or the kernel's OOM killer
// at worst.
void require_table_memory(std::size_t n, const std::string& file) {
  const double bytes = 8.0 * static_cast<double>(n) * static_cast<double>(n);
  std::uint64_t address_space, data;
  process_usage(address_space, data);
  const struct {
    std::uint64_t bytes;
    const char* what;
  } limits[] = {
      {physical_memory_bytes(), "this machine's memory"},
      {limit_left(RLIMIT_AS, address_space), "what the address-space limit (RLIMIT_AS) leaves"},
      {limit_left(RLIMIT_DATA, data), "what the data-size limit (RLIMIT_DATA) leaves"},
      {available_memory_bytes(), "the memory available now"},
  };
  for (const auto& limit : limits)
    if (bytes > static_cast<double>(limit.bytes))
      throw Rejection(table_need(n, bytes, file) + ", more than " + limit.what + " (" +
                      gigabytes(static_cast<double>(limit.bytes)) + "): 8 bytes for each of the " +
                      std::to_string(n) + " x " + std::to_string(n) + " city pairs");
}

}  // namespace

std::vector<double> zero_table(std::size_t n, const std::string& file) {
  require_table_memory(n, file);
  std::vector<double> table;
  try {
    table.reserve(n * n);
  } catch (const std::bad_alloc&) {
    throw Rejection(table_need(n, 8.0 * static_cast<double>(n) * static_cast<double>(n), file) +
                    ", which could not be allocated (out of memory)");
  }
  for (std::size_t p = 0; p < n; ++p) {
    interruption_point();
    table.resize((p + 1) * n, 0.0);
  }
  return table;
}

}  // namespace vornik
