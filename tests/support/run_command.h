// Runs a command line through the shell and captures its exit status, stdout and stderr.
#pragma once

#include <sys/wait.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

#include "tests/support/temp_dir.h"

namespace kelvane_test {

struct CommandResult {
  int status = -1;
  std::string out;
  std::string err;
};

// s as one word of a shell command line (the test's own paths hold no single quote).
inline std::string Quote(const std::string& s) {
  return "'" + s + "'";
}

// How many times what stands in text (a command's output).
inline size_t Count(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

inline CommandResult RunCommand(const std::string& commandLine) {
  TempDir dir;
  const std::string outFile = dir.File("out"), errFile = dir.File("err");
  const std::string shell = commandLine + " >" + outFile + " 2>" + errFile + " </dev/null";
  const int raw = std::system(shell.c_str());
  CommandResult result;
  result.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  auto slurp = [](const std::string& path) {
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), {});
  };
  result.out = slurp(outFile);
  result.err = slurp(errFile);
  return result;
}

}  // namespace kelvane_test
