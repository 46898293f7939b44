// What "Update engine" runs, without the window: the update of the "zarured" distribution in
// place from zarured.tar.gz in the working directory. Exit status 0 when done; else 1 after the
// words of what failed on standard error.
#include <cstdio>

#include "startup/engine_update.hpp"

int main() {
  if (const auto failure = zarured::startup::update_distribution()) {
    std::fprintf(stderr, "%s\n", failure->c_str());
    return 1;
  }
  return 0;
}
