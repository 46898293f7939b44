#include <string>
#include <string_view>

#include "pages/pages.hpp"

namespace zarured::pages {

void instances_page(const app::ZaruredApp& app, ui::Painter& painter) {
  painter.heading("Instances page");
  // The running containers were picked out when the list arrived (app::is_running).
  painter.list("containers", app.running_containers.size(), [&app, &painter](std::size_t row) {
    const std::size_t index = app.running_containers[row];
    const wire::ContainerSummary& container = app.containers[index];
    const std::string_view name =
        container.Names && !container.Names->empty() ? std::string_view(container.Names->front()) : std::string_view();
    const std::string_view image = container.Image ? std::string_view(*container.Image) : std::string_view();
    painter.begin_row(container.Id.value_or("") + "#" + std::to_string(index));
    painter.label(name);
    painter.label(image);
    painter.end_row();
  });
}

}  // namespace zarured::pages
