#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "app/run_form.hpp"
#include "pages/page_view.hpp"

namespace zarured::pages {

// The daemon refused to remove an image because something uses it: its words, and whether the
// page offers "Remove anyway" (the daemon says force goes through, and no running container in
// the window's container list uses the image).
struct RemovalConflict {
  // The image's ID and the name the removal asked for.
  std::string image;
  std::string name;
  std::string words;
  bool can_force = false;
  bool offer_force = false;
};

// "Remove unused" (after one question) and what it removed; the build cache's size with "Clean
// build cache" once the disk usage is known; the daemon's images as a table
// (name:tag, size, created), each with "Run", "Run..." and "Remove"; below them the daemon's
// refusal of a removal ("Remove anyway" when it may be forced) and the "Run..." form while they
// are open.
class InstalledPage final : public PageView {
 public:
  void draw_content(PageContext& context) override;
  [[nodiscard]] std::string_view heading_line(const app::ZaruredApp& app) const override;
  bool take(app::ZaruredApp& app, app::Message& message) override;
  void applied(const app::ZaruredApp& app) override;

  // The "Run..." form while it is open, and how many were opened so far.
  std::optional<app::RunForm> run_form;
  std::uint64_t run_forms_opened = 0;
  // The daemon's last refusal to remove an image, shown below the list until dismissed; whether
  // "Remove unused" asks its question; what the last one removed.
  std::optional<RemovalConflict> removal_conflict;
  bool prune_asked = false;
  std::optional<std::string> prune_result;
  // What the last "Clean build cache" freed.
  std::optional<std::string> build_cache_result;
  // How the form's host paths are written: this build's way (tests try the other one).
  app::HostPaths host_paths = app::native_host_paths;

 private:
  // The container lists seen: a container that started since the refusal takes the offer away.
  std::uint64_t containers_seen_ = 0;
};

}  // namespace zarured::pages
