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
  app.shown_page->store(page);
  const DaemonList list = page_row(page).list;
  if (list == DaemonList::None) {
    return;
  }
  jobs::start(app.executor, list_job(app, ui, list)());
}

void start_engine_watch(app::ZaruredApp& app, const ui::ContextRef& ui) {
  jobs::StopSource stop;
  app.engine_watch.emplace(stop);
  jobs::ListRefresh to{
      .images_shown = [shown = app.shown_page] { return page_row(shown->load()).list == DaemonList::Images; },
      .images = app::result_callback<wire::ImageSummaries>(
          app.tx, ui, [](wire::ImageSummaries images) { return app::ImageList{std::move(images)}; }),
      .containers = app::result_callback<std::vector<wire::ContainerSummary>>(
          app.tx, ui,
          [](std::vector<wire::ContainerSummary> containers) { return app::ContainerList{std::move(containers)}; }),
      .disk_usage = app::result_callback<wire::DiskUsage>(
          app.tx, ui, [](wire::DiskUsage usage) { return app::DiskUsageFound{usage}; }),
  };
  // A state that cannot be told (the window has closed) is dropped: the watch is stopping.
  auto report = [tx = app.tx, ui](jobs::EngineState state) {
    if (!tx.send(app::Message{app::EngineStatus{std::move(state)}})) {
      ui->request_repaint();
    }
  };
  auto refresh = [docker = app.docker, to = std::move(to)](jobs::Changes changes) {
    return jobs::refresh_lists(docker, to, changes);
  };
  jobs::start(app.executor, jobs::watch_engine(app.docker, std::move(stop), std::move(report), std::move(refresh)));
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
