// TSPLIB95 reader: header entries in any order, the coordinate and weight
// sections read by tokens (rows may wrap freely), display data skipped.
#include "io/tsplib.h"

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <new>
#include <optional>
#include <string_view>

#include "common/failure.h"
#include "common/interruption.h"
#include "io/number_parse.h"
#include "io/token_cursor.h"

namespace vornik {
namespace {

enum class WeightFormat : std::uint8_t {
  Function,
  FullMatrix,
  UpperRow,
  LowerRow,
  UpperDiagRow,
  LowerDiagRow,
  UpperCol,
  LowerCol,
  UpperDiagCol,
  LowerDiagCol,
};

struct Named {
  std::string_view name;
  std::uint8_t value;
};

// TsplibWeightType k > 0 is the point rule kTsplibPointRules[k - 1].
static_assert(static_cast<std::size_t>(TsplibWeightType::Max3d) == std::size(kTsplibPointRules));
constexpr std::string_view kExplicit = "EXPLICIT";

std::optional<TsplibWeightType> weight_type_named(std::string_view name) {
  if (name == kExplicit) return TsplibWeightType::Explicit;
  for (std::size_t k = 0; k < std::size(kTsplibPointRules); ++k)
    if (kTsplibPointRules[k].name == name) return static_cast<TsplibWeightType>(k + 1);
  return std::nullopt;
}

std::string weight_type_names() {
  return std::string(kExplicit) + ", " + tsplib_point_rule_names();
}

constexpr Named kWeightFormats[] = {
    {"FUNCTION", static_cast<std::uint8_t>(WeightFormat::Function)},
    {"FULL_MATRIX", static_cast<std::uint8_t>(WeightFormat::FullMatrix)},
    {"UPPER_ROW", static_cast<std::uint8_t>(WeightFormat::UpperRow)},
    {"LOWER_ROW", static_cast<std::uint8_t>(WeightFormat::LowerRow)},
    {"UPPER_DIAG_ROW", static_cast<std::uint8_t>(WeightFormat::UpperDiagRow)},
    {"LOWER_DIAG_ROW", static_cast<std::uint8_t>(WeightFormat::LowerDiagRow)},
    {"UPPER_COL", static_cast<std::uint8_t>(WeightFormat::UpperCol)},
    {"LOWER_COL", static_cast<std::uint8_t>(WeightFormat::LowerCol)},
    {"UPPER_DIAG_COL", static_cast<std::uint8_t>(WeightFormat::UpperDiagCol)},
    {"LOWER_DIAG_COL", static_cast<std::uint8_t>(WeightFormat::LowerDiagCol)},
};

template <std::size_t N>
std::optional<std::uint8_t> lookup(const Named (&table)[N], std::string_view name) {
  for (const Named& entry : table)
    if (entry.name == name) return entry.value;
  return std::nullopt;
}

template <std::size_t N>
std::string list_names(const Named (&table)[N]) {
  std::string out;
  for (const Named& entry : table) {
    if (!out.empty()) out += ", ";
    out += entry.name;
  }
  return out;
}

bool is_3d(TsplibWeightType t) {
  return t == TsplibWeightType::Euc3d || t == TsplibWeightType::Man3d ||
         t == TsplibWeightType::Max3d;
}

const char* format_name(WeightFormat f) {
  return kWeightFormats[static_cast<std::size_t>(f)].name.data();
}

// Number of weights a format lists for n nodes.
std::uint64_t weight_count(WeightFormat f, std::uint64_t n) {
  switch (f) {
    case WeightFormat::FullMatrix:
      return n * n;
    case WeightFormat::UpperRow:
    case WeightFormat::LowerRow:
    case WeightFormat::UpperCol:
    case WeightFormat::LowerCol:
      return n * (n - 1) / 2;
    case WeightFormat::UpperDiagRow:
    case WeightFormat::LowerDiagRow:
    case WeightFormat::UpperDiagCol:
    case WeightFormat::LowerDiagCol:
      return n * (n + 1) / 2;
    case WeightFormat::Function:
      break;
  }
  return 0;
}

// ---- memory for a table -----------------------------------------------------

std::uint64_t physical_memory_bytes() {
  const long pages = ::sysconf(_SC_PHYS_PAGES);
  const long page = ::sysconf(_SC_PAGE_SIZE);
  if (pages <= 0 || page <= 0) return UINT64_MAX;
  return static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(page);
}

// MemAvailable of /proc/meminfo: what can be had without swapping.
std::uint64_t available_memory_bytes() {
  std::FILE* f = std::fopen("/proc/meminfo", "re");
  if (f == nullptr) return UINT64_MAX;
  char line[256];
  std::uint64_t bytes = UINT64_MAX;
  unsigned long long kb = 0;
  while (std::fgets(line, sizeof line, f) != nullptr)
    if (std::sscanf(line, "MemAvailable: %llu kB", &kb) == 1) {
      bytes = static_cast<std::uint64_t>(kb) * 1024;
      break;
    }
  std::fclose(f);
  return bytes;
}

// What a resource limit leaves to allocate: its soft value less `used`.
std::uint64_t limit_left(int resource, std::uint64_t used) {
  rlimit limit{};
  if (::getrlimit(resource, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return UINT64_MAX;
  const auto cap = static_cast<std::uint64_t>(limit.rlim_cur);
  return cap > used ? cap - used : 0;
}

// The process's address space and its private writable memory (the
// data-segment limit counts that), from /proc/self/statm.
void process_usage(std::uint64_t& address_space, std::uint64_t& data) {
  address_space = data = 0;
  std::FILE* f = std::fopen("/proc/self/statm", "re");
  if (f == nullptr) return;
  unsigned long long size = 0, resident = 0, shared = 0, text = 0, lib = 0, data_pages = 0;
  if (std::fscanf(f, "%llu %llu %llu %llu %llu %llu", &size, &resident, &shared, &text, &lib,
                  &data_pages) == 6) {
    const long page = ::sysconf(_SC_PAGE_SIZE);
    const auto bytes = static_cast<std::uint64_t>(page > 0 ? page : 4096);
    address_space = size * bytes;
    data = data_pages * bytes;
  }
  std::fclose(f);
}

std::string gigabytes(double bytes) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f GB", bytes / 1e9);
  return text;
}

// "<file>: N cities need a X GB distance matrix": how a refusal starts.
std::string table_need(std::size_t n, double bytes, const std::string& file) {
  return file + ": " + std::to_string(n) + " cities need a " + gigabytes(bytes) +
         " distance matrix";
}

// Refuses (Rejection naming the file) an n x n table of doubles that cannot
// be had: more than the machine's memory, than a resource limit leaves, or
// than the memory available now. Allocating it would end in a bare
// out-of-memory error at best, and in swapping or the kernel's OOM killer
// at worst.
void require_table_memory(std::size_t n, const std::string& file) {
  const double bytes = 8.0 * static_cast<double>(n) * static_cast<double>(n);
  std::uint64_t address_space, data;
  process_usage(address_space, data);
  const struct {
    std::uint64_t bytes;
    const char* what;
  } limits[] = {
      {physical_memory_bytes(), "this machine's memory"},
      {limit_left(RLIMIT_AS, address_space), "what the address-space limit (RLIMIT_AS) leaves"},
      {limit_left(RLIMIT_DATA, data), "what the data-size limit (RLIMIT_DATA) leaves"},
      {available_memory_bytes(), "the memory available now"},
  };
  for (const auto& limit : limits)
    if (bytes > static_cast<double>(limit.bytes))
      throw Rejection(table_need(n, bytes, file) + ", more than " + limit.what + " (" +
                      gigabytes(static_cast<double>(limit.bytes)) + "): 8 bytes for each of the " +
                      std::to_string(n) + " x " + std::to_string(n) + " city pairs");
}

// An n x n table of zeros, checked against the memory first. It is zeroed a
// row at a time so that touching gigabytes of new memory can be interrupted.
std::vector<double> zero_table(std::size_t n, const std::string& file) {
  require_table_memory(n, file);
  std::vector<double> table;
  try {
    table.reserve(n * n);
  } catch (const std::bad_alloc&) {
    throw Rejection(table_need(n, 8.0 * static_cast<double>(n) * static_cast<double>(n), file) +
                    ", which could not be allocated (out of memory)");
  }
  for (std::size_t p = 0; p < n; ++p) {
    interruption_point();
    table.resize((p + 1) * n, 0.0);
  }
  return table;
}

// The n x n matrix that the listed weights describe. A triangle is listed
// row by row (ROW) or column by column (COL); each entry also fills its
// mirror image.
std::vector<double> expand_weights(WeightFormat f, std::size_t n, const std::vector<double>& v,
                                   const std::string& file) {
  std::vector<double> w = zero_table(n, file);
  std::size_t k = 0;
  auto both = [&](std::size_t p, std::size_t q) {
    w[p * n + q] = v[k];
    w[q * n + p] = v[k];
    ++k;
  };
  // Each outer step is a row or a column: an interruption point.
  auto step = [](std::size_t) {
    interruption_point();
    return true;
  };
  switch (f) {
    case WeightFormat::FullMatrix:
      for (std::size_t p = 0; p < n && step(p); ++p)
        std::copy_n(v.begin() + static_cast<std::ptrdiff_t>(p * n), n,
                    w.begin() + static_cast<std::ptrdiff_t>(p * n));
      break;
    case WeightFormat::UpperRow:
      for (std::size_t p = 0; p < n && step(p); ++p)
        for (std::size_t q = p + 1; q < n; ++q) both(p, q);
      break;
    case WeightFormat::LowerRow:
      for (std::size_t p = 0; p < n && step(p); ++p)
        for (std::size_t q = 0; q < p; ++q) both(p, q);
      break;
    case WeightFormat::UpperDiagRow:
      for (std::size_t p = 0; p < n && step(p); ++p)
        for (std::size_t q = p; q < n; ++q) both(p, q);
      break;
    case WeightFormat::LowerDiagRow:
      for (std::size_t p = 0; p < n && step(p); ++p)
        for (std::size_t q = 0; q <= p; ++q) both(p, q);
      break;
    case WeightFormat::UpperCol:
      for (std::size_t q = 0; q < n && step(q); ++q)
        for (std::size_t p = 0; p < q; ++p) both(p, q);
      break;
    case WeightFormat::LowerCol:
      for (std::size_t q = 0; q < n && step(q); ++q)
        for (std::size_t p = q + 1; p < n; ++p) both(p, q);
      break;
    case WeightFormat::UpperDiagCol:
      for (std::size_t q = 0; q < n && step(q); ++q)
        for (std::size_t p = 0; p <= q; ++p) both(p, q);
      break;
    case WeightFormat::LowerDiagCol:
      for (std::size_t q = 0; q < n && step(q); ++q)
        for (std::size_t p = q; p < n; ++p) both(p, q);
      break;
    case WeightFormat::Function:
      break;
  }
  return w;
}

// A whole number in 1..4294967295 written in plain digits.
std::optional<std::uint32_t> parse_count(std::string_view token) {
  if (token.empty() || token.size() > 10) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : token) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
  }
  if (value == 0 || value > UINT32_MAX) return std::nullopt;
  return static_cast<std::uint32_t>(value);
}

class TsplibParser {
 public:
  TsplibParser(ByteSource& source, const std::string& file) : in_(source, file), file_(file) {}

  TsplibInstance run() {
    while (in_.next_line()) {
      if (in_.at_line_end()) continue;  // blank line
      if (in_display_ && in_.peek_is_number()) continue;
      in_display_ = false;
      if (!header_line()) break;  // EOF
    }
    finish();
    return std::move(out_);
  }

 private:
  [[noreturn]] void fail(const std::string& message) const { in_.fail(message); }
  [[noreturn]] void fail_whole(const std::string& message) const {
    throw FormatError(file_, 0, message);
  }

  // One header entry or section keyword; false at EOF.
  bool header_line() {
    std::string_view keyword, value;
    const bool colon = in_.split_entry(keyword, value);
    if (keyword == "EOF") return false;
    if (keyword == "NODE_COORD_SECTION") {
      coord_section();
    } else if (keyword == "EDGE_WEIGHT_SECTION") {
      weight_section();
    } else if (keyword == "DISPLAY_DATA_SECTION") {
      in_display_ = true;
      if (!value.empty()) in_.skip_rest_of_line();
    } else if (keyword.size() > 8 && keyword.substr(keyword.size() - 8) == "_SECTION") {
      fail(std::string(keyword) + " is not supported (a TSP or ATSP file has NODE_COORD_SECTION, " +
           "EDGE_WEIGHT_SECTION and DISPLAY_DATA_SECTION)");
    } else {
      if (!colon)
        fail("expected a header entry 'KEYWORD : value' or a section keyword, found '" +
             quote_token(keyword) + "'");
      entry(keyword, value);
    }
    return true;
  }

  std::string_view first_word(std::string_view value) const {
    Tokenizer t(value);
    std::string_view word;
    t.next(word);
    return word;
  }

  void entry(std::string_view keyword, std::string_view value) {
    const std::string key(keyword);
    if (keyword == "NAME") {
      out_.name = std::string(value);
    } else if (keyword == "TYPE") {
      const std::string_view type = first_word(value);
      if (type == "TSP") {
        out_.asymmetric = false;
      } else if (type == "ATSP") {
        out_.asymmetric = true;
      } else {
        fail("TYPE " + quote_token(type) + " is not supported (expected TSP or ATSP)");
      }
      have_type_ = true;
    } else if (keyword == "DIMENSION") {
      const auto n = parse_count(first_word(value));
      if (!n)
        fail("expected a whole number of nodes from 1 to 4294967295 after DIMENSION, found '" +
             quote_token(value) + "'");
      if (out_.dimension != 0 && out_.dimension != *n)
        fail("DIMENSION " + std::to_string(*n) + " contradicts the earlier DIMENSION " +
             std::to_string(out_.dimension));
      out_.dimension = *n;
    } else if (keyword == "EDGE_WEIGHT_TYPE") {
      const std::string_view name = first_word(value);
      const auto type = weight_type_named(name);
      if (!type)
        fail("EDGE_WEIGHT_TYPE " + quote_token(name) +
             " is not supported (supported: " + weight_type_names() + ")");
      out_.weight_type = *type;
      have_weight_type_ = true;
    } else if (keyword == "EDGE_WEIGHT_FORMAT") {
      const std::string_view name = first_word(value);
      const auto format = lookup(kWeightFormats, name);
      if (!format)
        fail("EDGE_WEIGHT_FORMAT " + quote_token(name) +
             " is not supported (supported: " + list_names(kWeightFormats) + ")");
      format_ = static_cast<WeightFormat>(*format);
      have_format_ = true;
    } else if (keyword == "NODE_COORD_TYPE") {
      const std::string_view name = first_word(value);
      if (name == "TWOD_COORDS") {
        declared_coord_dim_ = 2;
      } else if (name == "THREED_COORDS") {
        declared_coord_dim_ = 3;
      } else if (name == "NO_COORDS") {
        declared_coord_dim_ = 0;
      } else {
        fail("NODE_COORD_TYPE " + quote_token(name) +
             " is not supported (expected TWOD_COORDS, THREED_COORDS or NO_COORDS)");
      }
    } else if (keyword == "COMMENT" || keyword == "DISPLAY_DATA_TYPE" || keyword == "CAPACITY" ||
               keyword == "EDGE_DATA_FORMAT") {
      // Nothing a TSP or ATSP tour needs.
    } else {
      fail("unknown header entry '" + quote_token(keyword) + "'");
    }
  }

  std::uint32_t dimension_for(const char* section) const {
    if (out_.dimension == 0)
      fail(std::string(section) + " before DIMENSION (the number of nodes must come first)");
    return out_.dimension;
  }

  void coord_section() {
    const std::uint32_t n = dimension_for("NODE_COORD_SECTION");
    if (!out_.coords.empty()) fail("a second NODE_COORD_SECTION");
    // The number of coordinates per node: declared, or implied by a 3-D
    // weight type, else 2.
    std::uint32_t dim = 2;
    if (declared_coord_dim_ >= 0) {
      dim = static_cast<std::uint32_t>(declared_coord_dim_);
    } else if (have_weight_type_ && is_3d(out_.weight_type)) {
      dim = 3;
    }
    if (dim == 0) fail("NODE_COORD_SECTION although NODE_COORD_TYPE is NO_COORDS");
    out_.coord_dim = dim;
    static const char* const kAxis[] = {"x", "y", "z"};
    // Records are kept in reading order and placed by node number at the end,
    // so memory follows what the file holds, not what DIMENSION claims.
    std::vector<std::uint32_t> nodes;
    std::vector<std::size_t> node_lines;
    std::vector<double> values;
    for (std::uint32_t r = 0; r < n; ++r) {
      double id = 0.0;
      if (!in_.next_number(id))
        in_.fail_expected("a node number (node " + std::to_string(r + 1) + " of " +
                          std::to_string(n) + " in NODE_COORD_SECTION)");
      if (!(id >= 1.0 && id <= n && id == std::floor(id)))
        in_.fail_found("a node number from 1 to " + std::to_string(n) + " in NODE_COORD_SECTION");
      nodes.push_back(static_cast<std::uint32_t>(id) - 1);
      node_lines.push_back(in_.line());
      for (std::uint32_t c = 0; c < dim; ++c) {
        double v = 0.0;
        if (!in_.next_number(v))
          in_.fail_expected(std::string("the ") + kAxis[c] + " coordinate of node " +
                            std::to_string(nodes.back() + 1));
        values.push_back(v);
      }
    }
    in_.expect_line_end("after the last node of NODE_COORD_SECTION");
    std::vector<std::size_t> seen(n, 0);  // line of each node's record, 0 = none yet
    out_.coords.assign(static_cast<std::size_t>(n) * dim, 0.0);
    for (std::size_t r = 0; r < nodes.size(); ++r) {
      const std::uint32_t k = nodes[r];
      if (seen[k] != 0)
        throw FormatError(file_, node_lines[r],
                          "node " + std::to_string(k + 1) + " appears again (first on line " +
                              std::to_string(seen[k]) + ")");
      seen[k] = node_lines[r];
      std::copy_n(values.begin() + static_cast<std::ptrdiff_t>(r * dim), dim,
                  out_.coords.begin() + static_cast<std::ptrdiff_t>(std::size_t{k} * dim));
    }
  }

  void weight_section() {
    const std::uint32_t n = dimension_for("EDGE_WEIGHT_SECTION");
    if (!have_format_ || format_ == WeightFormat::Function)
      fail("EDGE_WEIGHT_SECTION without an EDGE_WEIGHT_FORMAT that lists weights before it");
    if (!out_.weights.empty()) fail("a second EDGE_WEIGHT_SECTION");
    const std::uint64_t count = weight_count(format_, n);
    std::vector<double> values;
    for (std::uint64_t k = 0; k < count; ++k) {
      double v = 0.0;
      if (!in_.next_number(v))
        in_.fail_expected("weight " + std::to_string(k + 1) + " of " + std::to_string(count) +
                          " (" + format_name(format_) + ", DIMENSION " + std::to_string(n) + ")");
      values.push_back(v);
    }
    in_.expect_line_end("after the last weight of EDGE_WEIGHT_SECTION");
    out_.weights = expand_weights(format_, n, values, file_);
    have_weights_ = true;
  }

  void finish() {
    if (!have_type_) fail_whole("no TYPE entry (expected TYPE : TSP or TYPE : ATSP)");
    if (out_.dimension == 0) fail_whole("no DIMENSION entry (the number of nodes)");
    if (!have_weight_type_) fail_whole("no EDGE_WEIGHT_TYPE entry");
    if (out_.weight_type == TsplibWeightType::Explicit) {
      if (!have_weights_)
        fail_whole("EDGE_WEIGHT_TYPE EXPLICIT but no EDGE_WEIGHT_SECTION with the weights");
      return;
    }
    if (out_.coords.empty())
      fail_whole(std::string("EDGE_WEIGHT_TYPE ") + tsplib_name(out_.weight_type) +
                 " but no NODE_COORD_SECTION with the coordinates");
    const std::uint32_t need = is_3d(out_.weight_type) ? 3 : 2;
    if (out_.coord_dim != need)
      fail_whole("NODE_COORD_SECTION holds " + std::to_string(out_.coord_dim) +
                 " coordinates per node, but EDGE_WEIGHT_TYPE " + tsplib_name(out_.weight_type) +
                 " needs " + std::to_string(need));
  }

  TokenCursor in_;
  const std::string& file_;
  TsplibInstance out_;
  bool have_type_ = false;
  bool have_weight_type_ = false;
  bool have_format_ = false;
  bool have_weights_ = false;
  bool in_display_ = false;
  WeightFormat format_ = WeightFormat::Function;
  int declared_coord_dim_ = -1;  // NODE_COORD_TYPE, -1 when not given
};

// ---- distances ---------------------------------------------------------------
//
// TSPLIB95 writes them with C integer conversions; the point rules
// (common/point_distance.h) keep each as a double with the same value, and
// the tour over points reads the same rules, so a file's table and its points
// give the same distances bit for bit.

// The node's coordinates as the rule reads them: a z the file does not give
// is 0, GEO coordinates in radians.
void stored_point(const TsplibInstance& t, PointRule rule, std::uint32_t node, double* out) {
  const std::size_t dim = point_dimension(rule);
  const std::size_t given = std::min<std::size_t>(dim, t.coord_dim);
  for (std::size_t c = 0; c < dim; ++c) {
    const double x = c < given ? t.coords[std::size_t{node} * t.coord_dim + c] : 0.0;
    out[c] = rule == PointRule::Geo ? geo_radians(x) : x;
  }
}

}  // namespace

const char* tsplib_name(TsplibWeightType type) {
  if (type == TsplibWeightType::Explicit) return kExplicit.data();
  return kTsplibPointRules[static_cast<std::size_t>(type) - 1].name.data();
}

TsplibInstance parse_tsplib(ByteSource& source, const std::string& file) {
  return TsplibParser(source, file).run();
}

TsplibInstance read_tsplib(const std::string& path) {
  FileSource file(path, FileErrors::Named);
  return parse_tsplib(file, path);
}

bool tsplib_point_rule(TsplibWeightType type, PointRule& rule) {
  if (type == TsplibWeightType::Explicit) return false;
  rule = kTsplibPointRules[static_cast<std::size_t>(type) - 1].rule;
  return true;
}

std::vector<double> tsplib_points(const TsplibInstance& t, PointRule rule) {
  const std::size_t dim = point_dimension(rule);
  const std::size_t given = std::min<std::size_t>(dim, t.coord_dim);
  std::vector<double> points(std::size_t{t.dimension} * dim, 0.0);
  for (std::size_t p = 0; p < t.dimension; ++p)
    for (std::size_t c = 0; c < given; ++c) points[p * dim + c] = t.coords[p * t.coord_dim + c];
  return points;
}

double tsplib_distance(const TsplibInstance& t, std::uint32_t p, std::uint32_t q) {
  PointRule rule;
  if (!tsplib_point_rule(t.weight_type, rule)) return 0.0;
  double a[3], b[3];
  stored_point(t, rule, p, a);
  stored_point(t, rule, q, b);
  return with_point_rule(rule, [&]<PointRule Rule>() { return point_distance<Rule>(a, b); });
}

std::vector<double> tsplib_distance_table(TsplibInstance t, const std::string& file) {
  const std::size_t n = t.dimension;
  std::vector<double> table;
  PointRule rule;
  if (!tsplib_point_rule(t.weight_type, rule)) {
    table = std::move(t.weights);  // built, and its memory checked, by the parse
  } else {
    table = zero_table(n, file);
    const std::size_t dim = point_dimension(rule);
    const std::vector<double> points = stored_points(rule, tsplib_points(t, rule));
    with_point_rule(rule, [&]<PointRule Rule>() {
      for (std::size_t p = 0; p < n; ++p) {
        interruption_point();
        for (std::size_t q = p + 1; q < n; ++q) {
          const double d = point_distance<Rule>(&points[p * dim], &points[q * dim]);
          table[p * n + q] = d;
          table[q * n + p] = d;
        }
      }
    });
  }
  for (std::size_t p = 0; p < n; ++p) table[p * n + p] = 0.0;
  return table;
}

}  // namespace vornik
