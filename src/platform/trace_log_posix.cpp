#include "platform/trace_log.hpp"

namespace zarured::platform {

void trace_stream(std::FILE* /*stream*/) noexcept {}

void trace_line(std::FILE* /*stream*/, std::string_view /*line*/) noexcept {}

}  // namespace zarured::platform
