// Line and token reading for the data files: bytes come in through one
// fixed buffer, lines end at LF (a CR before it is dropped), every line must
// be UTF-8, and tokens are separated by runs of Unicode white space. Every
// read is an interruption point (common/interruption.h), and so is every
// system call a signal cuts short.
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>

namespace vornik {

// Where the bytes of a text come from; read() fills up to `capacity` bytes
// and returns how many, 0 at the end. A read error is an InternalFailure.
class ByteSource {
 public:
  virtual ~ByteSource() = default;
  virtual std::size_t read(char* buffer, std::size_t capacity) = 0;
  // What messages call the text: a file's path.
  virtual std::string name() const { return "the text"; }
};

// How a FileSource reports the system's errors.
enum class FileErrors : unsigned char {
  // Opening: IoError(errno, "<description> (os error N)"); reading:
  // InternalFailure; a NUL in the path: IoError(0, ...).
  Plain,
  // Opening and reading: IoError(errno, "<description>", path), a directory
  // included (EISDIR); a NUL in the path: Rejection.
  Named,
};

// open(2) of `path`, tried again whenever a signal cuts the call short (a
// FIFO waiting for its other end, say) once the interruption point has
// looked; -1 with errno set on any other failure.
int open_heard(const std::string& path, int flags, unsigned mode = 0);

// A file opened read-only; closed when the source is destroyed, on every path.
class FileSource final : public ByteSource {
 public:
  explicit FileSource(const std::string& path, FileErrors errors = FileErrors::Plain);
  ~FileSource() override;
  FileSource(const FileSource&) = delete;
  FileSource& operator=(const FileSource&) = delete;
  std::size_t read(char* buffer, std::size_t capacity) override;
  std::string name() const override { return path_; }

 private:
  [[noreturn]] void fail_read(int err) const;

  int fd_ = -1;
  FileErrors errors_;
  std::string path_;
};

// An in-memory text, handed out at most `chunk` bytes per read so that lines
// straddling buffer boundaries can be exercised without a file.
class MemorySource final : public ByteSource {
 public:
  explicit MemorySource(std::string_view text, std::size_t chunk = 8192)
      : text_(text), chunk_(chunk == 0 ? 1 : chunk) {}
  std::size_t read(char* buffer, std::size_t capacity) override;

 private:
  std::string_view text_;
  std::size_t chunk_;
};

// "<description> (os error N)", the text of a system error.
std::string os_error_text(int err);
// The system's description of an error alone.
std::string os_error_description(int err);

// True when `s` is well-formed UTF-8: no overlong forms, no surrogates,
// nothing above U+10FFFF, no truncated sequence.
bool is_valid_utf8(std::string_view s);

// Yields the lines of a source one by one. A line is a view that stays valid
// until the next call; it lies in the read buffer unless it straddles two
// reads, in which case it is gathered in one reused string.
class LineReader {
 public:
  static constexpr std::size_t kBufferSize = 8192;
  // The longest line read: a FULL_MATRIX row of 100,000 cities is about
  // 1 MB, and a file that is one endless line (/dev/zero, say) must end in
  // an error rather than exhaust the memory.
  static constexpr std::size_t kMaxLineBytes = std::size_t{64} << 20;

  // With `require_utf8` false, lines are handed out as bytes, unchecked.
  explicit LineReader(ByteSource& source, bool require_utf8 = true)
      : source_(source), require_utf8_(require_utf8) {}

  // False at the end of the text. Invalid UTF-8 is an InternalFailure; a
  // line longer than kMaxLineBytes is a FormatError naming the source and
  // the line.
  bool next(std::string_view& line);
  // 1-based number of the line last returned.
  std::size_t line_number() const { return line_number_; }

 private:
  bool fill();
  [[noreturn]] void fail_too_long() const;

  ByteSource& source_;
  bool require_utf8_;
  std::array<char, kBufferSize> buffer_;
  std::size_t begin_ = 0, end_ = 0;
  std::string carry_;
  bool at_end_ = false;
  std::size_t line_number_ = 0;
};

// A line with a '#' anywhere is a comment, numbers before it included.
inline bool is_comment(std::string_view line) { return line.find('#') != std::string_view::npos; }

// Splits valid UTF-8 at runs of white space. The white-space set is the
// Unicode White_Space property: U+0009..U+000D, U+0020, U+0085, U+00A0,
// U+1680, U+2000..U+200A, U+2028, U+2029, U+202F, U+205F, U+3000. (The
// information separators U+001C..U+001F are not white space by that property,
// though some libraries split at them; here they belong to tokens.)
class Tokenizer {
 public:
  explicit Tokenizer(std::string_view line) : rest_(line) {}
  // False when no token is left.
  bool next(std::string_view& token);

 private:
  std::string_view rest_;
};

// A token as shown in a message: control characters written as \xNN (a NUL
// would otherwise cut the message short) and a long token cut after 64 bytes,
// at a character boundary, with "..." appended.
std::string quote_token(std::string_view token);

// Byte length of the white-space character at the start of `s` (valid
// UTF-8, not empty), or 0 when it does not start with white space.
std::size_t white_space_length(std::string_view s);

}  // namespace vornik
