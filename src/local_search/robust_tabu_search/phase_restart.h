// The start of a new phase of a robust tabu search that got stuck: back to
// the best assignment found, a memory that forgets the old phase, then a
// perturbation of `strength` disjoint swaps (see swap_perturbation.h), each
// recorded in the memory so that the next phase does not simply undo it, and
// finally the deltas of the state it lands on.
#pragma once

#include <cstdint>

#include "local_search/robust_tabu_search/assignment_memory.h"
#include "local_search/robust_tabu_search/swap_perturbation.h"
#include "problem/problem.h"

namespace vornik {

enum class PerturbationKind : std::uint8_t { Random, Directed };

// `table` offers row(r), apply(u, v) and init(p) (swap_delta_sources.h);
// `tenure()` draws one tenure; `swap` is the problem's swap move type;
// `between_rows` is called while the table is brought to the new state
// (rebase: by the swaps between the two states, or rated afresh in O(n^3)),
// so that a stop request is heard. Leaves the problem's
// best state as it was.
template <class Table, class Tenure>
void restart_phase(Problem& problem, Table& table, AssignmentMemory& memory,
                   SwapPerturbation& perturbation, Xoshiro128pp& random, Tenure&& tenure,
                   const MoveType& swap, std::int64_t now, std::uint32_t strength,
                   PerturbationKind kind, RowHook between_rows = {}) {
  // set_state records the state as best too: it is the best already.
  problem.set_state(problem.best_state());
  memory.restart(now);
  perturbation.begin();
  const bool directed = kind == PerturbationKind::Directed;
  // The directed kind reads the deltas of each intermediate state.
  if (directed) table.rebase(problem.state().data(), between_rows);
  for (std::uint32_t k = 0; k < strength; ++k) {
    const Move m =
        directed ? perturbation.directed_swap(table, random) : perturbation.random_swap(random);
    problem.do_mov(m, &swap);
    if (directed) table.apply(m.i, m.j);
    const std::int64_t tenure_i = tenure();  // drawn in this order
    const std::int64_t tenure_j = tenure();
    memory.record_swap(m.i, m.j, now, tenure_i, tenure_j);
  }
  if (!directed) table.rebase(problem.state().data(), between_rows);
}

}  // namespace vornik
