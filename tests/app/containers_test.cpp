// What the Instances page reads from a container record: which are running, which need force to
// be removed, and the links of its published ports.
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/containers.hpp"

namespace zarured::app {
namespace {

wire::Port port(std::optional<std::string> ip, std::int64_t private_port, std::optional<std::int64_t> public_port,
                std::string type = "tcp") {
  return wire::Port{std::move(ip), private_port, public_port, std::move(type)};
}

std::vector<std::string> labels(const std::vector<PortLink>& links) {
  std::vector<std::string> out;
  for (const auto& link : links) {
    out.push_back(link.label + " " + link.url);
  }
  return out;
}

TEST(Containers, PublishedTcpPortsAreLinksWithTheDaemonsTwinsMerged) {
  const std::vector<wire::Port> ports{
      port("0.0.0.0", 80, 8080),
      port("::", 80, 8080),
      port(std::nullopt, 9000, std::nullopt),  // exposed, not published
      port("0.0.0.0", 53, 5353, "udp"),
      port("0.0.0.0", 132, 1320, "sctp"),
      port("127.0.0.1", 443, 8443),
      port("::1", 443, 8443),
      port("192.168.1.5", 22, 2222),
      port("fd00::5", 22, 2223),
      port("", 3000, 3000),
      port("0.0.0.0", 80, 0),      // no port the host listens on
      port("0.0.0.0", 80, 70000),  // nor one past the range
  };
  EXPECT_EQ(labels(port_links(ports)), (std::vector<std::string>{
                                           "localhost:8080 -> 80/tcp http://localhost:8080/",
                                           "localhost:8443 -> 443/tcp http://localhost:8443/",
                                           "192.168.1.5:2222 -> 22/tcp http://192.168.1.5:2222/",
                                           "[fd00::5]:2223 -> 22/tcp http://[fd00::5]:2223/",
                                           "localhost:3000 -> 3000/tcp http://localhost:3000/",
                                       }));
  EXPECT_TRUE(port_links({}).empty());
  // The same container port on two host ports: two links.
  EXPECT_EQ(port_links({port("0.0.0.0", 80, 8080), port("0.0.0.0", 80, 8081)}).size(), 2U);
}

TEST(Containers, RunningIsExactlyRunningAndForceIsNeededForWhatRunsPausesOrRestarts) {
  const struct {
    std::optional<std::string> state;
    bool running;
    bool force;
  } cases[] = {
      {std::nullopt, true, true}, {"running", true, true},   {"paused", false, true},
      {"restarting", false, true}, {"exited", false, false}, {"created", false, false},
      {"dead", false, false},      {"Running", false, false},
  };
  for (const auto& c : cases) {
    wire::ContainerSummary container;
    container.State = c.state;
    EXPECT_EQ(is_running(container), c.running) << c.state.value_or("(absent)");
    EXPECT_EQ(removal_needs_force(container), c.force) << c.state.value_or("(absent)");
  }
}

}  // namespace
}  // namespace zarured::app
