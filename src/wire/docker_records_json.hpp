#pragma once

// Each record's reader from the daemon's JSON (json_reading.hpp): what every member must be,
// which may be left out, and what null reads as. Defined beside the records, in
// docker_records.cpp.

#include <string_view>
#include <utility>
#include <vector>

#include <boost/json/value.hpp>

#include "wire/docker_records.hpp"
#include "wire/json_reading.hpp"

namespace zarured::wire {

using json_read::Problem;

[[nodiscard]] Problem read(const boost::json::value& v, ProgressDetail& out);
[[nodiscard]] Problem read(const boost::json::value& v, CreateImageInfo& out);
[[nodiscard]] Problem read(const boost::json::value& v, EventActor& out);
[[nodiscard]] Problem read(const boost::json::value& v, EventMessage& out);
[[nodiscard]] Problem read(const boost::json::value& v, Port& out);
[[nodiscard]] Problem read(const boost::json::value& v, MountPoint& out);
[[nodiscard]] Problem read(const boost::json::value& v, ContainerSummary& out);
[[nodiscard]] Problem read(const boost::json::value& v, InspectedConfig& out);
[[nodiscard]] Problem read(const boost::json::value& v, ContainerState& out);
[[nodiscard]] Problem read(const boost::json::value& v, ContainerInspect& out);
[[nodiscard]] Problem read(const boost::json::value& v, ContainerCreateResponse& out);
// Id is required; Config, and its ExposedPorts, may be absent or null.
[[nodiscard]] Problem read(const boost::json::value& v, ImageInspect& out);
[[nodiscard]] Problem read(const boost::json::value& v, CpuUsage& out);
[[nodiscard]] Problem read(const boost::json::value& v, CpuStats& out);
[[nodiscard]] Problem read(const boost::json::value& v, MemoryStats& out);
[[nodiscard]] Problem read(const boost::json::value& v, ContainerStats& out);
[[nodiscard]] Problem read(const boost::json::value& v, ImageDeleteResponseItem& out);
// A null list of removal items reads as empty: the daemon's answer when nothing was removed.
[[nodiscard]] Problem read(const boost::json::value& v, std::vector<ImageDeleteResponseItem>& out);
// `ImagesDeleted` and `SpaceReclaimed` must both be present.
[[nodiscard]] Problem read(const boost::json::value& v, ImagePruneResponse& out);
// `Name` must be present; the other texts may be absent or null (empty), `Labels` too.
[[nodiscard]] Problem read(const boost::json::value& v, Volume& out);
// `Id` and `Name` must be present.
[[nodiscard]] Problem read(const boost::json::value& v, NetworkSummary& out);
// `Name` must be present; `UsageData`, and its `Size` and `RefCount`, may be absent or null (-1).
[[nodiscard]] Problem read(const boost::json::value& v, VolumeUsage& out);
// Both members must be present; a null list reads as empty.
[[nodiscard]] Problem read(const boost::json::value& v, VolumePruneResponse& out);
[[nodiscard]] Problem read(const boost::json::value& v, BuildCachePruneResponse& out);
// `Version` and `ApiVersion` must be present.
[[nodiscard]] Problem read(const boost::json::value& v, SystemVersion& out);

// Where one image's lists are read before the image is copied into its list; kept from one
// image to the next so that reading an image takes no heap block of its own.
struct ImageLists {
  std::vector<std::string_view> RepoTags;
  std::vector<std::string_view> RepoDigests;
  std::vector<std::pair<std::string_view, std::string_view>> Labels;
};

// Reads one image, all ten members required, and appends it to `out`.
[[nodiscard]] Problem append(const boost::json::value& v, ImageSummaries& out, ImageLists& lists);

}  // namespace zarured::wire
