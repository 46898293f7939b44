/*
 * Accepts a URL and discards it, so calls do nothing.
 */
#include "ui/open_url.hpp"

namespace zarured::ui {

void open_in_browser(std::string_view url) { (void)url; }

}  // namespace zarured::ui
