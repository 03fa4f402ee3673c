/*
 * Calls getrandom until the buffer is full, since one call may deliver fewer bytes than asked.
 */
#include "common/entropy.h"

#include <sys/random.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "common/failure.h"

namespace vornik {

void fill_from_entropy(void* out, std::size_t size, const char* failure) {
  auto* bytes = static_cast<unsigned char*>(out);
  std::size_t got = 0;
  while (got < size) {
    const ssize_t r = getrandom(bytes + got, size - got, 0);
    if (r < 0) {
      // A signal interrupted the call before it delivered anything, so the same range is requested
      // again.
      if (errno == EINTR) continue;
      throw InternalFailure(std::string(failure) + ": " + std::strerror(errno));
    }
    got += static_cast<std::size_t>(r);
  }
}

}  // namespace vornik
