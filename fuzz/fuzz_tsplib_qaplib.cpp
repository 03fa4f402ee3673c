// libFuzzer target for the TSPLIB95 and QAPLIB readers. Every input goes to
// both readers, and each result is checked:
//  - read from memory in chunks whose size the input picks and from a file:
//    the same instance or the same failure, type and text;
//  - a failure is a FormatError that starts with the file's name and names a
//    line the text has (or none), or the Rejection of a table too large;
//    nothing else escapes;
//  - TSPLIB: the instance's sizes agree with each other; written back in a
//    canonical form (coordinates or FULL_MATRIX, every number exact) it reads
//    back to the same instance; its distance table (up to 200 nodes) has a
//    zero diagonal and each entry equals TSPLIB95's C expression, evaluated
//    here with C integer conversions wherever those are defined;
//  - QAPLIB: the instance against a reference that splits the text into
//    lines and tokens itself and predicts the size, the entries or the
//    failure with its text; for small instances with integral entries the
//    full-sum kind's deltas against the change of its value.
// Any disagreement aborts, so the fuzzer reports it as a crash.
#include <fcntl.h>
#include <unistd.h>

#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "common/failure.h"
#include "fuzz_check.h"
#include "io/number_parse.h"
#include "io/qaplib.h"
#include "io/tsplib.h"
#include "problem/evaluation.h"

using namespace vornik;

namespace {

bool same_values(const std::vector<double>& a, const std::vector<double>& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t k = 0; k < a.size(); ++k)
    if (!same_bits(a[k], b[k])) return false;
  return true;
}

struct Outcome {
  enum Kind { kOk, kFormat, kRejection, kIo, kOther } kind = kOk;
  std::string message;
  bool operator==(const Outcome& o) const { return kind == o.kind && message == o.message; }
};

Outcome outcome_of(const std::function<void()>& f) {
  Outcome o;
  try {
    f();
  } catch (const FormatError& e) {
    o = {Outcome::kFormat, e.what()};
  } catch (const Rejection& e) {
    o = {Outcome::kRejection, e.what()};
  } catch (const IoError& e) {
    o = {Outcome::kIo, e.what()};
  } catch (...) {
    o = {Outcome::kOther, "?"};
  }
  return o;
}

std::string g_path;

// Exit handlers run when the inputs are replayed; under libFuzzer they do not,
// and fuzz/run.sh removes the file instead.
void remove_file() { ::unlink(g_path.c_str()); }

// One file per process, overwritten in place.
const std::string& write_file(std::string_view text) {
  if (g_path.empty()) {
    g_path = "/tmp/vornik_fuzz_files_" + std::to_string(::getpid()) + ".txt";
    std::atexit(remove_file);
  }
  const std::string& path = g_path;
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
  CHECK(fd >= 0);
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    CHECK(n > 0);
    done += static_cast<std::size_t>(n);
  }
  CHECK(::ftruncate(fd, static_cast<off_t>(text.size())) == 0);
  ::close(fd);
  return path;
}

std::size_t line_count(std::string_view text) {
  std::size_t lines = 0;
  for (char c : text) lines += c == '\n';
  return lines + (!text.empty() && text.back() != '\n');
}

// "<file>: ..." or "<file>, line L: ..." with 1 <= L <= the text's lines.
void check_format_text(const Outcome& o, const std::string& file, std::size_t lines) {
  if (o.kind != Outcome::kFormat) return;
  CHECK(o.message.rfind(file, 0) == 0);
  const std::string rest = o.message.substr(file.size());
  if (rest.rfind(": ", 0) == 0) return;
  CHECK(rest.rfind(", line ", 0) == 0);
  const unsigned long line = std::strtoul(rest.c_str() + 7, nullptr, 10);
  CHECK(line >= 1 && line <= lines);
}

// ---- TSPLIB --------------------------------------------------------------------

bool same_instance(const TsplibInstance& a, const TsplibInstance& b) {
  return a.name == b.name && a.asymmetric == b.asymmetric && a.dimension == b.dimension &&
         a.weight_type == b.weight_type && a.coord_dim == b.coord_dim &&
         same_values(a.coords, b.coords) && same_values(a.weights, b.weights);
}

std::string exact(double v) {
  char text[40];
  std::snprintf(text, sizeof text, "%.17g", v);
  return text;
}

// "KEY : value" lines. Built by appending: chains of + on temporaries draw a
// false -Wrestrict from GCC 12.
void add_line(std::string& out, std::string_view key, std::string_view value) {
  out.append(key).append(" : ").append(value).append(1, '\n');
}

std::string canonical(const TsplibInstance& t) {
  std::string out;
  add_line(out, "NAME", t.name);
  add_line(out, "TYPE", t.asymmetric ? "ATSP" : "TSP");
  add_line(out, "DIMENSION", std::to_string(t.dimension));
  add_line(out, "EDGE_WEIGHT_TYPE", tsplib_name(t.weight_type));
  if (!t.coords.empty()) {
    add_line(out, "NODE_COORD_TYPE", t.coord_dim == 3 ? "THREED_COORDS" : "TWOD_COORDS");
    out.append("NODE_COORD_SECTION\n");
    for (std::uint32_t k = 0; k < t.dimension; ++k) {
      out.append(std::to_string(k + 1));
      for (std::uint32_t c = 0; c < t.coord_dim; ++c)
        out.append(1, ' ').append(exact(t.coords[k * t.coord_dim + c]));
      out.append(1, '\n');
    }
  }
  if (t.weight_type == TsplibWeightType::Explicit) {
    add_line(out, "EDGE_WEIGHT_FORMAT", "FULL_MATRIX");
    out.append("EDGE_WEIGHT_SECTION\n");
    for (double w : t.weights) out.append(exact(w)).append(1, '\n');
  }
  return out.append("EOF\n");
}

// TSPLIB95's expressions with C's conversions: `ok` turns false where a
// conversion would be undefined (NaN, infinite or out of int's range).
struct CRef {
  bool ok = true;
  int to_int(double x) {
    if (!(x > INT_MIN - 1.0 && x < INT_MAX + 1.0)) {
      ok = false;
      return 0;
    }
    return static_cast<int>(x);
  }
  int nint(double x) { return to_int(x + 0.5); }

  double distance(TsplibWeightType type, const double* a, const double* b) {
    const double xd = a[0] - b[0], yd = a[1] - b[1];
    switch (type) {
      case TsplibWeightType::Euc2d:
        return nint(std::sqrt(xd * xd + yd * yd));
      case TsplibWeightType::Euc3d: {
        const double zd = a[2] - b[2];
        return nint(std::sqrt(xd * xd + yd * yd + zd * zd));
      }
      case TsplibWeightType::Ceil2d:
        return std::ceil(std::sqrt(xd * xd + yd * yd));
      case TsplibWeightType::Att: {
        const double rij = std::sqrt((xd * xd + yd * yd) / 10.0);
        const int tij = nint(rij);
        return tij < rij ? tij + 1 : tij;
      }
      case TsplibWeightType::Geo: {
        const double PI = 3.141592, RRR = 6378.388;
        double lat[2], lon[2];
        const double* p[2] = {a, b};
        for (int k = 0; k < 2; ++k) {
          int deg = to_int(p[k][0]);
          double min = p[k][0] - deg;
          lat[k] = PI * (deg + 5.0 * min / 3.0) / 180.0;
          deg = to_int(p[k][1]);
          min = p[k][1] - deg;
          lon[k] = PI * (deg + 5.0 * min / 3.0) / 180.0;
        }
        const double q1 = std::cos(lon[0] - lon[1]);
        const double q2 = std::cos(lat[0] - lat[1]);
        const double q3 = std::cos(lat[0] + lat[1]);
        return to_int(RRR * std::acos(0.5 * ((1.0 + q1) * q2 - (1.0 - q1) * q3)) + 1.0);
      }
      case TsplibWeightType::Man2d:
        return nint(std::fabs(xd) + std::fabs(yd));
      case TsplibWeightType::Man3d:
        return nint(std::fabs(xd) + std::fabs(yd) + std::fabs(a[2] - b[2]));
      case TsplibWeightType::Max2d: {
        const int x = nint(std::fabs(xd)), y = nint(std::fabs(yd));
        return x > y ? x : y;
      }
      case TsplibWeightType::Max3d: {
        const int x = nint(std::fabs(xd)), y = nint(std::fabs(yd)),
                  z = nint(std::fabs(a[2] - b[2]));
        return x > y ? (x > z ? x : z) : (y > z ? y : z);
      }
      case TsplibWeightType::Explicit:
        break;
    }
    ok = false;
    return 0;
  }
};

void check_table(const TsplibInstance& t) {
  const std::size_t n = t.dimension;
  const std::vector<double> table = tsplib_distance_table(t, "f");
  CHECK(table.size() == n * n);
  for (std::size_t p = 0; p < n; ++p) CHECK(same_bits(table[p * n + p], 0.0));
  for (std::size_t p = 0; p < n; ++p)
    for (std::size_t q = 0; q < n; ++q) {
      if (p == q) continue;
      if (t.weight_type == TsplibWeightType::Explicit) {
        CHECK(same_bits(table[p * n + q], t.weights[p * n + q]));
        continue;
      }
      CRef ref;
      const double want =
          ref.distance(t.weight_type, &t.coords[p * t.coord_dim], &t.coords[q * t.coord_dim]);
      if (ref.ok) CHECK(same_bits(table[p * n + q], want));
      CHECK(same_bits(table[p * n + q], table[q * n + p]));
    }
}

void check_tsplib(std::string_view text, std::size_t chunk, const std::string& path) {
  TsplibInstance from_memory, from_file;
  const Outcome m = outcome_of([&] {
    MemorySource source(text, chunk);
    from_memory = parse_tsplib(source, path);
  });
  const Outcome f = outcome_of([&] { from_file = read_tsplib(path); });
  CHECK(m == f);
  CHECK(m.kind == Outcome::kOk || m.kind == Outcome::kFormat);
  check_format_text(m, path, line_count(text));
  if (m.kind != Outcome::kOk) return;
  CHECK(same_instance(from_memory, from_file));

  const TsplibInstance& t = from_memory;
  const std::size_t n = t.dimension;
  CHECK(n >= 1);
  CHECK(t.coords.empty() || t.coords.size() == n * t.coord_dim);
  CHECK(t.coords.empty() || t.coord_dim == 2 || t.coord_dim == 3);
  if (t.weight_type == TsplibWeightType::Explicit) {
    CHECK(t.weights.size() == n * n);
  } else {
    CHECK(t.weights.empty() && !t.coords.empty());
  }

  const std::string again = canonical(t);
  TsplibInstance back;
  const Outcome b = outcome_of([&] {
    MemorySource source(again, chunk);
    back = parse_tsplib(source, path);
  });
  CHECK(b.kind == Outcome::kOk);
  CHECK(same_instance(back, t));

  if (n <= 200) check_table(t);
}

// ---- QAPLIB --------------------------------------------------------------------

// The reference: lines split here (LF ends a line, a CR before it goes), each
// split into tokens, the tokens then taken in order.
struct RefToken {
  std::string text;
  std::size_t line;
};

std::vector<RefToken> reference_tokens(std::string_view text, std::size_t& last_line) {
  std::vector<RefToken> out;
  last_line = 0;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    const bool last = end == std::string_view::npos;
    if (last) end = text.size();
    std::string_view line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    ++last_line;
    Tokenizer tokens(line);
    std::string_view token;
    while (tokens.next(token)) out.push_back({std::string(token), last_line});
    start = last ? text.size() : end + 1;
  }
  return out;
}

Outcome reference_qaplib(std::string_view text, const std::string& file, QaplibInstance& q) {
  std::size_t last_line = 0;
  const std::vector<RefToken> tokens = reference_tokens(text, last_line);
  auto at = [&](std::size_t line) {
    return line ? file + ", line " + std::to_string(line) + ": " : file + ": ";
  };
  const std::string size_what = "the size n (a whole number from 1 to 4294967295)";
  if (tokens.empty())
    return {Outcome::kFormat, at(last_line) + "expected " + size_what + ", but the file ends"};
  double size;
  if (!parse_number(tokens[0].text, size) || !(size >= 1 && size <= 4294967295.0) ||
      size != std::floor(size))
    return {Outcome::kFormat, at(tokens[0].line) + "expected " + size_what + ", found '" +
                                  quote_token(tokens[0].text) + "'"};
  const std::uint64_t n = static_cast<std::uint64_t>(size);
  q.n = static_cast<std::uint32_t>(n);
  std::size_t k = 1;
  for (int m = 0; m < 2; ++m) {
    std::vector<double>& out = m == 0 ? q.a : q.b;
    for (std::uint64_t e = 0; e < n * n; ++e, ++k) {
      const std::string what = "row " + std::to_string(e / n + 1) + ", column " +
                               std::to_string(e % n + 1) + " of the " + std::to_string(n) + " x " +
                               std::to_string(n) + " matrix " + (m == 0 ? "A" : "B") +
                               " (a number)";
      if (k >= tokens.size())
        return {Outcome::kFormat, at(last_line) + "expected " + what + ", but the file ends"};
      double v;
      if (!parse_number(tokens[k].text, v))
        return {Outcome::kFormat, at(tokens[k].line) + "expected " + what + ", found '" +
                                      quote_token(tokens[k].text) + "'"};
      out.push_back(v);
    }
  }
  if (k < tokens.size())
    return {Outcome::kFormat, at(tokens[k].line) + "unexpected '" + quote_token(tokens[k].text) +
                                  "' after the two " + std::to_string(n) + " x " +
                                  std::to_string(n) + " matrices"};
  return {};
}

void check_deltas(const QaplibInstance& q, const std::uint8_t* data, std::size_t size) {
  const std::size_t n = q.n;
  for (double v : q.a)
    if (!(std::fabs(v) <= 1048576.0 && v == std::floor(v))) return;
  for (double v : q.b)
    if (!(std::fabs(v) <= 1048576.0 && v == std::floor(v))) return;
  Matrix a(n), b(n);
  for (std::size_t p = 0; p < n; ++p) {
    a[p].assign(q.a.begin() + p * n, q.a.begin() + p * n + n);
    b[p].assign(q.b.begin() + p * n, q.b.begin() + p * n + n);
  }
  const Evaluation e = Evaluation::qap_full(a, b);
  // A permutation drawn from the input's bytes.
  State s(n);
  for (std::uint32_t k = 0; k < n; ++k) s[k] = k;
  for (std::size_t k = n; k > 1; --k) std::swap(s[k - 1], s[data[k % size] % k]);
  auto full = [&](const State& p) {
    double sum = 0.0;
    for (std::size_t u = 0; u < n; ++u)
      for (std::size_t v = 0; v < n; ++v) sum += a[u][v] * b[p[u]][p[v]];
    return sum;
  };
  const double before = full(s);
  CHECK(e.eval(s) == before);
  for (MoveKind kind : {MoveKind::Swap, MoveKind::Reverse}) {
    MoveType t = MoveType::simple(kind, Xoshiro128pp::from_seed(1));
    t.set_size(static_cast<std::uint32_t>(n));
    for (const Move& m : t.get_all_mov()) {
      State after = s;
      t.do_move(after, m);
      State scratch = s;
      CHECK(e.delta_eval(m, t, scratch) == full(after) - before);
      CHECK(scratch == s);
    }
  }
}

void check_qaplib(std::string_view text, std::size_t chunk, const std::string& path,
                  const std::uint8_t* data, std::size_t size) {
  QaplibInstance want, from_memory, from_file;
  const Outcome r = reference_qaplib(text, path, want);
  const Outcome m = outcome_of([&] {
    MemorySource source(text, chunk);
    from_memory = parse_qaplib(source, path);
  });
  const Outcome f = outcome_of([&] { from_file = read_qaplib(path); });
  CHECK(m == r);
  CHECK(f == r);
  check_format_text(m, path, line_count(text));
  if (m.kind != Outcome::kOk) return;
  for (const QaplibInstance* got : {&from_memory, &from_file}) {
    CHECK(got->n == want.n);
    CHECK(same_values(got->a, want.a));
    CHECK(same_values(got->b, want.b));
  }
  if (want.n <= 24) check_deltas(want, data, size);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const std::string& path = write_file(text);
  const std::size_t chunk = size == 0 ? 1 : 1 + data[size - 1] % 64;
  check_tsplib(text, chunk, path);
  check_qaplib(text, chunk, path, data, size == 0 ? 1 : size);
  return 0;
}
