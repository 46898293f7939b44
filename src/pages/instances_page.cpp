#include <string>
#include <string_view>
#include <utility>

#include "app/result_callback.hpp"
#include "jobs/docker_jobs.hpp"
#include "pages/pages.hpp"

namespace zarured::pages {

void instances_page(app::ZaruredApp& app, ui::Painter& painter, const ui::ContextRef& ui) {
  // The running containers were picked out when the list arrived (app::is_running).
  painter.list("containers", app.running_containers.size(), [&app, &painter, &ui](std::size_t row) {
    const std::size_t index = app.running_containers[row];
    const wire::ContainerSummary& container = app.containers[index];
    const std::string_view name =
        container.Names && !container.Names->empty() ? std::string_view(container.Names->front()) : std::string_view();
    const std::string_view image = container.Image ? std::string_view(*container.Image) : std::string_view();
    painter.begin_row(container.Id.value_or("") + "#" + std::to_string(index));
    // First in the row, so that a long name never pushes it out of view (the names "Run" gives
    // are 37 characters). A container is stopped by its ID: a record without one gets no button.
    if (container.Id && painter.button("Stop")) {
      jobs::start(app.executor, jobs::stop_container(app.docker, *container.Id, app::keep_alive(app.tx, ui)));
    }
    painter.label(name);
    painter.label(image);
    painter.end_row();
  });
}

}  // namespace zarured::pages
