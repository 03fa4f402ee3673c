/*
 * Turns text read line by line into tokens and keeps the number of the line they came from. The
 * shared state is the unread rest of the current line: next_line replaces it, next_token and
 * split_entry shorten it from the front, and the peeking calls leave it alone. The failure methods
 * end in fail, which throws with the current line number.
 */
#include "io/token_cursor.h"

#include "common/failure.h"
#include "io/number_parse.h"

namespace vornik {
namespace {

std::string_view trim(std::string_view s) {
  while (!s.empty()) {
    const std::size_t w = white_space_length(s);
    if (w == 0) break;
    s.remove_prefix(w);
  }
  while (!s.empty()) {
    // Trailing white space is ASCII in these formats; a multi-byte one stays.
    const char c = s.back();
    if (c != ' ' && (c < '\t' || c > '\r')) break;
    s.remove_suffix(1);
  }
  return s;
}

}  // namespace

bool TokenCursor::next_line() {
  std::string_view line;
  if (!lines_.next(line)) {
    ended_ = true;
    rest_ = {};
    return false;
  }
  line_ = lines_.line_number();
  rest_ = line;
  return true;
}

bool TokenCursor::at_line_end() const { return trim(rest_).empty(); }

bool TokenCursor::peek_is_number() const {
  Tokenizer t(rest_);
  std::string_view token;
  double value;
  return t.next(token) && parse_number(token, value);
}

bool TokenCursor::split_entry(std::string_view& keyword, std::string_view& value) {
  // "DIMENSION : 5" gives the keyword DIMENSION and leaves 5 as value and rest. "TOUR_SECTION 1 2"
  // has no colon, returns false and still leaves "1 2" to be read as tokens.
  const std::string_view text = trim(rest_);
  std::size_t end = 0;
  while (end < text.size() && text[end] != ':' && white_space_length(text.substr(end)) == 0) ++end;
  keyword = text.substr(0, end);
  std::string_view after = trim(text.substr(end));
  const bool colon = !after.empty() && after.front() == ':';
  if (colon) after.remove_prefix(1);
  value = trim(after);
  rest_ = after;
  return colon;
}

void TokenCursor::skip_rest_of_line() { rest_ = {}; }

bool TokenCursor::next_token(std::string_view& token) {
  for (;;) {
    Tokenizer t(rest_);
    if (t.next(token)) {
      // The tokenizer has moved past the token: continue from its end.
      rest_.remove_prefix(static_cast<std::size_t>(token.data() + token.size() - rest_.data()));
      // A copy, so that fail_found can quote the token without relying on the line's text.
      last_.assign(token);
      return true;
    }
    if (!next_line()) return false;
  }
}

bool TokenCursor::next_number(double& value) {
  std::string_view token;
  if (!next_token(token)) return false;
  return parse_number(token, value);
}

void TokenCursor::fail(const std::string& message) const {
  throw FormatError(file_, line_, message);
}

void TokenCursor::fail_expected(const std::string& what) const {
  // Tested first, because at the end of the text `last_` still holds an earlier token, which would
  // be quoted wrongly.
  if (ended_) fail("expected " + what + ", but the file ends");
  fail_found(what);
}

void TokenCursor::fail_found(const std::string& what) const {
  fail("expected " + what + ", found '" + quote_token(last_) + "'");
}

void TokenCursor::expect_line_end(const std::string& where) {
  // Works on its own tokenizer and leaves `rest_` unchanged, so the check consumes nothing.
  Tokenizer t(rest_);
  std::string_view token;
  if (t.next(token)) fail("unexpected '" + quote_token(token) + "' " + where);
}

std::optional<std::uint32_t> parse_count(std::string_view token) {
  if (token.empty() || token.size() > 10) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : token) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
  }
  if (value == 0 || value > UINT32_MAX) return std::nullopt;
  return static_cast<std::uint32_t>(value);
}

std::string_view first_word(std::string_view value) {
  Tokenizer t(value);
  std::string_view word;
  t.next(word);
  return word;
}

}  // namespace vornik
