// Interruption points of long native work: every reader, table build, greedy
// tour and table save or restore reaches them row by row (a hook that stops
// at its k-th call, k half the rows, stops each), a system call a signal cuts
// short reports to the hook at once, and a line without end is refused at
// the line bound.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "common/failure.h"
#include "common/interruption.h"
#include "io/io.h"
#include "io/tsplib.h"
#include "io/tsplib_evaluation.h"
#include "problem/evaluation.h"
#include "serial/saved.h"
#include "tour/greedy_tour.h"
#include "tour/nearest_neighbours.h"

namespace vornik {
namespace {

struct Stopped {};

std::atomic<long> g_calls{0};
std::atomic<long> g_stop_at{0};
std::atomic<bool> g_stop_on_eintr{false};

void counting_check(bool interrupted) {
  if (interrupted && g_stop_on_eintr.load()) throw Stopped{};
  if (++g_calls == g_stop_at.load()) throw Stopped{};
}
const InterruptionHook kCounting{counting_check};

// Installs the counting hook for a test and removes it after.
class Hooked : public ::testing::Test {
 protected:
  void SetUp() override {
    g_calls = 0;
    g_stop_at = 0;
    g_stop_on_eintr = false;
    install_interruption_hook(&kCounting);
  }
  void TearDown() override { install_interruption_hook(nullptr); }
};

std::vector<double> grid_points(std::size_t n) {
  std::vector<double> xy;
  for (std::size_t k = 0; k < n; ++k) {
    xy.push_back(static_cast<double>(k % 37));
    xy.push_back(static_cast<double>(k / 37));
  }
  return xy;
}

Matrix grid_table(std::size_t n) {
  return point_distance_matrix(PointRule::Euclidean, grid_points(n));
}

std::string coordinate_tsplib(std::size_t n) {
  std::string text = "TYPE: TSP\nDIMENSION: " + std::to_string(n) +
                     "\nEDGE_WEIGHT_TYPE: EUC_2D\nNODE_COORD_SECTION\n";
  for (std::size_t k = 0; k < n; ++k)
    text +=
        std::to_string(k + 1) + " " + std::to_string(k % 37) + " " + std::to_string(k / 37) + "\n";
  return text;
}

struct Work {
  const char* name;
  std::size_t rows;
  std::function<void()> run;
};

TEST_F(Hooked, LongWorkReachesAPointEveryRow) {
  constexpr std::size_t n = 600;
  const Matrix table = grid_table(n);
  const Evaluation tsp = Evaluation::tsp(table);
  const std::string saved = serial::to_bytes(tsp);
  const std::string coordinates = coordinate_tsplib(n);
  std::string full = "TYPE: TSP\nDIMENSION: " + std::to_string(n) +
                     "\nEDGE_WEIGHT_TYPE: EXPLICIT\nEDGE_WEIGHT_FORMAT: LOWER_DIAG_ROW\n"
                     "EDGE_WEIGHT_SECTION\n";
  for (std::size_t p = 0; p < n; ++p)
    for (std::size_t q = 0; q <= p; ++q) full += q == p ? "0\n" : "1 ";
  std::string coord2d, dms;
  for (std::size_t k = 0; k < n; ++k) {
    coord2d += std::to_string(k % 37) + " " + std::to_string(k / 37) + "\n";
    dms += std::to_string(k % 80) + " 0 0 N " + std::to_string(k % 170) + " 0 0 E\n";
  }
  std::vector<double> geo;
  for (std::size_t k = 0; k < n; ++k) {
    geo.push_back(static_cast<double>(k % 80));
    geo.push_back(static_cast<double>(k % 170));
  }
  const std::vector<Work> works = {
      {"a coordinate file's table", n,
       [&] {
         MemorySource source(coordinates);
         tsplib_distance_table(parse_tsplib(source, "t.tsp"), "t.tsp");
       }},
      // The file's reads are a few dozen points; the triangle's expansion
      // into the table makes up the rest.
      {"an explicit triangle", n,
       [&] {
         MemorySource source(full);
         parse_tsplib(source, "t.tsp");
       }},
      {"a table evaluation", n, [&] { Evaluation::tsp(table); }},
      {"a qap_full evaluation", n, [&] { Evaluation::qap_full(table, table); }},
      {"a greedy tour over a table", n, [&] { greedy_tour(tsp); }},
      {"GEO nearest neighbours", n,
       [&] { nearest_neighbours(PointRule::Geo, stored_points(PointRule::Geo, geo), 10); }},
      {"saving a table", n, [&] { serial::to_bytes(tsp); }},
      {"restoring a table", n, [&] { serial::evaluation_from_bytes(saved); }},
      {"a coordinate file", n,
       [&] {
         MemorySource source(coord2d);
         read_coord2d_to_distance_matrix(source);
       }},
      {"a degree-minute-second file", n,
       [&] {
         MemorySource source(dms);
         read_dms_to_distance_matrix(source);
       }},
  };
  for (const Work& w : works) {
    g_calls = 0;
    g_stop_at = static_cast<long>(w.rows / 2);
    EXPECT_THROW(w.run(), Stopped) << w.name << ": " << g_calls << " points";
  }
}

// Endless bytes without a line feed.
class Endless final : public ByteSource {
 public:
  std::size_t read(char* buffer, std::size_t capacity) override {
    std::memset(buffer, 'x', capacity);
    return capacity;
  }
  std::string name() const override { return "endless.txt"; }
};

TEST(LineBound, AnEndlessLineIsAFormatErrorNamingTheSourceAndLine) {
  Endless source;
  LineReader lines(source);
  std::string_view line;
  try {
    lines.next(line);
    ADD_FAILURE() << "no refusal";
  } catch (const FormatError& e) {
    EXPECT_STREQ(e.what(),
                 "endless.txt, line 1: a line longer than 67108864 bytes (64 MiB), far longer "
                 "than any data file's lines");
    EXPECT_EQ(e.line(), 1u);
  }
}

TEST(LineBound, ALineAtTheBoundIsReadAndTheNextLineIsCounted) {
  std::string text = "0 1\n";
  text.append(LineReader::kMaxLineBytes, ' ');
  text += "\n";
  text.append(LineReader::kMaxLineBytes + 1, ' ');
  MemorySource source(text);
  LineReader lines(source);
  std::string_view line;
  ASSERT_TRUE(lines.next(line));
  ASSERT_TRUE(lines.next(line));
  EXPECT_EQ(line.size(), LineReader::kMaxLineBytes);
  try {
    lines.next(line);
    ADD_FAILURE() << "no refusal";
  } catch (const FormatError& e) {
    EXPECT_EQ(e.line(), 3u);
    EXPECT_EQ(std::string(e.what()).rfind("the text, line 3: ", 0), 0u) << e.what();
  }
}

void no_op(int) {}

TEST_F(Hooked, AnOpenThatASignalInterruptsReportsAtOnce) {
  // A FIFO without a writer: open() waits until a signal cuts it short. A
  // handler installed without SA_RESTART makes the kernel return EINTR; the
  // hook then stops the wait. A watchdog opens the FIFO for writing after
  // 10 s so that a reader that never reports returns (and the test fails).
  const std::string dir = ::testing::TempDir() + "interruption_fifo";
  std::filesystem::create_directories(dir);
  const std::string fifo = dir + "/f";
  ::unlink(fifo.c_str());
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  struct sigaction action {
  }, previous{};
  action.sa_handler = no_op;
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;
  ASSERT_EQ(::sigaction(SIGUSR1, &action, &previous), 0);
  g_stop_on_eintr = true;
  const pthread_t reader = ::pthread_self();
  std::atomic<bool> done{false};
  std::thread signaller([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    ::pthread_kill(reader, SIGUSR1);
    for (int k = 0; k < 1000 && !done; ++k)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (!done) {
      const int fd = ::open(fifo.c_str(), O_WRONLY);
      if (fd >= 0) ::close(fd);
    }
  });
  bool stopped = false;
  try {
    FileSource file(fifo, FileErrors::Named);
  } catch (const Stopped&) {
    stopped = true;
  }
  done = true;
  signaller.join();
  ::sigaction(SIGUSR1, &previous, nullptr);
  ::unlink(fifo.c_str());
  EXPECT_TRUE(stopped);
}

TEST(FileErrors, TheEmptyPathIsNamed) {
  // As Python's open("") reports it: ENOENT with the empty name.
  try {
    FileSource file("", FileErrors::Named);
    ADD_FAILURE() << "opened the empty path";
  } catch (const IoError& e) {
    EXPECT_EQ(e.os_errno(), ENOENT);
    EXPECT_TRUE(e.has_filename());
    EXPECT_EQ(e.filename(), "");
  }
  try {
    FileSource file("", FileErrors::Plain);
    ADD_FAILURE() << "opened the empty path";
  } catch (const IoError& e) {
    EXPECT_FALSE(e.has_filename());
  }
}

}  // namespace
}  // namespace vornik
