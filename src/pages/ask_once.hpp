#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "ui/painter.hpp"

namespace zarured::pages {

// A button that asks once before it acts ("Remove unused"): the row `id` holds `caption` and, beside
// it, what the last one did (`result`); after a click, `question` with `caption` again and "Cancel".
// True in the frame in which the question was answered with `caption`: `result` is cleared then,
// and the caller acts.
[[nodiscard]] inline bool ask_once(ui::Painter& painter, std::string_view id, std::string_view caption,
                                   std::string_view question, bool& asked, std::optional<std::string>& result) {
  painter.begin_row(id);
  if (!asked) {
    if (painter.button(caption)) {
      asked = true;
    }
    if (result) {
      painter.label(*result);
    }
    painter.end_row();
    return false;
  }
  painter.label(question);
  const bool confirmed = painter.button(caption);
  const bool cancel = painter.button("Cancel");
  painter.end_row();
  if (confirmed || cancel) {
    asked = false;
  }
  if (confirmed) {
    result.reset();
  }
  return confirmed;
}

}  // namespace zarured::pages
