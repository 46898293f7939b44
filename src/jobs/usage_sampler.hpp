#pragma once

#include <optional>
#include <string>

#include "jobs/job.hpp"
#include "wire/container_usage.hpp"
#include "wire/docker_client.hpp"

namespace zarured::jobs {

// One sample of container `id`'s resource use (DockerClient::container_usage); none when the
// request fails (the container went, the daemon is busy): the asker asks again at its next tick.
[[nodiscard]] Job sample_usage(wire::DockerClient docker, std::string id,
                               ResultCallback<std::optional<wire::UsageSample>> done);

// The processes of container `id`; none when the request fails.
[[nodiscard]] Job get_processes(wire::DockerClient docker, std::string id,
                                ResultCallback<std::optional<wire::ContainerTop>> done);

}  // namespace zarured::jobs
