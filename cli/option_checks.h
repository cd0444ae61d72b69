// A check for numeric options. CLI11 takes an empty value as 0 and lets "nan" through every
// range (no comparison with it fails), so a script's unset variable or a typo would pass for a
// number; this refuses them, and infinities, before any other check of the option.
#pragma once

#include <CLI/CLI.hpp>

#include <cmath>
#include <string>

namespace kelvane::cli {

inline const CLI::Validator kFiniteNumber(
    [](std::string& value) {
      double number = 0;
      if (value.empty()) return std::string("an empty value is not a number");
      if (!CLI::detail::lexical_cast(value, number)) return "'" + value + "' is not a number";
      if (!std::isfinite(number)) return "'" + value + "' is not a finite number";
      return std::string();
    },
    "");

}  // namespace kelvane::cli
