// Grammar check by hand, conversion by std::from_chars: from_chars also takes
// forms that the files must not contain ("nan(...)", a prefix of a longer
// token), so it only ever sees a token that has already passed the grammar.
#include "io/number_parse.h"

#include <charconv>
#include <cstdint>
#include <limits>
#include <system_error>

namespace vornik {
namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool equals_ignoring_case(std::string_view s, std::string_view lower_word) {
  if (s.size() != lower_word.size()) return false;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (lower(s[i]) != lower_word[i]) return false;
  }
  return true;
}

// Shape of a token that passed the decimal grammar, enough to tell an
// overflow from an underflow when from_chars reports a value out of range.
struct DecimalShape {
  bool all_zero = true;
  // Decimal position of the first non-zero digit: 0 for the units digit,
  // 1 for tens, -1 for tenths; only meaningful when !all_zero.
  std::int64_t lead_position = 0;
  std::int64_t exponent = 0;  // saturated well beyond any double's range
};

// Matches digits [ "." digits ] [ ("e"|"E") [sign] digits ], at least one
// mantissa digit, consuming all of `s`.
bool match_decimal(std::string_view s, DecimalShape& shape) {
  std::size_t i = 0;
  const std::size_t n = s.size();
  std::size_t int_begin = i;
  while (i < n && is_digit(s[i])) ++i;
  const std::size_t int_len = i - int_begin;
  std::size_t frac_begin = i, frac_len = 0;
  if (i < n && s[i] == '.') {
    ++i;
    frac_begin = i;
    while (i < n && is_digit(s[i])) ++i;
    frac_len = i - frac_begin;
  }
  if (int_len + frac_len == 0) return false;
  if (i < n && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    bool negative = false;
    if (i < n && (s[i] == '+' || s[i] == '-')) {
      negative = s[i] == '-';
      ++i;
    }
    const std::size_t exp_begin = i;
    std::int64_t e = 0;
    constexpr std::int64_t kSaturate = 1'000'000'000;
    while (i < n && is_digit(s[i])) {
      if (e < kSaturate) e = e * 10 + (s[i] - '0');
      ++i;
    }
    if (i == exp_begin) return false;
    shape.exponent = negative ? -e : e;
  }
  if (i != n) return false;

  for (std::size_t k = 0; k < int_len; ++k) {
    if (s[int_begin + k] != '0') {
      shape.all_zero = false;
      shape.lead_position = static_cast<std::int64_t>(int_len - k) - 1;
      return true;
    }
  }
  for (std::size_t k = 0; k < frac_len; ++k) {
    if (s[frac_begin + k] != '0') {
      shape.all_zero = false;
      shape.lead_position = -static_cast<std::int64_t>(k) - 1;
      return true;
    }
  }
  return true;
}

}  // namespace

bool parse_number(std::string_view token, double& out) {
  if (token.empty()) return false;
  bool negative = false;
  std::string_view body = token;
  if (body[0] == '+' || body[0] == '-') {
    negative = body[0] == '-';
    body.remove_prefix(1);
  }
  if (body.empty()) return false;

  if (!is_digit(body[0]) && body[0] != '.') {
    if (equals_ignoring_case(body, "inf") || equals_ignoring_case(body, "infinity")) {
      const double inf = std::numeric_limits<double>::infinity();
      out = negative ? -inf : inf;
      return true;
    }
    if (equals_ignoring_case(body, "nan")) {
      const double nan = std::numeric_limits<double>::quiet_NaN();
      out = negative ? -nan : nan;
      return true;
    }
    return false;
  }

  DecimalShape shape;
  if (!match_decimal(body, shape)) return false;

  // from_chars takes a leading '-' but not a '+'; giving it the unsigned
  // body and applying the sign afterwards is exact, since negation is.
  double value = 0.0;
  const auto [ptr, ec] =
      std::from_chars(body.data(), body.data() + body.size(), value, std::chars_format::general);
  if (ec == std::errc::result_out_of_range) {
    // Decimal magnitude of the value is lead_position + exponent: out of
    // range and at least 1 can only be past the largest double, below it
    // only nearer zero than half the smallest subnormal.
    const bool overflow = !shape.all_zero && shape.lead_position + shape.exponent >= 0;
    value = overflow ? std::numeric_limits<double>::infinity() : 0.0;
  } else if (ec != std::errc() || ptr != body.data() + body.size()) {
    return false;  // cannot happen for a token that matched the grammar
  }
  out = negative ? -value : value;
  return true;
}

}  // namespace vornik
