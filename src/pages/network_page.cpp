#include <string>
#include <utility>

#include "pages/network_page.hpp"

#include "app/build_settings.hpp"
#include "platform/open_url.hpp"
#include "platform/output.hpp"

namespace zarured::pages {

namespace {

constexpr std::string_view authorization_query =
    "?client_id=localhost:9001&zere&state=etvpt-iiehf&scope=tunnel&redirect_uri=localhost:9001/callback";

}  // namespace

void NetworkPage::draw_content(PageContext& context) { network_page(context); }

void network_page(PageContext& context) {
  app::ZaruredApp& app = context.app;
  ui::Painter& painter = context.painter;
  painter.text_field("server_url", app.server_url);
  if (painter.button("Submit")) {
    // The job gets a snapshot: later edits of the field do not reach it.
    context.commands.fetch_metadata(app.server_url);
  }
  if (!app.oauth_meta) {
    return;
  }
  const std::string url = app.oauth_meta->authorization_endpoint + std::string(authorization_query);
  painter.begin_row("authorization_link");
  if (painter.hyperlink(settings::idp_name, url)) {
    // The endpoint comes from a remote document: only web URLs go to the browser.
    if (platform::is_browsable_url(url)) {
      context.desktop.open_url(url);
    } else {
      platform::error_line("Not opening the authorization link: it is not an absolute http or https URL");
    }
  }
  // For a browser elsewhere (another machine, another user's session): the whole URL, as the link has it.
  if (painter.button("Copy")) {
    context.desktop.copy_to_clipboard(url);
  }
  painter.end_row();
}

}  // namespace zarured::pages
