/*
 * Reads the size n and then two n x n matrices through one TokenCursor and refuses a bad size, a
 * missing or non-numeric entry and a leftover token, with read_qaplib() merely opening the path
 * for parse_qaplib().
 */
#include "io/qaplib.h"

#include <cmath>

#include "io/token_cursor.h"

namespace vornik {

QaplibInstance parse_qaplib(ByteSource& source, const std::string& file) {
  TokenCursor in(source, file);
  QaplibInstance out;
  double size = 0.0;
  if (!in.next_number(size)) in.fail_expected("the size n (a whole number from 1 to 4294967295)");
  // Written as a negated range so that NaN, which fails each comparison, is refused too.
  if (!(size >= 1.0 && size <= 4294967295.0 && size == std::floor(size)))
    in.fail_found("the size n (a whole number from 1 to 4294967295)");
  out.n = static_cast<std::uint32_t>(size);
  // Widened to 64 bits so that n * n cannot wrap: 4294967295 squared is still below 2^64.
  const std::uint64_t n = out.n;
  // Entries are appended as read: memory follows what the file holds, not
  // what n claims.
  for (std::vector<double>* m : {&out.a, &out.b}) {
    const char* name = m == &out.a ? "A" : "B";
    // For n = 3, k = 5 is reported as row 2, column 3.
    for (std::uint64_t k = 0; k < n * n; ++k) {
      double v = 0.0;
      if (!in.next_number(v))
        in.fail_expected("row " + std::to_string(k / n + 1) + ", column " +
                         std::to_string(k % n + 1) + " of the " + std::to_string(n) + " x " +
                         std::to_string(n) + " matrix " + name + " (a number)");
      m->push_back(v);
    }
  }
  std::string_view extra;
  if (in.next_token(extra))
    in.fail("unexpected '" + quote_token(extra) + "' after the two " + std::to_string(n) + " x " +
            std::to_string(n) + " matrices");
  return out;
}

QaplibInstance read_qaplib(const std::string& path) {
  FileSource file(path, FileErrors::Named);
  return parse_qaplib(file, path);
}

}  // namespace vornik
