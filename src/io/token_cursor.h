// Reading a data file line by line or token by token, with the line number
// of every token, for readers whose errors name the file and the line.
// Lines are not required to be UTF-8: the formats are ASCII, and a stray
// byte simply ends up in a token that is reported as unexpected.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "io/line_reader.h"

namespace vornik {

class TokenCursor {
 public:
  TokenCursor(ByteSource& source, const std::string& file) : lines_(source, false), file_(file) {}

  // Moves to the next line; false at the end of the text.
  bool next_line();
  // True when the current line has no token left.
  bool at_line_end() const;
  // True when the next token of the current line is a number.
  bool peek_is_number() const;
  // Splits the current line as "KEYWORD : value" (spaces optional around the
  // colon): `keyword` is what comes before the colon or the first white
  // space, `value` the rest after the colon, trimmed. The line's tokens then
  // continue after the colon (or the keyword). False when there is no colon.
  bool split_entry(std::string_view& keyword, std::string_view& value);
  void skip_rest_of_line();
  // True when what is left of the current line holds `c` (right after
  // next_line: the whole line).
  bool rest_holds(char c) const { return rest_.find(c) != std::string_view::npos; }

  // The next token, moving over line ends; false at the end of the text.
  bool next_token(std::string_view& token);
  // The next token as a number; false at the end of the text or when the
  // token is not a number (then fail_expected says which).
  bool next_number(double& value);

  // Line of the last token (or of the last line read).
  std::size_t line() const { return line_; }
  [[noreturn]] void fail(const std::string& message) const;
  // "expected <what>, found '<token>'" for the token next_number refused, or
  // "expected <what>, but the file ends".
  [[noreturn]] void fail_expected(const std::string& what) const;
  // "expected <what>, found '<token>'" for the last token read.
  [[noreturn]] void fail_found(const std::string& what) const;
  // Fails when the current line holds another token.
  void expect_line_end(const std::string& where);

 private:
  LineReader lines_;
  const std::string& file_;
  std::string_view rest_;  // the current line's text not yet tokenized
  std::string last_;       // the last token read, kept for messages
  bool ended_ = false;
  std::size_t line_ = 0;
};

// What header entries ("KEYWORD : value") read from their value: a whole
// number in 1..4294967295 written in plain digits, and the first word.
std::optional<std::uint32_t> parse_count(std::string_view token);
std::string_view first_word(std::string_view value);

}  // namespace vornik
