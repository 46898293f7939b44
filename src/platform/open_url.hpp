#pragma once

#include <string_view>

namespace zarured::platform {

// True for an absolute URL with the scheme http or https (in any case) and a
// non-empty host: the only URLs the program hands to a web browser.
[[nodiscard]] bool is_browsable_url(std::string_view url);

// Hands `url` to the platform's default web browser as one argument, without
// waiting for the browser. Writes one diagnostic line when the opener cannot
// be started. Callers check the URL with is_browsable_url first.
void open_in_browser(std::string_view url);

}  // namespace zarured::platform
