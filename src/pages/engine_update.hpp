#pragma once

#include <string_view>

#include "app/zarured_app.hpp"
#include "ui/context.hpp"
#include "ui/painter.hpp"

namespace zarured::pages {

// What "Update engine" asks before it acts: what it does, what is kept, and what is lost.
inline constexpr std::string_view engine_update_question =
    "Update engine? The engine stops, and with it every running container. The engine's programs and "
    "the guard are replaced by those of zarured.tar.gz, and the engine starts again. Kept: images, "
    "containers and volumes (/var/lib/docker) and the engine's settings (/etc/docker/daemon.json), its "
    "storage driver with them, so nothing it stored is hidden. Lost: changes of your own to other files of "
    "the distribution that zarured.tar.gz also holds; containers that were running start again only when "
    "their restart policy says so.";

// Below the engine line: while the distribution is older than the program, the offer with
// "Update engine"; after a click the question with "Update engine" and "Cancel"; while the update
// runs, that it runs; then what it did.
void draw_engine_update(app::ZaruredApp& app, ui::Painter& painter, const ui::ContextRef& ui);

}  // namespace zarured::pages
