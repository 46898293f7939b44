#include "pages/pages.hpp"

namespace zarured::pages {

void store_page(app::ZaruredApp& app, ui::Painter& painter, ui::ContextRef ui) {
  painter.heading("Store page");
  (void)app;
  (void)ui;
}

}  // namespace zarured::pages
