#pragma once

#include "app/zarured_app.hpp"
#include "ui/context.hpp"
#include "ui/painter.hpp"

namespace zarured::pages {

// What the navigation panel copies into the jobs it starts.
struct NavigationInputs {
  const app::MessageSender& tx;
  const wire::DockerClient& docker;
  const jobs::Executor& executor;
  const ui::ContextRef& ui;
};

// The buttons that choose the page; "Installed" and "Instances" also fetch their lists.
void navigation(ui::Painter& painter, const NavigationInputs& inputs, app::Page& page);

// Pulls nextcloud:latest and shows its progress. Owns its copy of the UI context.
void store_page(app::ZaruredApp& app, ui::Painter& painter, ui::ContextRef ui);

// The daemon's images, each with a "Run" button.
void installed_page(app::ZaruredApp& app, ui::Painter& painter, const ui::ContextRef& ui);

// The daemon's running containers.
void instances_page(const app::ZaruredApp& app, ui::Painter& painter);

// The identity provider's base URL, "Submit", and the authorization link.
void network_page(app::ZaruredApp& app, ui::Painter& painter, const ui::ContextRef& ui);

}  // namespace zarured::pages
