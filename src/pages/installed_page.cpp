#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "app/result_callback.hpp"
#include "app/run_form.hpp"
#include "jobs/docker_jobs.hpp"
#include "pages/pages.hpp"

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

// Opens the form for `image` (closing one open for another) and asks for the ports it exposes.
void open_form(app::ZaruredApp& app, const ui::ContextRef& ui, std::string image) {
  app.run_form = app::open_run_form(image, ++app.run_forms_opened);
  auto on_ports = app::result_callback<std::vector<std::string>>(
      app.tx, ui, [form = app.run_form->serial](std::vector<std::string> ports) {
        return app::ExposedPorts{form, std::move(ports)};
      });
  jobs::start(app.executor, jobs::get_exposed_ports(app.docker, std::move(image), std::move(on_ports)),
              app::failure_callback(app.tx, ui, app::Action::Inspect));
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
void run_form(app::ZaruredApp& app, ui::Painter& painter, const ui::ContextRef& ui) {
  app::RunForm& form = *app.run_form;
  painter.begin_section("run_form");
  painter.label("Run a container of " + form.image);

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

  painter.begin_row("form_buttons");
  const bool create = painter.button("Create and start");
  const bool cancel = painter.button("Cancel");
  painter.end_row();
  painter.end_section();

  if (create) {
    auto read = app::read_run_form(form, app.host_paths);
    if (auto* refused = std::get_if<app::Refusal>(&read)) {
      form.refusal = std::move(refused->reason);
      return;
    }
    auto& request = std::get<app::RunRequest>(read);
    jobs::start(app.executor,
                jobs::run_container(app.docker, std::move(request.name), std::move(request.config),
                                    app::keep_alive(app.tx, ui)),
                app::failure_callback(app.tx, ui, app::Action::Run));
    app.run_form.reset();
  } else if (cancel) {
    app.run_form.reset();
  }
}

// Removes the image `name` (its ID `image`), forced or not; a refusal comes back as ImageRemovalRefused,
// a removal as the new list.
void remove_image(app::ZaruredApp& app, const ui::ContextRef& ui, std::string image, std::string name, bool force) {
  app.removal_conflict.reset();
  auto on_removed = app::result_callback<wire::ImageSummaries>(
      app.tx, ui, [](wire::ImageSummaries images) { return app::ImageList{std::move(images)}; });
  auto on_refused = app::result_callback<jobs::RemovalRefused>(
      app.tx, ui, [image = std::move(image), name](jobs::RemovalRefused refused) {
        return app::ImageRemovalRefused{image, name, std::move(refused.conflict), std::move(refused.containers)};
      });
  jobs::start(app.executor,
              jobs::remove_image(app.docker, std::move(name), force, std::move(on_removed), std::move(on_refused)),
              app::failure_callback(app.tx, ui, app::Action::Remove));
}

// "Remove unused", which asks once before it removes every image no container uses, and what the
// last one removed.
void prune_row(app::ZaruredApp& app, ui::Painter& painter, const ui::ContextRef& ui) {
  painter.begin_row("prune");
  if (!app.prune_asked) {
    if (painter.button("Remove unused")) {
      app.prune_asked = true;
    }
    if (app.prune_result) {
      painter.label(*app.prune_result);
    }
    painter.end_row();
    return;
  }
  painter.label("Remove every image no container uses?");
  const bool prune = painter.button("Remove unused");
  const bool cancel = painter.button("Cancel");
  painter.end_row();
  if (prune) {
    app.prune_asked = false;
    app.prune_result.reset();
    auto on_pruned = app::result_callback<jobs::PruneOutcome>(app.tx, ui, [](jobs::PruneOutcome outcome) {
      return app::ImagesPruned{outcome.removed, outcome.freed, std::move(outcome.images)};
    });
    jobs::start(app.executor, jobs::prune_images(app.docker, std::move(on_pruned)),
                app::failure_callback(app.tx, ui, app::Action::Prune));
  } else if (cancel) {
    app.prune_asked = false;
  }
}

// The daemon's refusal of the last removal, with "Remove anyway" when it may be forced and no
// running container uses the image.
void removal_conflict(app::ZaruredApp& app, ui::Painter& painter, const ui::ContextRef& ui) {
  const app::RemovalConflict& conflict = *app.removal_conflict;
  painter.note(conflict.words);
  painter.begin_row("removal_conflict");
  const bool force = conflict.offer_force && painter.button("Remove anyway");
  const bool dismiss = painter.button("Cancel");
  painter.end_row();
  // The list may have changed since it was drawn: a running container never lets it be forced.
  if (force && !app::used_by_running_container(app, conflict.image)) {
    remove_image(app, ui, conflict.image, conflict.name, true);
  } else if (dismiss) {
    app.removal_conflict.reset();
  }
}

}  // namespace

void installed_page(app::ZaruredApp& app, ui::Painter& painter, const ui::ContextRef& ui) {
  prune_row(app, painter, ui);
  const std::size_t rows_in_view = app.run_form || app.removal_conflict ? rows_beside_form : 0;
  painter.list(
      "images", app.images.size(),
      [&app, &painter, &ui](std::size_t index) {
        const wire::ImageSummary& image = app.images[index];
        std::string text = row_text(image);
        // The index keeps rows of equal images apart.
        painter.begin_row(std::string(image.Id) + "#" + std::to_string(index));
        painter.label(text);
        if (painter.button("Run")) {
          jobs::start(app.executor, jobs::run_container(app.docker, text, app::keep_alive(app.tx, ui)),
                      app::failure_callback(app.tx, ui, app::Action::Run));
        }
        const bool run_with_options = painter.button("Run...");
        const bool remove = painter.button("Remove");
        painter.end_row();
        if (run_with_options) {
          open_form(app, ui, std::move(text));
        } else if (remove) {
          // An untagged image by its ID: its row's short ID would do, the whole one leaves no doubt.
          const bool tagged = !image.RepoTags.empty() && image.RepoTags.front() != "<none>:<none>";
          remove_image(app, ui, std::string(image.Id), tagged ? std::move(text) : std::string(image.Id), false);
        }
      },
      rows_in_view);
  if (app.removal_conflict) {
    removal_conflict(app, painter, ui);
  }
  if (app.run_form) {
    run_form(app, painter, ui);
  }
}

}  // namespace zarured::pages
