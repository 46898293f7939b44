#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace zarured::startup {

// The docker context the program offers the docker CLI: its name, the name of its folder
// under contexts/meta (the CLI keys a context by the SHA-256 of its name:
// `printf zarured | sha256sum`) and the engine's endpoint.
inline constexpr const char* docker_context_name = "zarured";
inline constexpr const char* docker_context_digest =
    "40a453ee116830cc433cf7889b295116dee1b927d5ff5e414d7fbc43d42d8e7c";
inline constexpr const char* docker_context_host = "tcp://127.0.0.1:2375";

// The largest config.json read: the docker CLI's is a few KiB, tens with the credentials
// of many registries. A larger one is left alone.
inline constexpr std::uintmax_t docker_config_limit = 1024 * 1024;

struct DockerConfigOutcome {
  bool context_written = false;  // contexts/meta/<digest>/meta.json written
  bool made_current = false;     // "currentContext" set to the context
  bool plugins_added = false;    // the plugins' folder added to "cliPluginsExtraDirs"
  // What it did, and why it left something alone: one sentence each.
  std::vector<std::string> notes;
};

// Prepares the user's docker configuration folder `dir` (%USERPROFILE%\.docker, or
// DOCKER_CONFIG) for the docker CLI of the program's folder:
//   - the context "zarured" (endpoint 127.0.0.1:2375), unless `dir` has one of that name;
//   - "currentContext": "zarured" in config.json, only when it names no context and
//     `docker_host_set` is false (DOCKER_HOST wins over any context);
//   - `plugins` in config.json's "cliPluginsExtraDirs" when it is not there (empty: none).
// Every other member of config.json stays as it was. A config.json that is not a JSON
// object, or is larger than docker_config_limit, is left alone, and so is everything
// when `dir` cannot be written; the notes say so. Throws nothing.
[[nodiscard]] DockerConfigOutcome prepare_docker_config(const std::filesystem::path& dir,
                                                        const std::filesystem::path& plugins,
                                                        bool docker_host_set) noexcept;

// On Windows: prepare_docker_config for the user's folder (DOCKER_CONFIG, else
// %USERPROFILE%\.docker) with the "cli-plugins" folder beside the program (the zip's
// folder it is started in), and its notes as progress lines. Elsewhere nothing: the
// docker CLI there is the system's own.
void prepare_user_docker_config() noexcept;

}  // namespace zarured::startup
