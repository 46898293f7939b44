#include "pages/pages.hpp"

namespace zarured::pages {

void instances_page(const app::ZaruredApp& app, ui::Painter& painter) {
  painter.heading("Instances page");
  (void)app;
}

}  // namespace zarured::pages
