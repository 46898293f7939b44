#pragma once

#include <string>

#include "pages/page_view.hpp"

namespace zarured::pages {

// A field holding an image reference ("nextcloud:latest" at start) and "Do Request", which (as
// Enter in the field does) pulls it, and the progress of the pull started last. A text that is
// no reference is refused in the status line before any request.
class StorePage final : public PageView {
 public:
  void draw_content(PageContext& context) override;

  // The field: the reference "Do Request" pulls.
  std::string image_reference = "nextcloud:latest";
};

// Draws the Store page of `app` with `page`'s field.
void store_page(StorePage& page, PageContext& context);

}  // namespace zarured::pages
