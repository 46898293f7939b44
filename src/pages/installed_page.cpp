#include "pages/pages.hpp"

namespace zarured::pages {

void installed_page(app::ZaruredApp& app, ui::Painter& painter, const ui::ContextRef& ui) {
  painter.heading("Installed page");
  (void)app;
  (void)ui;
}

}  // namespace zarured::pages
