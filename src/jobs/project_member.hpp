#pragma once

#include <string>

namespace zarured::jobs {

// A container of a compose project as the project's jobs name it: by its ID, and by its name in
// what they report.
struct ProjectMember {
  std::string id;
  std::string name;

  friend bool operator==(const ProjectMember&, const ProjectMember&) = default;
};

}  // namespace zarured::jobs
