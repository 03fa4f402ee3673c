// Every swap's delta for the full-sum quadratic assignment objective
//   f(p) = sum over i, j of a[i][j] * b[p[i]][p[j]],
// kept current after each applied swap: O(1) for each pair the swap leaves
// alone, O(n) for each of the 2n pairs that share a position with it.
#pragma once

#include <cstdint>
#include <vector>

namespace vornik {

class SwapDeltaTable {
 public:
  // a, b: flat row-major n x n tables (any signs, any diagonals, asymmetric
  // allowed).
  SwapDeltaTable(std::vector<double> a, std::vector<double> b, std::uint32_t n);

  // Takes the permutation p (a permutation of 0..n-1) and rates every swap.
  void init(const std::uint32_t* p);
  // Exchanges p[u] and p[v] (u != v) and brings every delta up to date.
  void apply(std::uint32_t u, std::uint32_t v);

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
  void refresh_touched(std::uint32_t u);
  void swap_permuted(std::uint32_t u, std::uint32_t v);

  std::uint32_t n_;
  Shape shape_;
  std::vector<double> a_, at_;    // a and its transpose
  std::vector<double> b_;         // b as given
  std::vector<double> bp_, bpt_;  // bp[k][l] = b[p[k]][p[l]], and its transpose
  std::vector<std::uint32_t> p_;
  std::vector<double> d_;
  std::vector<double> x_, y_, x2_, y2_;  // per-position factors of one update
};

}  // namespace vornik
