#include "pages/pages.hpp"

namespace zarured::pages {

void network_page(app::ZaruredApp& app, ui::Painter& painter, const ui::ContextRef& ui) {
  painter.heading("Network");
  (void)app;
  (void)ui;
}

}  // namespace zarured::pages
