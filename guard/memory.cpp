/*
 * Turns the kernel's text files on memory into two byte counts and prints them as short lines.
 * read_memory gets the used memory from meminfo through used_memory, and the containers' share
 * from the first of three control group layouts that yields a number. The helpers hand back
 * nothing when a file is missing or holds no number, so an unknown figure stays apart from a zero,
 * and memory_text leaves its line out.
 */
#include "guard/memory.hpp"

#include <charconv>
#include <fstream>
#include <system_error>

#include "guard/limits.hpp"

namespace zarured::guard {

namespace {

namespace fs = std::filesystem;

// The first `max_memory_file_bytes` of a file, or nothing when it cannot be read.
std::optional<std::string> file_start(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    return std::nullopt;
  }
  // Files in /proc report a size of 0, so the length cannot be asked beforehand: a full buffer is
  // offered, then cut to what was read. A shorter file sets the stream's fail bit, which is
  // expected here.
  std::string text(max_memory_file_bytes, '\0');
  in.read(text.data(), static_cast<std::streamsize>(text.size()));
  text.resize(static_cast<std::size_t>(in.gcount()));
  return text;
}

// Reads digits up to the first other character: "  2048 kB" gives 2048. Text without a leading
// digit, such as "max", and a number too large for 64 bits give nothing.
std::optional<std::uint64_t> number_at(std::string_view text) {
  while (!text.empty() && text.front() == ' ') {
    text.remove_prefix(1);
  }
  std::uint64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc{} || end == text.data()) {
    return std::nullopt;
  }
  return value;
}

// A control group's memory file holds one number and a line feed.
std::optional<std::uint64_t> file_number(const fs::path& path) {
  const auto text = file_start(path);
  return text ? number_at(*text) : std::nullopt;
}

// The value of "NAME:   VALUE kB" in meminfo, in kB.
std::optional<std::uint64_t> meminfo_field(std::string_view meminfo, std::string_view name) {
  for (std::size_t start = 0; start < meminfo.size();) {
    std::size_t end = meminfo.find('\n', start);
    if (end == std::string_view::npos) {
      end = meminfo.size();
    }
    const std::string_view line = meminfo.substr(start, end - start);
    // The colon must follow the name directly, so a longer field name that merely begins with it
    // does not match.
    if (line.size() > name.size() && line.starts_with(name) && line[name.size()] == ':') {
      return number_at(line.substr(name.size() + 1));
    }
    start = end + 1;
  }
  return std::nullopt;
}

// The sum of `file` in each folder of `parent` whose name starts with `prefix`.
std::optional<std::uint64_t> sum_of_groups(const fs::path& parent, std::string_view prefix, std::string_view file) {
  std::error_code error;
  fs::directory_iterator folder(parent, error);
  if (error) {
    return std::nullopt;
  }
  std::optional<std::uint64_t> sum;
  std::size_t seen = 0;
  for (const fs::directory_entry& entry : folder) {
    // Every entry counts towards the bound, matching or not; past it the sum so far is returned.
    if (++seen > max_memory_groups) {
      break;
    }
    const std::string name = entry.path().filename().string();
    if (!name.starts_with(prefix)) {
      continue;
    }
    // A group whose file cannot be read adds nothing. The sum stays empty until a first number is
    // found, so "no groups" differs from "groups using 0".
    if (const auto value = file_number(entry.path() / file)) {
      sum = sum.value_or(0) + *value;
    }
  }
  return sum;
}

}  // namespace

std::optional<std::uint64_t> used_memory(std::string_view meminfo) {
  const auto total = meminfo_field(meminfo, "MemTotal");
  const auto available = meminfo_field(meminfo, "MemAvailable");
  // Without the last test the unsigned subtraction below would wrap to a huge figure. With 16000
  // kB in total and 10000 kB available, the result is 6000 * 1024 = 6144000 bytes.
  if (!total || !available || *available > *total) {
    return std::nullopt;
  }
  return (*total - *available) * 1024;
}

MemoryFigures read_memory(const fs::path& root) {
  MemoryFigures figures;
  if (const auto meminfo = file_start(root / "proc/meminfo")) {
    figures.used = used_memory(*meminfo);
  }
  const fs::path cgroup = root / "sys/fs/cgroup";
  // dockerd's cgroupfs driver (no systemd in the distribution) puts every container below "docker".
  figures.containers = file_number(cgroup / "docker/memory.current");
  // A figure of 0 counts as found and ends the search; only a missing or unreadable one leads on
  // to the next layout.
  if (!figures.containers) {
    figures.containers = sum_of_groups(cgroup / "system.slice", "docker-", "memory.current");
  }
  if (!figures.containers) {
    figures.containers = file_number(cgroup / "memory/docker/memory.usage_in_bytes");
  }
  return figures;
}

std::string memory_text(const MemoryFigures& figures) {
  std::string text;
  if (figures.used) {
    text += "used " + std::to_string(*figures.used) + "\n";
  }
  if (figures.containers) {
    text += "containers " + std::to_string(*figures.containers) + "\n";
  }
  return text;
}

}  // namespace zarured::guard
