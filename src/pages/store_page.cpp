#include <algorithm>
#include <cmath>
#include <utility>

#include "jobs/docker_jobs.hpp"
#include "app/pull_meter.hpp"
#include "app/result_callback.hpp"
#include "pages/pages.hpp"

namespace zarured::pages {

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
  if (painter.button("Do Request")) {
    // A pull that fails takes its bar and line away and shows in the status line.
    auto on_failure = app::failure_callback(app.tx, ui, app::Action::Pull);
    jobs::start(app.executor,
                jobs::do_req(app.docker, app::result_callback<jobs::Progress>(
                                             app.tx, std::move(ui), [](jobs::Progress sums) {
                                               return app::DownloadProgress{sums.current, sums.total};
                                             })),
                std::move(on_failure));
  }
  if (app.progress) {
    painter.label(app::pull_line(*app.progress, app.pull_meter, app.clock()));
  }
}

}  // namespace zarured::pages
