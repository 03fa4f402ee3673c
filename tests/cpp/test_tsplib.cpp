// TSPLIB95 reader: every published optimal tour of the test data evaluates to
// its published length; the explicit formats against the library's own matrix
// files and against a table listed in every format; the distance rules on
// worked pairs; header variations; every refusal with its message.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <numeric>
#include <random>
#include <sstream>
#include <string>

#include "common/failure.h"
#include "io/io.h"
#include "io/tsplib.h"
#include "io/tsplib_evaluation.h"
#include "problem/evaluation.h"

namespace vornik {
namespace {

std::string test_file(const std::string& name) {
  return std::string(VORNIK_TEST_DATA) + "/tsplib/" + name;
}
std::string bundled(const std::string& name) {
  return std::string(VORNIK_BUNDLED_DATA) + "/" + name;
}

// "name : value" lines of bestSolutions.*.txt.
std::map<std::string, double> published(const std::string& list) {
  std::ifstream in(test_file(list));
  std::map<std::string, double> out;
  std::string line;
  while (std::getline(in, line)) {
    // Lines without a colon are skipped. Reading the key through a stream drops the blanks around
    // the name, and std::stod stops after the number, so remarks behind it do no harm.
    const std::size_t colon = line.find(':');
    if (colon == std::string::npos) continue;
    std::istringstream name(line.substr(0, colon));
    std::string key;
    name >> key;
    out[key] = std::stod(line.substr(colon + 1));
  }
  return out;
}

// TOUR_SECTION node numbers up to -1, 0-based.
State read_tour(const std::string& path) {
  std::ifstream in(path);
  // Goes through the header word by word. If the file or the section is missing, the later reads
  // fail too and the tour stays empty, which the callers' comparisons then expose.
  std::string token;
  while (in >> token && token != "TOUR_SECTION") {
  }
  State tour;
  // Signed, because the list ends with -1 and that value has to be readable.
  long id;
  while (in >> id && id != -1) tour.push_back(static_cast<std::uint32_t>(id - 1));
  return tour;
}

Evaluation evaluation_of(const std::string& path) {
  TsplibInstance t = read_tsplib(path);
  // Taken before t is moved into tsplib_distance_table, after which its fields can no longer be
  // relied on.
  const std::uint32_t n = t.dimension;
  return Evaluation::tsp_dense(DenseMatrix{n, tsplib_distance_table(std::move(t), path), {}});
}

TEST(Tsplib, EveryOptimalTourHasItsPublishedLength) {
  const std::map<std::string, double> best = published("bestSolutions.tsp.txt");
  struct Case {
    std::string name, file;
  };
  const std::vector<Case> cases{
      {"a280", test_file("a280.tsp")},     {"att48", test_file("att48.tsp")},
      {"bays29", test_file("bays29.tsp")}, {"berlin52", test_file("berlin52.tsp")},
      {"brg180", test_file("brg180.tsp")}, {"eil51", test_file("eil51.tsp")},
      {"fri26", test_file("fri26.tsp")},   {"gr24", test_file("gr24.tsp")},
      {"gr666", test_file("gr666.tsp")},   {"gr96", bundled("gr96.tsp")},
      {"kroA100", bundled("kroA100.tsp")}, {"pcb442", test_file("pcb442.tsp")},
      {"pr1002", test_file("pr1002.tsp")}, {"ulysses16", test_file("ulysses16.tsp")},
  };
  for (const Case& c : cases) {
    const Evaluation e = evaluation_of(c.file);
    const State tour = read_tour(test_file(c.name + ".opt.tour"));
    // A tour file that could not be read gives an empty tour, which stops here and not inside
    // eval.
    ASSERT_EQ(tour.size(), e.size()) << c.name;
    // Without this check a name absent from the list would end the test with an exception from
    // at().
    ASSERT_TRUE(best.count(c.name)) << c.name;
    EXPECT_EQ(e.eval(tour), best.at(c.name)) << c.name;
  }
}

// The library's matrix files were converted from the same TSPLIB files by
// another program: the tables must agree entry for entry.
TEST(Tsplib, ExplicitAndAsymmetricFilesMatchTheConvertedMatrices) {
  struct Case {
    std::string tsplib, matrix;
    bool asymmetric;
  };
  const std::vector<Case> cases{
      {test_file("br17.atsp"), std::string(VORNIK_TEST_DATA) + "/br17.matrix.txt", true},
      {test_file("gr17.tsp"), std::string(VORNIK_TEST_DATA) + "/gr17.matrix.txt", false},
      {bundled("ftv33.atsp"), bundled("ftv33.matrix.txt"), true},
  };
  for (const Case& c : cases) {
    TsplibInstance t = read_tsplib(c.tsplib);
    EXPECT_EQ(t.asymmetric, c.asymmetric);
    // Saved first because the next line gives the instance away.
    const std::size_t n = t.dimension;
    const std::vector<double> table = tsplib_distance_table(std::move(t), c.tsplib);
    const Matrix m = read_distance_matrix(c.matrix);
    ASSERT_EQ(m.size(), n) << c.tsplib;
    for (std::size_t p = 0; p < n; ++p)
      for (std::size_t q = 0; q < n; ++q) ASSERT_EQ(table[p * n + q], m[p][q]) << c.tsplib;
  }
}

// The reader keeps the weights exactly as the file lists them; the zero diagonal appears only when
// the distance table is built. The test looks at both stages.
TEST(Tsplib, AsymmetricDiagonalIsZeroAndTheTableStaysAsymmetric) {
  // The files' own diagonals: 9999, 0, 9999999, 9999999.
  for (const char* name : {"br17.atsp", "p43.atsp", "ry48p.atsp", "ft53.atsp"}) {
    const Evaluation e = evaluation_of(test_file(name));
    EXPECT_FALSE(e.symmetric()) << name;
    TsplibInstance t = read_tsplib(test_file(name));
    EXPECT_TRUE(t.asymmetric);
    // Entry 0 is the top left corner of the matrix and so lies on the diagonal. The conditions
    // sort the files into p43, then br17 by its first letter, then the other two.
    EXPECT_EQ(t.weights[0], std::string(name) == "p43.atsp" ? 0.0
                            : name[0] == 'b'                ? 9999.0
                                                            : 9999999.0)
        << name;
    const std::size_t n = t.dimension;
    const std::vector<double> table = tsplib_distance_table(std::move(t), name);
    for (std::size_t p = 0; p < n; ++p) EXPECT_EQ(table[p * n + p], 0.0) << name;
  }
}

std::string header(const std::string& type, std::uint32_t n, const std::string& weights) {
  return "NAME: t\nTYPE: " + type + "\nDIMENSION: " + std::to_string(n) +
         "\nEDGE_WEIGHT_TYPE: " + weights + "\n";
}

// The chunk size sets how much text the source hands out at a time; small values split words and
// line ends across reads. The name given to parse_tsplib is what error messages start with.
TsplibInstance parse(const std::string& text, std::size_t chunk = 8192) {
  MemorySource source(text, chunk);
  return parse_tsplib(source, "t.tsp");
}

// The result is one flat list by rows: the distance from p to q stands at p * n + q.
std::vector<double> table_of(const std::string& text) {
  TsplibInstance t = parse(text);
  return tsplib_distance_table(std::move(t), "t.tsp");
}

TEST(Tsplib, EveryExplicitFormatListsTheSameTable) {
  // A symmetric 4 x 4 table with a distinct value per pair.
  const double w[4][4] = {{0, 1, 2, 3}, {1, 0, 4, 5}, {2, 4, 0, 6}, {3, 5, 6, 0}};
  // Writes out the half of the table that a format asks for. The outer loop runs over rows or over
  // columns, so UPPER_ROW gives 1 2 3 4 5 6, while LOWER_ROW gives 1 2 4 3 5 6. A reader that
  // mixed up the order would put 3 and 4 in each other's places.
  auto list = [&](bool by_row, bool upper, bool diag) {
    std::string out;
    for (int a = 0; a < 4; ++a)
      for (int b = 0; b < 4; ++b) {
        const int p = by_row ? a : b, q = by_row ? b : a;  // (row, column) of the entry
        if (p == q && !diag) continue;
        // Off the diagonal, the upper formats keep entries whose column is greater than their row,
        // the lower ones the opposite.
        if (p != q && (upper ? p > q : p < q)) continue;
        // Lines break after index 2 of the inner loop, not at the end of a row: UPPER_ROW comes
        // out as "1 2", "3 4", "5 6". The reader therefore has to count the weights and cannot
        // rely on line ends.
        out += std::to_string(static_cast<int>(w[p][q])) + (b % 3 == 2 ? "\n" : " ");
      }
    return out;
  };
  struct Case {
    std::string format, listing;
  };
  const std::vector<Case> cases{
      {"UPPER_ROW", list(true, true, false)},
      {"LOWER_ROW", list(true, false, false)},
      {"UPPER_DIAG_ROW", list(true, true, true)},
      {"LOWER_DIAG_ROW", list(true, false, true)},
      {"UPPER_COL", list(false, true, false)},
      {"LOWER_COL", list(false, false, false)},
      {"UPPER_DIAG_COL", list(false, true, true)},
      {"LOWER_DIAG_COL", list(false, false, true)},
      {"FULL_MATRIX", "0 1 2 3 1 0 4 5\n2 4 0 6\n\n3 5 6 0"},
  };
  for (const Case& c : cases) {
    const std::vector<double> table =
        table_of(header("TSP", 4, "EXPLICIT") + "EDGE_WEIGHT_FORMAT: " + c.format +
                 "\nEDGE_WEIGHT_SECTION\n" + c.listing + "\nEOF\n");
    for (int p = 0; p < 4; ++p)
      for (int q = 0; q < 4; ++q) EXPECT_EQ(table[p * 4 + q], w[p][q]) << c.format;
  }
}

TEST(Tsplib, DistanceRulesOnWorkedPairs) {
  struct Case {
    std::string type;
    std::string b;  // node 2's coordinates; node 1 sits at the origin
    double distance;
  };
  // Rounding comes after summing in the MAN rules: 1.2 + 2.4 = 3.6 gives 4, where rounding each
  // part would give 3, and 1 + 2 + 2.4 = 5.4 gives 5. MAX_2D takes 2.4 and rounds it to 2. For
  // ATT, "1 0" is sqrt(0.1) = 0.32, whose nearest whole number 0 lies below it, so the result is
  // 1.
  const std::vector<Case> cases{
      {"EUC_2D", "3 4", 5},
      {"EUC_2D", "1 1", 1},  // 1.414 rounds down
      {"EUC_2D", "0 2.5", 3},
      {"EUC_2D", "1.5 2", 3},  // 2.5 rounds up
      {"CEIL_2D", "1 1", 2},
      {"CEIL_2D", "3 4", 5},  // exact values stay
      {"ATT", "10 0", 4},
      {"ATT", "30 40", 16},  // sqrt(250) = 15.81 -> 16
      {"ATT", "1 0", 1},
      {"MAN_2D", "1.2 -2.4", 4},
      {"MAX_2D", "1.2 -2.4", 2},
      {"EUC_3D", "1 2 2", 3},
      {"MAN_3D", "1 2 -2.4", 5},
      {"MAX_3D", "1 -2 2.6", 3},
      {"EUC_2D", "-1e+01 0.0e0", 10},
  };
  for (const Case& c : cases) {
    // The number of coordinates per node follows from the type, so the origin needs a third zero
    // for the 3D rules.
    const bool three = c.type.find("3D") != std::string::npos;
    const std::string origin = three ? "0 0 0" : "0 0";
    const std::vector<double> t = table_of(header("TSP", 2, c.type) + "NODE_COORD_SECTION\n1 " +
                                           origin + "\n2 " + c.b + "\n");
    // Entries 1 and 2 of the 2 x 2 table are the two directions of the single edge.
    EXPECT_EQ(t[1], c.distance) << c.type << " " << c.b;
    EXPECT_EQ(t[2], c.distance) << c.type << " " << c.b;
    EXPECT_EQ(t[0], 0.0);
  }
}

TEST(Tsplib, GeoReadsDegreesAndMinutes) {
  // DDD.MM: 0.30 is 30 minutes, half a degree, not 0.3 degrees. Along the
  // equator with TSPLIB's PI and radius: 6378.388 * 0.5 * 3.141592 / 180.
  const std::string text =
      header("TSP", 3, "GEO") + "NODE_COORD_SECTION\n1 0 0\n2 0 0.30\n3 0 -0.30\n";
  // In the 3 x 3 table, entries 1 and 2 are the distances from node 1 to nodes 2 and 3, and entry
  // 5 is the distance from node 2 to node 3.
  const std::vector<double> t = table_of(text);
  // trunc(6378.388 * 0.5 * 3.141592 / 180 + 1) = trunc(56.66); read as 0.3
  // degrees it would be 34.
  EXPECT_EQ(t[1], 56.0);
  EXPECT_EQ(t[2], 56.0);  // negative: south or west, minutes negative too
  // From half a degree east to half a degree west is one full degree: 6378.388 * 3.141592 / 180 =
  // 111.32, plus 1 and truncated gives 112.
  EXPECT_EQ(t[5], 112.0);
}

TEST(Tsplib, HeaderVariationsReadAlike) {
  const std::string plain =
      header("TSP", 3, "EUC_2D") + "NODE_COORD_SECTION\n1 0 0\n2 3 4\n3 6 8\nEOF\n";
  const std::vector<double> expected = table_of(plain);
  // Each variant describes the points (0, 0), (3, 4) and (6, 8). The second lists node 3 first, so
  // points must be stored by number and not by position. In the third, line ends fall inside
  // records: "1 0.0e+00" continues with the 0 on the next line, and "3" takes its coordinates from
  // the line after it.
  const std::vector<std::string> variants{
      // spacing around the colon, entries in another order, no EOF
      "TYPE :TSP\nEDGE_WEIGHT_TYPE   :   EUC_2D  \nDIMENSION:3\nNAME : t x\n"
      "NODE_COORD_SECTION \n1 0 0\n2 3 4\n3 6 8\n",
      // comments, blank lines, CRLF, TYPE with a remark, display data
      "NAME: t\r\nCOMMENT: a: b\r\nTYPE: TSP (someone)\r\n\r\nDIMENSION: 3\r\n"
      "EDGE_WEIGHT_TYPE: EUC_2D\r\nDISPLAY_DATA_TYPE: COORD_DISPLAY\r\nNODE_COORD_SECTION\r\n"
      "3 6 8\r\n1 0 0\r\n2 3 4\r\nDISPLAY_DATA_SECTION\r\n1 5 5\r\n2 6 6\r\n3 7 7\r\nEOF\r\n",
      // records wrapped and joined, numbers in other notations, trailing text after EOF
      "NAME: t\nTYPE: TSP\nDIMENSION: 3\nEDGE_WEIGHT_TYPE: EUC_2D\nNODE_COORD_SECTION\n"
      "1 0.0e+00\n0 2 3.0 4.000 3\n6e0 8\nEOF\nanything\n",
      // the section keyword followed by a colon
      "NAME: t\nTYPE: TSP\nDIMENSION: 3\nEDGE_WEIGHT_TYPE: EUC_2D\nNODE_COORD_SECTION :\n"
      "1 0 0\n2 3 4\n3 6 8\n\n\n",
  };
  for (const std::string& v : variants) {
    // With one character at a time, each boundary between characters is also a boundary between
    // reads, including the one inside CR LF. Seven cuts at shifting places within words, and 8192
    // takes these short texts whole.
    for (std::size_t chunk : {1u, 7u, 8192u}) {
      MemorySource source(v, chunk);
      TsplibInstance t = parse_tsplib(source, "t.tsp");
      EXPECT_EQ(tsplib_distance_table(std::move(t), "t.tsp"), expected) << v;
    }
  }
  // The first 8 characters of the plain text are its NAME line, which is replaced here. The blank
  // inside the name stays and the one at the end goes.
  EXPECT_EQ(parse("NAME: x y \n" + plain.substr(8)).name, "x y");
}

// Hands back the message of a FormatError. Other exceptions pass through and fail the test, and
// the text returned for an accepted file matches none of the expected messages.
std::string refusal(const std::string& text) {
  try {
    parse(text);
  } catch (const FormatError& e) {
    return e.what();
  }
  return "no refusal";
}

TEST(Tsplib, MalformedFilesNameTheLineAndWhatWasExpected) {
  const std::string h = header("TSP", 2, "EUC_2D");  // lines 1 to 4
  struct Case {
    std::string text, message;
  };
  const std::vector<Case> cases{
      {"", "t.tsp: no TYPE entry (expected TYPE : TSP or TYPE : ATSP)"},
      {"TYPE: TSP\nEDGE_WEIGHT_TYPE: EUC_2D\n", "t.tsp: no DIMENSION entry (the number of nodes)"},
      {"TYPE: TSP\nDIMENSION: 2\n", "t.tsp: no EDGE_WEIGHT_TYPE entry"},
      {h, "t.tsp: EDGE_WEIGHT_TYPE EUC_2D but no NODE_COORD_SECTION with the coordinates"},
      {header("TSP", 2, "EXPLICIT") + "EDGE_WEIGHT_FORMAT: FULL_MATRIX\n",
       "t.tsp: EDGE_WEIGHT_TYPE EXPLICIT but no EDGE_WEIGHT_SECTION with the weights"},
      {"NAME: t\nTYPE: CVRP\n", "t.tsp, line 2: TYPE CVRP is not supported (expected TSP or ATSP)"},
      {"EDGE_WEIGHT_TYPE: XRAY1\n",
       "t.tsp, line 1: EDGE_WEIGHT_TYPE XRAY1 is not supported (supported: EXPLICIT, EUC_2D, "
       "EUC_3D, CEIL_2D, ATT, GEO, MAN_2D, MAN_3D, MAX_2D, MAX_3D)"},
      {"EDGE_WEIGHT_FORMAT: WEIRD\n",
       "t.tsp, line 1: EDGE_WEIGHT_FORMAT WEIRD is not supported (supported: FUNCTION, "
       "FULL_MATRIX, UPPER_ROW, LOWER_ROW, UPPER_DIAG_ROW, LOWER_DIAG_ROW, UPPER_COL, LOWER_COL, "
       "UPPER_DIAG_COL, LOWER_DIAG_COL)"},
      {"NODE_COORD_TYPE: FOURD\n",
       "t.tsp, line 1: NODE_COORD_TYPE FOURD is not supported (expected TWOD_COORDS, "
       "THREED_COORDS or NO_COORDS)"},
      {"DIMENSION: -3\n",
       "t.tsp, line 1: expected a whole number of nodes from 1 to 4294967295 after DIMENSION, "
       "found '-3'"},
      {"DIMENSION: 0\n",
       "t.tsp, line 1: expected a whole number of nodes from 1 to 4294967295 after DIMENSION, "
       "found '0'"},
      {"DIMENSION: 3\nDIMENSION: 4\n",
       "t.tsp, line 2: DIMENSION 4 contradicts the earlier DIMENSION 3"},
      {"DIMENSION 3\n",
       "t.tsp, line 1: expected a header entry 'KEYWORD : value' or a section keyword, found "
       "'DIMENSION'"},
      {"NAMES: t\n", "t.tsp, line 1: unknown header entry 'NAMES'"},
      {"TOUR_SECTION\n",
       "t.tsp, line 1: TOUR_SECTION is not supported (a TSP or ATSP file has NODE_COORD_SECTION, "
       "EDGE_WEIGHT_SECTION and DISPLAY_DATA_SECTION)"},
      {"NODE_COORD_SECTION\n1 0 0\n",
       "t.tsp, line 1: NODE_COORD_SECTION before DIMENSION (the number of nodes must come first)"},
      {h + "NODE_COORD_SECTION\n1 0 0\n2 3 x\n",
       "t.tsp, line 7: expected the y coordinate of node 2, found 'x'"},
      {h + "NODE_COORD_SECTION\n1 0 0\n2 3\n",
       "t.tsp, line 7: expected the y coordinate of node 2, but the file ends"},
      {h + "NODE_COORD_SECTION\n1 0 0\nEOF\n",
       "t.tsp, line 7: expected a node number (node 2 of 2 in NODE_COORD_SECTION), found 'EOF'"},
      {h + "NODE_COORD_SECTION\n1 0 0\n3 1 1\n",
       "t.tsp, line 7: expected a node number from 1 to 2 in NODE_COORD_SECTION, found '3'"},
      {h + "NODE_COORD_SECTION\n1 0 0\n1.5 1 1\n",
       "t.tsp, line 7: expected a node number from 1 to 2 in NODE_COORD_SECTION, found '1.5'"},
      {h + "NODE_COORD_SECTION\n1 0 0\n1 1 1\n",
       "t.tsp, line 7: node 1 appears again (first on line 6)"},
      {h + "NODE_COORD_SECTION\n1 0 0\n2 1 1 7\n",
       "t.tsp, line 7: unexpected '7' after the last node of NODE_COORD_SECTION"},
      {h + "EDGE_WEIGHT_SECTION\n0 1\n",
       "t.tsp, line 5: EDGE_WEIGHT_SECTION without an EDGE_WEIGHT_FORMAT that lists weights "
       "before it"},
      {header("TSP", 3, "EXPLICIT") + "EDGE_WEIGHT_FORMAT: UPPER_ROW\nEDGE_WEIGHT_SECTION\n1 2\n",
       "t.tsp, line 7: expected weight 3 of 3 (UPPER_ROW, DIMENSION 3), but the file ends"},
      {header("TSP", 3, "EXPLICIT") + "EDGE_WEIGHT_FORMAT: UPPER_ROW\nEDGE_WEIGHT_SECTION\n1 2 y\n",
       "t.tsp, line 7: expected weight 3 of 3 (UPPER_ROW, DIMENSION 3), found 'y'"},
      {header("TSP", 2, "EUC_3D") +
           "NODE_COORD_TYPE: TWOD_COORDS\nNODE_COORD_SECTION\n1 0 0\n2 1 1\n",
       "t.tsp: NODE_COORD_SECTION holds 2 coordinates per node, but EDGE_WEIGHT_TYPE EUC_3D needs "
       "3"},
      {h + "NODE_COORD_SECTION\n1 0 0\n2 1\x01 1\n",
       "t.tsp, line 7: expected the x coordinate of node 2, found '1\\x01'"},
  };
  // The messages are compared whole, so changing any wording in the reader means changing this
  // table too.
  for (const Case& c : cases) EXPECT_EQ(refusal(c.text), c.message) << c.text;
}

TEST(Tsplib, ATableLargerThanMemoryIsRefusedBeforeItIsBuilt) {
  // 200,000 cities: a 320 GB matrix.
  std::string text = header("TSP", 200000, "EUC_2D") + "NODE_COORD_SECTION\n";
  for (int k = 1; k <= 200000; ++k) text += std::to_string(k) + " 0 0\n";
  TsplibInstance t = parse(text);
  // Parsing succeeds, since two coordinates for each of 200,000 nodes take little room. Only the
  // table, with 200,000 * 200,000 entries of 8 bytes, is too big.
  EXPECT_EQ(t.coords.size(), 400000u);
  try {
    tsplib_distance_table(std::move(t), "big.tsp");
    ADD_FAILURE() << "no refusal";
  } catch (const Rejection& e) {
    const std::string what = e.what();
    // Searching backwards from position 0 can match only at the start, so this tests for a prefix.
    // The text after the bracket gives the memory of the machine at hand and cannot be fixed here.
    // The refusal itself relies on that memory being less than 320 GB.
    EXPECT_EQ(what.rfind("big.tsp: 200000 cities need a 320.0 GB distance matrix, more than this "
                         "machine's memory (",
                         0),
              0u)
        << what;
  }
}

TEST(Tsplib, FileErrorsCarryErrnoAndName) {
  struct Case {
    std::string path;
    int err;
  };
  // An empty name leaves just the path of the directory, which exists but cannot be read as a
  // file, so this covers a different failure from a missing one.
  for (const Case& c : {Case{test_file("missing.tsp"), ENOENT}, Case{test_file(""), EISDIR}}) {
    try {
      read_tsplib(c.path);
      ADD_FAILURE() << "no failure";
    } catch (const IoError& e) {
      EXPECT_EQ(e.os_errno(), c.err);
      EXPECT_EQ(e.filename(), c.path);
      // The message is only the system's text for the error; the path is available separately
      // through filename().
      EXPECT_EQ(std::string(e.what()), std::strerror(c.err));
    }
  }
  // The explicit length keeps the zero byte in the string. C file functions would end the name
  // there and look for "a", so such a path is refused as bad input and not reported as a system
  // error.
  EXPECT_THROW(read_tsplib(std::string("a\0b", 3)), Rejection);
}

}  // namespace
}  // namespace vornik

namespace vornik {
namespace {

// Kept as points or as a table, an instance has the same values: random tours
// (between them most pairs of cities) and the published optimal tours.
TEST(TsplibEvaluation, PointsAndTableGiveTheSameValues) {
  const std::map<std::string, double> best = published("bestSolutions.tsp.txt");
  std::mt19937_64 rng(17);
  const std::vector<std::string> files{"a280.tsp", "att48.tsp", "gr666.tsp", "pcb442.tsp",
                                       "ulysses16.tsp"};
  for (const std::string& file : files) {
    SCOPED_TRACE(file);
    // Const because several evaluations are built from this one instance, so none of the calls may
    // use it up.
    const TsplibInstance t = read_tsplib(test_file(file));
    const Evaluation points = tsplib_evaluation(t, file, TsplibStorage::Points);
    const Evaluation table = tsplib_evaluation(t, file, TsplibStorage::Table);
    ASSERT_EQ(points.kind(), EvalKind::TspCoords);
    ASSERT_EQ(table.kind(), EvalKind::Tsp);
    // Without a storage argument the size decides; these instances are small enough for a table.
    EXPECT_EQ(tsplib_evaluation(t, file).kind(), EvalKind::Tsp);  // small: the table
    State tour(t.dimension);
    std::iota(tour.begin(), tour.end(), 0u);
    for (int round = 0; round < 60; ++round) {
      std::shuffle(tour.begin(), tour.end(), rng);
      // Equality can be exact because the TSPLIB rules give whole distances, and adding them up in
      // a double loses nothing at these lengths.
      ASSERT_EQ(points.eval(tour), table.eval(tour));
    }
    // The part before the first dot serves both as the name of the tour file and as the key in the
    // published list.
    const std::string name = file.substr(0, file.find('.'));
    EXPECT_EQ(points.eval(read_tour(test_file(name + ".opt.tour"))), best.at(name));
  }
}

// Covers with random coordinates the rules that the instance files of the previous test do not
// use, so no published lengths exist and the two storage forms only check each other.
TEST(TsplibEvaluation, ThreeDimensionalAndMaximumRules) {
  std::mt19937_64 rng(18);
  std::uniform_real_distribution<double> u(-300.0, 300.0);
  for (const char* type : {"EUC_3D", "MAN_3D", "MAX_3D", "MAN_2D", "MAX_2D", "CEIL_2D"}) {
    SCOPED_TRACE(type);
    const bool three = std::string(type).find("3D") != std::string::npos;
    std::string text = header("TSP", 40, type) + "NODE_COORD_SECTION\n";
    for (int k = 1; k <= 40; ++k) {
      // Appended piece by piece: GCC 12 warns falsely (-Wrestrict) about " " + string.
      text += std::to_string(k);
      for (int axis = 0; axis < (three ? 3 : 2); ++axis) {
        text += ' ';
        // std::to_string keeps six decimals. The rounding does not matter, because both
        // evaluations start from the same parsed text.
        text += std::to_string(u(rng));
      }
      text += '\n';
    }
    const TsplibInstance t = parse(text);
    const Evaluation points = tsplib_evaluation(t, "t.tsp", TsplibStorage::Points);
    const Evaluation table = tsplib_evaluation(t, "t.tsp", TsplibStorage::Table);
    State tour(40);
    std::iota(tour.begin(), tour.end(), 0u);
    for (int round = 0; round < 40; ++round) {
      std::shuffle(tour.begin(), tour.end(), rng);
      ASSERT_EQ(points.eval(tour), table.eval(tour));
    }
  }
}

TEST(TsplibEvaluation, LargeCoordinateInstancesKeepTheirPoints) {
  // The smallest size above the limit, so that a limit shifted by one in the choice of storage
  // would be noticed.
  const std::uint32_t n = kTsplibPointsAbove + 1;
  std::string text = header("TSP", n, "EUC_2D") + "NODE_COORD_SECTION\n";
  // Remainder and quotient by 97 lay the nodes out on a grid without repeats: node 97 is at (0,
  // 1), node 98 at (1, 1).
  for (std::uint32_t k = 1; k <= n; ++k)
    text += std::to_string(k) + " " + std::to_string(k % 97) + " " + std::to_string(k / 97) + "\n";
  // No storage is asked for, so what is tested is the automatic choice.
  const Evaluation e = tsplib_evaluation(parse(text), "big.tsp");
  EXPECT_EQ(e.kind(), EvalKind::TspCoords);
  EXPECT_EQ(e.size(), n);
}

TEST(TsplibEvaluation, ExplicitWeightsHaveNoPoints) {
  const TsplibInstance t = read_tsplib(test_file("bays29.tsp"));
  // Left to choose, the function falls back on the table, whatever the size limit says about
  // points. Asking for points explicitly is an error, since a weight matrix has no coordinates to
  // compute from.
  EXPECT_EQ(tsplib_evaluation(t, "bays29.tsp").kind(), EvalKind::Tsp);
  try {
    tsplib_evaluation(t, "bays29.tsp", TsplibStorage::Points);
    ADD_FAILURE() << "no refusal";
  } catch (const Rejection& e) {
    // The message begins with the name passed in by the caller, so the file can be identified
    // without the instance's own NAME entry.
    EXPECT_STREQ(e.what(), "bays29.tsp: EXPLICIT weights have no points to keep");
  }
}

}  // namespace
}  // namespace vornik
