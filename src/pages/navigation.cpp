#include <array>
#include <functional>
#include <utility>
#include <vector>

#include "app/result_callback.hpp"
#include "jobs/docker_jobs.hpp"
#include "pages/pages.hpp"

namespace zarured::pages {

namespace {

struct NavigationButton {
  const char* caption;
  char key;  // with Ctrl
  app::Page page;
};

constexpr std::array<NavigationButton, 4> buttons{{
    {"Store", '1', app::Page::Store},
    {"Installed", '2', app::Page::Installed},
    {"Instances", '3', app::Page::Instances},
    {"Network", '4', app::Page::Network},
}};

// The list job of a list page's button, made anew for every refresh.
std::function<jobs::Job()> list_job(const app::ZaruredApp& app, const ui::ContextRef& ui, app::Page page) {
  if (page == app::Page::Installed) {
    return [docker = app.docker, tx = app.tx, ui] {
      return jobs::get_image_list(docker, app::result_callback<std::vector<wire::ImageSummary>>(
                                              tx, ui, [](std::vector<wire::ImageSummary> list) {
                                                return app::ImageList{std::move(list)};
                                              }));
    };
  }
  return [docker = app.docker, tx = app.tx, ui] {
    return jobs::get_container_list(docker, app::result_callback<std::vector<wire::ContainerSummary>>(
                                                tx, ui, [](std::vector<wire::ContainerSummary> list) {
                                                  return app::ContainerList{std::move(list)};
                                                }));
  };
}

}  // namespace

void show_page(app::ZaruredApp& app, const ui::ContextRef& ui, app::Page page) {
  app.page = page;
  // A stream that keeps another page's list true, or one that has ended, makes way.
  app.list_follow.reset();
  if (page != app::Page::Installed && page != app::Page::Instances) {
    return;
  }
  auto fetch = list_job(app, ui, page);
  jobs::start(app.executor, fetch());
  if (app.follow_events) {
    jobs::StopSource stop;
    app.list_follow.emplace(page, stop);
    jobs::start(app.executor, jobs::follow_events(app.docker, stop, std::move(fetch)));
  }
}

void navigation(ui::Painter& painter, app::ZaruredApp& app, const ui::ContextRef& ui) {
  for (const NavigationButton& button : buttons) {
    // A click and its shortcut do the same; both are read every frame.
    const bool clicked = painter.button(button.caption);
    const bool pressed = painter.shortcut(button.key);
    if (clicked || pressed) {
      show_page(app, ui, button.page);
    }
  }
}

}  // namespace zarured::pages
