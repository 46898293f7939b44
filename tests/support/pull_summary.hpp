/*
 * Flattens pull items into strings that a test can compare at once, in their order: a record
 * without a status gives "-", a failure with message "x" gives "!x".
 */
#pragma once

#include <string>
#include <variant>
#include <vector>

#include "wire/docker_client.hpp"

namespace zarured::test {

// "status" of each record, "!" + message of a failure.
inline std::vector<std::string> summary(const std::vector<wire::PullItem>& items) {
  std::vector<std::string> out;
  for (const auto& item : items) {
    if (const auto* info = std::get_if<wire::CreateImageInfo>(&item)) {
      out.push_back(info->status.value_or("-"));
    } else {
      out.push_back("!" + std::get<wire::PullFailure>(item).message);
    }
  }
  return out;
}

}  // namespace zarured::test
