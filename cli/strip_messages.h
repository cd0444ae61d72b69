// One-line explanations of why a strip file failed to load, for stderr.
#pragma once

#include <string>

#include "varnlib/strip/strip_loader.h"

namespace kelvane::cli {

// "PATH: reason", from the report of the load that failed.
std::string DescribeLoadFailure(const std::string& path, const varn::LoadReport& report);

// "raw strip, long" and the like.
std::string DescribeForm(const varn::LoadReport& report);

}  // namespace kelvane::cli
