// The number grammar of the data files: decimal floating point with an
// optional sign and exponent, or the words inf, infinity and nan in any case.
#pragma once

#include <string_view>

namespace vornik {

// Parses a whole token. On success stores the nearest double (overflow gives
// +-inf, underflow the correctly rounded subnormal or +-0) and returns true;
// returns false, leaving `out` alone, when the token is not a number.
bool parse_number(std::string_view token, double& out);

}  // namespace vornik
