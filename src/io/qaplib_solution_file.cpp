// QAPLIB solution files: the reader on the token cursor the instance readers
// use, so that errors name the file and the line alike, the choice between a
// permutation and its inverse by the value the file states, and a writer
// that produces what the reader (and QAPLIB's own tools) read.
#include "io/qaplib_solution_file.h"

#include <charconv>
#include <cmath>
#include <string_view>

#include "common/failure.h"
#include "io/number_parse.h"
#include "io/solution_writer.h"
#include "io/token_cursor.h"

namespace vornik {
namespace {

// The shortest text that reads back as the same double ("578", "0.1").
std::string number_text(double value) {
  char text[32];
  const auto end = std::to_chars(text, text + sizeof text, value).ptr;
  return std::string(text, end);
}

// The tokens of a solution file outside comment lines.
class SolutionTokens {
 public:
  SolutionTokens(ByteSource& source, const std::string& file) : in_(source, file) {}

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

std::vector<std::uint32_t> inverse_of(const std::vector<std::uint32_t>& p) {
  std::vector<std::uint32_t> q(p.size());
  for (std::size_t k = 0; k < p.size(); ++k) q[p[k]] = static_cast<std::uint32_t>(k);
  return q;
}

}  // namespace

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
    if (out.zero_based && v == n)
      throw FormatError(file, lines[k],
                        "entry " + std::to_string(n) + " beside a 0: the entries must be 1.." +
                            std::to_string(n) + " or 0.." + std::to_string(n - 1));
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
    text += (k + 1) % 20 == 0 || k + 1 == assignment.size() ? "\n" : " ";
  }
  return text;
}

void write_qaplib_solution(const std::string& path, const std::vector<std::uint32_t>& assignment,
                           double value) {
  write_solution_text(path, qaplib_solution_text(assignment, value));
}

}  // namespace vornik
