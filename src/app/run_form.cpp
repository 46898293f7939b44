/*
 * Turns the text typed into the run form into a container configuration, or into a Refusal that
 * says what to correct. read_run_form passes one request through the readers for ports,
 * environment and volumes, each of which appends to the configuration and stops at its first bad
 * entry. Rows left wholly blank are skipped. Once the readers pass, the restart policy is checked
 * against automatic removal. The first refusal met is the one returned, and the partly filled
 * request is dropped with it.
 */
#include "app/run_form.hpp"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <optional>
#include <utility>

namespace zarured::app {

namespace {

constexpr std::string_view blanks = " \t";
constexpr int max_port = 65535;

// Strips spaces and tabs only. The result points into `text`, so it must not outlive it; text of
// blanks alone gives an empty view.
std::string_view trimmed(std::string_view text) {
  const auto begin = text.find_first_not_of(blanks);
  if (begin == std::string_view::npos) {
    return {};
  }
  return text.substr(begin, text.find_last_not_of(blanks) - begin + 1);
}

std::string quoted(std::string_view text) { return "\"" + std::string(text) + "\""; }

// A port number 1 to 65535, or why `text` is none; `what` names the field in the reason.
std::variant<int, Refusal> port_number(std::string_view text, std::string_view what) {
  // std::from_chars would accept a minus sign, so anything but digits is refused first: "-5" is
  // not a port number, while "70000" goes on to the range check.
  const bool digits = !text.empty() && std::all_of(text.begin(), text.end(), [](char c) {
    return std::isdigit(static_cast<unsigned char>(c)) != 0;
  });
  if (!digits) {
    return Refusal{std::string(what) + " " + quoted(text) + " is not a port number"};
  }
  int value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // A number too large for int sets `error` and gets the same out of range reason as 0 or 65536.
  if (error != std::errc() || end != text.data() + text.size() || value < 1 || value > max_port) {
    return Refusal{std::string(what) + " " + quoted(text) + " is out of range (1 to 65535)"};
  }
  return value;
}

// "80", "80/tcp", "53/udp" as the key the daemon takes ("80/tcp"), or why not.
std::variant<std::string, Refusal> container_port(std::string_view text) {
  // Without a slash, `slash` is npos and substr takes the whole text. "53/UDP" is lower-cased to
  // "53/udp", while "80/" has an empty protocol and is refused below.
  const auto slash = text.find('/');
  const std::string_view number = text.substr(0, slash);
  std::string protocol = slash == std::string_view::npos ? "tcp" : std::string(text.substr(slash + 1));
  std::transform(protocol.begin(), protocol.end(), protocol.begin(),
                 [](char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); });
  const auto port = port_number(number, "Container port");
  if (const auto* refused = std::get_if<Refusal>(&port)) {
    return *refused;
  }
  if (protocol != "tcp" && protocol != "udp" && protocol != "sctp") {
    return Refusal{"Container port " + quoted(text) + ": the protocol is tcp, udp or sctp"};
  }
  // Rebuilding the key from the number drops leading zeros, so "080" and "80/tcp" give the same
  // key, "80/tcp".
  return std::to_string(std::get<int>(port)) + "/" + protocol;
}

std::optional<Refusal> read_ports(const RunForm& form, wire::ContainerConfig& config) {
  auto& bindings = config.HostConfig.PortBindings;
  for (const PortRow& row : form.ports) {
    const std::string_view host = trimmed(row.host);
    const std::string_view container = trimmed(row.container);
    if (host.empty() && container.empty()) {
      continue;
    }
    if (container.empty()) {
      return Refusal{"Host port " + quoted(host) + " has no container port"};
    }
    auto key = container_port(container);
    if (auto* refused = std::get_if<Refusal>(&key)) {
      return std::move(*refused);
    }
    // Empty: the daemon picks a free port, as with the docker CLI's -p 80.
    std::string host_port;
    if (!host.empty()) {
      const auto port = port_number(host, "Host port");
      if (const auto* refused = std::get_if<Refusal>(&port)) {
        return *refused;
      }
      host_port = std::to_string(std::get<int>(port));
    }
    // A reference into `key`: it is moved from when a new binding is made, so the exposed list and
    // the search must use it before that.
    std::string& port = std::get<std::string>(key);
    // As the docker CLI does with -p: the container's port is exposed too, and several host
    // ports of one container port are one key.
    if (std::find(config.ExposedPorts.begin(), config.ExposedPorts.end(), port) == config.ExposedPorts.end()) {
      config.ExposedPorts.push_back(port);
    }
    // Rows 8080 to 80 and 8081 to 80/tcp end as one key, "80/tcp", with two host ports.
    auto entry = std::find_if(bindings.begin(), bindings.end(), [&port](const auto& b) { return b.first == port; });
    if (entry == bindings.end()) {
      bindings.emplace_back(std::move(port), std::vector<wire::ContainerConfig::PortBinding>{});
      // Adding an element invalidates the end iterator that the search returned, so the new entry
      // is looked up afresh.
      entry = std::prev(bindings.end());
    }
    entry->second.push_back({"", std::move(host_port)});
  }
  config.HostConfig.PublishAllPorts = form.publish_all;
  return std::nullopt;
}

std::optional<Refusal> read_env(const RunForm& form, wire::ContainerConfig& config) {
  for (const std::string& line : form.env) {
    if (trimmed(line).empty()) {
      continue;
    }
    // Only the first "=" splits the line, so a value may hold more of them, and "NAME=" passes
    // with an empty value.
    const auto equals = line.find('=');
    if (equals == std::string::npos) {
      return Refusal{"Environment line " + quoted(line) + " has no \"=\": write NAME=VALUE"};
    }
    if (trimmed(std::string_view(line).substr(0, equals)).empty()) {
      return Refusal{"Environment line " + quoted(line) + " has no name before \"=\""};
    }
    // The line goes in as typed, not trimmed, because blanks may belong to the value.
    config.Env.push_back(line);
  }
  return std::nullopt;
}

// A bind is written as host:container with optional settings after another colon, so a colon
// inside either path would shift the fields.
Refusal colon_in(std::string_view what, std::string_view path) {
  return Refusal{std::string(what) + " " + quoted(path) + " holds \":\", which would change the bind"};
}

// Yields the host half of a bind, free of colons under either kind of path; the Windows rules are
// all in distribution_path.
std::variant<std::string, Refusal> host_path(std::string_view path, HostPaths paths) {
  if (paths == HostPaths::Windows) {
    return distribution_path(path);
  }
  if (!path.starts_with('/')) {
    return Refusal{"Host path " + quoted(path) + " is not absolute (a name alone would be a volume of that name)"};
  }
  if (path.find(':') != std::string_view::npos) {
    return colon_in("Host path", path);
  }
  return std::string(path);
}

std::optional<Refusal> read_volumes(const RunForm& form, HostPaths paths, wire::ContainerConfig& config) {
  for (const VolumeRow& row : form.volumes) {
    const std::string_view host = trimmed(row.host);
    const std::string_view container = trimmed(row.container);
    if (host.empty() && container.empty()) {
      continue;
    }
    // Unlike a port row, a volume row needs both halves.
    if (host.empty()) {
      return Refusal{"Container path " + quoted(container) + " has no host path"};
    }
    if (container.empty()) {
      return Refusal{"Host path " + quoted(host) + " has no container path"};
    }
    auto source = host_path(host, paths);
    if (auto* refused = std::get_if<Refusal>(&source)) {
      return std::move(*refused);
    }
    if (!container.starts_with('/')) {
      return Refusal{"Container path " + quoted(container) + " is not absolute"};
    }
    if (container.find(':') != std::string_view::npos) {
      return colon_in("Container path", container);
    }
    // Neither half holds a colon by now, so the one added here is the only separator:
    // "/srv/data:/data".
    config.HostConfig.Binds.push_back(std::get<std::string>(source) + ":" + std::string(container));
  }
  return std::nullopt;
}

}  // namespace

RunForm open_run_form(std::string image, std::uint64_t serial) {
  RunForm form;
  form.serial = serial;
  form.image = std::move(image);
  return form;
}

void prefill_ports(RunForm& form, const std::vector<std::string>& exposed) {
  std::vector<PortRow> rows;
  rows.reserve(exposed.size() + form.ports.size());
  for (const std::string& port : exposed) {
    // "80/tcp" becomes host port "80" and container port "80/tcp"; the protocol stays on the
    // container side, since a host port must be digits alone.
    rows.push_back({port.substr(0, port.find('/')), port});
  }
  // Rows already in the form follow the exposed ports and are not compared with them, so a
  // repeated call would add the ports again.
  std::move(form.ports.begin(), form.ports.end(), std::back_inserter(rows));
  form.ports = std::move(rows);
}

// Gives the reason as text, empty when the two options agree. The policy's number indexes
// restart_policy_names, so the names must keep the enum's order.
std::string restart_conflict(const RunForm& form) {
  if (!form.auto_remove || form.restart == RestartPolicy::No) {
    return {};
  }
  return "Conflicting options: restart policy " +
         quoted(restart_policy_names.at(static_cast<std::size_t>(form.restart))) +
         " and \"Remove when it exits\": a container removed when it exits cannot be restarted";
}

std::variant<RunRequest, Refusal> read_run_form(const RunForm& form, HostPaths paths) {
  RunRequest request;
  // An all-blank name becomes an empty one and is not refused.
  request.name = trimmed(form.name);
  request.config.Image = form.image;
  if (auto refused = read_ports(form, request.config)) {
    return std::move(*refused);
  }
  if (auto refused = read_env(form, request.config)) {
    return std::move(*refused);
  }
  if (auto refused = read_volumes(form, paths, request.config)) {
    return std::move(*refused);
  }
  if (std::string conflict = restart_conflict(form); !conflict.empty()) {
    return Refusal{std::move(conflict)};
  }
  // With No, the policy name keeps the default it has in a new configuration.
  if (form.restart != RestartPolicy::No) {
    request.config.HostConfig.RestartPolicy.Name = restart_policy_names.at(static_cast<std::size_t>(form.restart));
  }
  request.config.HostConfig.AutoRemove = form.auto_remove;
  return request;
}

std::variant<std::string, Refusal> distribution_path(std::string_view windows_path) {
  const std::string_view path = windows_path;
  // Must come before the test for a single leading slash, which "//server/share" would pass as
  // well.
  if (path.starts_with("\\\\") || path.starts_with("//")) {
    return Refusal{"Host path " + quoted(path) + " is a network path: only drive paths (C:\\...) can be bound"};
  }
  if (path.starts_with('/')) {
    // A path of the distribution's own file system.
    if (path.find(':') != std::string_view::npos) {
      return colon_in("Host path", path);
    }
    return std::string(path);
  }
  const bool drive = path.size() >= 2 && std::isalpha(static_cast<unsigned char>(path[0])) != 0 && path[1] == ':';
  if (!drive) {
    return Refusal{"Host path " + quoted(path) + " is not absolute: write a drive path such as C:\\Users\\me\\data"};
  }
  // The length is tested first, so path[2] is read only when it exists. "C:" and "C:data" both end
  // here.
  if (path.size() == 2 || (path[2] != '\\' && path[2] != '/')) {
    return Refusal{"Host path " + quoted(path) + " is relative to a drive: write it from the drive's root, such as " +
                   std::string(path.substr(0, 2)) + "\\"};
  }
  std::string rest(path.substr(2));
  // The drive's own colon is already cut off, so this finds only a further one, as in "C:\a:b".
  if (rest.find(':') != std::string::npos) {
    return colon_in("Host path", path);
  }
  std::replace(rest.begin(), rest.end(), '\\', '/');
  // "C:\Users\me" leaves the rest as "/Users/me" and the letter as "c", which gives
  // "/mnt/c/Users/me".
  return "/mnt/" + std::string(1, static_cast<char>(std::tolower(static_cast<unsigned char>(path[0])))) + rest;
}

}  // namespace zarured::app
