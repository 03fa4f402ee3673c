/*
 * Exercises the criteria that tell an iterative search whether to go on. A criterion hears of
 * finished iterations through iteration_done and of new objective values through
 * check_new_variable, and keep_running reports the resulting verdict; check_variable instead
 * answers at once for the value it is given. init starts a fresh run but leaves the direction
 * chosen by set_goal in place, and the and/or combinations pass these calls on to their members.
 * The improvement criteria are driven by a table of value sequences, while separate tests cover
 * counting limits, empty and nested lists, and copies.
 */
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "termination/termination_function.h"

namespace vornik {
namespace {

using TF = TerminationFunction;
const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

TEST(TerminationTest, LimitsOfTheCountingKinds) {
  // A limit of 0 is already used up before the first iteration, so a while loop on keep_running
  // would not enter its body.
  TF zero = TF::max_iterations(0);
  zero.init();
  EXPECT_FALSE(zero.keep_running());

  TF three = TF::max_iterations(3);
  three.init();
  int ran = 0;
  while (three.keep_running()) {
    ++ran;
    three.iteration_done();
  }
  EXPECT_EQ(ran, 3);
  three.init();  // every run is limited afresh
  EXPECT_TRUE(three.keep_running());

  TF no_time = TF::max_sec(0);
  no_time.init();
  EXPECT_FALSE(no_time.keep_running());
  // The largest 64-bit count of seconds would overflow if scaled to a finer clock unit in 64 bits;
  // it still has to act as a limit far in the future.
  TF ages = TF::max_sec(~std::uint64_t{0});
  ages.init();
  EXPECT_TRUE(ages.keep_running());

  TF always = TF::always_true();
  always.init();
  for (int k = 0; k < 5; ++k) always.iteration_done();
  always.check_new_variable(kNaN);
  EXPECT_TRUE(always.keep_running());
  EXPECT_TRUE(always.check_variable(std::numeric_limits<std::int32_t>::min()));
}

TEST(TerminationTest, MinTempAnswersOnlyThroughCheckVariable) {
  TF t = TF::min_temp(5);
  t.init();
  // The bound itself is already too cold: with 5, a value of 6 goes on and 5 stops.
  EXPECT_TRUE(t.check_variable(6));
  EXPECT_FALSE(t.check_variable(5));
  EXPECT_FALSE(t.check_variable(-3));
  // The refusals above leave no trace, because this criterion keeps no verdict for keep_running to
  // report.
  EXPECT_TRUE(t.keep_running());
  // The temperature arrives as the signed reading of an unsigned value.
  EXPECT_FALSE(t.check_variable(static_cast<std::int32_t>(4294967295u)));
}

TEST(TerminationTest, CombinationsOfEmptyLists) {
  // As in logic, "and" over nothing is true and "or" over nothing is false, for both kinds of
  // question.
  TF all = TF::multi_crit_and({});
  TF any = TF::multi_crit_or({});
  all.init();
  any.init();
  EXPECT_TRUE(all.keep_running());
  EXPECT_TRUE(all.check_variable(0));
  EXPECT_FALSE(any.keep_running());
  EXPECT_FALSE(any.check_variable(0));
}

TEST(TerminationTest, CombinationsFollowTheirMembers) {
  TF and_ = TF::multi_crit_and({TF::max_iterations(2), TF::min_temp(5)});
  and_.init();
  EXPECT_TRUE(and_.keep_running());
  EXPECT_TRUE(and_.check_variable(6));
  EXPECT_FALSE(and_.check_variable(5));
  and_.iteration_done();
  and_.iteration_done();
  EXPECT_FALSE(and_.keep_running());

  // A min_temp member always answers keep_running with true.
  TF or_ = TF::multi_crit_or({TF::max_iterations(0), TF::min_temp(5)});
  or_.init();
  EXPECT_TRUE(or_.keep_running());
  // ...and check_variable is true as soon as any other member exists.
  EXPECT_TRUE(or_.check_variable(5));
  // Without a second member the threshold decides alone. Above, max_iterations(0) answered
  // check_variable with true although its count was used up.
  TF only_temp = TF::multi_crit_or({TF::min_temp(5)});
  EXPECT_FALSE(only_temp.check_variable(5));
  EXPECT_TRUE(only_temp.check_variable(6));

  // Nested lists reach every member: iteration_done counts in the inner limit.
  TF nested = TF::multi_crit_or({TF::multi_crit_and({TF::max_iterations(1)})});
  nested.init();
  EXPECT_TRUE(nested.keep_running());
  nested.iteration_done();
  EXPECT_FALSE(nested.keep_running());
  // init has to descend through both levels as well, or the inner count of 1 would still be
  // exhausted.
  nested.init();
  EXPECT_TRUE(nested.keep_running());
}

TEST(TerminationTest, CheckNewVariableReachesEveryMemberWithoutShortCircuit) {
  TF or_ = TF::multi_crit_or({TF::must_improve(), TF::no_improve(0)});
  or_.init();
  // Both members minimise by default, so 11 after 10 is a failure for each. If the "or" stopped
  // passing values on at the first member, no_improve(0) would still be running and keep the whole
  // list alive.
  or_.check_new_variable(10);
  or_.check_new_variable(11);  // stops both members
  EXPECT_FALSE(or_.keep_running());
  TF and_ = TF::multi_crit_and({TF::max_iterations(0), TF::must_improve()});
  and_.set_goal(false);
  and_.init();
  and_.check_new_variable(10);
  and_.check_new_variable(9);
  // The first member has refused from the start, so the verdict of the "and" would not show
  // whether the value 9 got past it. The second member is therefore asked directly.
  EXPECT_FALSE(and_.criteria()[1].keep_running());
}

// One sequence of values for an improvement criterion, and the keep_running
// answer after each value.
struct ImproveCase {
  // Becomes part of the generated test name, so it must be unique in the table and hold only
  // letters, digits or underscores.
  std::string name;
  TF criterion;
  bool minimize;
  std::vector<double> values;
  std::vector<bool> running_after;
};

class ImprovementCriteria : public testing::TestWithParam<ImproveCase> {};

TEST_P(ImprovementCriteria, StopExactlyWhenExpected) {
  const ImproveCase& c = GetParam();
  // The parameter is const and shared, so the run works on a copy.
  TF t = c.criterion;
  t.set_goal(c.minimize);
  t.init();
  ASSERT_TRUE(t.keep_running());
  ASSERT_EQ(c.values.size(), c.running_after.size());
  for (std::size_t k = 0; k < c.values.size(); ++k) {
    t.check_new_variable(c.values[k]);
    t.iteration_done();
    EXPECT_EQ(t.keep_running(), c.running_after[k]) << "after value #" << k;
  }
}

// When minimising, the start value is DBL_MAX: must_improve needs something strictly smaller,
// whereas no_improve accepts an equal value as improvement, but only when minimising.
// no_improve(n) stops at failure n + 1, and an improvement in between does not clear the count:
// with a limit of 1, the values 5, 6, 4, 7 count 0, 1, 1, 2 and stop at 7. NaN counts as a
// failure.
INSTANTIATE_TEST_SUITE_P(
    Sequences, ImprovementCriteria,
    testing::Values(
        ImproveCase{
            "MustImproveMinEqualStops", TF::must_improve(), true, {10, 9, 9}, {true, true, false}},
        ImproveCase{"MustImproveMaxEqualStops",
                    TF::must_improve(),
                    false,
                    {10, 11, 11},
                    {true, true, false}},
        ImproveCase{"MustImproveNeverRestarts",
                    TF::must_improve(),
                    true,
                    {10, 11, 1},
                    {true, false, false}},
        ImproveCase{"MustImproveNaN", TF::must_improve(), true, {kNaN}, {false}},
        ImproveCase{"MustImprovePlusInfMin", TF::must_improve(), true, {kInf}, {false}},
        ImproveCase{"MustImproveMinusInfMax", TF::must_improve(), false, {-kInf}, {false}},
        ImproveCase{"MustImproveFiniteFirstMax", TF::must_improve(), false, {-DBL_MAX / 2}, {true}},
        ImproveCase{"MustImproveMaxFiniteIsStart", TF::must_improve(), true, {DBL_MAX}, {false}},
        ImproveCase{"NoImproveMinEqualCounts",
                    TF::no_improve(2),
                    true,
                    {10, 10, 11, 12, 13},
                    {true, true, true, true, false}},
        ImproveCase{"NoImproveMaxEqualDoesNot", TF::no_improve(0), false, {10, 10}, {true, false}},
        ImproveCase{"NoImproveCountNotReset",
                    TF::no_improve(1),
                    true,
                    {5, 6, 4, 7},
                    {true, true, true, false}},
        ImproveCase{
            "NoImproveNaNCounts", TF::no_improve(1), true, {kNaN, 3, kNaN}, {true, true, false}},
        ImproveCase{"NoImprovePlusInfMin", TF::no_improve(0), true, {kInf}, {false}},
        ImproveCase{"NoImproveMinusInfMax", TF::no_improve(0), false, {-kInf}, {false}},
        ImproveCase{
            "NoImproveMaxFiniteEqualsStartMin", TF::no_improve(0), true, {DBL_MAX}, {true}}),
    [](const testing::TestParamInfo<ImproveCase>& info) { return info.param.name; });

TEST(TerminationTest, InitRestartsImprovementCriteriaButKeepsGoal) {
  TF t = TF::no_improve(0);
  t.set_goal(false);
  t.check_new_variable(5);
  t.check_new_variable(4);
  EXPECT_FALSE(t.keep_running());
  // Both the failure count and the best value must go back to the start. Were 5 still the best,
  // -1e300 would count as a failure when maximising and stop the run.
  t.init();
  EXPECT_TRUE(t.keep_running());
  t.check_new_variable(-1e300);  // any finite value improves on the start when maximising
  EXPECT_TRUE(t.keep_running());
  // Smaller than -1e300, so a minimising criterion would take it as an improvement and go on.
  t.check_new_variable(-1e301);  // the goal is still to maximise
  EXPECT_FALSE(t.keep_running());
}

TEST(TerminationTest, ConstructorsMinimise) {
  // Without set_goal the improvement criteria compare in the minimising sense.
  TF t = TF::must_improve();
  t.init();
  t.check_new_variable(10);
  t.check_new_variable(11);
  EXPECT_FALSE(t.keep_running());
}

TEST(TerminationTest, CopiesAreIndependent) {
  TF original = TF::multi_crit_and({TF::max_iterations(2), TF::multi_crit_or({TF::no_improve(0)})});
  original.init();
  // The copy must own its nested list too. Any state shared with the original would show in the
  // checks below, where only the copy has been stopped.
  TF copy = original;
  copy.iteration_done();
  copy.iteration_done();
  copy.check_new_variable(1);
  copy.check_new_variable(2);
  EXPECT_FALSE(copy.keep_running());
  EXPECT_FALSE(copy.criteria()[1].keep_running());
  EXPECT_TRUE(original.keep_running());
  EXPECT_TRUE(original.criteria()[1].keep_running());
  // First of the original's two iterations; with a shared counter it would be the third and the
  // run would be over.
  original.iteration_done();
  EXPECT_TRUE(original.keep_running());

  TF assigned = TF::always_true();
  // Assignment replaces the kind as well as the state, and the init that follows must not revive
  // the object assigned from.
  assigned = copy;
  assigned.init();
  EXPECT_TRUE(assigned.keep_running());
  EXPECT_FALSE(copy.keep_running());
}

}  // namespace
}  // namespace vornik
