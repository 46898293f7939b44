/*
 * Switches pages and keeps the lists they show up to date. navigation reads the buttons and
 * shortcuts in each frame and hands a choice to show_page, which records the page and starts one
 * fetch if that page has a list. start_engine_watch starts a separate job that refreshes lists on
 * changes and reads app.shown_page to learn which page is up. Both routes send their results
 * through app.tx as messages, so the jobs work on captured copies and not on app itself.
 */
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
  // Any value but Images lands here, None too, so the caller must sort out None first.
  return [docker = app.docker, tx = app.tx, ui] {
    return jobs::get_container_list(docker, app::result_callback<std::vector<wire::ContainerSummary>>(
                                                tx, ui, [](std::vector<wire::ContainerSummary> containers) {
                                                  return app::ContainerList{std::move(containers)};
                                                }));
  };
}

// What the engine watch hands its results to: posts them and asks for a repaint. Once the window
// has closed, they are dropped without a word: the watch is stopping.
template <class Payload, class Wrap>
jobs::ResultCallback<Payload> watch_result(app::MessageSender tx, ui::ContextRef ui, Wrap wrap) {
  return [tx = std::move(tx), ui = std::move(ui), wrap = std::move(wrap)](Payload payload) {
    // send gives a true value when the message could not be posted; the repaint follows the post
    // so that the new frame finds the message.
    if (!tx.send(app::Message{wrap(std::move(payload))})) {
      ui->request_repaint();
    }
  };
}

}  // namespace

void show_page(app::ZaruredApp& app, const ui::ContextRef& ui, app::Page page) {
  app.page = page;
  // The engine watch reads this shared copy through its own pointer, since its callbacks hold no
  // reference to app.
  app.shown_page->store(page);
  const DaemonList list = page_row(page).list;
  if (list == DaemonList::None) {
    return;
  }
  // list_job returns a factory; the second pair of parentheses makes the job.
  jobs::start(app.executor, list_job(app, ui, list)());
}

void start_engine_watch(app::ZaruredApp& app, const ui::ContextRef& ui) {
  jobs::StopSource stop;
  // Must come before the end of the function, where stop is moved into the job.
  app.engine_watch.emplace(stop);
  jobs::ListRefresh to{
      .images_shown = [shown = app.shown_page] { return page_row(shown->load()).list == DaemonList::Images; },
      .images = watch_result<wire::ImageSummaries>(
          app.tx, ui, [](wire::ImageSummaries images) { return app::ImageList{std::move(images)}; }),
      .containers = watch_result<std::vector<wire::ContainerSummary>>(
          app.tx, ui,
          [](std::vector<wire::ContainerSummary> containers) { return app::ContainerList{std::move(containers)}; }),
      .disk_usage = watch_result<wire::DiskUsage>(app.tx, ui,
                                                  [](wire::DiskUsage usage) { return app::DiskUsageFound{usage}; }),
  };
  auto report = watch_result<jobs::EngineState>(
      app.tx, ui, [](jobs::EngineState state) { return app::EngineStatus{std::move(state)}; });
  // The captured callbacks are passed on without being moved from, so one set serves repeated
  // refreshes.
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
      // The loop goes on after a hit: with Ctrl+2 and Ctrl+3 in one frame, both lists are fetched
      // and Instances stays shown.
      show_page(app, ui, row.page);
    }
  }
}

}  // namespace zarured::pages
