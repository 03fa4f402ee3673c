// TSPLIB tour files: the reader on the token cursor the instance readers use,
// so that errors name the file and the line alike, and a writer that
// produces what the reader (and TSPLIB's own tools) read.
#include "io/tsplib_tour_file.h"

#include <cmath>
#include <string_view>

#include "common/failure.h"
#include "io/number_parse.h"
#include "io/solution_writer.h"
#include "io/token_cursor.h"

namespace vornik {
namespace {

// Reads header lines up to TOUR_SECTION, collects the node numbers in tour_section() and lets
// finish() check that they form one complete tour. An object serves for one run(), which moves the
// nodes out, and the referenced file name must outlive it.
class TourParser {
 public:
  TourParser(ByteSource& source, const std::string& file) : in_(source, file), file_(file) {}

  std::vector<std::uint32_t> run() {
    while (in_.next_line()) {
      if (in_.at_line_end()) continue;
      std::string_view keyword, value;
      const bool colon = in_.split_entry(keyword, value);
      // An EOF keyword this early ends the loop and meets the same error as a text that simply
      // stops.
      if (keyword == "EOF") break;
      if (keyword == "TOUR_SECTION") {
        tour_section();
        // Nothing after the section is parsed as a header, so DIMENSION has an effect only when it
        // stands before TOUR_SECTION.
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
    // The list may end in three ways: at -1, at EOF, or when the tokens run out. Only -1 sets
    // end_line_ and has the text behind it checked.
    while (in_.next_token(token)) {
      // The end mark is compared as text before any number is parsed; another spelling such as
      // -1.0 goes on to the range check and is refused.
      if (token == "-1") return after_end();
      if (token == "EOF") return;
      double id = 0.0;
      // Without a DIMENSION the limit is the largest 32-bit value, so that the conversion to
      // std::uint32_t below stays in range. A double holds every whole number up to there exactly.
      const double top = dimension_ != 0 ? dimension_ : 4294967295.0;
      if (!parse_number(token, id) || !(id >= 1.0 && id <= top && id == std::floor(id)))
        in_.fail_found(range() + ", or -1 to end the tour");
      // Tested before the node is stored, so the error falls on the line of the first surplus node
      // and the list never outgrows DIMENSION.
      if (dimension_ != 0 && nodes_.size() == dimension_)
        in_.fail("more than DIMENSION " + std::to_string(dimension_) + " nodes in TOUR_SECTION");
      nodes_.push_back(static_cast<std::uint32_t>(id) - 1);
      lines_.push_back(in_.line());
    }
  }

  // After -1 only EOF may follow: a file holds one tour.
  void after_end() {
    // Saved before the next token is fetched, since that may move the cursor to a later line.
    end_line_ = in_.line();
    std::string_view token;
    if (in_.next_token(token) && token != "EOF")
      in_.fail("unexpected '" + quote_token(token) + "' after the -1 that ends the tour");
  }

  std::vector<std::uint32_t> finish() {
    const std::size_t count = nodes_.size();
    // Complaints about the tour as a whole name the line of the -1, or the cursor's line if the
    // list ended without one.
    const std::size_t where = end_line_ != 0 ? end_line_ : in_.line();
    if (count == 0) throw FormatError(file_, where, "TOUR_SECTION lists no node");
    if (dimension_ != 0 && count != dimension_)
      throw FormatError(file_, where,
                        "TOUR_SECTION lists " + std::to_string(count) + " nodes, DIMENSION is " +
                            std::to_string(dimension_));
    std::vector<std::size_t> seen(count, 0);  // line of each node, 0 = not yet
    for (std::size_t k = 0; k < count; ++k) {
      const std::uint32_t c = nodes_[k];
      // Possible only without a DIMENSION, as tour_section() has otherwise bounded the numbers
      // already. The list 1 2 5 has count 3, and node 5 gives c = 4, which is refused. The test
      // also keeps the index into seen in range.
      if (c >= count)
        throw FormatError(file_, lines_[k],
                          "node " + std::to_string(c + 1) + " in a tour of " +
                              std::to_string(count) + " nodes (nodes are numbered from 1)");
      // With count entries all below count, the absence of repeats means that every node occurs
      // exactly once.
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
  // The line of nodes_[k] is lines_[k]; the two grow together so that finish() can name the line
  // of a wrong node.
  std::vector<std::size_t> lines_;
  // Stays 0 unless a -1 was read.
  std::size_t end_line_ = 0;
};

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
  // A line break would end the NAME entry early and make the rest of the name a line of its own,
  // which a reader would take for another entry.
  if (name.find_first_of("\r\n") != std::string::npos)
    throw Rejection("the tour's name holds a line break");
  std::string text = "NAME : " + name +
                     "\nTYPE : TOUR\nDIMENSION : " + std::to_string(tour.size()) +
                     "\nTOUR_SECTION\n";
  // City 0 is written as node 1. The addition is done in 64 bits so that it cannot wrap.
  for (std::uint32_t city : tour) text += std::to_string(std::uint64_t{city} + 1) + "\n";
  text += "-1\nEOF\n";
  return text;
}

void write_tsplib_tour(const std::string& path, const std::vector<std::uint32_t>& tour,
                       const std::string& name) {
  // The text is complete and its checks are passed before the writer is called, so a refused tour
  // never gets as far as the path.
  write_solution_text(path, tsplib_tour_text(tour, name));
}

}  // namespace vornik
