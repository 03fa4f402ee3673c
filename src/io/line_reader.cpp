// Line splitting, UTF-8 checking and white-space tokenizing for the readers.
#include "io/line_reader.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

#include "common/failure.h"
#include "common/interruption.h"

namespace vornik {
namespace {

// glibc offers the GNU strerror_r (returns the text) or the XSI one (fills
// the buffer and returns 0); one overload fits whichever is declared.
[[maybe_unused]] const char* strerror_result(int rc, const char* buffer) {
  return rc == 0 ? buffer : "Unknown error";
}
[[maybe_unused]] const char* strerror_result(const char* text, const char*) { return text; }

bool is_continuation(unsigned char b) { return (b & 0xC0) == 0x80; }

bool all_ascii8(const unsigned char* p) {
  std::uint64_t word;
  std::memcpy(&word, p, sizeof word);
  return (word & 0x8080808080808080ULL) == 0;
}

bool is_ascii_space(unsigned char c) { return c == ' ' || (c >= 0x09 && c <= 0x0D); }

}  // namespace

std::string os_error_description(int err) {
  char buffer[256] = {0};
  return strerror_result(strerror_r(err, buffer, sizeof buffer), buffer);
}

std::string os_error_text(int err) {
  return os_error_description(err) + " (os error " + std::to_string(err) + ")";
}

int open_heard(const std::string& path, int flags, unsigned mode) {
  for (;;) {
    const int fd = ::open(path.c_str(), flags, static_cast<mode_t>(mode));
    if (fd >= 0 || errno != EINTR) return fd;
    interrupted_system_call();
  }
}

FileSource::FileSource(const std::string& path, FileErrors errors) : errors_(errors), path_(path) {
  const bool named = errors == FileErrors::Named;
  // open() would stop at an embedded NUL and open some other file.
  if (path.find('\0') != std::string::npos) {
    if (named) throw Rejection("file name contains a NUL byte");
    throw IoError(0, "file name contained an unexpected NUL byte");
  }
  // Opening a FIFO blocks until a writer comes; a signal's handlers may stop
  // the wait.
  fd_ = open_heard(path, O_RDONLY | O_CLOEXEC);
  if (fd_ >= 0) return;
  const int err = errno;
  if (named) throw IoError(err, os_error_description(err), path);
  throw IoError(err, os_error_text(err));
}

void FileSource::fail_read(int err) const {
  if (errors_ == FileErrors::Named) throw IoError(err, os_error_description(err), path_);
  throw InternalFailure("cannot read file: " + os_error_text(err));
}

FileSource::~FileSource() {
  if (fd_ >= 0) ::close(fd_);
}

std::size_t FileSource::read(char* buffer, std::size_t capacity) {
  for (;;) {
    const ssize_t n = ::read(fd_, buffer, capacity);
    if (n >= 0) return static_cast<std::size_t>(n);
    if (errno != EINTR) fail_read(errno);
    interrupted_system_call();
  }
}

std::size_t MemorySource::read(char* buffer, std::size_t capacity) {
  std::size_t n = text_.size();
  if (n > capacity) n = capacity;
  if (n > chunk_) n = chunk_;
  std::memcpy(buffer, text_.data(), n);
  text_.remove_prefix(n);
  return n;
}

bool is_valid_utf8(std::string_view s) {
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  const std::size_t n = s.size();
  std::size_t i = 0;
  while (i < n) {
    if (i + 8 <= n && all_ascii8(p + i)) {
      i += 8;
      continue;
    }
    const unsigned char c = p[i];
    if (c < 0x80) {
      ++i;
      continue;
    }
    // Allowed range of the second byte narrows for E0, ED, F0 and F4: that
    // is what rules out overlong forms, surrogates and code points past
    // U+10FFFF. C0, C1 and F5..FF never start a sequence.
    std::size_t length;
    unsigned char low = 0x80, high = 0xBF;
    if (c >= 0xC2 && c <= 0xDF) {
      length = 2;
    } else if (c >= 0xE0 && c <= 0xEF) {
      length = 3;
      if (c == 0xE0) low = 0xA0;
      if (c == 0xED) high = 0x9F;
    } else if (c >= 0xF0 && c <= 0xF4) {
      length = 4;
      if (c == 0xF0) low = 0x90;
      if (c == 0xF4) high = 0x8F;
    } else {
      return false;
    }
    if (n - i < length) return false;
    if (p[i + 1] < low || p[i + 1] > high) return false;
    for (std::size_t k = 2; k < length; ++k) {
      if (!is_continuation(p[i + k])) return false;
    }
    i += length;
  }
  return true;
}

bool LineReader::fill() {
  interruption_point();
  begin_ = 0;
  end_ = source_.read(buffer_.data(), buffer_.size());
  return end_ > 0;
}

bool LineReader::next(std::string_view& line) {
  carry_.clear();
  for (;;) {
    if (begin_ < end_) {
      const char* start = buffer_.data() + begin_;
      const std::size_t available = end_ - begin_;
      const void* lf = std::memchr(start, '\n', available);
      if (lf != nullptr) {
        const std::size_t length = static_cast<std::size_t>(static_cast<const char*>(lf) - start);
        begin_ += length + 1;
        if (carry_.empty()) {
          line = std::string_view(start, length);
        } else {
          if (carry_.size() + length > kMaxLineBytes) fail_too_long();
          carry_.append(start, length);
          line = carry_;
        }
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        break;
      }
      if (carry_.size() + available > kMaxLineBytes) fail_too_long();
      carry_.append(start, available);
      begin_ = end_;
    }
    if (at_end_ || !fill()) {
      at_end_ = true;
      if (carry_.empty()) return false;
      line = carry_;  // the last line, without a line feed
      break;
    }
  }
  ++line_number_;
  if (require_utf8_ && !is_valid_utf8(line)) {
    throw InternalFailure("invalid UTF-8 on line " + std::to_string(line_number_));
  }
  return true;
}

void LineReader::fail_too_long() const {
  throw FormatError(source_.name(), line_number_ + 1,
                    "a line longer than " + std::to_string(kMaxLineBytes) +
                        " bytes (64 MiB), far longer than any data file's lines");
}

// A token as shown in a message: control characters written as \xNN (a NUL
// would otherwise cut the message short) and a long token cut after 64 bytes,
// at a character boundary, with "..." appended.
std::string quote_token(std::string_view token) {
  constexpr std::size_t kMaxBytes = 64;
  bool cut = false;
  if (token.size() > kMaxBytes) {
    std::size_t end = kMaxBytes;
    while (end > 0 && (static_cast<unsigned char>(token[end]) & 0xC0) == 0x80) --end;
    token = token.substr(0, end);
    cut = true;
  }
  std::string out;
  out.reserve(token.size() + 2);
  for (char ch : token) {
    const auto c = static_cast<unsigned char>(ch);
    if (c < 0x20 || c == 0x7F) {
      static const char kHex[] = "0123456789abcdef";
      out += "\\x";
      out += kHex[c >> 4];
      out += kHex[c & 0xF];
    } else {
      out += ch;
    }
  }
  if (cut) out += "...";
  return out;
}

std::size_t white_space_length(std::string_view s) {
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  const std::size_t n = s.size();
  if (n == 0) return 0;
  const unsigned char c = p[0];
  if (c < 0x80) return is_ascii_space(c) ? 1 : 0;
  if (c == 0xC2) {  // U+0085, U+00A0
    return (n >= 2 && (p[1] == 0x85 || p[1] == 0xA0)) ? 2 : 0;
  }
  if (n < 3) return 0;
  if (c == 0xE1) return (p[1] == 0x9A && p[2] == 0x80) ? 3 : 0;  // U+1680
  if (c == 0xE3) return (p[1] == 0x80 && p[2] == 0x80) ? 3 : 0;  // U+3000
  if (c == 0xE2) {
    if (p[1] == 0x80) {  // U+2000..U+200A, U+2028, U+2029, U+202F
      const unsigned char b = p[2];
      return ((b >= 0x80 && b <= 0x8A) || b == 0xA8 || b == 0xA9 || b == 0xAF) ? 3 : 0;
    }
    if (p[1] == 0x81) return p[2] == 0x9F ? 3 : 0;  // U+205F
  }
  return 0;
}

bool Tokenizer::next(std::string_view& token) {
  // Skip the white space before the token.
  for (;;) {
    if (rest_.empty()) return false;
    const std::size_t w = white_space_length(rest_);
    if (w == 0) break;
    rest_.remove_prefix(w);
  }
  // Continuation bytes never match a white-space lead byte, so stepping one
  // byte at a time cannot cut a character in two.
  std::size_t i = 0;
  const std::size_t n = rest_.size();
  while (i < n) {
    const auto c = static_cast<unsigned char>(rest_[i]);
    if (c < 0x80 ? is_ascii_space(c) : white_space_length(rest_.substr(i)) != 0) break;
    ++i;
  }
  token = rest_.substr(0, i);
  rest_.remove_prefix(i);
  return true;
}

}  // namespace vornik
