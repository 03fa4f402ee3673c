#include "problem/move.h"

#include <string>
#include <utility>

#include "common/failure.h"
#include "problem/or_opt_move.h"

namespace vornik {

MoveType MoveType::simple(MoveKind kind, Xoshiro128pp generator) {
  MoveType m;
  m.kind_ = kind;
  m.generator_ = generator;
  return m;
}

MoveType MoveType::multi_neighbor(std::vector<MoveType> members, std::vector<double> weights) {
  MoveType m;
  m.kind_ = MoveKind::MultiNeighbor;
  m.members_ = std::move(members);
  m.weights_ = std::move(weights);
  return m;
}

void MoveType::fail_multi(const char* op) {
  throw InternalFailure(std::string("MultiNeighbor doesn't support ") + op);
}

void MoveType::fail_too_large() {
  throw InternalFailure("or_opt moves address at most 2^28 positions");
}

namespace {
[[noreturn]] void fail_empty_range() { throw InternalFailure("cannot sample an empty range"); }

// Segment length, then its first position, then one of the other elements
// (in state order) that the segment lands next to: before it when that
// element precedes the segment, after it otherwise; then, for a segment of
// two or three, whether it is reversed.
Move draw_or_opt(Xoshiro128pp& generator, std::uint32_t n) {
  if (n < 2) fail_empty_range();
  const std::uint32_t len = 1 + generator.below(n - 1 < 3 ? n - 1 : 3);
  const std::uint32_t start = generator.below(n - len + 1);
  const std::uint32_t other = generator.below(n - len);
  const bool rev = len > 1 && generator.below(2) == 1;
  if (other < start) return or_opt::encode(other, start + len - 1, or_opt::form_of(len, true, rev));
  return or_opt::encode(start, other + len, or_opt::form_of(len, false, rev));
}
}  // namespace

Move MoveType::get_mov() {
  const std::uint32_t n = size_;
  std::uint32_t i = 0, j = 0;
  switch (kind_) {
    case MoveKind::MultiNeighbor:
      fail_multi("get_move");
    case MoveKind::OrOpt:
      if (n > (std::uint32_t{1} << kOrOptPositionBits)) fail_too_large();
      return draw_or_opt(generator_, n);
    case MoveKind::Swap:
    case MoveKind::Reverse:
      if (n == 0) fail_empty_range();
      i = generator_.below(n);
      if (n == 1) fail_empty_range();
      j = 1 + generator_.below(n - 1);
      // With two positions and i = 1 no j in [1, 2) differs from i; the only
      // move is (0, 1), returned after the same single draw of j.
      if (n == 2 && i == 1) return Move{0, 1};
      while (j == i) j = 1 + generator_.below(n - 1);
      break;
    case MoveKind::Tsp:
      if (n < 2) fail_empty_range();
      i = 1 + generator_.below(n - 1);
      if (n == 2) fail_empty_range();
      j = 2 + generator_.below(n - 2);
      while (j == i) j = 1 + generator_.below(n - 1);
      break;
  }
  return i < j ? Move{i, j} : Move{j, i};
}

std::uint64_t MoveType::move_count() const {
  if (is_multi()) return 0;
  if (kind_ == MoveKind::OrOpt) {
    // Ranges of 2, of 3 and of 4 or more positions.
    const std::uint64_t n = size_;
    if (n < 2) return 0;
    std::uint64_t count = 2 * (n - 1);
    if (n >= 3) count += 6 * (n - 2);
    if (n >= 4) count += 10 * ((n - 3) * (n - 2) / 2);
    return count;
  }
  const std::uint64_t first = kind_ == MoveKind::Tsp ? 1 : 0;
  if (size_ < first + 2) return 0;
  const std::uint64_t k = size_ - first;
  return k * (k - 1) / 2;
}

std::vector<Move> MoveType::get_all_mov() const {
  if (is_multi()) fail_multi("get_all_mov");
  std::vector<Move> moves;
  moves.reserve(move_count());
  for_each_move([&](std::uint32_t i, std::uint32_t j) { moves.push_back(Move{i, j}); });
  return moves;
}

void MoveType::do_move(State& a, Move m) const {
  switch (kind_) {
    case MoveKind::MultiNeighbor:
      fail_multi("do_move");
    case MoveKind::Swap:
    case MoveKind::Tsp:
      if (m.i >= a.size()) fail_index("do_move");
      if (m.j >= a.size()) fail_index("do_move");
      std::swap(a[m.i], a[m.j]);
      return;
    case MoveKind::OrOpt:
      if (!or_opt::fits(m, a.size())) fail_index("do_move");
      or_opt::apply(a.data(), or_opt::decode(m));
      return;
    case MoveKind::Reverse: {
      // i > j would wrap the segment length; callers never pass it.
      if (m.j >= a.size() || m.i > m.j) fail_index("do_move");
      const std::uint32_t half = (m.j - m.i + 1) / 2;
      for (std::uint32_t k = 0; k < half; ++k) std::swap(a[m.i + k], a[m.j - k]);
      return;
    }
  }
}

Move MoveType::inverse(Move m) const { return kind_ == MoveKind::OrOpt ? or_opt::inverse(m) : m; }

void MoveType::set_seed(std::uint64_t seed) {
  if (is_multi()) {
    for (auto& member : members_) member.set_seed(seed);
  } else {
    generator_ = Xoshiro128pp::from_seed(seed);
  }
}

bool MoveType::seeded() const {
  if (!is_multi()) return generator_.seeded();
  for (const auto& member : members_)
    if (!member.seeded()) return false;
  return true;
}

void MoveType::set_size(std::uint32_t n) {
  if (is_multi()) {
    for (auto& member : members_) member.set_size(n);
  } else {
    size_ = n;
  }
}

}  // namespace vornik
