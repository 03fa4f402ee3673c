/*
 * Turns a search into a flat record and back. A record is an algorithm tag, then the goal, the
 * criterion and the problem, then the fields of that one algorithm. Saving picks the tag from the
 * dynamic type of the search. Loading switches on the tag, reads the fields in the order they were
 * written, builds the search through its ordinary constructor, and only then puts back the
 * criterion and whatever else a run had changed. The two directions share no field list, so a
 * change to one branch of the save needs the same change in the matching load case.
 */
#include "serial/search_codec.h"

#include <array>
#include <optional>
#include <string>

#include "common/failure.h"
#include "local_search/iterated_greedy/iterated_greedy.h"
#include "local_search/iterated_local_search/iterated_local_search.h"
#include "local_search/robust_tabu_search/robust_tabu_search.h"
#include "local_search/search_base.h"
#include "local_search/simulated_annealing/simulated_annealing.h"
#include "local_search/steepest_descent/steepest_descent.h"
#include "local_search/tabu_search/tabu_search.h"
#include "local_search/vns/variable_neighborhood.h"
#include "problem/problem.h"
#include "serial/problem_codec.h"
#include "serial/termination_codec.h"

namespace vornik::serial {
namespace {

// Stored as one byte; never renumber, only append.
enum class SearchTag : std::uint8_t {
  SteepestDescent = 1,
  TabuSearch = 2,
  Vns = 3,
  SimulatedAnnealing = 4,
  // Only read: saving a robust tabu search writes tag 8.
  RobustTabuSearch = 5,
  // Saved only the neighbour count, the kick span and the kick moves; still
  // read, with every other option at its default.
  IteratedLocalSearchThreeOptions = 6,
  // Every option: the others come before those three, so that the rest of
  // the record is laid out as under the older tag.
  IteratedLocalSearch = 7,
  // Robust tabu search with its phase settings after the fields of tag 5,
  // which reads as the plain search it was saved as.
  RobustTabuSearchPhases = 8,
  IteratedGreedy = 9,
};

// Writes a presence flag and then the value, with 0 standing in for an absent one, so the field
// takes the same room either way. A 32-bit option holding 7 is saved as true, 7 and an empty one
// as false, 0. The size of T picks the width, so T must be the same type when the field is loaded.
template <class T>
void save_optional(ByteWriter& w, const std::optional<T>& v) {
  w.boolean(v.has_value());
  if constexpr (sizeof(T) == 8) {
    w.u64(v.value_or(0));
  } else {
    w.u32(v.value_or(0));
  }
}

// The value is read even when the flag says absent, because save_optional writes it regardless;
// skipping it would shift every later field.
template <class T>
std::optional<T> load_optional(ByteReader& r, const char* field) {
  const bool present = r.boolean(field);
  T v;
  if constexpr (sizeof(T) == 8) {
    v = r.u64(field);
  } else {
    v = r.u32(field);
  }
  // An absent option has just one valid form, flag false and value 0. Anything else marks a
  // damaged record and is refused rather than dropped silently.
  if (!present && v != 0) r.fail(std::string(field) + " is absent but has a value");
  return present ? std::optional<T>(v) : std::nullopt;
}

// The options the older record left out, in the order they are saved.
void save_further_options(ByteWriter& w, const IteratedLocalSearchOptions& o) {
  w.u8(static_cast<std::uint8_t>(o.candidates));
  w.f64(o.long_kick_share);
  w.u32(o.long_kick_span);
  w.u32(o.kick_draws);
  w.f64(o.worse_margin);
  w.f64(o.worse_rate);
  w.boolean(o.four_opt);
  w.u32(o.chain_depth);
  w.boolean(o.merge_best);
  w.f64(o.shake_after);
  w.f64(o.shake_kicks);
}

// The constructor then checks them, as it checks those of a new search.
void load_further_options(ByteReader& r, IteratedLocalSearchOptions& o) {
  // The cast takes any byte, so a number that names no rule gets past this line and is left to the
  // constructor's check.
  o.candidates = static_cast<CandidateRule>(r.u8("the candidate rule"));
  o.long_kick_share = r.f64("the long kick share");
  o.long_kick_span = r.u32("the long kick span");
  o.kick_draws = r.u32("the kick draws");
  o.worse_margin = r.f64("the worse margin");
  o.worse_rate = r.f64("the worse rate");
  o.four_opt = r.boolean("the 4-opt flag");
  o.chain_depth = r.u32("the chain depth");
  o.merge_best = r.boolean("the merge flag");
  o.shake_after = r.f64("the shake wait");
  o.shake_kicks = r.f64("the shake length");
}

// A generator where its draws have got to, and whether it came from a seed
// (iterated greedy's; iterated local search writes the same fields itself).
void save_generator(ByteWriter& w, const Xoshiro128pp& random) {
  // The four state words go first and the origin flag last, the order load_generator reads them
  // in.
  for (std::uint32_t word : random.state()) w.u32(word);
  w.boolean(random.seeded());
}

Xoshiro128pp load_generator(ByteReader& r) {
  std::array<std::uint32_t, 4> state;
  for (std::uint32_t& word : state) word = r.u32("the generator state");
  // The OR is 0 only when all four words are 0. A xoshiro generator in that state stays there and
  // repeats the same output for ever, so it cannot be a state worth resuming.
  if ((state[0] | state[1] | state[2] | state[3]) == 0) r.fail("the generator state is all zeros");
  const bool seeded = r.boolean("the generator's origin");
  return Xoshiro128pp(state, seeded);
}

// What save_common wrote after the tag, held until the fields of the algorithm have been read and
// its constructor can be called.
struct Common {
  bool minimize;
  TerminationFunction termination;
  ProblemHandle problem;
};

// Each part is read in its own statement because the order matters: goal, criterion, problem, as
// save_common writes them. Passing the reads as arguments of one function call would leave their
// order unspecified.
Common load_common(ByteReader& r) {
  const bool minimize = r.boolean("the goal");
  TerminationFunction termination = TerminationCodec::load(r);
  ProblemHandle problem(ProblemCodec::load(r));
  return Common{minimize, std::move(termination), std::move(problem)};
}

}  // namespace

// Starts the record of every algorithm; the caller appends its own fields afterwards. The tag
// comes first because load needs it to choose how to read the rest.
void SearchCodec::save_common(ByteWriter& w, std::uint8_t tag, const SearchBase& s) {
  w.u8(tag);
  w.boolean(s.minimize_);
  TerminationCodec::save(w, s.termination_);
  // By now the tag, the goal and the criterion are in the writer, so a Rejection here leaves an
  // incomplete record behind.
  if (s.problem_.broken())
    throw Rejection("cannot save a LocalSearch whose Problem an earlier internal failure broke");
  s.problem_.with_lock([&](const Problem& p) { ProblemCodec::save(w, p); });
}

// Tries the concrete types in turn, and the first cast that succeeds decides the tag and the
// fields. A class derived from another one listed here would have to be tested before its base, or
// it would be saved as the base.
void SearchCodec::save(ByteWriter& w, const LocalSearch& search) {
  if (const auto* s = dynamic_cast<const SteepestDescent*>(&search)) {
    save_common(w, static_cast<std::uint8_t>(SearchTag::SteepestDescent), *s);
  } else if (const auto* s = dynamic_cast<const TabuSearch*>(&search)) {
    save_common(w, static_cast<std::uint8_t>(SearchTag::TabuSearch), *s);
    w.u32(s->tabu_list_size_);
  } else if (const auto* s = dynamic_cast<const VariableNeighborhood*>(&search)) {
    save_common(w, static_cast<std::uint8_t>(SearchTag::Vns), *s);
    // State of the run, not a setting: load assigns it after construction.
    w.u32(s->current_neighborhood_);
  } else if (const auto* s = dynamic_cast<const SimulatedAnnealing*>(&search)) {
    save_common(w, static_cast<std::uint8_t>(SearchTag::SimulatedAnnealing), *s);
    w.u32(s->start_temp_);
    w.f64(s->cooling_function_);
    w.u32(s->iterations_temperature_);
    // Written last, after the three settings, because load builds the search from those and then
    // sets the current temperature.
    w.u32(s->temperature_);
  } else if (const auto* s = dynamic_cast<const RobustTabuSearch*>(&search)) {
    // The newer tag is used even when the phase settings are unset, so load always finds perturb
    // and stagnation at the end of such a record.
    save_common(w, static_cast<std::uint8_t>(SearchTag::RobustTabuSearchPhases), *s);
    save_optional(w, s->seed_);
    save_optional(w, s->settings_.tenure_min);
    save_optional(w, s->settings_.tenure_max);
    w.boolean(s->settings_.aspiration);
    save_optional(w, s->settings_.diversification);
    w.boolean(s->settings_.perturb);
    save_optional(w, s->settings_.stagnation);
  } else if (const auto* s = dynamic_cast<const IteratedLocalSearch*>(&search)) {
    save_common(w, static_cast<std::uint8_t>(SearchTag::IteratedLocalSearch), *s);
    // These go before the three older options. From the neighbour count onwards the bytes then
    // match tag 6, and one load case can read both layouts.
    save_further_options(w, s->options_);
    w.u32(s->options_.neighbors);
    w.u32(s->options_.kick_span);
    w.u32(s->options_.kick_moves);
    for (std::uint32_t word : s->random_.state()) w.u32(word);
    w.boolean(s->random_.seeded());
  } else if (const auto* s = dynamic_cast<const IteratedGreedy*>(&search)) {
    save_common(w, static_cast<std::uint8_t>(SearchTag::IteratedGreedy), *s);
    w.u32(s->options_.destruction);
    w.f64(s->options_.temperature);
    w.boolean(s->options_.local_search);
    save_generator(w, s->random_);
  } else {
    // Nothing has been written at this point, since the tag is only put down once a type has
    // matched.
    throw Rejection("cannot save a LocalSearch of an unknown algorithm");
  }
}

// Reads one record and returns a new search that owns its restored state. Settings pass through
// the constructor, while progress is assigned to the members afterwards, so that the constructor
// cannot reset it.
std::unique_ptr<LocalSearch> SearchCodec::load(ByteReader& r) {
  const std::uint8_t tag = r.u8("the algorithm");
  // The constructors set the criterion's goal; the saved criterion, which
  // already has it, then replaces the copy with its counters as they were.
  switch (static_cast<SearchTag>(tag)) {
    case SearchTag::SteepestDescent: {
      Common c = load_common(r);
      auto s = std::make_unique<SteepestDescent>(c.problem, c.termination, c.minimize);
      // The move has to follow the construction, which still needs c.termination as an argument.
      s->termination_ = std::move(c.termination);
      return s;
    }
    case SearchTag::TabuSearch: {
      Common c = load_common(r);
      const std::uint32_t size = r.u32("the tabu list size");
      auto s = std::make_unique<TabuSearch>(c.problem, c.termination, c.minimize, size);
      s->termination_ = std::move(c.termination);
      return s;
    }
    case SearchTag::Vns: {
      Common c = load_common(r);
      auto s = std::make_unique<VariableNeighborhood>(c.problem, c.termination, c.minimize);
      s->termination_ = std::move(c.termination);
      // The constructor takes no neighbourhood index, so the saved one is set on the finished
      // object.
      s->current_neighborhood_ = r.u32("the current neighbourhood");
      return s;
    }
    case SearchTag::SimulatedAnnealing: {
      Common c = load_common(r);
      const std::uint32_t start_temp = r.u32("the start temperature");
      const double alpha = r.f64("the cooling factor");
      const std::uint32_t per_level = r.u32("the iterations per temperature");
      auto s = std::make_unique<SimulatedAnnealing>(c.problem, c.termination, c.minimize,
                                                    start_temp, alpha, per_level);
      s->termination_ = std::move(c.termination);
      // Replaces the temperature the constructor left. A search started at 100 and cooled to 40 is
      // built with 100 and then set to 40, so it goes on cooling from there.
      s->temperature_ = r.u32("the temperature");
      return s;
    }
    case SearchTag::RobustTabuSearch:
    case SearchTag::RobustTabuSearchPhases: {
      Common c = load_common(r);
      const auto seed = load_optional<std::uint64_t>(r, "the seed");
      RobustTabuSettings settings;
      settings.tenure_min = load_optional<std::uint32_t>(r, "tenure_min");
      settings.tenure_max = load_optional<std::uint32_t>(r, "tenure_max");
      settings.aspiration = r.boolean("the aspiration flag");
      settings.diversification = load_optional<std::uint64_t>(r, "the diversification horizon");
      // Set explicitly so that a record under tag 5, which has no such field, loads without
      // perturbation whatever default the settings struct has. Tag 8 overwrites it just below.
      settings.perturb = false;
      // Only tag 8 has these two fields. Reading them under tag 5 would run past the end of the
      // search's record.
      if (static_cast<SearchTag>(tag) == SearchTag::RobustTabuSearchPhases) {
        settings.perturb = r.boolean("the perturbation flag");
        settings.stagnation = load_optional<std::uint64_t>(r, "the stagnation");
      }
      std::unique_ptr<RobustTabuSearch> s;
      // A Rejection from the constructor means here that the record holds bad settings, so it is
      // passed on as a failure of the reader with the same message.
      try {
        s = std::make_unique<RobustTabuSearch>(c.problem, c.termination, c.minimize, seed,
                                               settings);
      } catch (const Rejection& e) {
        // The constructor's own check: a tenure range upside down or a
        // stagnation of 0.
        r.fail(e.what());
      }
      s->termination_ = std::move(c.termination);
      return s;
    }
    case SearchTag::IteratedLocalSearchThreeOptions:
    case SearchTag::IteratedLocalSearch: {
      Common c = load_common(r);
      IteratedLocalSearchOptions options;
      // Under tag 6 the options keep their defaults and reading goes straight on to the neighbour
      // count.
      if (static_cast<SearchTag>(tag) == SearchTag::IteratedLocalSearch)
        load_further_options(r, options);
      options.neighbors = r.u32("the neighbour count");
      options.kick_span = r.u32("the kick span");
      options.kick_moves = r.u32("the kick moves");
      std::array<std::uint32_t, 4> state;
      for (std::uint32_t& word : state) word = r.u32("the generator state");
      if ((state[0] | state[1] | state[2] | state[3]) == 0)
        r.fail("the generator state is all zeros");
      const bool seeded = r.boolean("the generator's origin");
      // A seed, so that building the search draws no entropy; the generator
      // then continues exactly where the saved one was. The constructor
      // checks the options as it checks those of a new search.
      std::unique_ptr<IteratedLocalSearch> s;
      // The generator state has already been read in full, so the constructor runs only after the
      // whole record has been consumed.
      try {
        s = std::make_unique<IteratedLocalSearch>(c.problem, c.termination, c.minimize,
                                                  std::uint64_t{0}, options);
      } catch (const Rejection& e) {
        r.fail(e.what());
      }
      s->termination_ = std::move(c.termination);
      // Takes the place of the generator the constructor made from seed 0, and restores the flag
      // telling whether the original came from a seed.
      s->random_ = Xoshiro128pp(state, seeded);
      return s;
    }
    case SearchTag::IteratedGreedy: {
      Common c = load_common(r);
      IteratedGreedyOptions options;
      options.destruction = r.u32("the destruction size");
      options.temperature = r.f64("the temperature");
      options.local_search = r.boolean("the descent flag");
      const Xoshiro128pp random = load_generator(r);
      std::unique_ptr<IteratedGreedy> s;
      try {
        // The seed 0 serves only to build the object; the saved generator replaces the one made
        // from it below.
        s = std::make_unique<IteratedGreedy>(c.problem, c.termination, c.minimize, std::uint64_t{0},
                                             options);
      } catch (const Rejection& e) {
        r.fail(e.what());
      }
      s->termination_ = std::move(c.termination);
      s->random_ = random;
      return s;
    }
  }
  // Reached when the byte matches no case, for example 0 or 10. No return follows, so the code
  // relies on r.fail not returning.
  r.fail("algorithm " + std::to_string(tag) + " is unknown");
}

}  // namespace vornik::serial
