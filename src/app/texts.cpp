/*
 * Turns engine states, disk usage, images, containers, ports and job outcomes into short lines of
 * text for the user, and also reads timestamps and orders names. The functions are free of shared
 * state and can be called in any order. Sizes go through decimal_bytes, and the usage lines count
 * their things through plural. Input that is absent gives an empty string or leaves out its part
 * of the line, while a timestamp that cannot be read gives nullopt. The two functions that return
 * a view or compare views copy no text.
 */
#include "app/texts.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <variant>

namespace zarured::app {

namespace {

// Indexed by the value of Action, so the names must stand in the order of its enumerators. The
// assertion below catches a changed count, but not two names swapped.
constexpr std::array<std::string_view, 10> action_names{
    "Run", "Inspect", "Start", "Stop", "Restart", "Remove", "Pull", "Metadata fetch", "Remove unused", "Clean build cache"};
static_assert(action_names.size() == static_cast<std::size_t>(Action::CleanBuildCache) + 1);

}  // namespace

std::string decimal_bytes(std::int64_t bytes) {
  // Negative counts take this branch too and print as "0 B".
  if (bytes < 1000) {
    return std::to_string(std::max<std::int64_t>(bytes, 0)) + " B";
  }
  static constexpr std::array<const char*, 6> units{"kB", "MB", "GB", "TB", "PB", "EB"};
  // The value is already in kB when the loop starts, so unit 0 is "kB". 999960 bytes give 999.96,
  // which rounds to 10000 tenths, so one more division makes it "1.0 MB". The largest int64 ends
  // at "9.2 EB", within the table.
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
  // A time that is zero, negative or in the future has no age to show.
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
  // Largest unit first, since the loop takes the first step that fits. 5400 seconds are below two
  // hours but above two minutes, so they read "90 min ago"; 100 days read "3 mo ago", as the
  // division drops the remainder. Only an age of 0 matches no step and becomes "now".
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
    // A copy, because the engine state is const. Lowering the first letter only when the second is
    // lowercase leaves a leading abbreviation such as "TLS" intact. The casts matter: the cctype
    // functions are undefined for negative char values.
    std::string cause = away->cause;
    // The system's words start as a sentence ("Connection refused"); the line goes on with them.
    if (cause.size() > 1 && std::isupper(static_cast<unsigned char>(cause[0])) != 0 &&
        std::islower(static_cast<unsigned char>(cause[1])) != 0) {
      cause[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(cause[0])));
    }
    return "Engine unreachable at " + address + ": " + cause;
  }
  // std::get throws for any other alternative, so the starting and unreachable states have to be
  // handled before this.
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
  // at() throws std::out_of_range for an action beyond the table instead of reading past it.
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
  // substr shortens the count to what is there, so an ID of fewer than 12 characters is returned
  // whole.
  return std::string(id.substr(0, 12));
}

std::optional<std::int64_t> rfc3339_seconds(std::string_view text) {
  // YYYY-MM-DDTHH:MM:SS, then an optional fraction, then Z or +HH:MM / -HH:MM.
  const auto digits = [&text](std::size_t at, std::size_t count) -> std::optional<std::int64_t> {
    // The bounds check lets the fixed positions below be read before the length of the text is
    // known: a short text gives nullopt.
    if (at + count > text.size()) {
      return std::nullopt;
    }
    std::int64_t value = 0;
    for (std::size_t i = at; i < at + count; ++i) {
      if (text[i] < '0' || text[i] > '9') {
        return std::nullopt;
      }
      value = value * 10 + (text[i] - '0');
    }
    return value;
  };
  const auto at = [&text](std::size_t i, char c) { return i < text.size() && text[i] == c; };
  const auto year = digits(0, 4);
  const auto month = digits(5, 2);
  const auto day = digits(8, 2);
  const auto hour = digits(11, 2);
  const auto minute = digits(14, 2);
  const auto second = digits(17, 2);
  // Second 60 is let through for leap seconds and counts as the first second of the next minute.
  if (!year || !month || !day || !hour || !minute || !second || !at(4, '-') || !at(7, '-') ||
      !(at(10, 'T') || at(10, 't')) || !at(13, ':') || !at(16, ':') || *month < 1 || *month > 12 || *day < 1 ||
      *day > 31 || *hour > 23 || *minute > 59 || *second > 60) {
    return std::nullopt;
  }
  std::size_t rest = 19;
  if (at(rest, '.')) {
    ++rest;
    // The fraction is skipped, not rounded, but a dot must have at least one digit after it.
    const std::size_t first = rest;
    while (rest < text.size() && text[rest] >= '0' && text[rest] <= '9') {
      ++rest;
    }
    if (rest == first) {
      return std::nullopt;
    }
  }
  std::int64_t offset = 0;
  if (at(rest, 'Z') || at(rest, 'z')) {
    ++rest;
  } else if (at(rest, '+') || at(rest, '-')) {
    const auto off_hour = digits(rest + 1, 2);
    const auto off_minute = digits(rest + 4, 2);
    if (!off_hour || !off_minute || !at(rest + 3, ':')) {
      return std::nullopt;
    }
    // Local time ahead of UTC has a positive offset, which the last line subtracts: 12:00 at
    // +02:00 has an offset of 7200 and comes out as 10:00 UTC.
    offset = (*off_hour * 60 + *off_minute) * 60 * (text[rest] == '-' ? -1 : 1);
    rest += 6;
  } else {
    return std::nullopt;
  }
  if (rest != text.size()) {
    return std::nullopt;
  }
  // Days since 1970-01-01 of a civil date (Howard Hinnant's days_from_civil).
  const std::int64_t y = *year - (*month <= 2 ? 1 : 0);
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const std::int64_t yoe = y - era * 400;
  // Years are counted from March, so that a leap day falls at the end. For 1970-01-01, y is 1969,
  // era 4, yoe 369, doy 306 and doe 135080; 4 * 146097 + 135080 - 719468 is day 0.
  const std::int64_t doy = (153 * (*month + (*month > 2 ? -3 : 9)) + 2) / 5 + *day - 1;
  const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  const std::int64_t days = era * 146097 + doe - 719468;
  return days * 86400 + *hour * 3600 + *minute * 60 + *second - offset;
}

// Digit runs compare as numbers and other characters as unsigned bytes, so "web2" comes before
// "web10". Equal strings give false both ways, as sorting needs.
bool natural_less(std::string_view a, std::string_view b) {
  const auto is_digit = [](char c) { return c >= '0' && c <= '9'; };
  std::size_t i = 0;
  std::size_t j = 0;
  while (i < a.size() && j < b.size()) {
    if (is_digit(a[i]) && is_digit(b[j])) {
      // Two runs of digits: by their value (leading zeros aside), then by their length.
      std::size_t end_a = i;
      std::size_t end_b = j;
      while (end_a < a.size() && is_digit(a[end_a])) {
        ++end_a;
      }
      while (end_b < b.size() && is_digit(b[end_b])) {
        ++end_b;
      }
      std::string_view run_a = a.substr(i, end_a - i);
      std::string_view run_b = b.substr(j, end_b - j);
      // For a run of zeros alone find_first_not_of gives npos, and substr would throw on that; min
      // turns it into an empty run.
      const std::string_view trimmed_a = run_a.substr(std::min(run_a.find_first_not_of('0'), run_a.size()));
      const std::string_view trimmed_b = run_b.substr(std::min(run_b.find_first_not_of('0'), run_b.size()));
      // Without leading zeros the longer run is the larger number, and runs of one length compare
      // as text. Nothing is converted, so no run is too long to compare.
      if (trimmed_a.size() != trimmed_b.size()) {
        return trimmed_a.size() < trimmed_b.size();
      }
      if (trimmed_a != trimmed_b) {
        return trimmed_a < trimmed_b;
      }
      // Same value, different zeros: "a1" comes before "a01", so that two different names never
      // count as equal.
      if (run_a.size() != run_b.size()) {
        return run_a.size() < run_b.size();
      }
      i = end_a;
      j = end_b;
      continue;
    }
    if (a[i] != b[j]) {
      return static_cast<unsigned char>(a[i]) < static_cast<unsigned char>(b[j]);
    }
    ++i;
    ++j;
  }
  // At least one string is used up here, so the one that is a prefix of the other comes first.
  return a.size() - i < b.size() - j;
}

std::string volumes_usage_line(const std::optional<wire::DiskUsage>& usage) {
  if (!usage) {
    return {};
  }
  return plural(usage->volumes, "volume", "volumes") + ", " + decimal_bytes(usage->volumes_size);
}

std::string build_cache_line(const std::optional<wire::DiskUsage>& usage) {
  if (!usage) {
    return {};
  }
  return "Build cache " + decimal_bytes(usage->build_cache_size);
}

std::string volumes_prune_line(std::size_t removed, std::int64_t freed) {
  return "Removed " + std::to_string(removed) + " volumes, freed " + decimal_bytes(freed);
}

std::string build_cache_prune_line(std::int64_t freed) { return "Build cache cleaned, freed " + decimal_bytes(freed); }

// The view points into the container's own Names and must not outlive them. It is empty when there
// is no name; the slash Docker puts before a name is dropped.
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
    // Testing the text rather than the position keeps a skipped port from leaving a stray comma.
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
