#include "startup/bootstrap.hpp"

namespace zarured::startup {

void bootstrap_wsl() {}

Child launch_daemon() { return Child{}; }

}  // namespace zarured::startup
