#pragma once

// The guard's own answer to a request it does not pass on.

#include <string>

#include "guard/request_check.hpp"

namespace zarured::guard {

// The whole answer as sent: HTTP/1.1, the refusal's status, "Content-Type:
// application/json", "Connection: close", no CORS field, and the body
// {"message":"..."} that the Docker tools show as the daemon's error.
[[nodiscard]] std::string refusal_response(const Refusal& refusal);

}  // namespace zarured::guard
