/*
 * Checks how listed containers are grouped into compose projects, laid out as table rows and
 * ordered for starting, using summaries built in memory so that no daemon is needed. The compose
 * labels written by `composed` drive everything: `group_projects` reads them and yields projects
 * that refer to containers by their position in the list. `instance_rows` and `start_waves`
 * therefore take the same list together with the grouping, and the list must keep its order
 * between the calls.
 */
#include "app/projects.hpp"

#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

namespace zarured::app {
namespace {

using Kind = InstanceRow::Kind;

// A container as compose labels it (no project: none of its labels).
wire::ContainerSummary composed(std::string id, std::string state, std::string project = {}, std::string service = {},
                                std::string depends_on = {}) {
  wire::ContainerSummary c;
  c.Id = id;
  // The ID doubles as the name, with the leading slash the daemon writes, so a test can predict
  // both from one argument.
  c.Names = std::vector<std::string>{"/" + id};
  c.State = std::move(state);
  if (!project.empty()) {
    // The project label has to stay first, because a test below blanks it through `front()`.
    // Without a project, Labels stays unset, which is a different input from a list that is
    // present but empty.
    c.Labels = std::vector<std::pair<std::string, std::string>>{
        {"com.docker.compose.project", project},
        {"com.docker.compose.service", service},
        {"com.docker.compose.container-number", "1"},
        {"com.docker.compose.oneoff", "False"},
        {"com.docker.compose.project.working_dir", "/srv/" + project},
        {"com.docker.compose.project.config_files", "/srv/" + project + "/compose.yaml"},
        {"com.docker.compose.depends_on", depends_on}};
  }
  return c;
}

// The waves as the IDs in them.
std::vector<std::vector<std::string>> ids(const std::vector<std::vector<ProjectMember>>& waves) {
  // The order inside each wave is kept, so comparing the result checks that order as well as which
  // wave a container falls in.
  std::vector<std::vector<std::string>> out;
  for (const auto& wave : waves) {
    auto& names = out.emplace_back();
    for (const ProjectMember& member : wave) {
      names.push_back(member.id);
    }
  }
  return out;
}

TEST(Projects, GroupsByTheProjectLabelInTheListsOrderOfFirstContainersWithCountsAndLabels) {
  // "zeta" comes first in the list though its name sorts last; its containers' names sort
  // the other way round too.
  const std::vector<wire::ContainerSummary> list{
      composed("b-web", "running", "zeta", "web"),  composed("alone", "running"),
      composed("a-db", "exited", "alpha", "db"),    composed("a-db2", "running", "zeta", "db"),
      composed("c-worker", "exited", "zeta", "worker"),
  };
  const Projects grouped = group_projects(list);
  ASSERT_EQ(grouped.projects.size(), 2U);
  EXPECT_EQ(grouped.projects[0].name, "zeta");
  // Members are positions in the list, not IDs. Of zeta's containers at 0, 3 and 4, the first two
  // are running, which gives "2 of 3".
  EXPECT_EQ(grouped.projects[0].members, (std::vector<std::size_t>{0, 3, 4}));
  EXPECT_EQ(running_text(grouped.projects[0]), "2 of 3 running");
  EXPECT_EQ(grouped.projects[0].working_dir, "/srv/zeta");
  EXPECT_EQ(grouped.projects[0].config_files, "/srv/zeta/compose.yaml");
  EXPECT_EQ(grouped.projects[1].name, "alpha");
  EXPECT_EQ(running_text(grouped.projects[1]), "0 of 1 running");
  // `project_of` is indexed by list position; 1 is the container without compose labels.
  EXPECT_EQ(grouped.project_of[1], Projects::no_project);

  // The project's row stands where its first container is; "Show stopped" applies inside it;
  // a project all of whose containers are stopped keeps its row (it can be started).
  EXPECT_EQ(instance_rows(list, grouped, false, {}),
            (std::vector<InstanceRow>{{Kind::Project, 0}, {Kind::Member, 0}, {Kind::Member, 3},
                                      {Kind::Container, 1}, {Kind::Project, 1}}));
  // A row's number indexes the projects for Kind::Project and the list for the other kinds. With
  // stopped containers shown, 4 joins zeta and 2 joins alpha.
  EXPECT_EQ(instance_rows(list, grouped, true, {}),
            (std::vector<InstanceRow>{{Kind::Project, 0}, {Kind::Member, 0}, {Kind::Member, 3}, {Kind::Member, 4},
                                      {Kind::Container, 1}, {Kind::Project, 1}, {Kind::Member, 2}}));
  // Naming a project in the last argument folds it: zeta keeps its own row but none of its
  // members, even with stopped containers shown.
  EXPECT_EQ(instance_rows(list, grouped, true, {"zeta"}),
            (std::vector<InstanceRow>{{Kind::Project, 0}, {Kind::Container, 1}, {Kind::Project, 1}, {Kind::Member, 2}}));
}

TEST(Projects, AnEmptyProjectLabelOrNoneLeavesTheContainerOutside) {
  std::vector<wire::ContainerSummary> list{composed("a", "running", "p", "web"), composed("b", "running")};
  // Only the value is blanked; the service and the other compose labels remain, and they alone
  // must not form a project.
  list[0].Labels->front().second.clear();
  list[1].Labels = std::vector<std::pair<std::string, std::string>>{};
  const Projects grouped = group_projects(list);
  EXPECT_TRUE(grouped.projects.empty());
  EXPECT_EQ(instance_rows(list, grouped, false, {}),
            (std::vector<InstanceRow>{{Kind::Container, 0}, {Kind::Container, 1}}));
}

TEST(Projects, DependsOnIsReadDefensively) {
  // A name is the trimmed text before the first colon of each comma-separated entry. Blank names
  // are skipped and repeats are kept once, in the order written, so " db : x , ,cache" gives db,
  // then cache.
  const std::pair<std::string, std::vector<std::string>> cases[] = {
      {"", {}},
      {"db:service_started:false", {"db"}},
      {"db:service_healthy:true,cache:service_started:false", {"db", "cache"}},
      {" db : x , ,cache", {"db", "cache"}},
      {"db,db:service_started", {"db"}},
      {":service_started:false,,:", {}},
      {"db:::::", {"db"}},
  };
  for (const auto& [label, services] : cases) {
    EXPECT_EQ(depends_on_services(label), services) << label;
  }
}

TEST(Projects, StartWavesFollowDependenciesAndFallBackToOneWave) {
  struct Case {
    const char* what;
    std::vector<wire::ContainerSummary> list;
    std::vector<std::vector<std::string>> waves;
  };
  // In the diamond, base waits for nothing, left and right wait only for base, and top needs both,
  // hence three waves. In the cycle, c depends on nothing, yet it shares the single fallback wave
  // with a and b.
  const Case cases[] = {
      {"a chain: db, then api, then web",
       {composed("web", "exited", "p", "web", "api:service_started:false"),
        composed("api", "exited", "p", "api", "db:service_healthy:false"), composed("db", "exited", "p", "db")},
       {{"db"}, {"api"}, {"web"}}},
      {"no order between them: at once",
       {composed("a", "exited", "p", "a"), composed("b", "exited", "p", "b")},
       {{"a", "b"}}},
      {"a diamond: what two depend on first, then both, then what depends on both",
       {composed("top", "exited", "p", "top", "left:service_started:false,right:service_started:false"),
        composed("left", "exited", "p", "left", "base:service_started:false"),
        composed("right", "exited", "p", "right", "base:service_started:false"), composed("base", "exited", "p", "base")},
       {{"base"}, {"left", "right"}, {"top"}}},
      {"a cycle: no order, all at once",
       {composed("a", "exited", "p", "a", "b:service_started:false"),
        composed("b", "exited", "p", "b", "a:service_started:false"), composed("c", "exited", "p", "c")},
       {{"a", "b", "c"}}},
      {"a service of its own and one the project lacks: no dependency",
       {composed("a", "exited", "p", "a", "a:service_started:false,ghost:service_started:false"),
        composed("b", "exited", "p", "b", "a")},
       {{"a"}, {"b"}}},
      {"a malformed label: no dependency", {composed("a", "exited", "p", "a", ",,::,"), composed("b", "exited", "p", "b")}, {{"a", "b"}}},
  };
  for (const Case& c : cases) {
    const Projects grouped = group_projects(c.list);
    // The next line indexes the first project, so a failed grouping has to end the test here.
    ASSERT_EQ(grouped.projects.size(), 1U) << c.what;
    EXPECT_EQ(ids(start_waves(c.list, grouped.projects[0])), c.waves) << c.what;
  }
}

TEST(Projects, TwoContainersOfOneServiceAreInOneWaveAndOneWithoutAnIdIsLeftOut) {
  std::vector<wire::ContainerSummary> list{composed("web-1", "running", "p", "web", "db"),
                                           composed("web-2", "running", "p", "web", "db"),
                                           composed("db-1", "running", "p", "db"), composed("x", "running", "p", "db")};
  // The labels survive the reset, so x still carries project p and service db; only the missing ID
  // keeps it out of the waves.
  list[3].Id.reset();
  const Projects grouped = group_projects(list);
  // The dependency names the service db, not a container, so both web containers wait for db-1
  // although no container is called db.
  const auto waves = start_waves(list, grouped.projects[0]);
  EXPECT_EQ(ids(waves), (std::vector<std::vector<std::string>>{{"db-1"}, {"web-1", "web-2"}}));
  EXPECT_EQ(waves[0][0].name, "db-1");
}

TEST(Projects, AServiceAlwaysHasTheSameColourAndNamesGiveMemberTexts) {
  // The second text is assembled at run time, so the colour has to follow from the characters and
  // not from where the string is stored.
  EXPECT_EQ(service_colour("web"), service_colour(std::string("w") + "eb"));
  // Not every service the same colour.
  EXPECT_NE(service_colour("web"), service_colour("db"));
  const wire::ContainerSummary member = composed("p-web-1", "running", "p", "web");
  EXPECT_EQ(member_text(member), "web 1");
  EXPECT_EQ(service_of(member), "web");
  // With no service label to show, the text falls back to the container's name without its slash.
  EXPECT_EQ(member_text(composed("plain", "running")), "plain");
}

}  // namespace
}  // namespace zarured::app
