#pragma once

// What the Docker client sends besides the request line: the bodies and the headers' values,
// without any I/O.

#include <string>
#include <string_view>

#include "wire/docker_records.hpp"

namespace zarured::wire {

// Base64 with the standard alphabet and "=" padding.
[[nodiscard]] std::string base64(std::string_view bytes);

// The X-Registry-Auth value of a request made without registry credentials.
[[nodiscard]] const std::string& anonymous_registry_auth();

// {"Image": image}, compact.
[[nodiscard]] std::string container_create_body(std::string_view image);
// The create request's body for `config`, compact: Image first, then Env, ExposedPorts and
// HostConfig (Binds, PortBindings, PublishAllPorts, RestartPolicy, AutoRemove), each member
// only when it differs from the daemon's default, each as the docker CLI writes it
// ("ExposedPorts":{"80/tcp":{}}, "PortBindings":{"80/tcp":[{"HostIp":"","HostPort":"8080"}]},
// "RestartPolicy":{"Name":"always","MaximumRetryCount":0}). A config holding only Image gives
// the body above.
[[nodiscard]] std::string container_create_body(const ContainerConfig& config);

}  // namespace zarured::wire
