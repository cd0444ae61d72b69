// The yardstick for the tool's start-up (start_up.sh): a C++ program that writes one line with
// iostream, built with the same compiler and flags as kelvane.
#include <iostream>

int main() {
  std::cout << "hello, world\n";
  return 0;
}
