#pragma once

#include <string_view>

namespace zarured::ui {

// Hands `url` to the platform's default web browser.
void open_in_browser(std::string_view url);

}  // namespace zarured::ui
