/*
 * Refuses a list that is not a permutation of 0..n-1 and, independently of that, replaces a file's
 * content with a finished text. The write loops until every byte is out, with an interruption
 * point after each piece. A guard closes the descriptor when something throws, and the result of
 * the regular close is checked too.
 */
#include "io/solution_writer.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "common/failure.h"
#include "common/interruption.h"
#include "io/line_reader.h"

namespace vornik {

void check_permutation(const std::vector<std::uint32_t>& values, const char* what) {
  if (values.empty()) throw Rejection(std::string(what) + " is empty");
  const std::size_t n = values.size();
  std::vector<std::size_t> first(n, n);  // position of each value, n = not seen
  for (std::size_t k = 0; k < n; ++k) {
    const std::uint32_t v = values[k];
    if (v >= n)
      throw Rejection(std::string(what) + "[" + std::to_string(k) + "] = " + std::to_string(v) +
                      " is outside 0.." + std::to_string(n - 1));
    if (first[v] != n)
      throw Rejection(std::string(what) + ": value " + std::to_string(v) + " appears at " +
                      std::to_string(first[v]) + " and at " + std::to_string(k));
    first[v] = k;
  }
}

void write_solution_text(const std::string& path, const std::string& text) {
  if (path.find('\0') != std::string::npos) throw Rejection("the file name holds a NUL character");
  auto fail = [&](int err) { throw IoError(err, os_error_description(err), path); };
  int fd = open_heard(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) fail(errno);
  struct Closer {
    int& fd;
    ~Closer() {
      if (fd >= 0) ::close(fd);
    }
  } closer{fd};
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0) {
      if (errno != EINTR) fail(errno);
      interrupted_system_call();
      continue;
    }
    done += static_cast<std::size_t>(n);
    interruption_point();
  }
  // Set to -1 first, so that a throw after the close does not make Closer close the number again;
  // by then it could belong to another file.
  const int closing = fd;
  fd = -1;
  if (::close(closing) != 0 && errno != EINTR) fail(errno);
}

}  // namespace vornik
