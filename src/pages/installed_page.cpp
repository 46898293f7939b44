#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "pages/installed_page.hpp"

#include <ctime>

#include "app/run_form.hpp"
#include "app/texts.hpp"
#include "pages/ask_once.hpp"

namespace zarured::pages {

namespace {

// While the "Run..." form is open the list keeps this many rows in view; the form has the rest.
constexpr std::size_t rows_beside_form = 4;
// Field widths in the form, in points: a port number, a port with its protocol, a path.
constexpr float port_width = 60.0F;
constexpr float container_port_width = 90.0F;
constexpr float path_width = 150.0F;
constexpr float env_width = 300.0F;
constexpr float name_width = 180.0F;

// The table's columns, in points: with the row's three buttons they fit the central panel
// beside the navigation (about 430 of the window's 640).
constexpr float name_column = 98.0F;
constexpr float size_column = 60.0F;
constexpr float created_column = 72.0F;

// Opens the form for `image` (closing one open for another) and asks for the ports it exposes.
void open_form(InstalledPage& page, PageContext& context, std::string image) {
  page.run_form = app::open_run_form(image, ++page.run_forms_opened);
  context.commands.exposed_ports(std::move(image), page.run_form->serial);
}

// Rows of fields with a "Remove" each, then the button that adds one: `draw` draws row i's fields.
template <class Row, class Draw>
void editable_rows(ui::Painter& painter, std::string_view id, std::vector<Row>& rows, std::string_view add,
                   const Draw& draw) {
  std::optional<std::size_t> removed;
  for (std::size_t index = 0; index < rows.size(); ++index) {
    painter.begin_row(std::string(id) + "#" + std::to_string(index));
    draw(rows[index]);
    if (painter.button("Remove")) {
      removed = index;
    }
    painter.end_row();
  }
  if (removed) {
    rows.erase(rows.begin() + static_cast<std::ptrdiff_t>(*removed));
  }
  if (painter.button(add)) {
    rows.emplace_back();
  }
}

// The "Run..." form below the list: what "Create and start" sends, refused with its reason
// before any request when something in it is wrong.
void draw_run_form(InstalledPage& page, PageContext& context) {
  ui::Painter& painter = context.painter;
  app::RunForm& form = *page.run_form;
  // The form's actions above its region, which scrolls: however long the form grows and wherever it
  // is scrolled to, they stay in view.
  painter.begin_row("form_buttons");
  painter.label("Run a container of " + form.image);
  const bool create = painter.button("Create and start");
  const bool cancel = painter.button("Cancel");
  painter.end_row();
  painter.begin_section("run_form");

  painter.begin_row("name");
  painter.label("Name");
  painter.text_field("name", form.name, name_width);
  painter.label("(empty: a fresh name)");
  painter.end_row();

  painter.label("Ports: host port, container port/protocol");
  editable_rows(painter, "port", form.ports, "Add port", [&painter](app::PortRow& row) {
    painter.text_field("port_host", row.host, port_width);
    painter.label("->");
    painter.text_field("port_container", row.container, container_port_width);
  });
  painter.checkbox("Publish all exposed ports", form.publish_all);

  painter.label("Environment: NAME=VALUE");
  editable_rows(painter, "env", form.env, "Add variable",
                [&painter](std::string& line) { painter.text_field("env", line, env_width); });

  painter.label("Volumes: host path, container path");
  editable_rows(painter, "volume", form.volumes, "Add volume", [&painter](app::VolumeRow& row) {
    painter.text_field("volume_host", row.host, path_width);
    painter.label("->");
    painter.text_field("volume_container", row.container, path_width);
  });

  // The choices on a line of their own: beside the label they would not fit the window's width.
  painter.label("Restart policy");
  std::size_t restart = static_cast<std::size_t>(form.restart);
  if (painter.choice("restart", app::restart_policy_names, restart)) {
    form.restart = static_cast<app::RestartPolicy>(restart);
  }
  painter.checkbox("Remove when it exits", form.auto_remove);
  // Said at once, as the docker CLI refuses --restart with --rm.
  if (const std::string conflict = app::restart_conflict(form); !conflict.empty()) {
    painter.note(conflict);
  } else if (!form.refusal.empty()) {
    painter.note(form.refusal);
  }

  painter.end_section();

  if (create) {
    auto read = app::read_run_form(form, page.host_paths);
    if (auto* refused = std::get_if<app::Refusal>(&read)) {
      form.refusal = std::move(refused->reason);
      return;
    }
    auto& request = std::get<app::RunRequest>(read);
    context.commands.run(std::move(request.name), std::move(request.config));
    page.run_form.reset();
  } else if (cancel) {
    page.run_form.reset();
  }
}

// Removes the image `name` (its ID `image`), forced or not; a refusal comes back as ImageRemovalRefused,
// a removal as the new list.
void remove_image(InstalledPage& page, PageContext& context, std::string image, std::string name, bool force) {
  page.removal_conflict.reset();
  context.commands.remove_image(std::move(image), std::move(name), force);
}

// The daemon's refusal of the last removal, with "Remove anyway" when it may be forced and no
// running container uses the image.
void draw_removal_conflict(InstalledPage& page, PageContext& context) {
  ui::Painter& painter = context.painter;
  const RemovalConflict& conflict = *page.removal_conflict;
  painter.note(conflict.words);
  painter.begin_row("removal_conflict");
  const bool force = conflict.offer_force && painter.button("Remove anyway");
  const bool dismiss = painter.button("Cancel");
  painter.end_row();
  // The list may have changed since it was drawn: a running container never lets it be forced.
  if (force && !app::used_by_running_container(context.app, conflict.image)) {
    remove_image(page, context, conflict.image, conflict.name, true);
  } else if (dismiss) {
    page.removal_conflict.reset();
  }
}

}  // namespace

std::string_view InstalledPage::heading_line(const app::ZaruredApp& app) const { return app.images_usage_line; }

bool InstalledPage::take(app::ZaruredApp& app, app::Message& message) {
  if (auto* ports = std::get_if<app::ExposedPorts>(&message)) {
    // Only the form they were asked for takes them: not one opened since, nor a closed one.
    if (run_form && run_form->serial == ports->form) {
      app::prefill_ports(*run_form, ports->ports);
    }
    return true;
  }
  if (auto* refused = std::get_if<app::ImageRemovalRefused>(&message)) {
    // The container list after the refusal came just before it.
    containers_seen_ = app.containers_taken;
    const bool offer = refused->conflict.can_force && !app::used_by_running_container(app, refused->image);
    removal_conflict = RemovalConflict{std::move(refused->image), std::move(refused->name),
                                       std::move(refused->conflict.message), refused->conflict.can_force, offer};
    return true;
  }
  if (const auto* pruned = std::get_if<app::ImagesPruned>(&message)) {
    prune_result = app::prune_line(pruned->removed, pruned->freed);
    return true;
  }
  if (const auto* cleaned = std::get_if<app::BuildCachePruned>(&message)) {
    build_cache_result = app::build_cache_prune_line(cleaned->freed);
    return true;
  }
  return false;
}

void InstalledPage::applied(const app::ZaruredApp& app) {
  // A container that started since the refusal takes the offer away.
  if (containers_seen_ != app.containers_taken) {
    containers_seen_ = app.containers_taken;
    if (removal_conflict && removal_conflict->offer_force &&
        app::used_by_running_container(app, removal_conflict->image)) {
      removal_conflict->offer_force = false;
    }
  }
}

void InstalledPage::draw_content(PageContext& context) {
  app::ZaruredApp& app = context.app;
  ui::Painter& painter = context.painter;
  // "Remove unused" asks once before it removes every image no container uses.
  if (ask_once(painter, "prune", "Remove unused", "Remove every image no container uses?", prune_asked, prune_result)) {
    context.commands.prune_images();
  }
  if (!app.build_cache_line.empty()) {
    painter.begin_row("build_cache");
    painter.label(app.build_cache_line);
    if (painter.button("Clean build cache")) {
      build_cache_result.reset();
      context.commands.prune_build_cache();
    }
    if (build_cache_result) {
      painter.label(*build_cache_result);
    }
    painter.end_row();
  }
  const std::size_t rows_in_view = run_form || removal_conflict ? rows_beside_form : 0;
  const std::int64_t now = static_cast<std::int64_t>(std::time(nullptr));
  painter.list(
      "images", app.images.size(),
      [this, &app, &painter, &context, now](std::size_t index) {
        const wire::ImageSummary& image = app.images[index];
        std::string text = app::image_text(image);
        // The index keeps rows of equal images apart.
        painter.begin_row(std::string(image.Id) + "#" + std::to_string(index));
        painter.cell(text, name_column);
        painter.cell(app::decimal_bytes(image.Size), size_column);
        painter.cell(app::age_text(image.Created, now), created_column);
        const bool run = painter.button("Run");
        const bool run_with_options = painter.button("Run...");
        const bool remove = painter.button("Remove");
        painter.end_row();
        if (run) {
          context.commands.run(text);
        } else if (run_with_options) {
          open_form(*this, context, std::move(text));
        } else if (remove) {
          // An untagged image by its ID: its row's short ID would do, the whole one leaves no doubt.
          remove_image(*this, context, std::string(image.Id),
                       app::is_tagged(image) ? std::move(text) : std::string(image.Id), false);
        }
      },
      rows_in_view);
  if (removal_conflict) {
    draw_removal_conflict(*this, context);
  }
  if (run_form) {
    draw_run_form(*this, context);
  }
}

}  // namespace zarured::pages
