/*
 * Brings the app's state up to date with what background jobs posted, then draws one frame from
 * it. Each update empties the channel first, applying messages one by one in the order received,
 * and then draws the side panel and the page chosen by `page`.
 */
#include <type_traits>
#include <utility>

#include "app/zarured_app.hpp"
#include "pages/pages.hpp"

namespace zarured::app {

namespace {

constexpr ui::SidePanel left_panel{.id = "left_panel", .default_width = 200.0F, .min_width = 96.0F};

}  // namespace

void apply(ZaruredApp& app, Message message) {
  std::visit(
      [&app](auto&& payload) {
        using T = std::decay_t<decltype(payload)>;
        if constexpr (std::is_same_v<T, DownloadProgress>) {
          // A pair with equal counts ends the progress: 5 of 10 is stored, 10 of 10 clears it, and
          // so does 0 of 0.
          if (payload.current != payload.total) {
            app.progress = payload;
          } else {
            app.progress.reset();
          }
        } else if constexpr (std::is_same_v<T, ImageList>) {
          app.images = std::move(payload.images);
        } else if constexpr (std::is_same_v<T, ContainerList>) {
          app.containers = std::move(payload.containers);
        } else {
          static_assert(std::is_same_v<T, OauthMeta>);
          app.oauth_meta = std::move(payload.meta);
        }
      },
      std::move(message));
}

void drain_messages(ZaruredApp& app) {
  for (;;) {
    auto received = app.rx.try_recv();
    // The pointer refers into `received`, which lives for this pass only, so the message is moved
    // out before the next receive.
    auto* message = std::get_if<Message>(&received);
    if (message == nullptr) {
      return;
    }
    apply(app, std::move(*message));
  }
}

void ZaruredApp::update(ui::Painter& painter, const ui::ContextRef& ui) {
  // Draining comes before drawing, so this frame already shows lists that arrived since the last
  // one.
  drain_messages(*this);

  painter.begin_side_panel(left_panel);
  pages::navigation(painter, pages::NavigationInputs{tx, docker, executor, ui}, page);
  painter.end_side_panel();

  painter.begin_central_panel();
  switch (page) {
    case Page::Store:
      pages::store_page(*this, painter, ui);
      break;
    case Page::Installed:
      pages::installed_page(*this, painter, ui);
      break;
    case Page::Instances:
      pages::instances_page(*this, painter);
      break;
    case Page::Network:
      pages::network_page(*this, painter, ui);
      break;
  }
  painter.end_central_panel();
}

}  // namespace zarured::app
