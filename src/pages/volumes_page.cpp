/*
 * Shows the daemon's volumes with size, users and age, and removes one or all unused ones. take()
 * stores lists, sizes and refusals as messages arrive; draw_content then updates users_, asks for
 * sizes when needed and joins the three by volume name. Counters tell what is out of date: users_
 * follows lists_taken_ and app.containers_taken, the sizes follow lists_taken_, so drawing each
 * frame repeats neither the work nor the requests.
 */
#include "pages/volumes_page.hpp"

#include <algorithm>
#include <ctime>
#include <string_view>
#include <utility>

#include "app/texts.hpp"
#include "pages/ask_once.hpp"

namespace zarured::pages {

namespace {

// The table's columns, in points: with "Remove" they fit the central panel beside the navigation
// (about 430 of the window's 640).
constexpr float volume_name_column = 104.0F;
constexpr float volume_driver_column = 36.0F;
constexpr float volume_size_column = 56.0F;
constexpr float volume_users_column = 60.0F;
constexpr float volume_created_column = 56.0F;

std::string names_joined(const std::vector<std::string>& names) {
  std::string text;
  for (const std::string& name : names) {
    text += (text.empty() ? "" : ", ") + name;
  }
  return text;
}

// "2: web, db"; the daemon's count where the window's list names none; "-" for none.
std::string users_text(const std::vector<std::string>* names, const wire::VolumeUsage* usage) {
  if (names != nullptr && !names->empty()) {
    return std::to_string(names->size()) + ": " + names_joined(*names);
  }
  // A RefCount of zero or below counts as no user and falls through to "-".
  if (usage != nullptr && usage->RefCount > 0) {
    return std::to_string(usage->RefCount);
  }
  return "-";
}

}  // namespace

std::unordered_map<std::string, std::vector<std::string>> volume_users(
    const std::vector<wire::ContainerSummary>& containers) {
  std::unordered_map<std::string, std::vector<std::string>> users;
  for (const wire::ContainerSummary& container : containers) {
    if (!container.Mounts) {
      continue;
    }
    for (const wire::MountPoint& mount : *container.Mounts) {
      // Bind mounts and other types are left out, and so are volume mounts without a name, which
      // could not be matched to a row.
      if (mount.Type == "volume" && mount.Name && !mount.Name->empty()) {
        users[*mount.Name].emplace_back(app::container_name(container));
      }
    }
  }
  return users;
}

std::string_view VolumesPage::heading_line(const app::ZaruredApp& app) const { return app.volumes_usage_line; }

bool VolumesPage::take(app::ZaruredApp& app, app::Message& message) {
  if (auto* list = std::get_if<app::VolumeList>(&message)) {
    volumes = std::move(list->volumes);
    std::sort(volumes.begin(), volumes.end(),
              [](const wire::Volume& a, const wire::Volume& b) { return app::natural_less(a.Name, b.Name); });
    // The new number marks both users_ and the sizes as out of date. Counting starts the first
    // list at 1, which leaves 0 free to mean none.
    ++lists_taken_;
    refresh_users(app);
    return true;
  }
  if (auto* found = std::get_if<app::VolumeSizesFound>(&message)) {
    sizes_waiting_ = false;
    // A failed request keeps the former sizes in view and sets sizes_for_list_ to 0, a number no
    // list has, so ask_sizes takes the current list as not yet served.
    if (found->sizes) {
      take_sizes(std::move(found->sizes->volumes));
    } else {
      // Asked again once the gap has passed.
      sizes_for_list_ = 0;
    }
    return true;
  }
  if (auto* refused = std::get_if<app::VolumeRemovalRefused>(&message)) {
    // The containers may have changed since the last frame, so users_ is refreshed before its
    // names are copied into the refusal. The lookup comes next because the name is then moved out
    // of the message.
    refresh_users(app);
    const auto users = users_.find(refused->name);
    refusal = VolumeRefusal{std::move(refused->name), std::move(refused->words),
                            users == users_.end() ? std::string() : names_joined(users->second)};
    return true;
  }
  if (const auto* pruned = std::get_if<app::VolumesPruned>(&message)) {
    prune_result = app::volumes_prune_line(pruned->removed, pruned->freed);
    return true;
  }
  return false;
}

void VolumesPage::refresh_users(const app::ZaruredApp& app) {
  // Both counters must match: a new container list changes the users even when the volumes stay
  // the same.
  if (users_for_list_ == lists_taken_ && users_for_containers_ == app.containers_taken) {
    return;
  }
  users_ = volume_users(app.containers);
  users_for_list_ = lists_taken_;
  users_for_containers_ = app.containers_taken;
}

void VolumesPage::take_sizes(std::vector<wire::VolumeUsage> found) {
  // The map is replaced as a whole, so volumes missing from the new answer lose their old size.
  sizes.clear();
  for (wire::VolumeUsage& usage : found) {
    // The name is copied because `usage` is itself moved into the map in the same call.
    std::string name = usage.Name;
    sizes.insert_or_assign(std::move(name), std::move(usage));
  }
}

void VolumesPage::ask_sizes(PageContext& context) {
  const app::ZaruredApp& app = context.app;
  // Before API 1.42 no request is sent: the sizes come from the shared disk usage, copied once for
  // each new value of disk_usages_taken.
  if (!app::engine_api_at_least(app, 1, 42)) {
    if (app.disk_usage && disk_usage_seen_ != app.disk_usages_taken) {
      disk_usage_seen_ = app.disk_usages_taken;
      take_sizes(app.disk_usage->volume_usage);
    }
    return;
  }
  const app::TimePoint now = context.app.clock();
  // An open request holds back the next one, but only for volume_sizes_wait, so an answer that
  // never comes does not block the sizes for good.
  if (sizes_waiting_ && sizes_asked_at_ && now - *sizes_asked_at_ < volume_sizes_wait) {
    return;
  }
  if (lists_taken_ == 0 || sizes_for_list_ == lists_taken_) {
    return;
  }
  // With the last request at t and a gap g, a frame at t + 4 s asks to be woken in g - 4 s.
  if (sizes_asked_at_ && now - *sizes_asked_at_ < volume_sizes_gap) {
    // Too soon after the last: the window wakes for it then, however quiet it is meanwhile.
    context.ui->request_repaint_after(*sizes_asked_at_ + volume_sizes_gap - now);
    return;
  }
  context.commands.fetch_volume_sizes(app::engine_api_at_least(context.app, 1, 42));
  // Set when asking, not when the answer arrives: a list that comes in meanwhile has a higher
  // number and gets its own request.
  sizes_for_list_ = lists_taken_;
  sizes_asked_at_ = now;
  sizes_waiting_ = true;
}

void VolumesPage::draw_content(PageContext& context) {
  app::ZaruredApp& app = context.app;
  ui::Painter& painter = context.painter;
  // Both run before the rows are drawn, so new users, and sizes taken from the shared disk usage,
  // show in this same frame.
  refresh_users(app);
  ask_sizes(context);
  // "Remove unused" asks once; named unused volumes go too: a daemon of API 1.42 and later keeps them
  // without `all`, an older one removes them anyway and refuses the filter.
  if (ask_once(painter, "prune", "Remove unused", "Remove every volume no container uses?", prune_asked,
               prune_result)) {
    context.commands.prune_volumes(app::engine_api_at_least(app, 1, 42));
  }
  const std::int64_t now = static_cast<std::int64_t>(std::time(nullptr));
  // A click on "Remove" is only noted while the rows are drawn and carried out after the list.
  std::optional<std::string> removed;
  painter.list(
      "volumes", volumes.size(),
      [this, &painter, now, &removed](std::size_t index) {
        const wire::Volume& volume = volumes[index];
        // The index keeps row names apart even if two volumes share a name.
        painter.begin_row(volume.Name + "#" + std::to_string(index));
        painter.cell(volume.Name, volume_name_column);
        painter.cell(volume.Driver, volume_driver_column);
        const auto usage = sizes.find(volume.Name);
        const wire::VolumeUsage* known = usage == sizes.end() ? nullptr : &usage->second;
        // A negative Size means the size is not known and shows "-", while 0 is shown as a size.
        painter.cell(known != nullptr && known->Size >= 0 ? app::decimal_bytes(known->Size) : "-", volume_size_column);
        const auto users = users_.find(volume.Name);
        painter.cell(users_text(users == users_.end() ? nullptr : &users->second, known), volume_users_column);
        const std::optional<std::int64_t> created = app::rfc3339_seconds(volume.CreatedAt);
        painter.cell(created ? app::age_text(*created, now) : "-", volume_created_column);
        if (painter.button("Remove")) {
          removed = volume.Name;
        }
        painter.end_row();
      },
      refusal ? 4 : 0);
  if (removed) {
    // The refusal of an earlier removal goes before the new request, so it is not taken for the
    // answer to this one.
    refusal.reset();
    context.commands.remove_volume(std::move(*removed));
  }
  if (refusal) {
    painter.note(refusal->words);
    painter.begin_row("volume_refusal");
    if (!refusal->users.empty()) {
      painter.label("Used by: " + refusal->users);
    }
    const bool dismiss = painter.button("Cancel");
    painter.end_row();
    if (dismiss) {
      refusal.reset();
    }
  }
}

}  // namespace zarured::pages
