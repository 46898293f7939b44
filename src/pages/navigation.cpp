#include <utility>
#include <vector>

#include "jobs/docker_jobs.hpp"
#include "app/result_callback.hpp"
#include "pages/pages.hpp"

namespace zarured::pages {

void navigation(ui::Painter& painter, const NavigationInputs& inputs, app::Page& page) {
  if (painter.button("Store")) {
    page = app::Page::Store;
  }
  if (painter.button("Installed")) {
    page = app::Page::Installed;
    jobs::start(inputs.executor,
                jobs::get_image_list(inputs.docker, app::result_callback<std::vector<wire::ImageSummary>>(
                                                        inputs.tx, inputs.ui, [](std::vector<wire::ImageSummary> list) {
                                                          return app::ImageList{std::move(list)};
                                                        })));
  }
  if (painter.button("Instances")) {
    page = app::Page::Instances;
    jobs::start(inputs.executor,
                jobs::get_container_list(
                    inputs.docker, app::result_callback<std::vector<wire::ContainerSummary>>(
                                       inputs.tx, inputs.ui, [](std::vector<wire::ContainerSummary> list) {
                                         return app::ContainerList{std::move(list)};
                                       })));
  }
  if (painter.button("Network")) {
    page = app::Page::Network;
  }
}

}  // namespace zarured::pages
