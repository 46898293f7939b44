#include <string>
#include <string_view>
#include <utility>

#include "jobs/docker_jobs.hpp"
#include "app/result_callback.hpp"
#include "pages/pages.hpp"

namespace zarured::pages {

namespace {

// The row text: the first tag, or for an untagged image its short ID, as the docker tools show it (the
// daemon takes that as Image too).
std::string row_text(const wire::ImageSummary& image) {
  if (!image.RepoTags.empty() && image.RepoTags.front() != "<none>:<none>") {
    return std::string(image.RepoTags.front());
  }
  std::string_view id = image.Id;
  if (id.starts_with("sha256:")) {
    id.remove_prefix(std::string_view("sha256:").size());
  }
  return std::string(id.substr(0, 12));
}

}  // namespace

void installed_page(app::ZaruredApp& app, ui::Painter& painter, const ui::ContextRef& ui) {
  painter.list("images", app.images.size(), [&app, &painter, &ui](std::size_t index) {
    const wire::ImageSummary& image = app.images[index];
    std::string text = row_text(image);
    // The index keeps rows of equal images apart.
    painter.begin_row(std::string(image.Id) + "#" + std::to_string(index));
    painter.label(text);
    if (painter.button("Run")) {
      jobs::start(app.executor, jobs::run_container(app.docker, std::move(text), app::keep_alive(app.tx, ui)));
    }
    painter.end_row();
  });
}

}  // namespace zarured::pages
