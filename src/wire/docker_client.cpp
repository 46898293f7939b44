#include "wire/docker_client.hpp"

#include <cstdlib>

namespace zarured::wire {

struct DockerClient::Shared {
  std::string authority;
};

DockerClient::DockerClient(std::shared_ptr<Shared> shared) : shared_(std::move(shared)) {}

DockerClient DockerClient::from_environment() {
  const char* host = std::getenv("DOCKER_HOST");
  std::string address = host != nullptr ? host : "tcp://localhost:2375";
  for (const std::string_view prefix : {"tcp://", "http://"}) {
    if (auto at = address.find(prefix); at != std::string::npos) {
      address.erase(at, prefix.size());
    }
  }
  return DockerClient(std::make_shared<Shared>(Shared{address}));
}

const std::string& DockerClient::authority() const { return shared_->authority; }

}  // namespace zarured::wire
