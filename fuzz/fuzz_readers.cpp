// libFuzzer target for the data-file readers. Each input is checked against
// plain reference implementations written here in a different style:
//  - every token: the number grammar (a state machine) and, for accepted
//    decimal tokens, the value bit for bit against glibc's strtod;
//  - every line: UTF-8 validity (decode and range-check) and the split at
//    white space (decode to code points, compare with a set);
//  - the whole input, read from memory in chunks of varying size and from a
//    file: read_csv against a whole-buffer reference reader, then each matrix
//    reader against its definition, failures included.
// Any disagreement aborts, so the fuzzer reports it as a crash.
#include <fcntl.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/failure.h"
#include "fuzz_check.h"
#include "io/io.h"

using namespace vornik;

namespace {

// --- reference number grammar ---------------------------------------------

enum State { kStart, kSign, kInt, kDotOnly, kFrac, kExp, kExpSign, kExpDigits, kDead };

State step(State s, char c) {
  const bool digit = c >= '0' && c <= '9';
  const bool sign = c == '+' || c == '-';
  const bool e = c == 'e' || c == 'E';
  switch (s) {
    case kStart:
      return sign ? kSign : digit ? kInt : c == '.' ? kDotOnly : kDead;
    case kSign:
      return digit ? kInt : c == '.' ? kDotOnly : kDead;
    case kInt:
      return digit ? kInt : c == '.' ? kFrac : e ? kExp : kDead;
    case kDotOnly:
      return digit ? kFrac : kDead;
    case kFrac:
      return digit ? kFrac : e ? kExp : kDead;
    case kExp:
      return sign ? kExpSign : digit ? kExpDigits : kDead;
    case kExpSign:
    case kExpDigits:
      return digit ? kExpDigits : kDead;
    default:
      return kDead;
  }
}

bool reference_decimal(std::string_view t) {
  State s = kStart;
  for (char c : t) s = step(s, c);
  return s == kInt || s == kFrac || s == kExpDigits;
}

// Returns 1 for inf/infinity, 2 for nan, 0 otherwise; `negative` from the sign.
int reference_word(std::string_view t, bool& negative) {
  negative = !t.empty() && t[0] == '-';
  if (!t.empty() && (t[0] == '+' || t[0] == '-')) t.remove_prefix(1);
  std::string lower;
  for (char c : t) lower += static_cast<char>((c >= 'A' && c <= 'Z') ? c + 32 : c);
  if (lower == "inf" || lower == "infinity") return 1;
  if (lower == "nan") return 2;
  return 0;
}

void check_number(std::string_view token) {
  double value = 12345.0;
  const bool accepted = parse_number(token, value);
  bool negative = false;
  const int word = reference_word(token, negative);
  if (word != 0) {
    CHECK(accepted);
    CHECK(word == 1 ? std::isinf(value) : std::isnan(value));
    CHECK(std::signbit(value) == negative);
    return;
  }
  CHECK(accepted == reference_decimal(token));
  if (!accepted) {
    CHECK(value == 12345.0);
    return;
  }
  const std::string copy(token);
  char* end = nullptr;
  const double expected = std::strtod(copy.c_str(), &end);
  CHECK(end == copy.c_str() + copy.size());
  if (!same_bits(value, expected)) {
    std::fprintf(stderr, "token '%s': parse_number %.17g, strtod %.17g\n", copy.c_str(), value,
                 expected);
    std::abort();
  }
}

// --- reference UTF-8 and white space --------------------------------------

// Decodes `s` into code points; nullopt when it is not valid UTF-8.
std::optional<std::vector<std::uint32_t>> decode(std::string_view s) {
  static const std::uint32_t kMin[] = {0, 0, 0x80, 0x800, 0x10000};
  std::vector<std::uint32_t> out;
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  std::size_t i = 0, n = s.size();
  while (i < n) {
    std::uint32_t c = p[i];
    int len;
    if (c < 0x80) {
      len = 1;
    } else if ((c & 0xE0) == 0xC0) {
      len = 2, c &= 0x1F;
    } else if ((c & 0xF0) == 0xE0) {
      len = 3, c &= 0x0F;
    } else if ((c & 0xF8) == 0xF0) {
      len = 4, c &= 0x07;
    } else {
      return std::nullopt;
    }
    if (i + len > n) return std::nullopt;
    for (int k = 1; k < len; ++k) {
      if ((p[i + k] & 0xC0) != 0x80) return std::nullopt;
      c = (c << 6) | (p[i + k] & 0x3F);
    }
    if (len > 1 && c < kMin[len]) return std::nullopt;
    if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return std::nullopt;
    out.push_back(c);
    i += len;
  }
  return out;
}

bool reference_space(std::uint32_t c) {
  static const std::uint32_t kSpaces[] = {0x09,   0x0A,   0x0B,   0x0C,   0x0D,   0x20,   0x85,
                                          0xA0,   0x1680, 0x2000, 0x2001, 0x2002, 0x2003, 0x2004,
                                          0x2005, 0x2006, 0x2007, 0x2008, 0x2009, 0x200A, 0x2028,
                                          0x2029, 0x202F, 0x205F, 0x3000};
  for (std::uint32_t s : kSpaces) {
    if (c == s) return true;
  }
  return false;
}

std::size_t utf8_length(std::uint32_t c) {
  return c < 0x80 ? 1 : c < 0x800 ? 2 : c < 0x10000 ? 3 : 4;
}

std::vector<std::string_view> reference_tokens(std::string_view line,
                                               const std::vector<std::uint32_t>& cps) {
  std::vector<std::string_view> out;
  std::size_t pos = 0, start = 0;
  bool in_token = false;
  for (std::uint32_t c : cps) {
    if (reference_space(c)) {
      if (in_token) out.push_back(line.substr(start, pos - start));
      in_token = false;
    } else if (!in_token) {
      in_token = true;
      start = pos;
    }
    pos += utf8_length(c);
  }
  if (in_token) out.push_back(line.substr(start));
  return out;
}

// --- reference reader -----------------------------------------------------

// Whole characters up to 64 bytes, "..." when something was left out, and
// control characters as \xNN.
std::string reference_quote(std::string_view token) {
  const auto cps = decode(token);
  CHECK(cps.has_value());
  std::size_t used = 0;
  for (std::uint32_t c : *cps) {
    if (used + utf8_length(c) > 64) break;
    used += utf8_length(c);
  }
  std::string out;
  for (char ch : token.substr(0, used)) {
    const auto c = static_cast<unsigned char>(ch);
    if (c < 0x20 || c == 0x7F) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\x%02x", c);
      out += buf;
    } else {
      out += ch;
    }
  }
  return used < token.size() ? out + "..." : out;
}

struct Outcome {
  enum Kind { kOk, kInternal, kIo } kind = kOk;
  std::string message;
  int os_errno = 0;
  bool operator==(const Outcome& o) const {
    return kind == o.kind && message == o.message && os_errno == o.os_errno;
  }
};

// Lines of the whole input at once, with the line-number of each.
struct RefLine {
  std::string_view text;
  std::size_t number;
};

std::vector<RefLine> reference_lines(std::string_view text) {
  std::vector<RefLine> lines;
  std::size_t number = 0;
  while (!text.empty()) {
    const std::size_t lf = text.find('\n');
    std::string_view line = text.substr(0, lf);
    if (lf != std::string_view::npos && !line.empty() && line.back() == '\r') {
      line.remove_suffix(1);
    }
    lines.push_back({line, ++number});
    text.remove_prefix(lf == std::string_view::npos ? text.size() : lf + 1);
  }
  return lines;
}

// Every line is checked, the tokenizer compared, and each token's number
// grammar cross-checked, whatever the reader then makes of it.
void check_lines(const std::vector<RefLine>& lines) {
  for (const RefLine& l : lines) {
    const auto cps = decode(l.text);
    CHECK(cps.has_value() == is_valid_utf8(l.text));
    if (!cps) continue;
    const auto expected = reference_tokens(l.text, *cps);
    Tokenizer tokens(l.text);
    std::string_view token;
    std::size_t k = 0;
    while (tokens.next(token)) {
      CHECK(k < expected.size());
      CHECK(token == expected[k]);
      CHECK(token.data() == expected[k].data());
      ++k;
      check_number(token);
    }
    CHECK(k == expected.size());
  }
}

Outcome reference_csv(const std::vector<RefLine>& lines, std::vector<double>& values) {
  for (const RefLine& l : lines) {
    const auto cps = decode(l.text);
    if (!cps) return {Outcome::kInternal, "invalid UTF-8 on line " + std::to_string(l.number)};
    if (l.text.find('#') != std::string_view::npos) continue;
    for (std::string_view t : reference_tokens(l.text, *cps)) {
      double v;
      if (!parse_number(t, v)) {
        return {Outcome::kInternal,
                "invalid number '" + reference_quote(t) + "' on line " + std::to_string(l.number)};
      }
      values.push_back(v);
    }
  }
  return {};
}

template <class F>
Outcome outcome_of(F&& f) {
  try {
    f();
  } catch (const IoError& e) {
    return {Outcome::kIo, e.what(), e.os_errno()};
  } catch (const InternalFailure& e) {
    return {Outcome::kInternal, e.what()};
  }
  return {};
}

bool same_values(const std::vector<double>& a, const std::vector<double>& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (!same_bits(a[i], b[i])) return false;
  }
  return true;
}

bool same_matrix(const Matrix& a, const Matrix& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (!same_values(a[i], b[i])) return false;
  }
  return true;
}

Outcome reference_matrix(const Outcome& csv, const std::vector<double>& v, Matrix& m) {
  if (csv.kind != Outcome::kOk) return csv;
  std::size_t c = 0;
  while (c * c < v.size()) ++c;
  if (c * c != v.size()) return {Outcome::kIo, "distanceMatrix is not a square", 0};
  if (c == 0) return {Outcome::kInternal, ""};  // text is the reader's own
  m.assign(c, std::vector<double>(c));
  for (std::size_t i = 0; i < v.size(); ++i) m[i / c][i % c] = v[i];
  for (std::size_t p = 0; p < c; ++p) {
    if (!(m[p][p] == 0.0)) {
      return {Outcome::kIo, "distance to location " + std::to_string(p) + " itself is not zero", 0};
    }
  }
  return {};
}

Matrix reference_coord(const std::vector<double>& v) {
  const std::size_t n = v.size() / 2;
  Matrix m(n, std::vector<double>(n, 0.0));
  for (std::size_t p = 0; p < n; ++p) {
    for (std::size_t q = p + 1; q < n; ++q) {
      const double dy = v[2 * p + 1] - v[2 * q + 1];
      const double dx = v[2 * p] - v[2 * q];
      m[p][q] = m[q][p] = std::sqrt(dy * dy + dx * dx);
    }
  }
  return m;
}

Outcome reference_dms(const std::vector<RefLine>& lines, Matrix& m) {
  std::vector<double> lat, lon;
  for (const RefLine& l : lines) {
    const auto cps = decode(l.text);
    if (!cps) return {Outcome::kInternal, "invalid UTF-8 on line " + std::to_string(l.number)};
    if (l.text.find('#') != std::string_view::npos) continue;
    const auto t = reference_tokens(l.text, *cps);
    double x[8] = {};
    for (std::size_t k = 0; k < 8; ++k) {
      if (k >= t.size()) {
        // The reader's text goes on to name the fields; the start is enough.
        return {Outcome::kInternal, "missing token " + std::to_string(k + 1) + " of 8 on line " +
                                        std::to_string(l.number) + " "};
      }
      if (k == 3 || k == 7) continue;
      if (!parse_number(t[k], x[k])) {
        return {Outcome::kInternal, "invalid number '" + reference_quote(t[k]) + "' on line " +
                                        std::to_string(l.number)};
      }
    }
    double a = (x[0] + x[1] / 60.0) + x[2] / 3600.0;
    double b = (x[4] + x[5] / 60.0) + x[6] / 3600.0;
    lat.push_back(t[3] == "S" ? -a : a);
    lon.push_back(t[7] == "W" ? -b : b);
  }
  const double K = 0.017453292519943295;
  const std::size_t n = lat.size();
  m.assign(n, std::vector<double>(n, 0.0));
  for (std::size_t p = 0; p < n; ++p) {
    for (std::size_t q = p + 1; q < n; ++q) {
      const double fp = lat[p] * K, fq = lat[q] * K;
      const double s1 = std::sin((fq - fp) * 0.5);
      const double s2 = std::sin(((lon[q] - lon[p]) * K) * 0.5);
      const double h = std::cos(fq) * (std::cos(fp) * (s2 * s2)) + s1 * s1;
      m[p][q] = m[q][p] = std::asin(std::sqrt(h)) * 12742.0;
    }
  }
  return {};
}

// --- the file ---------------------------------------------------------------

std::string g_path;

void remove_file() {
  if (!g_path.empty()) unlink(g_path.c_str());
}

// Rewritten in place rather than truncated first: on ext4, truncating a file
// to zero makes its close wait for the data to reach the disk.
const std::string& write_file(std::string_view text) {
  if (g_path.empty()) {
    g_path = "/tmp/vornik_fuzz_readers_" + std::to_string(getpid()) + ".txt";
    std::atexit(remove_file);
  }
  const int fd = open(g_path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
  CHECK(fd >= 0);
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = pwrite(fd, text.data() + done, text.size() - done, static_cast<off_t>(done));
    CHECK(n > 0);
    done += static_cast<std::size_t>(n);
  }
  CHECK(ftruncate(fd, static_cast<off_t>(text.size())) == 0);
  CHECK(close(fd) == 0);
  return g_path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const std::string& path = write_file(text);

  // The whole input as one token, then everything line by line.
  if (size <= 512) check_number(text);
  const std::vector<RefLine> lines = reference_lines(text);
  check_lines(lines);

  std::vector<double> ref_values;
  const Outcome ref_csv = reference_csv(lines, ref_values);

  // read_csv from memory, in chunks whose size the input picks, and from a file.
  const std::size_t chunk = size == 0 ? 1 : 1 + data[size - 1] % 64;
  for (int from_file = 0; from_file < 2; ++from_file) {
    std::vector<double> values;
    Outcome got = outcome_of([&] {
      if (from_file) {
        values = read_csv(path);
      } else {
        MemorySource source(text, chunk);
        values = read_csv(source);
      }
    });
    CHECK(got == ref_csv);
    if (got.kind == Outcome::kOk) CHECK(same_values(values, ref_values));
  }

  // The matrix readers, each against its definition.
  {
    Matrix expected, m;
    const Outcome want = reference_matrix(ref_csv, ref_values, expected);
    MemorySource source(text, chunk);
    const Outcome got = outcome_of([&] { m = read_distance_matrix(source); });
    CHECK(got.kind == want.kind);
    if (!(want.kind == Outcome::kInternal && want.message.empty())) CHECK(got == want);
    if (got.kind == Outcome::kOk) CHECK(same_matrix(m, expected));
  }
  // Beyond a few hundred points the quadratic matrix only costs time: the
  // paths are the same as for small ones.
  if (ref_values.size() <= 400) {
    Matrix m;
    MemorySource source(text, chunk);
    const Outcome got = outcome_of([&] { m = read_coord2d_to_distance_matrix(source); });
    CHECK(got == ref_csv);
    if (got.kind == Outcome::kOk) CHECK(same_matrix(m, reference_coord(ref_values)));
  }
  {
    Matrix expected, m;
    const Outcome want = reference_dms(lines, expected);
    const Outcome got = outcome_of([&] { m = read_dms_to_distance_matrix(path); });
    CHECK(got.kind == want.kind);
    if (want.message.rfind("missing token ", 0) == 0) {
      CHECK(got.message.rfind(want.message, 0) == 0);
    } else {
      CHECK(got == want);
    }
    if (got.kind == Outcome::kOk) CHECK(same_matrix(m, expected));
  }
  return 0;
}
