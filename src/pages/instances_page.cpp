#include <string>
#include <string_view>

#include "pages/pages.hpp"

namespace zarured::pages {

void instances_page(const app::ZaruredApp& app, ui::Painter& painter) {
  painter.heading("Instances page");
  for (std::size_t index = 0; index < app.containers.size(); ++index) {
    const wire::ContainerSummary& container = app.containers[index];
    // Exactly "running": no case folding, no trimming. A record without a state is shown.
    if (container.State && *container.State != "running") {
      continue;
    }
    const std::string_view name =
        container.Names && !container.Names->empty() ? std::string_view(container.Names->front()) : std::string_view();
    const std::string_view image = container.Image ? std::string_view(*container.Image) : std::string_view();
    painter.begin_row(container.Id.value_or("") + "#" + std::to_string(index));
    painter.label(name);
    painter.label(image);
    painter.end_row();
  }
}

}  // namespace zarured::pages
