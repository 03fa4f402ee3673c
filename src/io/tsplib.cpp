// TSPLIB95 reader: header entries in any order, the coordinate and weight
// sections read by tokens (io/tsplib_sections.h), display data skipped.
#include "io/tsplib.h"

#include <cstddef>
#include <optional>
#include <string_view>

#include "common/failure.h"
#include "io/token_cursor.h"
#include "io/tsplib_sections.h"
#include "io/tsplib_weight_formats.h"

namespace vornik {
namespace {

// TsplibWeightType k > 0 is the point rule kTsplibPointRules[k - 1].
static_assert(static_cast<std::size_t>(TsplibWeightType::Max3d) == std::size(kTsplibPointRules));
constexpr std::string_view kExplicit = "EXPLICIT";

// The match at table index k becomes enum value k + 1, since Explicit takes value 0: the entry at
// index 0 yields Euc2d, the one at index 8 Max3d. An unknown name gives nullopt, which entry()
// turns into an error that lists the accepted names.
std::optional<TsplibWeightType> weight_type_named(std::string_view name) {
  if (name == kExplicit) return TsplibWeightType::Explicit;
  for (std::size_t k = 0; k < std::size(kTsplibPointRules); ++k)
    if (kTsplibPointRules[k].name == name) return static_cast<TsplibWeightType>(k + 1);
  return std::nullopt;
}

std::string weight_type_names() {
  return std::string(kExplicit) + ", " + tsplib_point_rule_names();
}

bool is_3d(TsplibWeightType t) {
  return t == TsplibWeightType::Euc3d || t == TsplibWeightType::Man3d ||
         t == TsplibWeightType::Max3d;
}

// Parses one file in one call of run(): header entries fill out_ and the flags below, the section
// methods fill its vectors, and finish() judges the combination. An object serves once, because
// run() moves the result out. It keeps a reference to the file name, so that string must outlive
// it.
class TsplibParser {
 public:
  TsplibParser(ByteSource& source, const std::string& file) : in_(source, file), file_(file) {}

  TsplibInstance run() {
    while (in_.next_line()) {
      if (in_.at_line_end()) continue;  // blank line
      // Display records are recognized only by their leading number and dropped unread. The first
      // other non-blank line ends the section and is handled as a header line.
      if (in_display_ && in_.peek_is_number()) continue;
      in_display_ = false;
      // The EOF keyword and the end of the text both lead to finish(), so a file may omit its EOF
      // line.
      if (!header_line()) break;  // EOF
    }
    // Entries may come in any order, so whatever depends on several of them can be judged only
    // here.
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
      // Reached for a longer keyword whose last eight characters are "_SECTION", such as
      // TOUR_SECTION (12 characters, cut at 4). Caught here, it is reported as an unsupported
      // section and not as a malformed header entry.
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
      // A repeated DIMENSION must agree with the first, because a section read in between has
      // already been sized by it. Zero can stand for "not given" since a valid count starts at 1.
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
      const auto format = tsplib_weight_format_named(name);
      if (!format)
        fail("EDGE_WEIGHT_FORMAT " + quote_token(name) +
             " is not supported (supported: " + tsplib_weight_format_names() + ")");
      format_ = *format;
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

  // Both sections need the node count to know how many numbers to read, so DIMENSION is the one
  // entry that must precede either.
  std::uint32_t dimension_for(const char* section) const {
    if (out_.dimension == 0)
      fail(std::string(section) + " before DIMENSION (the number of nodes must come first)");
    return out_.dimension;
  }

  void coord_section() {
    const std::uint32_t n = dimension_for("NODE_COORD_SECTION");
    // Non-empty coords also serve as the mark that the section was read: at least one node with
    // two coordinates leaves at least two values.
    if (!out_.coords.empty()) fail("a second NODE_COORD_SECTION");
    // The number of coordinates per node: declared, or implied by a 3-D
    // weight type, else 2.
    std::uint32_t dim = 2;
    // A declaration wins over the weight type, even where they disagree: THREED_COORDS with EUC_2D
    // reads three values per node, and finish() then refuses the file. The weight type counts only
    // if its entry came before this section.
    if (declared_coord_dim_ >= 0) {
      dim = static_cast<std::uint32_t>(declared_coord_dim_);
    } else if (have_weight_type_ && is_3d(out_.weight_type)) {
      dim = 3;
    }
    if (dim == 0) fail("NODE_COORD_SECTION although NODE_COORD_TYPE is NO_COORDS");
    out_.coord_dim = dim;
    out_.coords = read_tsplib_coords(in_, file_, n, dim);
  }

  void weight_section() {
    const std::uint32_t n = dimension_for("EDGE_WEIGHT_SECTION");
    // The format fixes how many weights follow, so it must be known before the first is read;
    // FUNCTION lists none.
    if (!have_format_ || format_ == TsplibWeightFormat::Function)
      fail("EDGE_WEIGHT_SECTION without an EDGE_WEIGHT_FORMAT that lists weights before it");
    // The stored weights are the expanded matrix, so they are non-empty after a section even for
    // one node in UPPER_ROW, which lists no weight at all.
    if (!out_.weights.empty()) fail("a second EDGE_WEIGHT_SECTION");
    out_.weights = read_tsplib_weights(in_, file_, format_, n);
    have_weights_ = true;
  }

  void finish() {
    if (!have_type_) fail_whole("no TYPE entry (expected TYPE : TSP or TYPE : ATSP)");
    if (out_.dimension == 0) fail_whole("no DIMENSION entry (the number of nodes)");
    if (!have_weight_type_) fail_whole("no EDGE_WEIGHT_TYPE entry");
    // An EXPLICIT instance needs only its weights. Coordinates it may also carry are kept in the
    // result, and their number per node is not compared with anything.
    if (out_.weight_type == TsplibWeightType::Explicit) {
      if (!have_weights_)
        fail_whole("EDGE_WEIGHT_TYPE EXPLICIT but no EDGE_WEIGHT_SECTION with the weights");
      return;
    }
    if (out_.coords.empty())
      fail_whole(std::string("EDGE_WEIGHT_TYPE ") + tsplib_name(out_.weight_type) +
                 " but no NODE_COORD_SECTION with the coordinates");
    // The section may have been read before the weight type was known, so the two are compared
    // here: EUC_3D after a section read with two coordinates per node has need 3 against coord_dim
    // 2 and is refused.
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
  // Function is also the value before any entry, so have_format_ tells a file that names FUNCTION
  // from one that names no format.
  TsplibWeightFormat format_ = TsplibWeightFormat::Function;
  int declared_coord_dim_ = -1;  // NODE_COORD_TYPE, -1 when not given
};

}  // namespace

// Explicit must be handled first, as type - 1 would wrap around for its value 0. Returning data()
// as a C string relies on each name being a complete, null-terminated literal.
const char* tsplib_name(TsplibWeightType type) {
  if (type == TsplibWeightType::Explicit) return kExplicit.data();
  return kTsplibPointRules[static_cast<std::size_t>(type) - 1].name.data();
}

TsplibInstance parse_tsplib(ByteSource& source, const std::string& file) {
  return TsplibParser(source, file).run();
}

TsplibInstance read_tsplib(const std::string& path) {
  // The path also serves as the file name in the parser's error messages.
  FileSource file(path, FileErrors::Named);
  return parse_tsplib(file, path);
}

}  // namespace vornik
