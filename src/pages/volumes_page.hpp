#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "app/pull_meter.hpp"
#include "pages/page_view.hpp"
#include "wire/docker_records.hpp"

namespace zarured::pages {

// /system/df walks every file of every volume: the page asks for the sizes at most this often,
// however many events change the list.
inline constexpr std::chrono::seconds volume_sizes_gap{5};
// A sizes request that has not answered in this long is given up (the client's own time limit
// for the disk usage ends it by then): the next change asks again.
inline constexpr std::chrono::seconds volume_sizes_wait{120};

// The daemon refused to remove a volume that a container uses: its words, and the names of the
// containers of the window's list that use it.
struct VolumeRefusal {
  std::string name;
  std::string words;
  std::string users;
};

// "Remove unused" (after one question) and what it removed; the daemon's volumes as a table
// (name, driver, size, the containers that use it, created), sorted as `docker volume ls` sorts
// them, each with "Remove"; below them the daemon's refusal of a removal. The sizes come from
// /system/df, asked for only while the page is shown, after the list, at most every
// volume_sizes_gap ("-" until they come).
class VolumesPage final : public PageView {
 public:
  void draw_content(PageContext& context) override;
  [[nodiscard]] std::string_view heading_line(const app::ZaruredApp& app) const override;
  bool take(app::ZaruredApp& app, app::Message& message) override;

  std::vector<wire::Volume> volumes;
  // By volume name, as /system/df last said.
  std::unordered_map<std::string, wire::VolumeUsage> sizes;
  std::optional<VolumeRefusal> refusal;
  bool prune_asked = false;
  std::optional<std::string> prune_result;

 private:
  // The users' cells of the rows, by volume name, made when the lists change, not per frame.
  void refresh_users(const app::ZaruredApp& app);
  // Asks for the sizes when the list changed since they were asked, and the gap allows; from a
  // daemon before API 1.42 they come with the disk usage the engine watch fetches (its /system/df
  // walks every volume whatever it is asked), and nothing is asked.
  void ask_sizes(PageContext& context);
  void take_sizes(std::vector<wire::VolumeUsage> found);

  std::unordered_map<std::string, std::vector<std::string>> users_;
  std::uint64_t lists_taken_ = 0;
  std::uint64_t users_for_list_ = 0;
  std::uint64_t users_for_containers_ = 0;
  std::uint64_t sizes_for_list_ = 0;
  std::optional<app::TimePoint> sizes_asked_at_;
  bool sizes_waiting_ = false;
  std::uint64_t disk_usage_seen_ = 0;
};

// The names of the containers of `containers` that mount each volume, by volume name, in list
// order, as the docker CLI shows names.
[[nodiscard]] std::unordered_map<std::string, std::vector<std::string>> volume_users(
    const std::vector<wire::ContainerSummary>& containers);

}  // namespace zarured::pages
