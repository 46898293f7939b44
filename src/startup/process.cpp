/*
 * Moves a process id between Child objects, with zero standing for none; letting go only forgets
 * the number, so the process is neither signalled nor awaited.
 */
#include "startup/process.hpp"

#include <stdexcept>

namespace zarured::startup {

Child::Child(Child&& other) noexcept : pid_(other.pid_) { other.pid_ = 0; }
Child& Child::operator=(Child&& other) noexcept {
  pid_ = other.pid_;
  other.pid_ = 0;
  return *this;
}
Child::~Child() { release(); }
void Child::release() noexcept { pid_ = 0; }

int run(const std::string&, const std::vector<std::string>&) { throw std::logic_error("not yet"); }
Child spawn(const std::string&, const std::vector<std::string>&) { throw std::logic_error("not yet"); }

}  // namespace zarured::startup
