#include "app/texts.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <variant>

namespace zarured::app {

namespace {

constexpr std::array<std::string_view, 9> action_names{"Run",  "Inspect",        "Start",        "Stop", "Restart",
                                                       "Remove", "Pull", "Metadata fetch", "Remove unused"};
static_assert(action_names.size() == static_cast<std::size_t>(Action::Prune) + 1);

}  // namespace

std::string decimal_bytes(std::int64_t bytes) {
  if (bytes < 1000) {
    return std::to_string(std::max<std::int64_t>(bytes, 0)) + " B";
  }
  static constexpr std::array<const char*, 6> units{"kB", "MB", "GB", "TB", "PB", "EB"};
  double value = static_cast<double>(bytes) / 1000.0;
  std::size_t unit = 0;
  // 999.96 kB would print as "1000.0 kB": the next unit reads better.
  while (unit + 1 < units.size() && std::round(value * 10.0) >= 10000.0) {
    value /= 1000.0;
    ++unit;
  }
  std::array<char, 32> text{};
  std::snprintf(text.data(), text.size(), "%.1f %s", value, units[unit]);
  return text.data();
}

std::string plural(std::size_t count, std::string_view one, std::string_view many) {
  return std::to_string(count) + " " + std::string(count == 1 ? one : many);
}

std::string age_text(std::int64_t then, std::int64_t now) {
  if (then <= 0 || then > now) {
    return "-";
  }
  const std::int64_t seconds = now - then;
  constexpr std::int64_t minute = 60;
  constexpr std::int64_t hour = 60 * minute;
  constexpr std::int64_t day = 24 * hour;
  // Each unit from the time it counts two of, as the docker CLI steps them; short, for a column.
  struct Step {
    std::int64_t from;
    std::int64_t unit;
    std::string_view name;
  };
  constexpr std::array<Step, 7> steps{{{2 * 365 * day, 365 * day, "y"},
                                       {60 * day, 30 * day, "mo"},
                                       {14 * day, 7 * day, "wk"},
                                       {2 * day, day, "d"},
                                       {2 * hour, hour, "h"},
                                       {2 * minute, minute, "min"},
                                       {1, 1, "s"}}};
  for (const Step& step : steps) {
    if (seconds >= step.from) {
      return std::to_string(seconds / step.unit) + " " + std::string(step.name) + " ago";
    }
  }
  return "now";
}

std::string engine_line(const std::optional<jobs::EngineState>& engine, const std::string& address,
                        std::optional<std::size_t> running, const std::optional<wire::DiskUsage>& usage) {
  if (!engine) {
    return {};
  }
  if (std::holds_alternative<wire::EngineStarting>(*engine)) {
    return "Engine starting";
  }
  if (const auto* away = std::get_if<jobs::EngineUnreachable>(&*engine)) {
    std::string cause = away->cause;
    // The system's words start as a sentence ("Connection refused"); the line goes on with them.
    if (cause.size() > 1 && std::isupper(static_cast<unsigned char>(cause[0])) != 0 &&
        std::islower(static_cast<unsigned char>(cause[1])) != 0) {
      cause[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(cause[0])));
    }
    return "Engine unreachable at " + address + ": " + cause;
  }
  const auto& version = std::get<wire::SystemVersion>(*engine);
  std::string line = "Engine " + version.Version + ", API " + version.ApiVersion;
  if (running) {
    line += ", " + std::to_string(*running) + " running";
  }
  if (usage) {
    line += ", images " + decimal_bytes(usage->LayersSize);
  }
  return line;
}

std::string images_usage_line(const std::optional<wire::DiskUsage>& usage) {
  if (!usage) {
    return {};
  }
  return plural(usage->images, "image", "images") + ", " + decimal_bytes(usage->LayersSize);
}

std::string containers_usage_line(const std::optional<wire::DiskUsage>& usage) {
  if (!usage) {
    return {};
  }
  return plural(usage->containers, "container", "containers") + ", writable layers " +
         decimal_bytes(usage->containers_size_rw);
}

std::string failure_line(const JobFailed& failure) {
  return std::string(action_names.at(static_cast<std::size_t>(failure.action))) + " failed: " + failure.words;
}

std::string prune_line(std::size_t removed, std::int64_t freed) {
  return "Removed " + std::to_string(removed) + " images, freed " + decimal_bytes(freed);
}

bool is_tagged(const wire::ImageSummary& image) {
  return !image.RepoTags.empty() && image.RepoTags.front() != "<none>:<none>";
}

std::string image_text(const wire::ImageSummary& image) {
  if (is_tagged(image)) {
    return std::string(image.RepoTags.front());
  }
  std::string_view id = image.Id;
  if (id.starts_with("sha256:")) {
    id.remove_prefix(std::string_view("sha256:").size());
  }
  return std::string(id.substr(0, 12));
}

std::string_view container_name(const wire::ContainerSummary& container) {
  if (!container.Names || container.Names->empty()) {
    return {};
  }
  std::string_view name = container.Names->front();
  if (name.starts_with('/')) {
    name.remove_prefix(1);
  }
  return name;
}

std::string ports_text(const std::vector<wire::Port>& ports) {
  std::string text;
  for (const wire::Port& port : ports) {
    if (!port.PrivatePort) {
      continue;
    }
    if (!text.empty()) {
      text += ", ";
    }
    if (port.PublicPort) {
      const std::string ip = port.IP.value_or("");
      // An IPv6 address takes brackets before its port, as `docker ps` writes it.
      text += (ip.find(':') != std::string::npos ? "[" + ip + "]" : ip) + ":" + std::to_string(*port.PublicPort) + "->";
    }
    text += std::to_string(*port.PrivatePort) + "/" + port.Type.value_or("tcp");
  }
  return text;
}

}  // namespace zarured::app
