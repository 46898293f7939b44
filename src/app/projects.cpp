/*
 * Groups containers into projects by their labels, and derives from the groups the rows of the
 * instance list, the order in which to start services, and names and colours. group_projects comes
 * first: its result refers to containers by index, so it goes with the very list it was made from
 * and has to be made again when that list changes. The other functions keep no state and work from
 * what they are given.
 */
#include "app/projects.hpp"

#include <algorithm>
#include <array>
#include <map>

#include "app/containers.hpp"
#include "app/texts.hpp"

namespace zarured::app {

namespace {

std::string_view trimmed(std::string_view text) {
  constexpr std::string_view blanks = " \t";
  const std::size_t first = text.find_first_not_of(blanks);
  if (first == std::string_view::npos) {
    return {};
  }
  return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

}  // namespace

// The view returned points into the container's labels, so it must not outlive them. A label that
// is present but empty gives an empty view, not nullopt; callers that treat both alike test for
// it.
std::optional<std::string_view> label_of(const wire::ContainerSummary& container, std::string_view key) {
  if (!container.Labels) {
    return std::nullopt;
  }
  for (const auto& [name, value] : *container.Labels) {
    if (name == key) {
      return std::string_view(value);
    }
  }
  return std::nullopt;
}

Projects group_projects(const std::vector<wire::ContainerSummary>& containers) {
  Projects grouped;
  grouped.project_of.assign(containers.size(), Projects::no_project);
  // Name to place: a list of 1,000 containers in 100 projects costs a lookup per container.
  std::map<std::string, std::size_t, std::less<>> places;
  for (std::size_t index = 0; index < containers.size(); ++index) {
    const wire::ContainerSummary& container = containers[index];
    const auto name = label_of(container, project_label);
    if (!name || name->empty()) {
      continue;
    }
    auto found = places.find(*name);
    if (found == places.end()) {
      // Places are kept as indexes because the projects vector may move its elements as it grows.
      found = places.emplace(std::string(*name), grouped.projects.size()).first;
      grouped.projects.push_back(Project{std::string(*name), {}, {}, {}, 0});
    }
    Project& project = grouped.projects[found->second];
    // Members are added in list order, so front() is the project's first container; instance_rows
    // depends on this.
    project.members.push_back(index);
    if (is_running(container)) {
      ++project.running;
    }
    // The first container with a non-empty label decides; later ones are not asked.
    if (project.working_dir.empty()) {
      project.working_dir = label_of(container, working_dir_label).value_or("");
    }
    if (project.config_files.empty()) {
      project.config_files = label_of(container, config_files_label).value_or("");
    }
    grouped.project_of[index] = found->second;
  }
  return grouped;
}

std::string running_text(const Project& project) {
  return std::to_string(project.running) + " of " + std::to_string(project.members.size()) + " running";
}

// Puts a project's rows together where its first container stands: for web (shop), cache (no
// project), db (shop) the rows are shop, web, db, cache. A project keeps its heading even when it
// is collapsed or its stopped members are hidden.
std::vector<InstanceRow> instance_rows(const std::vector<wire::ContainerSummary>& containers,
                                       const Projects& projects, bool show_stopped,
                                       const std::set<std::string, std::less<>>& collapsed) {
  std::vector<InstanceRow> rows;
  rows.reserve(containers.size() + projects.projects.size());
  for (std::size_t index = 0; index < containers.size(); ++index) {
    // A container beyond the grouping's end counts as one without a project, instead of reading
    // past project_of.
    const std::size_t place = index < projects.project_of.size() ? projects.project_of[index] : Projects::no_project;
    if (place == Projects::no_project) {
      if (show_stopped || is_running(containers[index])) {
        rows.push_back({InstanceRow::Kind::Container, index});
      }
      continue;
    }
    const Project& project = projects.projects[place];
    // The project's rows go where its first container is; its other containers are among them.
    if (project.members.front() != index) {
      continue;
    }
    rows.push_back({InstanceRow::Kind::Project, place});
    if (collapsed.contains(project.name)) {
      continue;
    }
    for (const std::size_t member : project.members) {
      if (show_stopped || is_running(containers[member])) {
        rows.push_back({InstanceRow::Kind::Member, member});
      }
    }
  }
  return rows;
}

// Takes the name before the first colon of each comma-separated entry, in order and without
// repeats: "db:service_healthy:true, cache, db" gives db and cache.
std::vector<std::string> depends_on_services(std::string_view depends_on) {
  std::vector<std::string> services;
  while (!depends_on.empty()) {
    const std::size_t comma = depends_on.find(',');
    const std::string_view entry = trimmed(depends_on.substr(0, comma));
    // Without a comma the rest becomes empty, which ends the loop.
    depends_on = comma == std::string_view::npos ? std::string_view() : depends_on.substr(comma + 1);
    const std::string_view service = trimmed(entry.substr(0, entry.find(':')));
    if (!service.empty() && std::find(services.begin(), services.end(), service) == services.end()) {
      services.emplace_back(service);
    }
  }
  return services;
}

// Services in one wave depend on none of each other, and each wave needs earlier ones only, unless
// a cycle puts all in a single wave. If web needs api and db, and api needs db, the waves are db,
// api, web. Containers without an ID are left out.
std::vector<std::vector<ProjectMember>> start_waves(const std::vector<wire::ContainerSummary>& containers,
                                                    const Project& project) {
  // Each service: its containers and the services of the project it depends on.
  struct Service {
    std::vector<std::size_t> members;
    std::vector<std::string> after;
    std::size_t wave = 0;
    bool placed = false;
  };
  std::map<std::string, Service, std::less<>> services;
  for (const std::size_t index : project.members) {
    const wire::ContainerSummary& container = containers.at(index);
    if (!container.Id) {
      continue;
    }
    Service& service = services[service_of(container)];
    service.members.push_back(index);
    for (std::string& after : depends_on_services(label_of(container, depends_on_label).value_or(""))) {
      if (std::find(service.after.begin(), service.after.end(), after) == service.after.end()) {
        service.after.push_back(std::move(after));
      }
    }
  }
  // A service that waits for itself or for one the project lacks could not be placed, and the
  // lookup in the passes below relies on each name being in the map.
  for (auto& [name, service] : services) {
    std::erase_if(service.after, [&services, &name](const std::string& after) {
      return after == name || !services.contains(after);
    });
  }

  // Each pass places the services whose dependencies are placed, a wave after the latest of them;
  // a pass that places none while some are left has found a cycle.
  std::size_t placed = 0;
  std::size_t waves = 0;
  bool cycle = false;
  while (placed < services.size()) {
    std::size_t placed_now = 0;
    for (auto& [name, service] : services) {
      if (service.placed) {
        continue;
      }
      // The wave is a running maximum, complete only if all_of reaches the end, so it is stored
      // just when the service is ready. A service placed earlier in this same pass already counts,
      // so one pass can fill several waves.
      std::size_t wave = 0;
      const bool ready = std::all_of(service.after.begin(), service.after.end(), [&](const std::string& after) {
        const Service& before = services.find(after)->second;
        wave = std::max(wave, before.wave + 1);
        return before.placed;
      });
      if (ready) {
        service.wave = wave;
        waves = std::max(waves, wave + 1);
        service.placed = true;
        ++placed_now;
      }
    }
    if (placed_now == 0) {
      // The waves found so far are given up as well: all containers then go into one wave.
      cycle = true;
      break;
    }
    placed += placed_now;
  }

  std::vector<std::vector<ProjectMember>> order(cycle ? (services.empty() ? 0 : 1) : waves);
  // In the list's order within a wave.
  for (const std::size_t index : project.members) {
    const wire::ContainerSummary& container = containers[index];
    if (!container.Id) {
      continue;
    }
    // The find succeeds because the first loop entered the same containers under the same
    // service_of name, skipping those without an ID alike.
    const Service& service = services.find(service_of(container))->second;
    order[cycle ? 0 : service.wave].push_back({*container.Id, std::string(container_name(container))});
  }
  return order;
}

// Picks the colour from the name alone, so a service keeps it whatever else the project holds; two
// services can share one of the ten.
std::uint32_t service_colour(std::string_view service) {
  // Bright enough on the dark log view, far enough apart to tell neighbours apart.
  constexpr std::array<std::uint32_t, 10> colours{0x4FC3F7, 0xFFB74D, 0x81C784, 0xF06292, 0xBA68C8,
                                                  0xFFF176, 0x4DB6AC, 0xFF8A65, 0x9FA8DA, 0xAED581};
  // FNV-1a: the same on every run and every machine.
  std::uint32_t hash = 2166136261U;
  for (const char c : service) {
    // The cast keeps bytes above 127 from being sign-extended where char is signed, which would
    // change the hash between platforms.
    hash ^= static_cast<unsigned char>(c);
    hash *= 16777619U;
  }
  return colours[hash % colours.size()];
}

// Falls back to the container's name, so in start_waves a container without a service label stands
// as a service of its own.
std::string service_of(const wire::ContainerSummary& container) {
  const auto service = label_of(container, service_label);
  return service && !service->empty() ? std::string(*service) : std::string(container_name(container));
}

// The number tells replicas of one service apart, as in "web 2"; without it the service name
// stands alone.
std::string member_text(const wire::ContainerSummary& container) {
  const auto service = label_of(container, service_label);
  if (!service || service->empty()) {
    return std::string(container_name(container));
  }
  const auto number = label_of(container, number_label);
  return number && !number->empty() ? std::string(*service) + " " + std::string(*number) : std::string(*service);
}

}  // namespace zarured::app
