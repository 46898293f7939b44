#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "wire/docker_records.hpp"

namespace zarured::app {

// What the daemon does when the container exits, as the docker CLI's --restart names it.
enum class RestartPolicy : std::uint8_t { No, OnFailure, Always, UnlessStopped };
inline constexpr std::array<std::string_view, 4> restart_policy_names{"no", "on-failure", "always", "unless-stopped"};
static_assert(restart_policy_names.size() == static_cast<std::size_t>(RestartPolicy::UnlessStopped) + 1);

// How the user writes a volume's host path: as POSIX paths, or as Windows paths ("C:\Users\me"),
// which the distribution sees below /mnt.
enum class HostPaths : std::uint8_t { Posix, Windows };

// This build's: Windows paths on Windows, where the daemon runs in the distribution; POSIX elsewhere.
#ifdef _WIN32
inline constexpr HostPaths native_host_paths = HostPaths::Windows;
#else
inline constexpr HostPaths native_host_paths = HostPaths::Posix;
#endif

// A published port as typed: the host's port ("8080"; empty: one the daemon picks) and the
// container's port with its protocol ("80/tcp"; "80" is TCP).
struct PortRow {
  std::string host;
  std::string container;
};

// A host path bound into the container at an absolute path.
struct VolumeRow {
  std::string host;
  std::string container;
};

// The "Run..." form of one image, as the user has filled it in.
struct RunForm {
  // Which opening of a form this is: the image's ports are for it alone.
  std::uint64_t serial = 0;
  std::string image;
  std::string name;  // empty: a fresh UUID, as "Run" draws it
  std::vector<PortRow> ports;
  bool publish_all = false;
  std::vector<std::string> env;  // KEY=VALUE, one per field; empty fields count for nothing
  std::vector<VolumeRow> volumes;
  RestartPolicy restart = RestartPolicy::No;
  bool auto_remove = false;
  // Why the last "Create and start" sent nothing; empty when it was not refused.
  std::string refusal;
};

// A new form for `image`, its ports proposed by prefill_ports once the image's come.
[[nodiscard]] RunForm open_run_form(std::string image, std::uint64_t serial);

// The image's exposed ports ("80/tcp") as rows publishing each on the same host port, before
// the rows the user added meanwhile.
void prefill_ports(RunForm& form, const std::vector<std::string>& exposed);

// Why the daemon would refuse the form's restart policy with "Remove when it exits", as the
// docker CLI refuses --restart with --rm; empty when they go together.
[[nodiscard]] std::string restart_conflict(const RunForm& form);

// What "Create and start" sends: the container's name (empty: the job draws a UUID) and its
// configuration.
struct RunRequest {
  std::string name;
  wire::ContainerConfig config;
};

// Why a form, or a path, is refused: words for the user.
struct Refusal {
  std::string reason;
};

// The form read as the create request the docker CLI would send for the same options, or the
// first thing refused in it: a port that is no number or is out of range, a protocol other
// than tcp, udp and sctp, an environment line without "=" or without a name, a host path that
// is not absolute, a relative container path, a ":" in a path (it would change the bind), or a
// restart policy with "Remove when it exits". Rows left empty count for nothing.
[[nodiscard]] std::variant<RunRequest, Refusal> read_run_form(const RunForm& form, HostPaths paths);

// A Windows path as the distribution sees it: "C:\Users\me\data" (or with "/") is
// "/mnt/c/Users/me/data"; a POSIX absolute path stays as it is (the distribution's own). A path
// without a drive, one relative to a drive ("C:data"), a network path ("\\server\share") and a
// ":" after the drive's are refused.
[[nodiscard]] std::variant<std::string, Refusal> distribution_path(std::string_view windows_path);

}  // namespace zarured::app
