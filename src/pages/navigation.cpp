#include "pages/pages.hpp"

namespace zarured::pages {

void navigation(ui::Painter& painter, const NavigationInputs& inputs, app::Page& page) {
  if (painter.button("Store")) {
    page = app::Page::Store;
  }
  if (painter.button("Installed")) {
    page = app::Page::Installed;
  }
  if (painter.button("Instances")) {
    page = app::Page::Instances;
  }
  if (painter.button("Network")) {
    page = app::Page::Network;
  }
  (void)inputs;
}

}  // namespace zarured::pages
