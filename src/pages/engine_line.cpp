#include "pages/engine_line.hpp"

#include <array>
#include <string_view>
#include <variant>

namespace zarured::pages {

namespace {

const wire::SystemVersion* answering(const app::ZaruredApp& app) {
  if (app.engine_run != app::EngineRun::Running || !app.engine) {
    return nullptr;
  }
  return std::get_if<wire::SystemVersion>(&*app.engine);
}

}  // namespace

void EngineLine::draw(PageContext& context) {
  app::ZaruredApp& app = context.app;
  if (const auto left = app::check_engine_start(app, app.clock()); left > std::chrono::steady_clock::duration::zero()) {
    context.ui->request_repaint_after(left);
  }
  if (app.engine_line.empty()) {
    return;
  }
  draw_line(context);
  if (open_ && answering(app) != nullptr) {
    draw_popup(context);
  } else {
    open_ = false;
    asking_stop_ = false;
  }
  draw_notes(context);
}

void EngineLine::draw_line(PageContext& context) {
  app::ZaruredApp& app = context.app;
  ui::Painter& painter = context.painter;
  const bool startable = app::engine_startable(app);
  // A button beside the line takes its room from the line's end.
  const float width = startable ? line_beside_button_width : 0.0F;
  painter.begin_row("engine_line");
  if (answering(app) != nullptr) {
    const std::array<std::string_view, 1> texts{app.engine_line};
    const std::array<float, 1> widths{width};
    if (painter.selectable(texts, open_, widths)) {
      open_ = !open_;
      memory_asked_.reset();
    }
    // The distribution's memory now, read while the pointer rests on the line (every
    // memory_refresh) as while the popup is open.
    if (painter.hovered()) {
      follow_memory(context);
      painter.tooltip(app.engine_memory_line.empty() ? std::string_view(memory_reading) : app.engine_memory_line);
    }
  } else {
    painter.cell(app.engine_line, width);
  }
  if (startable && painter.button("Start engine")) {
    app::begin_engine_start(app);
    context.commands.start_engine();
  }
  painter.end_row();
}

void EngineLine::draw_popup(PageContext& context) {
  follow_memory(context);
  draw_popup_rows(context);
  draw_actions(context);
}

void EngineLine::draw_popup_rows(PageContext& context) {
  const wire::SystemVersion& version = *answering(context.app);
  context.painter.begin_row("engine_version");
  context.painter.cell("Version " + version.Version + ", API " + version.ApiVersion, 0.0F);
  context.painter.end_row();
  if (!context.app.engine_memory_line.empty()) {
    context.painter.begin_row("engine_memory");
    context.painter.cell(context.app.engine_memory_line, 0.0F);
    context.painter.end_row();
  }
}

void EngineLine::draw_actions(PageContext& context) {
  app::ZaruredApp& app = context.app;
  ui::Painter& painter = context.painter;
  const std::size_t running = app.running_count.value_or(0);
  bool stop = false;
  bool restart = false;
  if (asking_stop_) {
    // The question on a line of its own: with its buttons it would not fit a 640-point window.
    painter.label("Stop the engine and its " + std::to_string(running) + " running containers?");
  }
  painter.begin_row("engine_actions");
  if (asking_stop_) {
    stop = painter.button("Stop engine");
    if (painter.button("Cancel") || stop) {
      asking_stop_ = false;
    }
  } else {
    if (painter.button("Stop engine")) {
      // Running containers stop with the engine: that is asked once.
      if (running > 0) {
        asking_stop_ = true;
      } else {
        stop = true;
      }
    }
    restart = painter.button("Restart engine");
  }
  painter.end_row();
  if (stop || restart) {
    open_ = false;
    memory_asked_.reset();
    app::begin_engine_stop(app, restart);
    context.commands.stop_engine(restart);
  }
}

void EngineLine::draw_notes(const PageContext& context) {
  const app::ZaruredApp& app = context.app;
  if (app.engine_run == app::EngineRun::Stopped && app.other_distributions_run) {
    context.painter.note("Other WSL distributions still run: WSL keeps its memory until they stop too.");
  }
  if (app.engine_run == app::EngineRun::Stopped || app.engine_run == app::EngineRun::Stopping) {
    context.painter.label("The engine is stopped: its lists come back when it starts.");
  } else if (app::engine_stopped_on_its_own(app)) {
    context.painter.label("The engine has stopped: its lists come back when it starts.");
  }
}

void EngineLine::follow_memory(PageContext& context) {
  const app::TimePoint now = context.app.clock();
  if (!memory_asked_ || now - *memory_asked_ >= memory_refresh) {
    memory_asked_ = now;
    context.commands.fetch_engine_memory();
  }
  context.ui->request_repaint_after(memory_refresh - (now - *memory_asked_));
}

}  // namespace zarured::pages
