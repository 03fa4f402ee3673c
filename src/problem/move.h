// Move types: the neighbourhood of a permutation state. A move is a pair of
// positions (i, j), i < j for every drawn or listed move.
#pragma once

#include <cstdint>
#include <vector>

#include "problem/rng.h"

namespace vornik {

struct Move {
  std::uint32_t i = 0;
  std::uint32_t j = 0;
  friend bool operator==(const Move&, const Move&) = default;
};

using State = std::vector<std::uint32_t>;

// An or-opt move keeps its form in the top bits of j (problem/or_opt_move.h).
inline constexpr std::uint32_t kOrOptPositionBits = 28;
// Forms an or-opt range of m positions admits: segments of 1, 1-2, 1-3.
inline constexpr std::uint32_t or_opt_forms(std::uint32_t m) {
  return m < 2 ? 0 : m == 2 ? 2 : m == 3 ? 6 : 10;
}

enum class MoveKind : std::uint8_t { Reverse, Swap, Tsp, MultiNeighbor, OrOpt };

// Value type: copying copies the generator state, the size and the members.
class MoveType {
 public:
  static MoveType simple(MoveKind kind, Xoshiro128pp generator);
  static MoveType multi_neighbor(std::vector<MoveType> members, std::vector<double> weights);

  MoveKind kind() const { return kind_; }
  bool is_multi() const { return kind_ == MoveKind::MultiNeighbor; }
  std::uint32_t size() const { return size_; }
  const std::vector<MoveType>& members() const { return members_; }
  const std::vector<double>& weights() const { return weights_; }
  const Xoshiro128pp& generator() const { return generator_; }
  // Whether the draws are reproducible: a simple kind whose generator came
  // from a seed, or a MultiNeighbor whose members all did.
  bool seeded() const;

  Move get_mov();
  std::vector<Move> get_all_mov() const;
  // Number of moves get_all_mov lists (0 for MultiNeighbor).
  std::uint64_t move_count() const;
  void do_move(State& state, Move m) const;
  // The move that undoes m: m itself for every kind except or_opt.
  Move inverse(Move m) const;
  void undo_move(State& state, Move m) const { do_move(state, inverse(m)); }
  void set_seed(std::uint64_t seed);
  void set_size(std::uint32_t n);

  // Calls f(i, j) for every move in get_all_mov's order without building the
  // list, and row_done() after the moves of each first position i. Fails
  // like get_all_mov for a MultiNeighbor.
  template <class F, class Row>
  void for_each_move(F&& f, Row&& row_done) const;
  template <class F>
  void for_each_move(F&& f) const {
    for_each_move(f, [] {});
  }

 private:
  [[noreturn]] static void fail_multi(const char* op);
  [[noreturn]] static void fail_too_large();

  MoveKind kind_ = MoveKind::Swap;
  Xoshiro128pp generator_;
  std::uint32_t size_ = 0;
  std::vector<MoveType> members_;
  std::vector<double> weights_;
};

template <class F, class Row>
void MoveType::for_each_move(F&& f, Row&& row_done) const {
  if (is_multi()) fail_multi("get_all_mov");
  const std::uint32_t n = size_;
  if (kind_ == MoveKind::OrOpt) {
    if (n > (std::uint32_t{1} << kOrOptPositionBits)) fail_too_large();
    for (std::uint32_t i = 0; i + 1 < n; ++i) {
      for (std::uint32_t h = i + 1; h < n; ++h) {
        const std::uint32_t forms = or_opt_forms(h - i + 1);
        for (std::uint32_t form = 0; form < forms; ++form) f(i, (form << kOrOptPositionBits) | h);
      }
      row_done();
    }
    return;
  }
  const std::uint32_t first = kind_ == MoveKind::Tsp ? 1 : 0;
  if (n < first + 2) return;
  for (std::uint32_t i = first; i + 1 < n; ++i) {
    for (std::uint32_t j = i + 1; j < n; ++j) f(i, j);
    row_done();
  }
}

}  // namespace vornik
