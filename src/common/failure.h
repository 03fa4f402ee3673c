// Failures that the core raises. The binding layer maps each to one Python
// exception type; the core itself never returns error codes.
#pragma once

#include <cstddef>
#include <stdexcept>
#include <string>
#include <utility>

namespace vornik {

// A failed consistency check or an explicit rejection inside a core operation.
// Raised while handles are locked, it marks them broken for good.
class InternalFailure : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A refused argument that leaves every object as it was (reported as
// ValueError). Unlike InternalFailure it never breaks a handle.
class Rejection : public std::invalid_argument {
 public:
  using std::invalid_argument::invalid_argument;
};

// An object locked again by the thread that holds it (a progress callback
// calling into its own run's problem, say). Refused before anything changes,
// so, unlike other internal failures, it breaks no handle on its way out.
class ReentryRefusal : public InternalFailure {
 public:
  ReentryRefusal() : InternalFailure("object is already in use by this operation") {}
};

// Stops a run early on its caller's request (a signal or a progress callback
// that raised). The caller already holds the reason; the objects keep the
// state the run reached and no handle breaks.
class Cancellation : public std::exception {
 public:
  const char* what() const noexcept override { return "run cancelled"; }
};

// A handle that another thread holds, wanted by a thread that may not wait
// for it because it already holds a handle of the same or a later rank
// (waiting could close a cycle). Raised before anything is locked; it breaks
// nothing (reported as RuntimeError).
class LockOrderRefusal : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A file error: `os_errno` is the system's error number, or 0 for a reader's
// own content error. Without a filename it is reported as an OSError with
// `what()` as its only argument; with one (the empty name "" included), as
// the OSError subclass of the errno with (errno, what(), filename), the way
// Python's own open() reports.
class IoError : public std::runtime_error {
 public:
  IoError(int os_errno, const std::string& text) : std::runtime_error(text), os_errno_(os_errno) {}
  IoError(int os_errno, const std::string& text, std::string filename)
      : std::runtime_error(text),
        os_errno_(os_errno),
        filename_(std::move(filename)),
        has_filename_(true) {}
  int os_errno() const noexcept { return os_errno_; }
  bool has_filename() const noexcept { return has_filename_; }
  const std::string& filename() const noexcept { return filename_; }

 private:
  int os_errno_;
  std::string filename_;
  bool has_filename_ = false;
};

// Content of a data file that does not have the expected form (reported as
// ValueError). The text names the file, the line (1-based; 0 when the fault
// belongs to no one line, as a missing header entry) and what was expected.
class FormatError : public std::runtime_error {
 public:
  FormatError(const std::string& file, std::size_t line, const std::string& message)
      : std::runtime_error(file + (line ? ", line " + std::to_string(line) : std::string()) + ": " +
                           message),
        line_(line) {}
  std::size_t line() const noexcept { return line_; }

 private:
  std::size_t line_;
};

[[noreturn]] inline void fail_index(const char* where) {
  throw InternalFailure(std::string("index out of range in ") + where);
}

}  // namespace vornik
