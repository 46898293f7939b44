#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <utility>
#include <variant>

#include "jobs/docker_jobs.hpp"
#include "app/pull_meter.hpp"
#include "app/result_callback.hpp"
#include "pages/pages.hpp"
#include "wire/image_reference.hpp"

namespace zarured::pages {

namespace {

// The field's width in points: room for a registry, a path and a tag.
constexpr float reference_width = 280.0F;

// Pulls what the field holds, or says in the status line why it is no reference, before any request.
void pull(app::ZaruredApp& app, ui::ContextRef ui) {
  auto read = wire::read_image_reference(app.image_reference);
  if (auto* refused = std::get_if<wire::ReferenceRefusal>(&read)) {
    app.status = app::failure_line(app::JobFailed{app::Action::Pull, std::move(refused->reason)});
    return;
  }
  const std::uint64_t number = app::begin_pull(app);
  // A pull that fails shows in the status line; while it owns the bar, the bar and its line go too.
  auto on_failure = app::failure_callback(app.tx, ui, app::Action::Pull, number);
  jobs::start(app.executor,
              jobs::pull_image(app.docker, std::move(std::get<wire::ImageReference>(read)),
                               app::result_callback<jobs::Progress>(
                                   app.tx, std::move(ui),
                                   [number](jobs::Progress sums) {
                                     return app::PullProgress{number, app::DownloadProgress{sums.current, sums.total}};
                                   })),
              std::move(on_failure));
}

}  // namespace

void store_page(app::ZaruredApp& app, ui::Painter& painter, ui::ContextRef ui) {
  if (app.progress) {
    const float fraction =
        static_cast<float>(app.progress->current) / static_cast<float>(app.progress->total);
    // A layer without a size gives total 0: x/0 is infinite (full or empty bar); NaN draws empty.
    painter.progress_bar(std::isnan(fraction) ? 0.0F : std::clamp(fraction, 0.0F, 1.0F));
  }
  if (app.progress) {
    // The line below says "stalled" after a while without pairs: the window wakes to show it.
    ui->request_repaint_after(app::pull_line_wake);
  }
  painter.begin_row("pull");
  const bool entered = painter.text_field("image_reference", app.image_reference, reference_width);
  const bool clicked = painter.button("Do Request");
  painter.end_row();
  if (entered || clicked) {
    pull(app, std::move(ui));
  }
  if (app.progress) {
    painter.label(app::pull_line(*app.progress, app.pull_meter, app.clock()));
  }
}

}  // namespace zarured::pages
