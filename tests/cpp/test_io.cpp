// Tests of the data-file readers: number grammar, lines and tokens, the
// four readers' results and failures, and real instances from tests/data.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "common/failure.h"
#include "io/io.h"

namespace vornik {
namespace {

const double kInf = std::numeric_limits<double>::infinity();

// Bitwise equality, so that -0.0 differs from 0.0 and NaN equals NaN.
bool same_bits(double a, double b) {
  if (std::isnan(a) && std::isnan(b)) return true;
  return std::memcmp(&a, &b, sizeof a) == 0;
}

// Runs `f`, expecting an exception of type E; returns its message.
template <class E>
std::string failure_of(const std::function<void()>& f) {
  try {
    f();
  } catch (const E& e) {
    return e.what();
  }
  ADD_FAILURE() << "no exception was thrown";
  return "";
}

std::vector<double> csv_text(std::string_view text) {
  MemorySource source(text);
  return read_csv(source);
}

// Files written to a fresh directory that is removed after each test.
class IoFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/vornik_io_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
  }
  void TearDown() override {
    std::error_code ignored;
    std::filesystem::permissions(dir_, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ignored);
    std::filesystem::remove_all(dir_, ignored);
  }
  std::string write(const std::string& name, const std::string& content) {
    const std::string path = (dir_ / name).string();
    std::ofstream out(path, std::ios::binary);
    out << content;
    return path;
  }
  std::filesystem::path dir_;
};

// --- numbers ---------------------------------------------------------------

struct NumberCase {
  const char* token;
  double value;
};

TEST(IoNumberTest, AcceptsTheDecimalFormAndTheWords) {
  const NumberCase cases[] = {
      {"0", 0.0},
      {"5", 5.0},
      {"5.", 5.0},
      {".5", 0.5},
      {"+.5", 0.5},
      {"-0.5", -0.5},
      {"-0", -0.0},
      {"+7", 7.0},
      {"1e3", 1000.0},
      {"1E3", 1000.0},
      {"1e+3", 1000.0},
      {"1.5e-3", 0.0015},
      {"007", 7.0},
      {"0.1", 0.1},
      {"123456789012345678901234567890", 123456789012345678901234567890.0},
      {"inf", kInf},
      {"-inf", -kInf},
      {"+Inf", kInf},
      {"INFINITY", kInf},
      {"-Infinity", -kInf},
      {"iNfInItY", kInf},
  };
  for (const auto& c : cases) {
    double value = -99.0;
    EXPECT_TRUE(parse_number(c.token, value)) << c.token;
    EXPECT_TRUE(same_bits(value, c.value)) << c.token << " gave " << value;
  }
  for (const char* word : {"nan", "NaN", "-nan", "+NAN"}) {
    double value = 0.0;
    EXPECT_TRUE(parse_number(word, value)) << word;
    EXPECT_TRUE(std::isnan(value)) << word;
  }
}

TEST(IoNumberTest, RefusesEverythingElse) {
  const char* refused[] = {
      "",          "+",
      "-",         ".",
      "+.",        "-.",
      "e5",        ".e5",
      "1e",        "1e+",
      "1e-",       "1.5e",
      "1,5",       "0x10",
      "0X1p3",     "nan(1)",
      "nan()",     "1_000",
      "1 0",       "--1",
      "+-1",       "1..2",
      "1.2.3",     "1e5.0",
      "1e5e5",     "infin",
      "infinityy", "inff",
      "na",        "nana",
      "in",        " 1",
      "1 ",        "1f",
      "1d",        "١",
      "１",        "1e1000000000000000000000x",
      "0b1",       "1/2",
      "∞",         "e",
      "E",
  };
  for (const char* token : refused) {
    double value = 42.0;
    EXPECT_FALSE(parse_number(token, value)) << "'" << token << "'";
    EXPECT_EQ(value, 42.0) << "'" << token << "' changed the output";
  }
}

// Each token's expected value is the double nearest to it; past the largest
// finite double that is infinity, below half the smallest subnormal zero.
TEST(IoNumberTest, GivesTheNearestDouble) {
  const NumberCase cases[] = {
      {"1e999", kInf},
      {"-1e999", -kInf},
      {"1e99999999999999999999", kInf},
      {"0.000000000000000000000000000001e999999999999", kInf},
      {"1e-400", 0.0},
      {"-1e-400", -0.0},
      {"1e-99999999999999999999", 0.0},
      {"100000000000000000000e-99999999999999999999", 0.0},
      {"0e999999999999", 0.0},
      {"-0e-999999999999", -0.0},
      {"1.7976931348623157e308", DBL_MAX},
      {"1.7976931348623158e308", DBL_MAX},  // rounds down to the largest double
      {"1.7976931348623159e308", kInf},     // past the half-way point
      {"2.2250738585072014e-308", DBL_MIN},
      {"4.9406564584124654e-324", DBL_TRUE_MIN},
      {"3e-324", DBL_TRUE_MIN},
      {"2.4703282292062328e-324", DBL_TRUE_MIN},  // just above half the smallest subnormal
      {"2.4703282292062327e-324", 0.0},           // just below it
      {"1e-320", 1e-320},
      // Half-way between 1 and the next double: ties go to even, anything
      // beyond the tie in the 55th digit goes up.
      {"1.00000000000000011102230246251565404236316680908203125", 1.0},
      {"1.00000000000000011102230246251565404236316680908203126", 1.0000000000000002},
      {"1.00000000000000011102230246251565404236316680908203124", 1.0},
      {"9007199254740993", 9007199254740992.0},
      {"9007199254740995", 9007199254740996.0},
      {"0.30000000000000004", 0.30000000000000004},
      {"2.5e-1", 0.25},
  };
  for (const auto& c : cases) {
    double value = -99.0;
    ASSERT_TRUE(parse_number(c.token, value)) << c.token;
    EXPECT_TRUE(same_bits(value, c.value)) << c.token << " gave " << value;
  }
}

// head, then `zeros` zeros, then a final 1. Built by appending: GCC 12 warns
// falsely (-Wrestrict) about a literal + std::string concatenation here.
std::string with_zeros_then_one(const char* head, std::size_t zeros) {
  return std::string(head).append(zeros, '0').append(1, '1');
}

TEST(IoNumberTest, VeryLongMantissaStillRoundsCorrectly) {
  // 0.1 written with 800 digits past the exact binary value's expansion is
  // still 0.1; a 1 followed by 400 zeros and a 1 still rounds to 1e400 = inf.
  std::string tiny_excess = with_zeros_then_one("0.1", 800);
  double value = 0;
  ASSERT_TRUE(parse_number(tiny_excess, value));
  EXPECT_TRUE(same_bits(value, 0.1));
  std::string huge = with_zeros_then_one("1", 400);
  ASSERT_TRUE(parse_number(huge, value));
  EXPECT_TRUE(same_bits(value, kInf));
  std::string small = with_zeros_then_one("0.", 400);
  ASSERT_TRUE(parse_number(small, value));
  EXPECT_TRUE(same_bits(value, 0.0));
}

// --- lines and tokens ------------------------------------------------------

struct CsvCase {
  const char* name;
  std::string text;
  std::vector<double> values;
};

TEST(IoCsvTest, LinesCommentsAndWhiteSpace) {
  const CsvCase cases[] = {
      {"empty file", "", {}},
      {"blank lines", "\n\n  \n\t\n", {}},
      {"last line without LF", "1 2\n3", {1, 2, 3}},
      {"CRLF", "1 2\r\n3 4\r\n", {1, 2, 3, 4}},
      {"CRLF without final LF", "1\r\n2\r", {1, 2}},
      {"lone CR separates", "1\r2", {1, 2}},
      {"comment line", "# 9 9\n1\n", {1}},
      {"numbers before # are skipped", "0 5 # remark\n1\n", {1}},
      {"# in the middle of a token", "7\n1#2\n8", {7, 8}},
      {"# at the end", "1 2 #\n3", {3}},
      {"comment with CRLF", "#x\r\n4\r\n", {4}},
      {"lines lose their structure", "1\n2 3\n\n4 5 6", {1, 2, 3, 4, 5, 6}},
      {"tabs and runs of blanks",
       "\t1 \t  2\x0b\x0c"
       "3\t",
       {1, 2, 3}},
      {"NBSP", "1\u00a02", {1, 2}},
      {"ideographic space",
       "1\u30002\u3000\u3000"
       "3",
       {1, 2, 3}},
      {"NEL", "1\u00852", {1, 2}},
      {"ogham space", "1\u16802", {1, 2}},
      {"en quad .. hair space", "1\u20002\u20053\u200a4", {1, 2, 3, 4}},
      {"line and paragraph separators", "1\u20282\u20293", {1, 2, 3}},
      {"narrow NBSP and math space", "1\u202f2\u205f3", {1, 2, 3}},
      {"non-ASCII text in a comment", "# \u00e9t\u00e9 \U0001F600\n5", {5}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(csv_text(c.text), c.values) << c.name;
  }
}

TEST(IoCsvTest, CharactersThatAreNotWhiteSpaceStayInTheToken) {
  // Zero-width space, Mongolian vowel separator, word joiner, BOM and the
  // information separators are not white space, so each glues two numbers
  // into one bad token.
  const std::string joiners[] = {"\u200b", "\u180e", "\u2060", "\ufeff",
                                 "\x1c",   "\x1f",   "\x7f",   std::string(1, '\0')};
  for (const std::string& j : joiners) {
    const std::string text = "1" + j + "2";
    const std::string message = failure_of<InternalFailure>([&] { csv_text(text); });
    EXPECT_NE(message.find("invalid number"), std::string::npos) << message;
  }
}

TEST(IoCsvTest, BadTokenNamesTheTokenAndTheLine) {
  EXPECT_EQ(failure_of<InternalFailure>([] { csv_text("# c\n1 2\n3 1,5 4\n"); }),
            "invalid number '1,5' on line 3");
  EXPECT_EQ(failure_of<InternalFailure>([] { csv_text("abc"); }), "invalid number 'abc' on line 1");
  // Control characters are escaped: a NUL would otherwise end the message
  // (found by fuzzing).
  EXPECT_EQ(failure_of<InternalFailure>([] {
              csv_text(
                  std::string("0\n\x10\0\x7f"
                              "1",
                              6));
            }),
            "invalid number '\\x10\\x00\\x7f1' on line 2");
  // A long token is cut after 64 bytes, never inside a character.
  const std::string long_token = std::string(63, 'x') + "\u00e9" + "tail";
  EXPECT_EQ(failure_of<InternalFailure>([&] { csv_text(long_token); }),
            "invalid number '" + std::string(63, 'x') + "...' on line 1");
  const std::string exact = std::string(62, 'x') + "\u00e9";
  EXPECT_EQ(failure_of<InternalFailure>([&] { csv_text(exact); }),
            "invalid number '" + exact + "' on line 1");
}

TEST(IoCsvTest, InvalidUtf8IsAnInternalFailure) {
  const struct {
    const char* name;
    std::string bytes;
  } cases[] = {
      {"lone continuation byte", "\x80"},
      {"overlong NUL", "\xc0\x80"},
      {"overlong slash", "\xc1\xaf"},
      {"overlong three-byte", "\xe0\x80\x80"},
      {"overlong four-byte", "\xf0\x80\x80\x80"},
      {"surrogate", "\xed\xa0\x80"},
      {"past U+10FFFF", "\xf4\x90\x80\x80"},
      {"F5 lead", "\xf5\x80\x80\x80"},
      {"FF byte", "\xff"},
      {"truncated at end of line", "\xe2\x80"},
      {"truncated by a space", "\xe3\x80 "},
      {"missing continuation", "\xc3("},
  };
  for (const auto& c : cases) {
    // On a number line and on a comment line alike, always on line 2.
    for (const std::string& line : {"1 " + c.bytes, "# " + c.bytes}) {
      const std::string text = "0\n" + line + "\n3";
      EXPECT_EQ(failure_of<InternalFailure>([&] { csv_text(text); }), "invalid UTF-8 on line 2")
          << c.name;
    }
  }
  // The largest code point and the edges of the surrogate gap are fine.
  EXPECT_EQ(csv_text("#\xf4\x8f\xbf\xbf\xed\x9f\xbf\xee\x80\x80\n1"), std::vector<double>{1});
}

// Every way of cutting the text into reads gives the same values, also when
// a CR LF pair or a multi-byte white-space character is cut in two.
TEST(IoCsvTest, ResultDoesNotDependOnReadBoundaries) {
  const std::string text =
      "# header \u00e9\r\n1.5 2\u3000"
      "3\r\n\r\n-4e1\u00a05\n9 # x\n6\u2029"
      "7\r\n8";
  const std::vector<double> expected = {1.5, 2, 3, -40, 5, 6, 7, 8};
  for (std::size_t chunk = 1; chunk <= text.size(); ++chunk) {
    MemorySource source(text, chunk);
    EXPECT_EQ(read_csv(source), expected) << "chunk " << chunk;
  }
}

TEST_F(IoFileTest, LinesLongerThanTheBuffer) {
  // A CR at byte 8191 and its LF at 8192 (the second read), then a line of
  // 30000 bytes, then an ideographic space cut by the second buffer edge.
  std::string text(8190, ' ');
  text[0] = '1';
  text += "2\r\n";
  ASSERT_EQ(text[LineReader::kBufferSize - 1], '\r');
  std::string long_line;
  while (long_line.size() < 30000) long_line += "0.25 ";
  text += long_line + "\n";
  while (text.size() < 2 * LineReader::kBufferSize - 1) text += ' ';
  text +=
      "9\u3000"
      "10";
  const std::vector<double> values = read_csv(write("long.txt", text));
  ASSERT_EQ(values.size(), 2 + 6000 + 2);
  EXPECT_EQ(values[0], 1.0);
  EXPECT_EQ(values[1], 2.0);
  EXPECT_EQ(values[2], 0.25);
  EXPECT_EQ(values[6001], 0.25);
  EXPECT_EQ(values[6002], 9.0);
  EXPECT_EQ(values[6003], 10.0);
}

TEST(IoTokenizerTest, SplitsAtRunsAndNeverYieldsEmptyTokens) {
  Tokenizer tokens("\u3000 ab\t\u00a0c\u2028\u2028d \u00e9 ");
  std::vector<std::string> got;
  std::string_view token;
  while (tokens.next(token)) got.emplace_back(token);
  EXPECT_EQ(got, (std::vector<std::string>{"ab", "c", "d", "\u00e9"}));
}

// --- distance matrix -------------------------------------------------------

Matrix matrix_text(std::string_view text) {
  MemorySource source(text);
  return read_distance_matrix(source);
}

TEST(IoMatrixTest, ValuesRunRowByRowWhateverTheLines) {
  EXPECT_EQ(matrix_text("0 1\n1 0\n"), (Matrix{{0, 1}, {1, 0}}));
  EXPECT_EQ(matrix_text("0 2 3 0"), (Matrix{{0, 2}, {3, 0}}));
  EXPECT_EQ(matrix_text("# m\n0\n-1 7\n\n2 -0 5\n1 1 1 # x\n8 9\n0\n"),
            (Matrix{{0, -1, 7}, {2, -0.0, 5}, {8, 9, 0}}));
  EXPECT_EQ(matrix_text("0"), (Matrix{{0}}));
}

TEST(IoMatrixTest, FailuresAndTheirKinds) {
  const struct {
    const char* text;
    const char* message;
  } checks[] = {
      {"0 1 0", "distanceMatrix is not a square"},
      {"0 0 0 0 0", "distanceMatrix is not a square"},
      {"1 2 3 4", "distance to location 0 itself is not zero"},
      {"0 2 3 4", "distance to location 1 itself is not zero"},
      {"0 1 1 1 0 1 1 1 nan", "distance to location 2 itself is not zero"},
      {"0 1 1 inf", "distance to location 1 itself is not zero"},
      {"5e-324 1 1 0", "distance to location 0 itself is not zero"},
  };
  for (const auto& c : checks) {
    try {
      matrix_text(c.text);
      ADD_FAILURE() << c.text << " was accepted";
    } catch (const IoError& e) {
      EXPECT_EQ(e.os_errno(), 0) << c.text;
      EXPECT_STREQ(e.what(), c.message) << c.text;
    }
  }
  // A file without numbers is not a matrix file at all.
  for (const char* empty : {"", "\n\n", "# only\n# comments 1 2 3 4\n"}) {
    failure_of<InternalFailure>([&] { matrix_text(empty); });
  }
  // A bad token fails before the shape is looked at.
  EXPECT_EQ(failure_of<InternalFailure>([] { matrix_text("0 1,5 1"); }),
            "invalid number '1,5' on line 1");
}

// --- planar coordinates ----------------------------------------------------

Matrix coord_text(std::string_view text) {
  MemorySource source(text);
  return read_coord2d_to_distance_matrix(source);
}

TEST(IoCoord2dTest, EuclideanDistancesMirroredWithZeroDiagonal) {
  EXPECT_EQ(coord_text("0 0\n3 4\n"), (Matrix{{0, 5}, {5, 0}}));
  EXPECT_EQ(coord_text("0 0 3 4 7"), (Matrix{{0, 5}, {5, 0}}));
  EXPECT_EQ(coord_text(""), Matrix{});
  EXPECT_EQ(coord_text("# none\n42"), Matrix{});
  EXPECT_EQ(coord_text("1 1"), (Matrix{{0}}));
  // Distances are not rounded; the y difference is squared first.
  const Matrix m = coord_text("0.5 0\n0 0.5\n1e200 0");
  EXPECT_TRUE(same_bits(m[0][1], std::sqrt(0.5 * 0.5 + 0.5 * 0.5)));
  EXPECT_TRUE(same_bits(m[0][2], kInf));  // the square overflows
  EXPECT_EQ(failure_of<InternalFailure>([] { coord_text("0 0\n1,5 3"); }),
            "invalid number '1,5' on line 2");
}

// --- degree-minute-second coordinates --------------------------------------

Matrix dms_text(std::string_view text) {
  MemorySource source(text);
  return read_dms_to_distance_matrix(source);
}

TEST(IoDmsTest, OneDegreeOfLongitudeOnTheEquator) {
  const Matrix m = dms_text("0 0 0 N 0 0 0 E\n0 0 0 N 1 0 0 E\n");
  ASSERT_EQ(m.size(), 2u);
  EXPECT_NEAR(m[0][1], 111.194927, 1e-6);
  EXPECT_EQ(m[0][1], m[1][0]);
  EXPECT_EQ(m[0][0], 0.0);
  EXPECT_EQ(m[1][1], 0.0);
}

// Two points whose latitudes are computed alike lie at distance exactly 0:
// that pins down the latitude formula and the hemisphere rules.
TEST(IoDmsTest, LatitudeAndHemisphereRules) {
  const struct {
    const char* a;
    const char* b;
  } same_place[] = {
      {"10 30 0 N 0 0 0 E", "10.5 0 0 N 0 0 0 E"},
      {"10 30 36 S 0 0 0 E", "-10.5 0 -36 N 0 0 0 E"},
      {"10 30 36 N 0 0 0 E", "10.5 0 36 N 0 0 0 E"},
      {"1 0 0 s 0 0 0 E", "1 0 0 N 0 0 0 E"},      // only an upper-case S negates
      {"1 0 0 South 0 0 0 E", "1 0 0 N 0 0 0 E"},  // a whole word does not
      {"0 0 0 N 5 30 0 W", "0 0 0 N -5.5 0 0 E"},
      {"0 0 0 N 5 30 0 w", "0 0 0 N 5.5 0 0 E"},
      {"0 0 0 N 5 0 0 E extra tokens", "0 0 0 N 5 0 0 E"},  // past the eighth: ignored
      {"2 0 0 7 3 0 0 8", "2 0 0 N 3 0 0 E"},               // any other hemisphere token
  };
  for (const auto& c : same_place) {
    const Matrix m = dms_text(std::string(c.a) + "\n" + c.b);
    EXPECT_EQ(m[0][1], 0.0) << c.a << " / " << c.b;
  }
  // W negates: points on either side of the meridian are two degrees apart.
  const Matrix m = dms_text("0 0 0 N 1 0 0 W\n0 0 0 N 1 0 0 E\n");
  EXPECT_NEAR(m[0][1], 2 * 111.194927, 1e-5);
}

TEST(IoDmsTest, ShortLinesAndBadNumbers) {
  const struct {
    const char* text;
    const char* message;
  } cases[] = {
      {"0 0 0 N 0 0 0 E\n\n0 0 0 N 1 0 0 E",
       "missing token 1 of 8 on line 2 (degrees, minutes, seconds, hemisphere of latitude and "
       "longitude)"},
      {"0 0 0 N 0 0 0",
       "missing token 8 of 8 on line 1 (degrees, minutes, seconds, hemisphere of latitude and "
       "longitude)"},
      {"# c\n1 2",
       "missing token 3 of 8 on line 2 (degrees, minutes, seconds, hemisphere of latitude and "
       "longitude)"},
      {"1 2 x", "invalid number 'x' on line 1"},  // the bad number comes before the gap
      {"1 2 3 N 4 5 1,5 E", "invalid number '1,5' on line 1"},
      {"N 0 0 N 0 0 0 E", "invalid number 'N' on line 1"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(failure_of<InternalFailure>([&] { dms_text(c.text); }), c.message) << c.text;
  }
  EXPECT_EQ(dms_text(""), Matrix{});
  EXPECT_EQ(dms_text("# x\n1 2 3 N 4 5 6 E # 9").size(), 0u);
  EXPECT_EQ(dms_text("1 2 3 N 4 5 6 E\r\n").size(), 1u);
}

// --- files -----------------------------------------------------------------

using Reader = std::function<void(const std::string&)>;

std::vector<std::pair<const char*, Reader>> all_readers() {
  return {
      {"read_csv", [](const std::string& p) { read_csv(p); }},
      {"read_distance_matrix", [](const std::string& p) { read_distance_matrix(p); }},
      {"read_coord2d", [](const std::string& p) { read_coord2d_to_distance_matrix(p); }},
      {"read_dms", [](const std::string& p) { read_dms_to_distance_matrix(p); }},
  };
}

TEST_F(IoFileTest, MissingFileIsASystemError) {
  const std::string path = (dir_ / "absent.txt").string();
  for (const auto& [name, read] : all_readers()) {
    try {
      read(path);
      ADD_FAILURE() << name;
    } catch (const IoError& e) {
      EXPECT_EQ(e.os_errno(), ENOENT) << name;
      EXPECT_STREQ(e.what(), "No such file or directory (os error 2)") << name;
    }
  }
}

TEST_F(IoFileTest, DirectoryOpensButCannotBeRead) {
  // Plain pair access: clang 14 cannot capture structured bindings.
  for (const auto& reader : all_readers()) {
    const char* name = reader.first;
    const Reader& read = reader.second;
    const std::string message = failure_of<InternalFailure>([&] { read(dir_.string()); });
    EXPECT_NE(message.find("Is a directory (os error 21)"), std::string::npos) << name << message;
  }
}

TEST_F(IoFileTest, PermissionDenied) {
  if (geteuid() == 0) GTEST_SKIP() << "root may read any file";
  const std::string path = write("locked.txt", "0 1\n1 0\n");
  ASSERT_EQ(chmod(path.c_str(), 0), 0);
  for (const auto& [name, read] : all_readers()) {
    try {
      read(path);
      ADD_FAILURE() << name;
    } catch (const IoError& e) {
      EXPECT_EQ(e.os_errno(), EACCES) << name;
      EXPECT_STREQ(e.what(), "Permission denied (os error 13)") << name;
    }
  }
}

TEST_F(IoFileTest, PathWithNulIsRefusedNotTruncated) {
  const std::string path = write("m.txt", "0 1\n1 0\n");
  try {
    read_csv(path + std::string("\0.x", 3));
    ADD_FAILURE();
  } catch (const IoError& e) {
    EXPECT_EQ(e.os_errno(), 0);
  }
}

TEST_F(IoFileTest, ContentFailuresFromFilesMatchTheInMemoryOnes) {
  // A comma token makes every reader fail; numbers in a comment never do.
  const std::string bad = write("bad.txt", "# 1,5 in a comment is fine\n0 0 1,5 0 0 0 0 E\n");
  for (const auto& reader : all_readers()) {
    const char* name = reader.first;
    const Reader& read = reader.second;
    EXPECT_EQ(failure_of<InternalFailure>([&] { read(bad); }), "invalid number '1,5' on line 2")
        << name;
  }
  EXPECT_EQ(read_distance_matrix(write("m.txt", "0 1\r\n1 0\r\n")), (Matrix{{0, 1}, {1, 0}}));
  EXPECT_EQ(read_coord2d_to_distance_matrix(write("c.txt", "0 0\n3 4")), (Matrix{{0, 5}, {5, 0}}));
}

// --- real instances --------------------------------------------------------

std::string data(const char* name) { return std::string(VORNIK_TEST_DATA) + "/" + name; }

// Summed from 0.0 in tour order with the closing edge last, as the reference
// lengths of tests/data were, so they must match exactly.
double tour_length(const Matrix& m, const std::vector<double>& tour) {
  double length = 0.0;
  for (std::size_t i = 0; i + 1 < tour.size(); ++i) {
    length += m[static_cast<std::size_t>(tour[i])][static_cast<std::size_t>(tour[i + 1])];
  }
  return length + m[static_cast<std::size_t>(tour.back())][static_cast<std::size_t>(tour[0])];
}

bool is_symmetric(const Matrix& m) {
  for (std::size_t p = 0; p < m.size(); ++p) {
    if (m[p].size() != m.size()) return false;
    for (std::size_t q = 0; q < m.size(); ++q) {
      if (m[p][q] != m[q][p]) return false;
    }
  }
  return true;
}

TEST(IoInstanceTest, Ulysses16OptimalTourHaversineLength) {
  const Matrix m = read_dms_to_distance_matrix(data("ulysses16.dms.txt"));
  ASSERT_EQ(m.size(), 16u);
  EXPECT_TRUE(is_symmetric(m));
  const std::vector<double> tour = read_csv(data("ulysses16.opt.tour.txt"));
  ASSERT_EQ(tour.size(), 16u);
  EXPECT_EQ(tour_length(m, tour), 6843.021418311731);
}

TEST(IoInstanceTest, Berlin52OptimalTourEuclideanLength) {
  const Matrix m =
      read_coord2d_to_distance_matrix(std::string(VORNIK_BUNDLED_DATA) + "/berlin52.coord2d.txt");
  ASSERT_EQ(m.size(), 52u);
  EXPECT_TRUE(is_symmetric(m));
  // First two cities: (565, 575) and (25, 185).
  EXPECT_TRUE(same_bits(m[0][1], std::sqrt(390.0 * 390.0 + 540.0 * 540.0)));
  const std::vector<double> tour = read_csv(data("berlin52.opt.tour.txt"));
  ASSERT_EQ(tour.size(), 52u);
  EXPECT_EQ(tour_length(m, tour), 7544.365901904087);
}

TEST(IoInstanceTest, ExplicitMatrices) {
  const Matrix br17 = read_distance_matrix(data("br17.matrix.txt"));
  ASSERT_EQ(br17.size(), 17u);
  EXPECT_EQ(br17[0].size(), 17u);
  EXPECT_FALSE(is_symmetric(br17));  // an asymmetric instance
  const Matrix gr17 = read_distance_matrix(data("gr17.matrix.txt"));
  ASSERT_EQ(gr17.size(), 17u);
  EXPECT_TRUE(is_symmetric(gr17));
  double largest = 0.0;
  for (const auto& row : gr17) {
    for (double d : row) largest = std::max(largest, d);
  }
  EXPECT_EQ(largest, 745.0);
  const Matrix burma14 = read_dms_to_distance_matrix(data("burma14.dms.txt"));
  EXPECT_EQ(burma14.size(), 14u);
  EXPECT_TRUE(is_symmetric(burma14));
}

}  // namespace
}  // namespace vornik
