#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/message.hpp"
#include "jobs/engine_watch.hpp"
#include "wire/docker_records.hpp"

// The window's texts made from records and numbers: pure functions, no state, no drawing.
namespace zarured::app {

// A byte count in decimal units as the daemon counts them: "512 B", "1.5 kB", "143.2 MB".
// Negative counts read as 0.
[[nodiscard]] std::string decimal_bytes(std::int64_t bytes);

// "1 image", "3 images".
[[nodiscard]] std::string plural(std::size_t count, std::string_view one, std::string_view many);

// How long ago `then` was at `now` (both seconds since 1970), short enough for a table's column,
// in the docker CLI's steps: "now", "59 s ago", "119 s ago", "5 min ago", "47 h ago", "13 d ago",
// "8 wk ago", "23 mo ago", "2 y ago"; "-" for a time after `now` or unknown (0).
[[nodiscard]] std::string age_text(std::int64_t then, std::int64_t now);

// The engine line at the top of the central panel, for the engine as `engine` says and the
// daemon at `address`: "Engine 20.10.24+dfsg1, API 1.41, 3 running, images 1.2 GB" (the counts
// once known), "Engine starting", "Engine unreachable at ADDRESS: CAUSE"; empty before the
// engine was asked.
[[nodiscard]] std::string engine_line(const std::optional<jobs::EngineState>& engine, const std::string& address,
                                      std::optional<std::size_t> running, const std::optional<wire::DiskUsage>& usage);

// The lines below the headings of the Installed and Instances pages: "3 images, 1.2 GB" and
// "Writable layers: 24.0 MB"; empty before the disk usage is known.
[[nodiscard]] std::string images_usage_line(const std::optional<wire::DiskUsage>& usage);
[[nodiscard]] std::string containers_usage_line(const std::optional<wire::DiskUsage>& usage);

// The words of the status line for a failure: "ACTION failed: WORDS" ("Run failed: ...").
[[nodiscard]] std::string failure_line(const JobFailed& failure);

// "Removed N images, freed SIZE" (SIZE in decimal units, as the pull line has them).
[[nodiscard]] std::string prune_line(std::size_t removed, std::int64_t freed);

// The seconds since 1970 of an RFC 3339 time as the daemon writes it ("2024-01-02T03:04:05Z",
// "2024-01-02T03:04:05.123456789+01:00"); nothing for any other text.
[[nodiscard]] std::optional<std::int64_t> rfc3339_seconds(std::string_view text);

// Whether `a` comes before `b` as `docker volume ls` sorts names: runs of digits by their value
// ("vol2" before "vol10"), everything else byte by byte.
[[nodiscard]] bool natural_less(std::string_view a, std::string_view b);

// The line below the Volumes page's heading, "3 volumes, 1.2 GB"; and the Installed page's
// "Build cache 340.0 MB". Empty before the disk usage is known.
[[nodiscard]] std::string volumes_usage_line(const std::optional<wire::DiskUsage>& usage);
[[nodiscard]] std::string build_cache_line(const std::optional<wire::DiskUsage>& usage);

// "Removed N volumes, freed SIZE"; "Build cache cleaned, freed SIZE".
[[nodiscard]] std::string volumes_prune_line(std::size_t removed, std::int64_t freed);
[[nodiscard]] std::string build_cache_prune_line(std::int64_t freed);

// An image as its row names it: its first tag, or for an untagged image its short ID, as the
// docker tools show it (the daemon takes that as Image too).
[[nodiscard]] std::string image_text(const wire::ImageSummary& image);
// Whether the image has a tag of its own (not "<none>:<none>").
[[nodiscard]] bool is_tagged(const wire::ImageSummary& image);

// A container's name as the docker CLI shows it: its first name without the daemon's leading
// "/"; empty when it has none.
[[nodiscard]] std::string_view container_name(const wire::ContainerSummary& container);

// A container's published ports as `docker ps` lists them: "0.0.0.0:8080->80/tcp, 443/tcp";
// empty when it has none.
[[nodiscard]] std::string ports_text(const std::vector<wire::Port>& ports);

}  // namespace zarured::app
