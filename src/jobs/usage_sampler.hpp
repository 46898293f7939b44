#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "jobs/job.hpp"
#include "wire/container_usage.hpp"
#include "wire/docker_client.hpp"

namespace zarured::jobs {

// A container's ID and its sample; none when the request failed (the container went, the daemon is
// busy): the asker asks again at its next tick.
using UsageSamples = std::vector<std::pair<std::string, std::optional<wire::UsageSample>>>;

// One sample of each container of `ids` (DockerClient::container_usage), asked all at once and
// handed over together once the last has come: one frame for them all.
[[nodiscard]] Job sample_usage(wire::DockerClient docker, std::vector<std::string> ids, ResultCallback<UsageSamples> done);

// The processes of container `id`; none when the request fails.
[[nodiscard]] Job get_processes(wire::DockerClient docker, std::string id,
                                ResultCallback<std::optional<wire::ContainerTop>> done);

}  // namespace zarured::jobs
