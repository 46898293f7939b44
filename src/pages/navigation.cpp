#include <functional>
#include <utility>
#include <vector>

#include "app/result_callback.hpp"
#include "jobs/docker_jobs.hpp"
#include "pages/page_table.hpp"
#include "pages/pages.hpp"

namespace zarured::pages {

namespace {

// The job that fetches `list` (images or containers), made anew for every refresh.
std::function<jobs::Job()> list_job(const app::ZaruredApp& app, const ui::ContextRef& ui, DaemonList list) {
  if (list == DaemonList::Images) {
    return [docker = app.docker, tx = app.tx, ui] {
      return jobs::get_image_list(docker, app::result_callback<wire::ImageSummaries>(
                                              tx, ui, [](wire::ImageSummaries images) {
                                                return app::ImageList{std::move(images)};
                                              }));
    };
  }
  return [docker = app.docker, tx = app.tx, ui] {
    return jobs::get_container_list(docker, app::result_callback<std::vector<wire::ContainerSummary>>(
                                                tx, ui, [](std::vector<wire::ContainerSummary> containers) {
                                                  return app::ContainerList{std::move(containers)};
                                                }));
  };
}

}  // namespace

void show_page(app::ZaruredApp& app, const ui::ContextRef& ui, app::Page page) {
  app.page = page;
  // A stream that keeps another page's list true, or one that has ended, makes way.
  app.list_follow.reset();
  const DaemonList list = page_row(page).list;
  if (list == DaemonList::None) {
    return;
  }
  auto fetch = list_job(app, ui, list);
  jobs::start(app.executor, fetch());
  if (app.follow_events) {
    jobs::StopSource stop;
    app.list_follow.emplace(page, stop);
    jobs::start(app.executor, jobs::follow_events(app.docker, stop, std::move(fetch)));
  }
}

void navigation(ui::Painter& painter, app::ZaruredApp& app, const ui::ContextRef& ui) {
  for (const PageRow& row : page_table()) {
    // A click and its shortcut do the same; both are read every frame.
    const bool clicked = painter.button(row.caption);
    const bool pressed = painter.shortcut(row.key);
    if (clicked || pressed) {
      show_page(app, ui, row.page);
    }
  }
}

}  // namespace zarured::pages
