// Every swap's delta for the full-sum quadratic assignment objective
//   f(p) = sum over i, j of a[i][j] * b[p[i]][p[j]],
// kept current after each applied swap: O(1) for each pair the swap leaves
// alone, O(n) for each of the 2n pairs that share a position with it (rated
// a whole row at a time, as sums of table rows, so the loops run over
// contiguous memory).
#pragma once

#include <cstdint>
#include <vector>

#include "problem/problem.h"

namespace vornik {

class SwapDeltaTable {
 public:
  // a, b: flat row-major n x n tables (any signs, any diagonals, asymmetric
  // allowed).
  SwapDeltaTable(std::vector<double> a, std::vector<double> b, std::uint32_t n);

  // Takes the permutation p (a permutation of 0..n-1) and rates every swap,
  // O(n^3); `between_rows` is called after each row of the table.
  void init(const std::uint32_t* p, RowHook between_rows = {});
  // Exchanges p[u] and p[v] (u != v) and brings every delta up to date.
  void apply(std::uint32_t u, std::uint32_t v);
  // Takes the permutation p as init does, with the same deltas: when the
  // updates are exact (exact_updates) and p is few swaps away from the
  // current permutation, by applying those swaps (O(n^2) each) instead of
  // rating every swap afresh. `between_rows` is called after each applied
  // swap or each row rated.
  void rebase(const std::uint32_t* p, RowHook between_rows = {});
  // Whether every delta, kept current by apply, equals the one init would
  // rate, bit for bit: integer tables small enough that no sum rounds.
  bool exact_updates() const { return exact_; }

  // f(p after exchanging p[r] and p[s]) - f(p), r < s.
  double delta(std::uint32_t r, std::uint32_t s) const { return d_[std::size_t(r) * n_ + s]; }
  // Row r of the table: entries s > r hold delta(r, s), the rest is unused.
  const double* row(std::uint32_t r) const { return d_.data() + std::size_t(r) * n_; }
  const std::vector<std::uint32_t>& permutation() const { return p_; }
  std::uint32_t size() const { return n_; }
  // The objective of the current permutation, summed afresh.
  double value() const;

  // The delta of (r, s), r < s, summed afresh from the tables.
  double recompute(std::uint32_t r, std::uint32_t s) const;

 private:
  // Symmetry of a and b decides how many products each formula needs.
  enum class Shape : std::uint8_t { General, SymmetricA, SymmetricB };

  template <Shape S>
  void update_untouched(std::uint32_t u, std::uint32_t v);
  template <Shape S>
  double full_delta(std::uint32_t r, std::uint32_t s) const;
  template <Shape S>
  void refresh_row(std::uint32_t r);
  void update_own_terms(std::uint32_t u, std::uint32_t v);
  double own_terms(std::uint32_t x) const;
  void swap_permuted(std::uint32_t u, std::uint32_t v);
  const double* bpt_row(std::uint32_t k) const {
    return (shape_ == Shape::SymmetricB ? bp_ : bpt_).data() + std::size_t(k) * n_;
  }

  // Swaps from the current permutation to p (n minus the cycles of the
  // permutation between them); fills where_ with the inverse of p_.
  std::uint32_t swaps_to(const std::uint32_t* p);

  std::uint32_t n_;
  Shape shape_;
  bool exact_ = false;
  std::vector<double> a_, at_;  // a and its transpose
  std::vector<double> a_sum_;   // a + a^T, when b is symmetric
  std::vector<double> a_diag_;
  std::vector<double> b_;         // b as given
  std::vector<double> bp_, bpt_;  // bp[k][l] = b[p[k]][p[l]], and its transpose (b asymmetric)
  std::vector<double> bp_diag_;
  std::vector<std::uint32_t> p_;
  std::vector<double> d_;
  // own_[x]: sum over k of a[k][x] bp[k][x] + a[x][k] bp[x][k], the terms of
  // position x with itself that every delta of a pair holding x subtracts.
  std::vector<double> own_;
  std::vector<double> x_, y_, x2_, y2_, w_;  // per-position scratch of one update
  std::vector<std::uint32_t> where_;         // rebase: the position of each value in p_
  std::vector<std::uint8_t> seen_;           // rebase: positions counted into a cycle
};

}  // namespace vornik
