// TSPLIB tour and QAPLIB solution files: readers on the token cursor the
// instance readers use, so that errors name the file and the line alike, and
// writers that produce what the readers (and the formats' own tools) read.
#include "io/solution_files.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <optional>
#include <string_view>

#include "common/failure.h"
#include "common/interruption.h"
#include "io/number_parse.h"
#include "io/token_cursor.h"

namespace vornik {
namespace {

// A whole number in 1..4294967295 written in plain digits.
std::optional<std::uint32_t> parse_count(std::string_view token) {
  // Ten digits are what 4294967295 needs, and they keep the sum at or below 9999999999, far inside
  // 64 bits. So 4294967296 is summed in full and refused by the last test.
  if (token.empty() || token.size() > 10) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : token) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
  }
  if (value == 0 || value > UINT32_MAX) return std::nullopt;
  return static_cast<std::uint32_t>(value);
}

std::string_view first_word(std::string_view value) {
  Tokenizer t(value);
  std::string_view word;
  t.next(word);
  return word;
}

// Refuses (Rejection) anything but a permutation of 0..n-1, n >= 1.
void check_permutation(const std::vector<std::uint32_t>& values, const char* what) {
  if (values.empty()) throw Rejection(std::string(what) + " is empty");
  const std::size_t n = values.size();
  std::vector<std::size_t> first(n, n);  // position of each value, n = not seen
  for (std::size_t k = 0; k < n; ++k) {
    const std::uint32_t v = values[k];
    // The range is tested before `first` is indexed. With n values in range and none repeated, no
    // gap can remain. {0, 2, 2} stops at k = 2, where first[2] is already 1.
    if (v >= n)
      throw Rejection(std::string(what) + "[" + std::to_string(k) + "] = " + std::to_string(v) +
                      " is outside 0.." + std::to_string(n - 1));
    if (first[v] != n)
      throw Rejection(std::string(what) + ": value " + std::to_string(v) + " appears at " +
                      std::to_string(first[v]) + " and at " + std::to_string(k));
    first[v] = k;
  }
}

// Written through the system calls, so that an open or a write a signal cuts
// short (a FIFO waiting for its reader, say) reaches an interruption point.
void write_text(const std::string& path, const std::string& text) {
  // c_str() ends at the first NUL, so without this test a shorter name would be opened.
  if (path.find('\0') != std::string::npos) throw Rejection("the file name holds a NUL character");
  auto fail = [&](int err) { throw IoError(err, os_error_description(err), path); };
  int fd;
  while ((fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666)) < 0) {
    if (errno != EINTR) fail(errno);
    interrupted_system_call();
  }
  // Holds `fd` by reference: it closes the file when a write fails or an exception passes through,
  // and does nothing once `fd` has been set to -1 below.
  struct Closer {
    int& fd;
    ~Closer() {
      if (fd >= 0) ::close(fd);
    }
  } closer{fd};
  std::size_t done = 0;
  while (done < text.size()) {
    // One write may take fewer bytes than asked, so each round continues at `done` until the text
    // is out.
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0) {
      if (errno != EINTR) fail(errno);
      interrupted_system_call();
      continue;
    }
    done += static_cast<std::size_t>(n);
    interruption_point();
  }
  // Ownership is given up before closing, so a throw from `fail` cannot make Closer close the same
  // number twice. Errors held back until close still surface; EINTR is not retried, since Linux
  // has released the descriptor by then.
  const int closing = fd;
  fd = -1;
  if (::close(closing) != 0 && errno != EINTR) fail(errno);
}

// The shortest text that reads back as the same double ("578", "0.1").
std::string number_text(double value) {
  // The shortest form of a double takes at most 24 characters, as in -2.2250738585072014e-308, so
  // the buffer suffices and only the end pointer is used. to_chars writes no terminator.
  char text[32];
  const auto end = std::to_chars(text, text + sizeof text, value).ptr;
  return std::string(text, end);
}

// Reads the header line by line up to TOUR_SECTION, collects the nodes token by token from there,
// and checks the list as a whole in finish(). An object serves one run(), because finish() moves
// the nodes out; the file name must outlive it.
class TourParser {
 public:
  TourParser(ByteSource& source, const std::string& file) : in_(source, file), file_(file) {}

  std::vector<std::uint32_t> run() {
    while (in_.next_line()) {
      if (in_.at_line_end()) continue;
      std::string_view keyword, value;
      const bool colon = in_.split_entry(keyword, value);
      // Both section words are tested before the colon, which they may lack. An EOF here means the
      // section never came, so it leads to the error after the loop.
      if (keyword == "EOF") break;
      if (keyword == "TOUR_SECTION") {
        // split_entry has left the cursor just after the keyword, so nodes on the same line as
        // TOUR_SECTION are read too.
        tour_section();
        return finish();
      }
      if (!colon)
        in_.fail("expected a header entry 'KEYWORD : value' or TOUR_SECTION, found '" +
                 quote_token(keyword) + "'");
      entry(keyword, value);
    }
    throw FormatError(file_, 0, "no TOUR_SECTION with the tour");
  }

 private:
  void entry(std::string_view keyword, std::string_view value) {
    if (keyword == "TYPE") {
      const std::string_view type = first_word(value);
      if (type != "TOUR")
        in_.fail("TYPE " + quote_token(type) + " is not a tour (expected TYPE : TOUR)");
    } else if (keyword == "DIMENSION") {
      const auto n = parse_count(first_word(value));
      if (!n)
        in_.fail("expected a whole number of nodes from 1 to 4294967295 after DIMENSION, found '" +
                 quote_token(value) + "'");
      // parse_count never yields 0, which leaves 0 free to mean not given. A repeated DIMENSION
      // passes if it agrees.
      if (dimension_ != 0 && dimension_ != *n)
        in_.fail("DIMENSION " + std::to_string(*n) + " contradicts the earlier DIMENSION " +
                 std::to_string(dimension_));
      dimension_ = *n;
    } else if (keyword == "NAME" || keyword == "COMMENT") {
      // Nothing the tour needs.
    } else {
      in_.fail("unknown header entry '" + quote_token(keyword) +
               "' (a tour file has NAME, TYPE, COMMENT, DIMENSION and TOUR_SECTION)");
    }
  }

  std::string range() const {
    return dimension_ != 0 ? "a node number from 1 to " + std::to_string(dimension_)
                           : std::string("a node number (1 or more)");
  }

  void tour_section() {
    std::string_view token;
    while (in_.next_token(token)) {
      // The end marks are matched as text before any number is parsed, since -1 would fail the
      // range test below.
      if (token == "-1") return after_end();
      if (token == "EOF") return;
      double id = 0.0;
      const double top = dimension_ != 0 ? dimension_ : 4294967295.0;
      // The comparison is negated as a whole so that NaN, for which it is false, is refused along
      // with 0, 2.5 or a number above `top`. What passes fits the 32-bit cast.
      if (!parse_number(token, id) || !(id >= 1.0 && id <= top && id == std::floor(id)))
        in_.fail_found(range() + ", or -1 to end the tour");
      // Tested before storing, so the surplus node is reported on its own line; finish() could
      // only tell that the count is wrong.
      if (dimension_ != 0 && nodes_.size() == dimension_)
        in_.fail("more than DIMENSION " + std::to_string(dimension_) + " nodes in TOUR_SECTION");
      nodes_.push_back(static_cast<std::uint32_t>(id) - 1);
      lines_.push_back(in_.line());
    }
  }

  // After -1 only EOF may follow: a file holds one tour.
  void after_end() {
    // Taken first, because looking for the next token may move the cursor to a later line.
    end_line_ = in_.line();
    std::string_view token;
    if (in_.next_token(token) && token != "EOF")
      in_.fail("unexpected '" + quote_token(token) + "' after the -1 that ends the tour");
  }

  std::vector<std::uint32_t> finish() {
    const std::size_t count = nodes_.size();
    // Faults of the whole list are placed at the -1, or at the last line read when the section
    // ended without one.
    const std::size_t where = end_line_ != 0 ? end_line_ : in_.line();
    if (count == 0) throw FormatError(file_, where, "TOUR_SECTION lists no node");
    if (dimension_ != 0 && count != dimension_)
      throw FormatError(file_, where,
                        "TOUR_SECTION lists " + std::to_string(count) + " nodes, DIMENSION is " +
                            std::to_string(dimension_));
    std::vector<std::size_t> seen(count, 0);  // line of each node, 0 = not yet
    for (std::size_t k = 0; k < count; ++k) {
      const std::uint32_t c = nodes_[k];
      // Can fail only without DIMENSION, where the count sets the range: nodes 1 and 3 alone give
      // count 2, and node 3 has c = 2. It also keeps `seen` from being indexed past its end.
      if (c >= count)
        throw FormatError(file_, lines_[k],
                          "node " + std::to_string(c + 1) + " in a tour of " +
                              std::to_string(count) + " nodes (nodes are numbered from 1)");
      if (seen[c] != 0)
        throw FormatError(file_, lines_[k],
                          "node " + std::to_string(c + 1) + " appears again (first on line " +
                              std::to_string(seen[c]) + ")");
      seen[c] = lines_[k];
    }
    return std::move(nodes_);
  }

  TokenCursor in_;
  const std::string& file_;
  std::uint32_t dimension_ = 0;  // 0 = not given
  std::vector<std::uint32_t> nodes_;
  std::vector<std::size_t> lines_;
  std::size_t end_line_ = 0;
};

// The tokens of a solution file outside comment lines.
class SolutionTokens {
 public:
  SolutionTokens(ByteSource& source, const std::string& file) : in_(source, file) {}

  // Steps over line ends itself, because the cursor's own next_token would enter the next line
  // without looking for '#'. `started_` forces the first line to be loaded; a comment line is
  // emptied, so the loop goes on past it.
  bool next(std::string_view& token) {
    while (!started_ || in_.at_line_end()) {
      if (!in_.next_line()) return false;
      started_ = true;
      if (in_.rest_holds('#')) in_.skip_rest_of_line();
    }
    return in_.next_token(token);
  }

  // The next token as a number, or a failure naming `what`.
  double number(const std::string& what) {
    std::string_view token;
    if (!next(token)) in_.fail("expected " + what + ", but the file ends");
    double value = 0.0;
    if (!parse_number(token, value)) in_.fail_found(what);
    return value;
  }

  TokenCursor& cursor() { return in_; }

 private:
  TokenCursor in_;
  bool started_ = false;
};

// Needs a permutation of 0..n-1, as a larger value would write outside q. {1, 2, 0} gives q[1] =
// 0, q[2] = 1, q[0] = 2, that is {2, 0, 1}.
std::vector<std::uint32_t> inverse_of(const std::vector<std::uint32_t>& p) {
  std::vector<std::uint32_t> q(p.size());
  for (std::size_t k = 0; k < p.size(); ++k) q[p[k]] = static_cast<std::uint32_t>(k);
  return q;
}

}  // namespace

std::vector<std::uint32_t> parse_tsplib_tour(ByteSource& source, const std::string& file) {
  return TourParser(source, file).run();
}

std::vector<std::uint32_t> read_tsplib_tour(const std::string& path) {
  FileSource file(path, FileErrors::Named);
  return parse_tsplib_tour(file, path);
}

std::string tsplib_tour_text(const std::vector<std::uint32_t>& tour, const std::string& name) {
  check_permutation(tour, "tour");
  // A line break would end the NAME entry early and make the rest of the name a line of its own.
  if (name.find_first_of("\r\n") != std::string::npos)
    throw Rejection("the tour's name holds a line break");
  std::string text = "NAME : " + name +
                     "\nTYPE : TOUR\nDIMENSION : " + std::to_string(tour.size()) +
                     "\nTOUR_SECTION\n";
  for (std::uint32_t city : tour) text += std::to_string(std::uint64_t{city} + 1) + "\n";
  text += "-1\nEOF\n";
  return text;
}

void write_tsplib_tour(const std::string& path, const std::vector<std::uint32_t>& tour,
                       const std::string& name) {
  // The text is complete, and its checks passed, before the file is opened and truncated, so a
  // refused tour leaves an existing file as it was.
  write_text(path, tsplib_tour_text(tour, name));
}

QaplibSolutionFile parse_qaplib_solution(ByteSource& source, const std::string& file) {
  SolutionTokens tokens(source, file);
  TokenCursor& in = tokens.cursor();
  const char* size_text = "the size n (a whole number from 1 to 4294967295)";
  const double size = tokens.number(size_text);
  if (!(size >= 1.0 && size <= 4294967295.0 && size == std::floor(size))) in.fail_found(size_text);
  const auto n = static_cast<std::uint32_t>(size);
  QaplibSolutionFile out;
  out.value = tokens.number("the solution's value (a number)");
  // Entries are appended as read: memory follows what the file holds.
  std::vector<std::size_t> lines;
  for (std::uint32_t k = 0; k < n; ++k) {
    const std::string what = "entry " + std::to_string(k + 1) + " of the permutation of " +
                             std::to_string(n) + " (a whole number from 1 to " + std::to_string(n) +
                             ")";
    const double v = tokens.number(what);
    // Whether entries count from 0 or from 1 is not known until all are read, so both 0 and n pass
    // for now.
    if (!(v >= 0.0 && v <= n && v == std::floor(v))) in.fail_found(what);
    out.permutation.push_back(static_cast<std::uint32_t>(v));
    lines.push_back(in.line());
  }
  std::string_view extra;
  if (tokens.next(extra))
    in.fail("unexpected '" + quote_token(extra) + "' after the " + std::to_string(n) +
            " entries of the permutation");
  // A 0 can only mean entries counted from 0; otherwise they count from 1.
  for (std::uint32_t v : out.permutation) out.zero_based = out.zero_based || v == 0;
  std::vector<std::size_t> seen(n, 0);  // line of each entry, 0 = not yet
  for (std::size_t k = 0; k < n; ++k) {
    std::uint32_t& v = out.permutation[k];
    // Must come before `seen` is indexed, which has no slot n. With n = 3, 0 1 3 is refused here,
    // 0 2 1 is kept, and 3 1 2 becomes 2 0 1.
    if (out.zero_based && v == n)
      throw FormatError(file, lines[k],
                        "entry " + std::to_string(n) + " beside a 0: the entries must be 1.." +
                            std::to_string(n) + " or 0.." + std::to_string(n - 1));
    // Kept for the message, which quotes the number as the file has it, while `v` is a reference
    // and changes the stored entry. The decrement cannot wrap, since no entry is 0 in that case.
    const std::uint32_t shown = v;
    if (!out.zero_based) --v;
    if (seen[v] != 0)
      throw FormatError(file, lines[k],
                        "entry " + std::to_string(shown) + " appears again (first on line " +
                            std::to_string(seen[v]) + ")");
    seen[v] = lines[k];
  }
  return out;
}

QaplibSolutionFile read_qaplib_solution(const std::string& path) {
  FileSource file(path, FileErrors::Named);
  return parse_qaplib_solution(file, path);
}

std::vector<std::uint32_t> qaplib_solution_state(const QaplibSolutionFile& solution,
                                                 const Evaluation& evaluation,
                                                 const std::string& file, bool& inverse) {
  const std::size_t n = solution.permutation.size();
  if (evaluation.size() != n)
    throw Rejection("argument 'evaluation': an evaluation of size " +
                    std::to_string(evaluation.size()) + " for " + file + ", a solution of size " +
                    std::to_string(n));
  const double listed = evaluation.eval(solution.permutation);
  // The match is exact, without tolerance, and the listed reading wins when both give the value.
  // `inverse` is set only on the two returns, so it keeps its old value when this throws.
  if (listed == solution.value) {
    inverse = false;
    return solution.permutation;
  }
  std::vector<std::uint32_t> q = inverse_of(solution.permutation);
  const double inverted = evaluation.eval(q);
  if (inverted == solution.value) {
    inverse = true;
    return q;
  }
  throw FormatError(file, 0,
                    "the file states the value " + number_text(solution.value) +
                        ", but its permutation gives " + number_text(listed) + " as listed and " +
                        number_text(inverted) + " inverted");
}

std::string qaplib_solution_text(const std::vector<std::uint32_t>& assignment, double value) {
  check_permutation(assignment, "assignment");
  if (!std::isfinite(value))
    throw Rejection("argument 'value': " + number_text(value) + " is not a finite number");
  std::string text = std::to_string(assignment.size()) + " " + number_text(value) + "\n";
  for (std::size_t k = 0; k < assignment.size(); ++k) {
    text += std::to_string(std::uint64_t{assignment[k]} + 1);
    // Twenty entries to a line, and a single break after the last: 45 entries make lines of 20, 20
    // and 5.
    text += (k + 1) % 20 == 0 || k + 1 == assignment.size() ? "\n" : " ";
  }
  return text;
}

void write_qaplib_solution(const std::string& path, const std::vector<std::uint32_t>& assignment,
                           double value) {
  write_text(path, qaplib_solution_text(assignment, value));
}

}  // namespace vornik
