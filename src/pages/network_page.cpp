#include <string>
#include <utility>

#include "app/build_settings.hpp"
#include "app/result_callback.hpp"
#include "jobs/job.hpp"
#include "jobs/metadata_job.hpp"
#include "pages/pages.hpp"
#include "platform/open_url.hpp"
#include "platform/output.hpp"

namespace zarured::pages {

namespace {

constexpr std::string_view authorization_query =
    "?client_id=localhost:9001&zere&state=etvpt-iiehf&scope=tunnel&redirect_uri=localhost:9001/callback";

}  // namespace

void network_page(app::ZaruredApp& app, ui::Painter& painter, const ui::ContextRef& ui) {
  painter.text_field("server_url", app.server_url);
  if (painter.button("Submit")) {
    // The job gets a snapshot: later edits of the field do not reach it.
    auto on_result = app::result_callback<wire::Oauth2Metadata>(
        app.tx, ui, [](wire::Oauth2Metadata meta) { return app::OauthMeta{std::move(meta)}; });
    jobs::start(app.executor, jobs::download_reduviz_oauth_metadata(app.server_url, std::move(on_result)),
                app::failure_callback(app.tx, ui, app::Action::MetadataFetch));
  }
  if (!app.oauth_meta) {
    return;
  }
  const std::string url = app.oauth_meta->authorization_endpoint + std::string(authorization_query);
  painter.begin_row("authorization_link");
  if (painter.hyperlink(settings::idp_name, url)) {
    // The endpoint comes from a remote document: only web URLs go to the browser.
    if (platform::is_browsable_url(url)) {
      painter.open_url(url);
    } else {
      platform::error_line("Not opening the authorization link: it is not an absolute http or https URL");
    }
  }
  // For a browser elsewhere (another machine, another user's session): the whole URL, as the link has it.
  if (painter.button("Copy")) {
    painter.copy_to_clipboard(url);
  }
  painter.end_row();
}

}  // namespace zarured::pages
