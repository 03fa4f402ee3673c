// Replays a fuzz target's inputs without libFuzzer: every file given, or
// found directly in a directory given, goes once through the target's checks,
// in name order. A failed check aborts, and the input that caused it is named
// on the way out. Finding new inputs stays fuzz/run.sh's work; this keeps the
// ones already found passing with the ordinary compiler and build.
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace {

namespace fs = std::filesystem;

// The input being checked, for the abort handler (which may only write).
char g_current[4096];

void name_failed_input(int) {
  static const char kPrefix[] = "replay: the input that failed: ";
  [[maybe_unused]] ssize_t ignored = write(STDERR_FILENO, kPrefix, sizeof kPrefix - 1);
  ignored = write(STDERR_FILENO, g_current, std::strlen(g_current));
  ignored = write(STDERR_FILENO, "\n", 1);
  std::signal(SIGABRT, SIG_DFL);
  std::raise(SIGABRT);
}

bool collect(const fs::path& arg, std::vector<fs::path>& inputs) {
  std::error_code error;
  if (fs::is_directory(arg, error)) {
    for (const fs::directory_entry& entry : fs::directory_iterator(arg, error))
      if (entry.is_regular_file()) inputs.push_back(entry.path());
    return !error;
  }
  if (fs::is_regular_file(arg, error)) {
    inputs.push_back(arg);
    return true;
  }
  return false;
}

bool read_all(const fs::path& path, std::vector<std::uint8_t>& bytes) {
  std::ifstream in(path, std::ios::binary);
  bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return !in.bad();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s CORPUS_DIR_OR_FILE...\n", argv[0]);
    return 2;
  }
  std::vector<fs::path> inputs;
  for (int k = 1; k < argc; ++k) {
    if (!collect(argv[k], inputs)) {
      std::fprintf(stderr, "replay: cannot read %s\n", argv[k]);
      return 2;
    }
  }
  // An empty corpus would pass without checking anything.
  if (inputs.empty()) {
    std::fprintf(stderr, "replay: no inputs found\n");
    return 2;
  }
  std::sort(inputs.begin(), inputs.end());
  std::signal(SIGABRT, name_failed_input);
  std::vector<std::uint8_t> bytes;
  for (const fs::path& path : inputs) {
    const std::string name = path.string();
    std::snprintf(g_current, sizeof g_current, "%s", name.c_str());
    if (!read_all(path, bytes)) {
      std::fprintf(stderr, "replay: cannot read %s\n", name.c_str());
      return 2;
    }
    // libFuzzer never passes a null pointer, not even for an empty input.
    static const std::uint8_t kNothing = 0;
    LLVMFuzzerTestOneInput(bytes.empty() ? &kNothing : bytes.data(), bytes.size());
  }
  std::printf("%zu inputs replayed, all checks held\n", inputs.size());
  return 0;
}
