// QAPLIB reader: every usable published permutation of the test data gives
// its published value under the full-sum kind; layouts with blank lines and
// wrapped rows read alike; every refusal with its message.
#include <gtest/gtest.h>

#include <cerrno>
#include <fstream>
#include <string>

#include "common/failure.h"
#include "io/qaplib.h"
#include "problem/evaluation.h"

namespace vornik {
namespace {

std::string test_file(const std::string& name) {
  // The macro is wrapped in std::string first, so that + joins text instead of adding two
  // pointers.
  return std::string(VORNIK_TEST_DATA) + "/qaplib/" + name;
}

// Cuts a row-major table into n rows: entry (p, k) comes from flat[p * n + k], so with n = 2 the
// values 1 2 3 4 become {1, 2} and {3, 4}. The table must hold at least n * n values, because the
// iterators are not checked against its end.
Matrix rows(const std::vector<double>& flat, std::size_t n) {
  Matrix m(n);
  for (std::size_t p = 0; p < n; ++p)
    m[p].assign(flat.begin() + static_cast<std::ptrdiff_t>(p * n),
                flat.begin() + static_cast<std::ptrdiff_t>(p * n + n));
  return m;
}

// The order of the tables matters: a is indexed by positions and b by the values placed there, so
// exchanging them would score the inverse permutation instead.
Evaluation evaluation_of(const QaplibInstance& q) {
  return Evaluation::qap_full(rows(q.a, q.n), rows(q.b, q.n));
}

struct Solution {
  std::size_t n = 0;
  double value = 0.0;
  State permutation;  // 0-based
};

// n, the value, then the 1-based permutation.
Solution read_sln(const std::string& path) {
  // A file that cannot be opened leaves n at 0 and the permutation empty, which the size
  // assertions of the first test turn into a failure.
  std::ifstream in(path);
  Solution s;
  in >> s.n >> s.value;
  // Reads to the end of the file or the first token that is not a number. Each entry is lowered by
  // one, so a listed 1 becomes index 0.
  long x;
  while (in >> x) s.permutation.push_back(static_cast<std::uint32_t>(x - 1));
  return s;
}

// Where p puts value p[k] at position k, the result puts k at position p[k]: {2, 0, 1} becomes {1,
// 2, 0}. The input must be a permutation of 0 to size - 1, since its values are used as write
// positions.
State inverse(const State& p) {
  State q(p.size());
  for (std::uint32_t k = 0; k < p.size(); ++k) q[p[k]] = k;
  return q;
}

TEST(Qaplib, EveryUsablePublishedPermutationHasItsPublishedValue) {
  const std::vector<std::string> names{"bur26a", "chr12a",  "els19",  "esc16a",  "had12",
                                       "kra30a", "lipa90a", "nug20",  "sko100a", "tai100a",
                                       "tai20a", "tai50a",  "tai60b", "tho40",   "wil100"};
  for (const std::string& name : names) {
    const std::string dat = name == "nug20" ? std::string(VORNIK_BUNDLED_DATA) + "/nug20.dat"
                                            : test_file(name + ".dat");
    const QaplibInstance q = read_qaplib(dat);
    const Solution s = read_sln(test_file(name + ".sln"));
    // Both sizes are asserted before the evaluation, which would otherwise index the tables with a
    // permutation of the wrong length.
    ASSERT_EQ(q.n, s.n) << name;
    ASSERT_EQ(s.permutation.size(), s.n) << name;
    // kra30a's solution file lists the inverse permutation.
    const State p = name == "kra30a" ? inverse(s.permutation) : s.permutation;
    // Compared with no tolerance: sums of whole numbers are exact in a double as long as they stay
    // below 2^53.
    EXPECT_EQ(evaluation_of(q).eval(p), s.value) << name;
  }
  // ste36a's listed permutation does not give its listed value 9526 in
  // either reading (21238 as listed, 9738 inverted): only the value is
  // usable, and nothing here can check it.
  const QaplibInstance ste = read_qaplib(test_file("ste36a.dat"));
  const Solution s = read_sln(test_file("ste36a.sln"));
  EXPECT_EQ(s.value, 9526.0);
  EXPECT_EQ(evaluation_of(ste).eval(s.permutation), 21238.0);
  EXPECT_EQ(evaluation_of(ste).eval(inverse(s.permutation)), 9738.0);
}

TEST(Qaplib, SwapDeltasOnAnAsymmetricInstanceWithADiagonalAreExact) {
  const QaplibInstance q = read_qaplib(test_file("bur26a.dat"));
  const Evaluation e = evaluation_of(q);
  State p = read_sln(test_file("bur26a.sln")).permutation;
  const double before = e.eval(p);
  MoveType swap = MoveType::simple(MoveKind::Swap, Xoshiro128pp::from_seed(1));
  // The move type has to know the size before it can list the swaps of that many positions.
  swap.set_size(q.n);
  for (const Move& m : swap.get_all_mov()) {
    State after = p;
    std::swap(after[m.i], after[m.j]);
    // Published optimum: no exchange improves it.
    const double delta = e.delta_eval(m, swap, p);
    // A delta is the new value less the old one, so a negative delta would be an improvement.
    EXPECT_EQ(delta, e.eval(after) - before);
    EXPECT_GE(delta, 0.0);
  }
}

QaplibInstance parse(const std::string& text, std::size_t chunk = 8192) {
  MemorySource source(text, chunk);
  return parse_qaplib(source, "q.dat");
}

TEST(Qaplib, BlankLinesAndWrappedRowsReadAlike) {
  const QaplibInstance plain = parse("2\n1 2\n3 4\n5 6\n7 8\n");
  EXPECT_EQ(plain.n, 2u);
  EXPECT_EQ(plain.a, (std::vector<double>{1, 2, 3, 4}));
  EXPECT_EQ(plain.b, (std::vector<double>{5, 6, 7, 8}));
  // The layouts are indented rows with blank lines, everything on one line without a final
  // newline, and CRLF endings with rows broken at odd places. Each is read at three chunk sizes,
  // and the result must not depend on them.
  for (const std::string& text :
       {std::string("  2\n\n 1 2\n 3 4\n\n 5 6\n 7 8\n\n"), std::string("2 1 2 3 4 5 6 7 8"),
        std::string("2\r\n\r\n1\r\n2\r\n3 4 5\r\n6 7\r\n8\r\n")}) {
    for (std::size_t chunk : {1u, 3u, 8192u}) {
      const QaplibInstance q = parse(text, chunk);
      EXPECT_EQ(q.n, plain.n);
      EXPECT_EQ(q.a, plain.a);
      EXPECT_EQ(q.b, plain.b);
    }
  }
}

TEST(Qaplib, MalformedFilesNameTheLineAndWhatWasExpected) {
  // Gives the refusal's message, or "no refusal" when the text is accepted. That phrase equals
  // none of the expected messages, so an accepted text fails its case. An exception of another
  // type escapes and fails the test.
  auto refusal = [](const std::string& text) -> std::string {
    try {
      parse(text);
    } catch (const FormatError& e) {
      return e.what();
    }
    return "no refusal";
  };
  struct Case {
    std::string text, message;
  };
  // Rows and columns in the messages count from 1. In the 2 x 2 case that stops after the 7, four
  // numbers fill A and three go to B, so the missing one is row 2, column 2 of B. An empty file
  // has no line to name.
  const std::vector<Case> cases{
      {"", "q.dat: expected the size n (a whole number from 1 to 4294967295), but the file ends"},
      {"\n\n",
       "q.dat, line 2: expected the size n (a whole number from 1 to 4294967295), but "
       "the file ends"},
      {"n=2\n",
       "q.dat, line 1: expected the size n (a whole number from 1 to 4294967295), "
       "found 'n=2'"},
      {"2.5\n",
       "q.dat, line 1: expected the size n (a whole number from 1 to 4294967295), "
       "found '2.5'"},
      {"0\n",
       "q.dat, line 1: expected the size n (a whole number from 1 to 4294967295), found "
       "'0'"},
      {"2\n1 2\n3 4\n5 6\n7\n",
       "q.dat, line 5: expected row 2, column 2 of the 2 x 2 matrix B (a number), but the file "
       "ends"},
      {"2\n1 2\n3 x\n",
       "q.dat, line 3: expected row 2, column 2 of the 2 x 2 matrix A (a "
       "number), found 'x'"},
      {"2\n1 2\n3 4\n5 6\n7 8\n9\n", "q.dat, line 6: unexpected '9' after the two 2 x 2 matrices"},
      {"1\n1\n2 # remark\n", "q.dat, line 3: unexpected '#' after the two 1 x 1 matrices"},
  };
  for (const Case& c : cases) EXPECT_EQ(refusal(c.text), c.message) << c.text;
}

TEST(Qaplib, FileErrorsCarryErrnoAndName) {
  try {
    read_qaplib(test_file("missing.dat"));
    // Reached only if the read returns normally; without it a missing exception would let the test
    // pass.
    ADD_FAILURE() << "no failure";
  } catch (const IoError& e) {
    EXPECT_EQ(e.os_errno(), ENOENT);
    EXPECT_EQ(e.filename(), test_file("missing.dat"));
  }
}

}  // namespace
}  // namespace vornik
