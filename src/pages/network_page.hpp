#pragma once

#include "pages/page_view.hpp"

namespace zarured::pages {

// The identity provider's base URL (app.server_url), "Submit", and the authorization link.
class NetworkPage final : public PageView {
 public:
  void draw_content(PageContext& context) override;
};

// Draws the Network page.
void network_page(PageContext& context);

}  // namespace zarured::pages
