#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "common/failure.h"
#include "local_search/iterated_local_search/iterated_local_search.h"
#include "local_search/robust_tabu_search/robust_tabu_search.h"
#include "local_search/simulated_annealing/simulated_annealing.h"
#include "local_search/steepest_descent/steepest_descent.h"
#include "local_search/tabu_search/tabu_search.h"
#include "local_search/vns/variable_neighborhood.h"
#include "serial/crc32.h"
#include "serial/envelope.h"
#include "serial/problem_codec.h"
#include "serial/saved.h"
#include "serial/termination_codec.h"
#include "test_searches_support.h"

namespace vornik {
namespace {

using namespace testing_support;
using TF = TerminationFunction;
using serial::to_bytes;

// Saved data altered on purpose, with its checksum made to match again, so
// that the checks behind the checksum see the change.
std::string resealed(std::string bytes) {
  const std::uint32_t sum = serial::crc32(std::string_view(bytes).substr(0, bytes.size() - 4));
  for (int k = 0; k < 4; ++k) bytes[bytes.size() - 4 + k] = static_cast<char>(sum >> (8 * k));
  return bytes;
}

// Criteria for the round trips. Two of them are put through some calls first, so that their saved
// form has to carry progress and not just the arguments they were built with. The rest cover
// extreme limits, an empty list and lists within lists.
std::vector<TF> terminations() {
  TF counted = TF::max_iterations(9);
  counted.init();
  counted.iteration_done();
  counted.iteration_done();
  TF stalled = TF::no_improve(3);
  stalled.set_goal(false);
  stalled.check_new_variable(5.0);
  stalled.check_new_variable(4.0);
  return {TF::always_true(),
          TF::max_iterations(0),
          counted,
          TF::max_sec(std::numeric_limits<std::uint64_t>::max()),
          TF::min_temp(-7),
          TF::must_improve(),
          stalled,
          TF::multi_crit_or({}),
          TF::multi_crit_and({counted, TF::multi_crit_or({stalled, TF::min_temp(2)})})};
}

// The sized samples draw one move before they are returned, so their generators are already past
// the seeded start and a restore must resume from there. The lists include one with no members and
// one with three weights, a NaN and a negative among them, for two members.
std::vector<MoveType> move_types() {
  MoveType sized = simple(MoveKind::Tsp, 3);
  sized.set_size(12);
  sized.get_mov();
  MoveType or_opt = simple(MoveKind::OrOpt, 8);
  or_opt.set_size(9);
  or_opt.get_mov();
  return {simple(MoveKind::Swap, 0),
          simple(MoveKind::Reverse, ~0ULL),
          sized,
          MoveType::simple(MoveKind::Swap, Xoshiro128pp::from_entropy()),
          or_opt,
          MoveType::multi_neighbor({}, {}),
          MoveType::multi_neighbor({sized, simple(MoveKind::Reverse)}, {0.25, std::nan(""), -1}),
          MoveType::multi_neighbor({or_opt, simple(MoveKind::Swap)}, {})};
}

// The count is of coordinates, not points, so callers multiply by the dimension: 7 points in space
// need 21.
std::vector<double> random_points(std::mt19937_64& rng, std::size_t count) {
  std::uniform_real_distribution<double> coordinate(-500.0, 500.0);
  std::vector<double> points(count);
  for (double& c : points) c = coordinate(rng);
  return points;
}

std::vector<Evaluation> evaluations() {
  // The fixed seed makes each call return the same instances, so the tests that use them see equal
  // data.
  std::mt19937_64 rng(5);
  Matrix asym_lower = {{0, 1, 2}, {9, 0, 3}, {2, 3, 0}};  // D's lower triangle differs
  Matrix flow = {{0, 1, 4}, {1, 0, 2}, {4, 2, 0}};
  std::vector<Evaluation> all = {Evaluation::empty_bins({1, 2.5, 3}, 4),
                                 Evaluation::empty_space({}, -1),
                                 Evaluation::empty_space_exp({0.5, std::nan("")}, 1e300),
                                 random_tour(rng, 7, true, 0.1),
                                 random_tour(rng, 6, false, 0.0),
                                 Evaluation::tsp({{0, 1, 2, 5}, {1, 0, 3}, {2, 3, 0}}),  // ragged
                                 random_qap(rng, 6),
                                 Evaluation::qap(asym_lower, flow),
                                 Evaluation::qap({{0, 1}, {1}}, {{0, 2}, {2, 0}}),
                                 Evaluation::qap_full(asym_lower, flow),
                                 Evaluation::qap_full(flow, {{1, 2, 3}, {4, 5, 6}, {7, 8, 9}})};
  all.push_back(Evaluation::tsp_coords(PointRule::Euc2d, random_points(rng, 9 * 2)));
  all.push_back(Evaluation::tsp_coords(PointRule::Euclidean, random_points(rng, 5 * 2 + 1)));
  // GEO points are kept in radians: a second conversion would differ.
  all.push_back(Evaluation::tsp_coords(PointRule::Geo, {38.24, 20.42, 39.57, 26.15, 40.56, 25.32}));
  all.push_back(Evaluation::tsp_coords(PointRule::Max3d, random_points(rng, 7 * 3)));
  return all;
}

// Every value of each kind restores to one that saves to the same bytes.
TEST(SerialTest, ValuesRoundTripToTheSameBytes) {
  for (const TF& t : terminations()) {
    // Bytes are compared rather than values because some samples hold NaN, which does not equal
    // itself.
    const std::string bytes = to_bytes(t);
    EXPECT_EQ(to_bytes(serial::termination_from_bytes(bytes)), bytes);
  }
  for (const MoveType& m : move_types()) {
    const std::string bytes = to_bytes(m);
    const MoveType back = serial::move_type_from_bytes(bytes);
    EXPECT_EQ(to_bytes(back), bytes);
    EXPECT_EQ(back.seeded(), m.seeded());
  }
  for (const Evaluation& e : evaluations()) {
    const std::string bytes = to_bytes(e);
    EXPECT_EQ(to_bytes(serial::evaluation_from_bytes(bytes)), bytes);
  }
  EXPECT_EQ(serial::cooling_from_bytes(serial::cooling_to_bytes(-0.0)), 0.0);
  // The sign needs its own check because -0.0 == 0.0 holds, so the comparison before it would pass
  // even if the sign were lost.
  EXPECT_TRUE(std::signbit(serial::cooling_from_bytes(serial::cooling_to_bytes(-0.0))));
  EXPECT_EQ(serial::iterations_from_bytes(serial::iterations_to_bytes(4294967295u)), 4294967295u);
}

// A restored criterion takes the same decisions from the counters it had.
TEST(SerialTest, RestoredCriteriaDecideAlike) {
  for (const TF& t : terminations()) {
    // The calls below change a criterion's counters, so the original is copied. The restored one
    // is made from the same untouched state.
    TF a = t;
    TF b = serial::termination_from_bytes(to_bytes(t));
    // The values include a repeat, a fall and a rise, so criteria that watch for improvement meet
    // each case in either direction. They are whole numbers, so the cast to an integer loses
    // nothing.
    for (double v : {3.0, 3.0, 2.0, 8.0, 1.0}) {
      ASSERT_EQ(a.keep_running(), b.keep_running());
      ASSERT_EQ(a.check_variable(static_cast<std::int32_t>(v)),
                b.check_variable(static_cast<std::int32_t>(v)));
      a.check_new_variable(v);
      b.check_new_variable(v);
      a.iteration_done();
      b.iteration_done();
    }
  }
}

// Restored evaluations rate every state and move bit for bit alike, on the
// fast and the checked paths; restored move types draw the same moves.
TEST(SerialTest, RestoredEvaluationsAndMoveTypesBehaveAlike) {
  std::mt19937_64 rng(11);
  for (const Evaluation& e : evaluations()) {
    const Evaluation back = serial::evaluation_from_bytes(to_bytes(e));
    EXPECT_EQ(back.size(), e.size());
    // With fewer than two elements there is no move to draw, so only the sizes are compared.
    if (e.size() < 2) continue;
    for (MoveKind kind : {MoveKind::Swap, MoveKind::Reverse}) {
      // Both problems get a move type with the same seed. Each must draw once per step to stay
      // level, and each applies the move, so later steps compare states further and further from
      // the start.
      ArrayProblem p(simple(kind), e), q(simple(kind), back);
      const MoveType t = simple(kind);
      for (int step = 0; step < 30; ++step) {
        const Move m = p.get_mov();
        ASSERT_EQ(q.get_mov(), m);
        ASSERT_TRUE(same_value(p.eval(), q.eval()));
        ASSERT_TRUE(same_value(p.delta_eval(m), q.delta_eval(m)));
        State a = p.state();  // the checked path, term by term
        ASSERT_TRUE(same_value(e.delta_eval(m, t, a), back.delta_eval(m, t, a)));
        p.do_mov(m);
        q.do_mov(m);
      }
    }
  }
  // Taken by value because drawing advances the generator. It is saved before the first draw
  // below, so both copies continue from the same point.
  for (MoveType m : move_types()) {
    if (m.is_multi() || m.size() < 2) continue;
    MoveType back = serial::move_type_from_bytes(to_bytes(m));
    for (int k = 0; k < 50; ++k) ASSERT_EQ(back.get_mov(), m.get_mov());
  }
}

struct SearchCase {
  const char* name;
  LocalSearchHandle (*make)(const ProblemHandle&);
};

const SearchCase kSearches[] = {
    {"steepest",
     [](const ProblemHandle& p) {
       return make_search(std::make_unique<SteepestDescent>(p, TF::max_iterations(4), true));
     }},
    {"tabu",
     [](const ProblemHandle& p) {
       return make_search(std::make_unique<TabuSearch>(p, TF::max_iterations(6), false, 3));
     }},
    {"vns",
     [](const ProblemHandle& p) {
       return make_search(std::make_unique<VariableNeighborhood>(
           p, TF::multi_crit_or({TF::no_improve(2), TF::max_iterations(5)}), true));
     }},
    {"annealing",
     [](const ProblemHandle& p) {
       return make_search(
           std::make_unique<SimulatedAnnealing>(p, TF::max_iterations(300), true, 50, 0.9, 20));
     }},
    {"robust tabu",
     [](const ProblemHandle& p) {
       RobustTabuSettings settings;
       settings.tenure_max = 4;
       settings.diversification = 0;
       return make_search(
           std::make_unique<RobustTabuSearch>(p, TF::max_iterations(40), false, 9, settings));
     }},
    {"robust tabu, short phases",
     [](const ProblemHandle& p) {
       RobustTabuSettings settings;
       settings.stagnation = 3;
       return make_search(
           std::make_unique<RobustTabuSearch>(p, TF::max_iterations(60), true, 2, settings));
     }},
    {"robust tabu, plain",
     [](const ProblemHandle& p) {
       RobustTabuSettings settings;
       settings.perturb = false;
       settings.tenure_min = 2;
       return make_search(
           std::make_unique<RobustTabuSearch>(p, TF::max_iterations(50), true, 3, settings));
     }},
    {"iterated local search",
     [](const ProblemHandle& p) {
       IteratedLocalSearchOptions options;
       options.neighbors = 4;
       options.kick_span = 2;
       return make_search(std::make_unique<IteratedLocalSearch>(p, TF::max_iterations(12), true,
                                                                std::uint64_t{5}, options));
     }},
};

// The case of that name: the list grows, so tests name what they take.
const SearchCase& search_case(std::string_view name) {
  for (const SearchCase& c : kSearches)
    if (c.name == name) return c;
  throw std::invalid_argument("no search case named " + std::string(name));
}

RunLog run(const LocalSearchHandle& s) {
  return s.with_lock([](LocalSearch& x) {
    RunControl unwatched;
    return x.run(true, unwatched);
  });
}

// A restored search, with its restored copy of the problem, replays the
// original's next runs; the original problem is not shared with it.
TEST(SerialTest, RestoredSearchesReplayTheirRuns) {
  std::mt19937_64 rng(3);
  for (const SearchCase& c : kSearches) {
    SCOPED_TRACE(c.name);
    const bool multi = std::string(c.name) == "vns";
    const MoveType moves = multi
                               ? MoveType::multi_neighbor(
                                     {simple(MoveKind::Swap, 4), simple(MoveKind::Reverse, 4)}, {})
                               : simple(MoveKind::Reverse, 4);
    ProblemHandle p = make_problem(moves, random_tour(rng, 9, true, 0.0, 50));
    LocalSearchHandle s = c.make(p);
    run(s);  // leave state, generator, counters and carried values behind
    const std::string bytes = to_bytes(s);
    LocalSearchHandle back = serial::search_from_bytes(bytes);
    EXPECT_EQ(to_bytes(back), bytes);
    const std::string problem_bytes = to_bytes(p);
    std::vector<Row> replayed[2];
    // Both runs of the copy come first, before the original runs again. The second run starts from
    // what the first left behind, so state carried between runs is tested too.
    for (auto& rows : replayed) rows = rows_of(run(back));
    // This has to come before the next line, where the original search runs again and changes p
    // itself.
    EXPECT_EQ(to_bytes(p), problem_bytes);  // the copy's runs leave the original alone
    for (const auto& rows : replayed) EXPECT_TRUE(rows_equal(rows, rows_of(run(s))));
    // Equal rows could still hide a difference in generators or counters; equal bytes after the
    // same number of runs rule that out for everything that is saved.
    EXPECT_EQ(to_bytes(back), to_bytes(s));
  }
}

// A robust tabu search saved before the search had phases (its own record
// tag, without the phase fields) restores as the plain search it ran.
TEST(SerialTest, RobustTabuRecordsWithoutPhasesReadAsThePlainSearch) {
  std::mt19937_64 rng(6);
  const Evaluation e = random_tour(rng, 8, true, 0.0, 30);
  const ProblemHandle p = make_problem(MoveKind::Swap, e);
  const TF limit = TF::max_iterations(70);
  serial::ByteWriter w = serial::begin(serial::SavedKind::LocalSearch);
  w.u8(5);  // the record of the plain search
  w.boolean(true);
  serial::TerminationCodec::save(w, limit);
  p.with_lock([&](const Problem& q) { serial::ProblemCodec::save(w, q); });
  w.boolean(true);  // seed 11
  w.u64(11);
  for (int k = 0; k < 2; ++k) {  // tenure_min, tenure_max: the defaults
    w.boolean(false);
    w.u32(0);
  }
  w.boolean(true);   // aspiration
  w.boolean(false);  // diversification: the default
  w.u64(0);
  const LocalSearchHandle back = serial::search_from_bytes(serial::seal(w));
  RobustTabuSettings plain;
  plain.perturb = false;
  const LocalSearchHandle want = make_search(
      std::make_unique<RobustTabuSearch>(make_problem(MoveKind::Swap, e), limit, true, 11, plain));
  EXPECT_EQ(to_bytes(back), to_bytes(want));
  EXPECT_TRUE(rows_equal(rows_of(run(back)), rows_of(run(want))));
}

// Cutting saved data anywhere, or changing any one byte behind a checksum
// made to match, gives a Rejection or an object that saves again; never
// anything else.
TEST(SerialTest, TruncatedAndAlteredDataIsRefused) {
  std::mt19937_64 rng(8);
  ProblemHandle p = make_problem(MoveKind::Swap, random_qap(rng, 5));
  // Annealing, and iterated local search with its generator and options.
  for (const SearchCase* c : {&search_case("annealing"), &search_case("iterated local search")}) {
    SCOPED_TRACE(c->name);
    LocalSearchHandle s = c->make(p);
    run(s);
    const std::string bytes = to_bytes(s);
    for (std::size_t cut = 0; cut < bytes.size(); ++cut)
      EXPECT_THROW(serial::search_from_bytes(bytes.substr(0, cut)), Rejection) << cut;
    EXPECT_THROW(serial::search_from_bytes(bytes + '\0'), Rejection);
    for (std::size_t at = 0; at < bytes.size(); ++at) {
      for (unsigned char v : {0x00, 0x01, 0x02, 0x7F, 0x80, 0xFF}) {
        std::string altered = bytes;
        altered[at] = static_cast<char>(v);
        try {
          LocalSearchHandle back = serial::search_from_bytes(resealed(altered));
          to_bytes(back);
        } catch (const Rejection&) {
        }
      }
    }
  }
}

// `bytes` with the 32-bit word at `at` set to `value`, resealed.
std::string with_word(std::string bytes, std::size_t at, std::uint32_t value) {
  for (int k = 0; k < 4; ++k) bytes[at + k] = static_cast<char>(value >> (8 * k));
  return resealed(std::move(bytes));
}

// Every setting a restored search takes passes the checks a new search's
// constructor makes, so that no saved data can hold a search the constructor
// would refuse (a kick of 2^32 - 1 random moves ran for ever, deaf to its time
// limit); the values it accepts come back.
TEST(SerialTest, RestoredSettingsPassTheConstructorsChecks) {
  std::mt19937_64 rng(5);
  ProblemHandle p = make_problem(MoveKind::Swap, random_qap(rng, 6));
  const std::string good = to_bytes(search_case("iterated local search").make(p));
  // The search's own fields end the data before the checksum: the neighbour
  // count, the kick span and the kick moves, four generator words and the
  // seeded flag.
  const std::size_t neighbors = good.size() - 33, span = neighbors + 4, moves = neighbors + 8;
  struct Case {
    std::size_t at;
    std::uint32_t value;
    const char* refusal;  // null: accepted
  };
  const Case cases[] = {
      {neighbors, 0, "neighbors must be at least 1, got 0"},
      {span, 0, "kick_span must be at least 1, got 0"},
      {moves, 0, "kick_moves must be from 1 to 65536, got 0"},
      {moves, 1u << 28, "kick_moves must be from 1 to 65536, got 268435456"},
      {moves, 0xFFFFFFFFu, "kick_moves must be from 1 to 65536, got 4294967295"},
      {moves, 65537, "kick_moves must be from 1 to 65536, got 65537"},
      {moves, 65536, nullptr},
      {neighbors, 0xFFFFFFFFu, nullptr},
      {span, 0xFFFFFFFFu, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.at) + " = " + std::to_string(c.value));
    const std::string bytes = with_word(good, c.at, c.value);
    if (c.refusal == nullptr) {
      EXPECT_EQ(to_bytes(serial::search_from_bytes(bytes)), bytes);
      continue;
    }
    try {
      serial::search_from_bytes(bytes);
      ADD_FAILURE() << "accepted";
    } catch (const Rejection& e) {
      EXPECT_NE(std::string(e.what()).find(c.refusal), std::string::npos) << e.what();
    }
    // The constructor refuses the same.
    IteratedLocalSearchOptions options;
    if (c.at == neighbors) options.neighbors = c.value;
    if (c.at == span) options.kick_span = c.value;
    if (c.at == moves) options.kick_moves = c.value;
    EXPECT_THROW(IteratedLocalSearch(p, TF::always_true(), true, std::uint64_t{1}, options),
                 Rejection);
  }
}

// Every option of an iterated local search, each away from its default.
IteratedLocalSearchOptions unusual_options() {
  IteratedLocalSearchOptions o;
  o.neighbors = 5;
  o.candidates = CandidateRule::Quadrant;
  o.kick_span = 7;
  o.long_kick_share = 0.5;
  o.long_kick_span = 11;
  o.kick_draws = 2;
  o.worse_margin = 0.45;
  o.worse_rate = 0.02;
  o.four_opt = false;
  o.chain_depth = 3;
  o.merge_best = false;
  o.shake_after = 0.75;
  o.shake_kicks = 0.25;
  o.kick_moves = 4;
  return o;
}

LocalSearchHandle ils(const ProblemHandle& p, const IteratedLocalSearchOptions& o) {
  return make_search(
      std::make_unique<IteratedLocalSearch>(p, TF::max_iterations(60), true, std::uint64_t{3}, o));
}

// Each option, changed alone, changes the saved data: none is left out. A
// search restored from data with every option changed replays its original's
// runs on a tour, where every option counts.
TEST(SerialTest, EveryIteratedLocalSearchOptionIsSaved) {
  std::mt19937_64 rng(12);
  ProblemHandle p = make_problem(MoveKind::Reverse, random_tour(rng, 200, true, 0.0, 1000));
  const IteratedLocalSearchOptions defaults, unusual = unusual_options();
  const std::string plain = to_bytes(ils(p, defaults));
  using Set = void (*)(IteratedLocalSearchOptions&, const IteratedLocalSearchOptions&);
  const std::pair<const char*, Set> each[] = {
      {"neighbors", [](auto& o, const auto& u) { o.neighbors = u.neighbors; }},
      {"candidates", [](auto& o, const auto& u) { o.candidates = u.candidates; }},
      {"kick_span", [](auto& o, const auto& u) { o.kick_span = u.kick_span; }},
      {"long_kick_share", [](auto& o, const auto& u) { o.long_kick_share = u.long_kick_share; }},
      {"long_kick_span", [](auto& o, const auto& u) { o.long_kick_span = u.long_kick_span; }},
      {"kick_draws", [](auto& o, const auto& u) { o.kick_draws = u.kick_draws; }},
      {"worse_margin", [](auto& o, const auto& u) { o.worse_margin = u.worse_margin; }},
      {"worse_rate", [](auto& o, const auto& u) { o.worse_rate = u.worse_rate; }},
      {"four_opt", [](auto& o, const auto& u) { o.four_opt = u.four_opt; }},
      {"chain_depth", [](auto& o, const auto& u) { o.chain_depth = u.chain_depth; }},
      {"merge_best", [](auto& o, const auto& u) { o.merge_best = u.merge_best; }},
      {"shake_after", [](auto& o, const auto& u) { o.shake_after = u.shake_after; }},
      {"shake_kicks", [](auto& o, const auto& u) { o.shake_kicks = u.shake_kicks; }},
      {"kick_moves", [](auto& o, const auto& u) { o.kick_moves = u.kick_moves; }},
  };
  for (const auto& [name, set] : each) {
    SCOPED_TRACE(name);
    IteratedLocalSearchOptions one = defaults;
    set(one, unusual);
    const std::string bytes = to_bytes(ils(p, one));
    EXPECT_NE(bytes, plain);
    EXPECT_EQ(to_bytes(serial::search_from_bytes(bytes)), bytes);
  }
  // The same start for a default search, which runs otherwise: the replay
  // below shows the options at work.
  ProblemHandle q = serial::problem_from_bytes(to_bytes(p));
  LocalSearchHandle original = ils(p, unusual);
  LocalSearchHandle back = serial::search_from_bytes(to_bytes(original));
  const std::vector<Row> restored = rows_of(run(back));
  EXPECT_TRUE(rows_equal(restored, rows_of(run(original))));
  EXPECT_FALSE(rows_equal(rows_of(run(ils(q, defaults))), restored));
}

// Data saved before every option was (the search's tag 6: the neighbour count,
// the kick span and the kick moves only) still restores, with every other
// option at its default.
TEST(SerialTest, IteratedLocalSearchSavedWithThreeOptionsRestores) {
  std::mt19937_64 rng(13);
  ProblemHandle p = make_problem(MoveKind::Reverse, random_tour(rng, 30, true, 0.0, 100));
  IteratedLocalSearchOptions three;
  three.neighbors = 5;
  three.kick_span = 9;
  three.kick_moves = 2;
  const std::string bytes = to_bytes(ils(p, three));
  // The frame (4 bytes), the tag, ..., the further options (55 bytes), the
  // three options, the generator and its flag, the checksum (33 bytes).
  constexpr std::size_t kTagAt = 4, kFurther = 55, kTail = 33;
  std::string old = bytes;
  ASSERT_EQ(old[kTagAt], 7);
  old[kTagAt] = 6;
  old.erase(old.size() - kTail - kFurther, kFurther);
  LocalSearchHandle back = serial::search_from_bytes(resealed(old));
  EXPECT_EQ(to_bytes(back), bytes);  // saved again in full, defaults included
}

TEST(SerialTest, ChecksumIsZlibsCrc32) {
  EXPECT_EQ(serial::crc32(""), 0u);
  EXPECT_EQ(serial::crc32("123456789"), 0xCBF43926u);  // the published check value
  const std::string long_text(1000, 'v');
  // Taken eight bytes a step, the value is that of one byte at a time.
  std::uint32_t c = 0xFFFFFFFFu;
  for (unsigned char b : long_text) {
    c ^= b;
    for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
  }
  for (std::size_t cut : {0u, 1u, 7u, 8u, 9u, 999u}) {
    std::uint32_t d = 0xFFFFFFFFu;
    for (unsigned char b : long_text.substr(0, cut)) {
      d ^= b;
      for (int k = 0; k < 8; ++k) d = (d & 1) ? 0xEDB88320u ^ (d >> 1) : d >> 1;
    }
    EXPECT_EQ(serial::crc32(long_text.substr(0, cut)), d ^ 0xFFFFFFFFu) << cut;
  }
  EXPECT_EQ(serial::crc32(long_text), c ^ 0xFFFFFFFFu);
}

// The saved form of every kind of object, as the restore functions take it.
struct Saved {
  std::string bytes;
  void (*restore)(std::string_view);
};

std::vector<Saved> saved_objects() {
  std::vector<Saved> all;
  for (const TF& t : terminations())
    all.push_back({to_bytes(t), [](std::string_view b) { serial::termination_from_bytes(b); }});
  for (const MoveType& m : move_types())
    all.push_back({to_bytes(m), [](std::string_view b) { serial::move_type_from_bytes(b); }});
  for (const Evaluation& e : evaluations())
    all.push_back({to_bytes(e), [](std::string_view b) { serial::evaluation_from_bytes(b); }});
  all.push_back(
      {serial::cooling_to_bytes(0.95), [](std::string_view b) { serial::cooling_from_bytes(b); }});
  all.push_back({serial::iterations_to_bytes(100),
                 [](std::string_view b) { serial::iterations_from_bytes(b); }});
  std::mt19937_64 rng(9);
  ProblemHandle p = make_problem(MoveKind::Swap, random_qap(rng, 6));
  all.push_back({to_bytes(p), [](std::string_view b) { serial::problem_from_bytes(b); }});
  for (const SearchCase& c : kSearches) {
    const bool multi = std::string(c.name) == "vns";
    ProblemHandle q = make_problem(multi ? MoveType::multi_neighbor({simple(MoveKind::Swap, 4)}, {})
                                         : simple(MoveKind::Swap, 4),
                                   random_tour(rng, 9, true, 0.0, 50));
    LocalSearchHandle s = c.make(q);
    run(s);
    all.push_back({to_bytes(s), [](std::string_view b) { serial::search_from_bytes(b); }});
  }
  return all;
}

// Any one byte changed anywhere, whichever way, in the saved form of any
// object is refused: the checksum covers the frame and every value.
TEST(SerialTest, EveryAlteredByteIsRefused) {
  for (const Saved& s : saved_objects()) {
    SCOPED_TRACE(s.bytes.size());
    ASSERT_NO_THROW(s.restore(s.bytes));
    for (std::size_t at = 0; at < s.bytes.size(); ++at)
      for (unsigned flip : {0x01u, 0x80u, 0xFFu, 0x5Au}) {
        std::string altered = s.bytes;
        altered[at] = static_cast<char>(altered[at] ^ flip);
        EXPECT_THROW(s.restore(altered), Rejection) << "byte " << at << " ^ " << flip;
      }
  }
}

// Data saved before the checksum (format version 1: the same frame and
// objects, no checksum) still restores, to the same object.
TEST(SerialTest, UnsealedVersionOneStillRestores) {
  for (const Saved& s : saved_objects()) {
    std::string old = s.bytes.substr(0, s.bytes.size() - 4);
    old[2] = static_cast<char>(serial::kUnsealedVersion);
    ASSERT_NO_THROW(s.restore(old));
    // A sealed object relabelled version 1 keeps its checksum, which is then
    // four bytes too many.
    std::string relabelled = s.bytes;
    relabelled[2] = static_cast<char>(serial::kUnsealedVersion);
    EXPECT_THROW(s.restore(relabelled), Rejection);
  }
  const ProblemHandle p = make_problem(MoveKind::Swap, five_cities());
  std::string old = to_bytes(p).substr(0, to_bytes(p).size() - 4);
  old[2] = static_cast<char>(serial::kUnsealedVersion);
  EXPECT_EQ(to_bytes(serial::problem_from_bytes(old)), to_bytes(p));
}

TEST(SerialTest, RefusalsNameWhatIsWrong) {
  ProblemHandle p = make_problem(MoveKind::Swap, five_cities());
  const std::string good = to_bytes(p);
  auto message = [](auto&& restore) {
    try {
      restore();
    } catch (const Rejection& e) {
      return std::string(e.what());
    }
    return std::string("no refusal");
  };
  auto with = [&](std::size_t at, char v) {
    std::string b = good;
    b[at] = v;
    return resealed(b);
  };
  EXPECT_NE(message([&] { serial::problem_from_bytes("pickle"); }).find("vornik's mark"),
            std::string::npos);
  EXPECT_NE(message([&] { serial::problem_from_bytes(with(2, 9)); }).find("format version 9"),
            std::string::npos);
  EXPECT_NE(message([&] { serial::move_type_from_bytes(good); }).find("holds a Problem"),
            std::string::npos);
  // The state ends the data before the checksum: five words, then the best
  // state's count and words.
  const std::size_t best_last = good.size() - 8;
  EXPECT_NE(message([&] {
              serial::problem_from_bytes(with(best_last, 0));
            }).find("the best state is not a permutation"),
            std::string::npos);
  EXPECT_EQ(message([&] { serial::problem_from_bytes(good); }), "no refusal");

  // Points: the rule's code, then the stored coordinates.
  auto points = [](double rule, std::vector<double> coordinates) {
    serial::ByteWriter w = serial::begin(serial::SavedKind::Evaluation);
    w.u8(static_cast<std::uint8_t>(EvalKind::TspCoords));
    w.f64_list({rule});
    w.count(1, "lists");
    w.f64_list(coordinates);
    w.count(0, "tables");
    return serial::seal(w);
  };
  EXPECT_EQ(message([&] { serial::evaluation_from_bytes(points(1, {0, 0, 3, 4})); }), "no refusal");
  EXPECT_NE(message([&] {
              serial::evaluation_from_bytes(points(10, {0, 0}));
            }).find("rule 10 is"),
            std::string::npos);
  EXPECT_NE(message([&] {
              serial::evaluation_from_bytes(points(0.5, {0, 0}));
            }).find("rule 0.5 "),
            std::string::npos);
  EXPECT_NE(message([&] {
              serial::evaluation_from_bytes(points(7, {0, 0, 1, 1}));
            }).find("the points end inside a point"),
            std::string::npos);
  EXPECT_NE(
      message([&] {
        serial::evaluation_from_bytes(points(0, {0, std::numeric_limits<double>::infinity()}));
      }).find("not finite"),
      std::string::npos);

  std::string forged = to_bytes(TF::multi_crit_and({}));
  forged[5] = static_cast<char>(0xFF);  // count of criteria, low byte
  forged[8] = static_cast<char>(0x7F);
  forged = resealed(forged);
  EXPECT_NE(message([&] { serial::termination_from_bytes(forged); }).find("exceeds what the data"),
            std::string::npos);
  // Altered and not resealed: the checksum refuses it.
  EXPECT_NE(message([&] {
              serial::problem_from_bytes(good.substr(0, 10) + char(good[10] ^ 1) + good.substr(11));
            }).find("the checksum does not match"),
            std::string::npos);
  EXPECT_NE(message([&] { serial::problem_from_bytes(good.substr(0, 6)); }).find("checksum"),
            std::string::npos);

  TF deep = TF::always_true();
  for (int k = 0; k < serial::kMaxTerminationDepth - 1; ++k) deep = TF::multi_crit_or({deep});
  EXPECT_EQ(to_bytes(serial::termination_from_bytes(to_bytes(deep))), to_bytes(deep));
  EXPECT_THROW(to_bytes(TF::multi_crit_or({deep})), Rejection);
}

TEST(SerialTest, BrokenObjectsRefuseToBeSaved) {
  ProblemHandle p = make_problem(MoveKind::Swap, Evaluation::tsp({{0.0}}));
  LocalSearchHandle s = kSearches[3].make(p);
  EXPECT_THROW(run(s), InternalFailure);  // nothing to draw from one city
  for (auto save : {+[](const ProblemHandle&x, const LocalSearchHandle&) { to_bytes(x); },
                    +[](const ProblemHandle&, const LocalSearchHandle&x) { to_bytes(x); }}) {
    try {
      save(p, s);
      ADD_FAILURE() << "saved";
    } catch (const Rejection& e) {
      EXPECT_NE(std::string(e.what()).find("broke"), std::string::npos) << e.what();
    }
  }
  // A search whose problem alone is broken refuses too, and stays usable.
  LocalSearchHandle healthy = kSearches[0].make(p);
  EXPECT_THROW(to_bytes(healthy), Rejection);
  EXPECT_FALSE(healthy.broken());
}

}  // namespace
}  // namespace vornik
