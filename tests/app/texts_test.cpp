// The row texts: ages, names, ports as the tables show them.

#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/texts.hpp"

namespace zarured::app {
namespace {

TEST(Texts, AnAgeIsCountedInTheLargestUnitThatHoldsTwoOfItAndUnknownOrFutureTimesAreADash) {
  // Large enough that even two years back stays well above 0, the value that stands for an unknown
  // time.
  constexpr std::int64_t now = 1'800'000'000;
  constexpr std::int64_t minute = 60;
  constexpr std::int64_t hour = 60 * minute;
  constexpr std::int64_t day = 24 * hour;
  struct Case {
    std::int64_t ago;
    std::string text;
  };
  // The cases sit on both sides of the unit changes, and partial units are cut off, not rounded. A
  // month counts as 30 days: one second short of 730 days holds 24 of them, and the next second
  // turns it into "2 y ago".
  const Case cases[] = {
      {0, "now"},
      {1, "1 s ago"},
      {2 * minute - 1, "119 s ago"},
      {2 * minute, "2 min ago"},
      {2 * hour - 1, "119 min ago"},
      {2 * hour, "2 h ago"},
      {2 * day, "2 d ago"},
      {14 * day - 1, "13 d ago"},
      {14 * day, "2 wk ago"},
      {60 * day, "2 mo ago"},
      {2 * 365 * day - 1, "24 mo ago"},
      {2 * 365 * day, "2 y ago"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(age_text(now - c.ago, now), c.text) << c.ago;
  }
  // The daemon's 0 (unknown), and a clock behind the daemon's.
  EXPECT_EQ(age_text(0, now), "-");
  // A single second in the future is already a dash, not "now".
  EXPECT_EQ(age_text(now + 1, now), "-");
}

TEST(Texts, ANameLosesTheDaemonsLeadingSlashAndPortsReadAsDockerPsWritesThem) {
  wire::ContainerSummary container;
  // Names is unset here, which must give an empty text.
  EXPECT_EQ(container_name(container), "");
  // The first name is the one shown; the alias is ignored.
  container.Names = std::vector<std::string>{"/web", "/alias"};
  EXPECT_EQ(container_name(container), "web");
  container.Names = std::vector<std::string>{"no-slash"};
  EXPECT_EQ(container_name(container), "no-slash");
  container.Names = std::vector<std::string>{"/"};
  EXPECT_EQ(container_name(container), "");

  const std::vector<wire::Port> ports{{"0.0.0.0", 80, 8080, "tcp"},
                                      {"::", 80, 8080, "tcp"},
                                      {std::nullopt, 443, std::nullopt, "tcp"},
                                      {"127.0.0.1", 53, 5353, "udp"},
                                      {std::nullopt, std::nullopt, std::nullopt, "tcp"}};
  // The IPv6 address gets brackets to keep its colons apart from the port's. A port that is not
  // published shows only its container side, and the last entry, which has no port number,
  // disappears without leaving a stray comma.
  EXPECT_EQ(ports_text(ports), "0.0.0.0:8080->80/tcp, [::]:8080->80/tcp, 443/tcp, 127.0.0.1:5353->53/udp");
  EXPECT_EQ(ports_text({}), "");
}

}  // namespace
}  // namespace zarured::app
