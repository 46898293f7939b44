#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "wire/docker_host.hpp"

namespace zarured::wire {
namespace {

TEST(DockerHost, ReadsPlainTcpAddressesAsTheDockerToolsDo) {
  struct Case {
    std::string_view address;
    std::string_view host;  // for the resolver
    std::string_view port;
    std::string_view authority;
  };
  const Case cases[] = {
      {"tcp://localhost:2375", "localhost", "2375", "localhost:2375"},
      {"http://localhost:2375", "localhost", "2375", "localhost:2375"},
      {"tcp://daemon.test", "daemon.test", "2375", "daemon.test:2375"},  // no port: 2375, not 80
      {"tcp://daemon.test:", "daemon.test", "2375", "daemon.test:2375"},
      {"tcp://daemon.test:2376/", "daemon.test", "2376", "daemon.test:2376"},  // a trailing "/"
      {"tcp://daemon.test/", "daemon.test", "2375", "daemon.test:2375"},
      {"tcp://127.0.0.1:02376", "127.0.0.1", "2376", "127.0.0.1:2376"},
      {"tcp://[::1]", "::1", "2375", "[::1]:2375"},
      {"http://[::1]:2376/", "::1", "2376", "[::1]:2376"},
      {"tcp://[::1]:", "::1", "2375", "[::1]:2375"},
      {"[::1]:2375", "::1", "2375", "[::1]:2375"},  // no scheme: TCP
      {"daemon.test:1", "daemon.test", "1", "daemon.test:1"},
      {"127.0.0.1.example.com", "127.0.0.1.example.com", "2375", "127.0.0.1.example.com:2375"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.address);
    const DockerAddress read = read_docker_host(c.address);
    ASSERT_TRUE(read.endpoint.has_value());
    EXPECT_EQ(read.endpoint->host, c.host);
    EXPECT_EQ(read.endpoint->port, c.port);
    EXPECT_EQ(read.endpoint->host_header, c.authority);
    EXPECT_EQ(read.authority, c.authority);
  }
}

TEST(DockerHost, AnythingElseGivesNoEndpoint) {
  const std::string_view cases[] = {
      "", "tcp://", "::::", "a b", "tcp://:2375",
      "tcp://user@daemon.test:2375",      // user information
      "tcp://user:secret@daemon.test",    //
      "unix:///var/run/docker.sock",      // other schemes
      "ssh://user@daemon.test", "npipe:////./pipe/docker_engine", "https://daemon.test:2376", "TCP://daemon.test",
      "tcp://http://10.0.0.1:1",          // "tcp://" where it stands, not wherever
      "http://tcp://10.0.0.1:1",
      "daemon.test:2375tcp://",
      "tcp://daemon.test:2375x",          // junk after the port
      "tcp://daemon.test:2375//", "tcp://daemon.test:2375/path", "tcp://daemon.test:2375?x=1",
      "tcp://daemon.test:2375#x", "tcp://daemon.test:99999", "tcp://daemon.test:0", "tcp://daemon.test:-1",
      "tcp://daemon.test:+1", "tcp://daemon.test:2375:1", "tcp://[::1", "tcp://[::1]x",
      "tcp://[::1]:x", "tcp://[nope]:2375", "tcp://[fe80::1%eth0]:2375", "tcp:// daemon.test",
      "tcp://daemon%2Etest", "tcp://daemon.test\n",
  };
  for (const auto address : cases) {
    SCOPED_TRACE(address);
    EXPECT_FALSE(read_docker_host(address).endpoint.has_value()) << read_docker_host(address).endpoint->host_header;
  }
}

}  // namespace
}  // namespace zarured::wire
