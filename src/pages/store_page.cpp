#include "pages/store_page.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <utility>
#include <variant>

#include "app/pull_meter.hpp"
#include "app/texts.hpp"
#include "wire/image_reference.hpp"

namespace zarured::pages {

namespace {

// The field's width in points: room for a registry, a path and a tag.
constexpr float reference_width = 280.0F;

// Pulls what the field holds, or says in the status line why it is no reference, before any request.
void pull(const std::string& reference, PageContext& context) {
  auto read = wire::read_image_reference(reference);
  if (auto* refused = std::get_if<wire::ReferenceRefusal>(&read)) {
    context.app.status = app::failure_line(app::JobFailed{app::Action::Pull, std::move(refused->reason)});
    return;
  }
  const std::uint64_t number = app::begin_pull(context.app);
  context.commands.pull(std::move(std::get<wire::ImageReference>(read)), number);
}

}  // namespace

void StorePage::draw_content(PageContext& context) { store_page(*this, context); }

void store_page(StorePage& page, PageContext& context) {
  app::ZaruredApp& app = context.app;
  ui::Painter& painter = context.painter;
  if (app.progress) {
    const float fraction = static_cast<float>(app.progress->current) / static_cast<float>(app.progress->total);
    // A layer without a size gives total 0: x/0 is infinite (full or empty bar); NaN draws empty.
    painter.progress_bar(std::isnan(fraction) ? 0.0F : std::clamp(fraction, 0.0F, 1.0F));
    // The line below says "stalled" after a while without pairs: the window wakes to show it.
    context.ui->request_repaint_after(app::pull_line_wake);
  }
  painter.begin_row("pull");
  const bool entered = painter.text_field("image_reference", page.image_reference, reference_width);
  const bool clicked = painter.button("Do Request");
  painter.end_row();
  if (entered || clicked) {
    pull(page.image_reference, context);
  }
  if (app.progress) {
    painter.label(app::pull_line(*app.progress, app.pull_meter, app.clock()));
  }
}

}  // namespace zarured::pages
