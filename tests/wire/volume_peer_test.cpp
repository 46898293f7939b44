// Volumes and the build cache against the test daemon named by DOCKER_HOST (the distribution's
// dockerd 26, or this machine's 20.10), which holds "zarured-sample:latest". A prune removes whatever no container
// uses, anyone's: these tests hold the `docker_volumes` resource lock, as must every test that
// leaves a volume unused for a while or prunes.

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include <boost/uuid/random_generator.hpp>
#include <boost/uuid/uuid_io.hpp>
#include <gtest/gtest.h>

#include "support/docker_cli.hpp"
#include "support/docker_runtime.hpp"
#include "wire/docker_client.hpp"

namespace zarured::wire {
namespace {

using test::JobRuntime;

std::string fresh_name(const std::string& what) {
  return "zarured-test-" + what + "-" + boost::uuids::to_string(boost::uuids::random_generator()());
}

// What `docker ARGUMENTS` wrote to standard output without its last line end; a test failure and
// "" when it failed.
std::string docker(const std::string& arguments) {
  std::optional<std::string> out = test::docker(arguments);
  if (!out) {
    ADD_FAILURE() << "docker " << arguments << " failed";
    return {};
  }
  while (!out->empty() && (out->back() == '\n' || out->back() == '\r')) {
    out->pop_back();
  }
  return *out;
}

// Writes `bytes` zero bytes into the volume `name` (made if need be) from a container of its own.
void fill(const std::string& name, int bytes) {
  docker("run --rm -v " + name + ":/data zarured-sample:latest sh -c 'head -c " + std::to_string(bytes) +
         " /dev/zero > /data/f'");
}

// An anonymous volume, as `docker run -v /data` makes one: its name. Its container is gone, the
// volume stays unused.
std::string anonymous_volume() {
  const std::string container = fresh_name("anonymous");
  docker("run --name " + container + " -v /data zarured-sample:latest true");
  const std::string name = docker("inspect -f '{{(index .Mounts 0).Name}}' " + container);
  docker("rm " + container);
  EXPECT_EQ(name.size(), 64U) << name;
  return name;
}

const Volume* listed(const std::vector<Volume>& volumes, const std::string& name) {
  const auto it = std::find_if(volumes.begin(), volumes.end(), [&](const Volume& v) { return v.Name == name; });
  return it == volumes.end() ? nullptr : &*it;
}

std::optional<VolumeUsage> usage_of(const VolumeSizes& sizes, const std::string& name) {
  for (const VolumeUsage& v : sizes.volumes) {
    if (v.Name == name) {
      return v;
    }
  }
  return std::nullopt;
}

bool contains(const std::vector<std::string>& names, const std::string& name) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

std::string conflict_words(const VolumeRemoval& removal) {
  if (!std::holds_alternative<VolumeConflict>(removal)) {
    ADD_FAILURE() << "the volume was removed";
    return {};
  }
  return std::get<VolumeConflict>(removal).message;
}

// Volumes with data: one used by a running container (with a file of 12,345 bytes), one by a
// stopped one, an unused named one with a label, an unused anonymous one. The list names them
// all, the sizes say who uses them and what they hold, and only the unused ones can be removed.
TEST(VolumePeer, ListsVolumesWithTheirSizesAndRemovesOnlyUnusedOnes) {
  JobRuntime runtime;
  const DockerClient client = DockerClient::from_environment();
  const std::string running_volume = fresh_name("running");
  const std::string stopped_volume = fresh_name("stopped");
  const std::string unused = fresh_name("unused");
  fill(running_volume, 12345);
  const std::string running = docker("run -d -v " + running_volume + ":/data zarured-sample:latest");
  const std::string stopped = docker("create -v " + stopped_volume + ":/data zarured-sample:latest");
  docker("volume create --label zarured.test=unused " + unused);
  const std::string anonymous = anonymous_volume();

  const std::vector<Volume> volumes = runtime.run(client.list_volumes());
  for (const std::string& name : {running_volume, stopped_volume, unused, anonymous}) {
    const Volume* volume = listed(volumes, name);
    ASSERT_NE(volume, nullptr) << name;
    EXPECT_EQ(volume->Driver, "local");
    EXPECT_EQ(volume->Scope, "local");
    EXPECT_TRUE(volume->Mountpoint.ends_with("/volumes/" + name + "/_data")) << volume->Mountpoint;
    EXPECT_TRUE(volume->CreatedAt.ends_with("Z")) << volume->CreatedAt;
  }
  EXPECT_EQ(listed(volumes, unused)->Labels, (std::vector<std::pair<std::string, std::string>>{{"zarured.test", "unused"}}));
  // Engines from 24 on mark an anonymous volume with one label of their own; older ones give none.
  const auto& anonymous_labels = listed(volumes, anonymous)->Labels;
  EXPECT_TRUE(anonymous_labels.empty() ||
              anonymous_labels == (std::vector<std::pair<std::string, std::string>>{{"com.docker.volume.anonymous", ""}}))
      << anonymous_labels.size() << " labels";

  const VolumeSizes sizes = runtime.run(client.volume_sizes(false));
  const struct {
    std::string name;
    std::int64_t size;
    std::int64_t users;
  } expected[] = {{running_volume, 12345, 1}, {stopped_volume, 0, 1}, {unused, 0, 0}, {anonymous, 0, 0}};
  for (const auto& e : expected) {
    const auto usage = usage_of(sizes, e.name);
    ASSERT_TRUE(usage) << e.name;
    EXPECT_EQ(usage->Size, e.size) << e.name;
    EXPECT_EQ(usage->RefCount, e.users) << e.name;
  }
  // The disk usage answer counts the same volumes and adds their sizes.
  const DiskUsage usage = runtime.run(client.disk_usage());
  EXPECT_EQ(usage.volumes, sizes.volumes.size());
  EXPECT_GE(usage.volumes_size, 12345);

  // In use, running or not: the daemon's words name the container.
  EXPECT_EQ(conflict_words(runtime.run(client.remove_volume(running_volume))),
            "remove " + running_volume + ": volume is in use - [" + running + "]");
  EXPECT_EQ(conflict_words(runtime.run(client.remove_volume(stopped_volume))),
            "remove " + stopped_volume + ": volume is in use - [" + stopped + "]");
  for (const std::string& name : {unused, anonymous}) {
    EXPECT_TRUE(std::holds_alternative<VolumeRemoved>(runtime.run(client.remove_volume(name)))) << name;
  }
  const std::vector<Volume> after = runtime.run(client.list_volumes());
  EXPECT_EQ(listed(after, unused), nullptr);
  EXPECT_EQ(listed(after, anonymous), nullptr);
  EXPECT_NE(listed(after, running_volume), nullptr);
  try {
    runtime.run(client.remove_volume(unused));
    ADD_FAILURE() << "a volume that is gone was removed";
  } catch (const DockerError& e) {
    EXPECT_EQ(e.status(), 404U) << e.what();
  }

  docker("rm -f " + running + " " + stopped);
  for (const std::string& name : {running_volume, stopped_volume}) {
    EXPECT_TRUE(std::holds_alternative<VolumeRemoved>(runtime.run(client.remove_volume(name)))) << name;
  }
}

// Asked under API 1.40 (of any engine), a prune removes every volume no container uses, named
// ones too; one that a stopped container uses stays. The bytes freed are those of the removed volumes' files.
TEST(VolumePeer, APruneRemovesUnusedNamedAndAnonymousVolumesAndKeepsUsedOnes) {
  JobRuntime runtime;
  const DockerClient client = DockerClient::from_environment();
  const std::string named = fresh_name("named");
  const std::string used = fresh_name("used");
  fill(named, 4096);
  const std::string anonymous = anonymous_volume();
  const std::string holder = docker("create -v " + used + ":/data zarured-sample:latest");

  const VolumePruneResponse pruned = runtime.run(client.prune_volumes(false));
  EXPECT_TRUE(contains(pruned.VolumesDeleted, named));
  EXPECT_TRUE(contains(pruned.VolumesDeleted, anonymous));
  EXPECT_FALSE(contains(pruned.VolumesDeleted, used));
  EXPECT_GE(pruned.SpaceReclaimed, 4096);
  const std::vector<Volume> after = runtime.run(client.list_volumes());
  EXPECT_EQ(listed(after, named), nullptr);
  EXPECT_EQ(listed(after, anonymous), nullptr);
  EXPECT_NE(listed(after, used), nullptr);

  // A second prune keeps the used one too.
  const VolumePruneResponse again = runtime.run(client.prune_volumes(false));
  EXPECT_FALSE(contains(again.VolumesDeleted, used));

  docker("rm " + holder);
  EXPECT_TRUE(std::holds_alternative<VolumeRemoved>(runtime.run(client.remove_volume(used))));
}

// A BuildKit build leaves build cache records (its context among them); the disk usage answer
// adds their sizes and a build cache prune frees them.
TEST(VolumePeer, ABuildCachePruneFreesWhatABuildLeft) {
  JobRuntime runtime;
  const DockerClient client = DockerClient::from_environment();
  const std::filesystem::path context = std::filesystem::temp_directory_path() / fresh_name("context");
  std::filesystem::create_directories(context);
  // 100,000 bytes that are not in the cache already: the context's record holds them.
  const std::string blob = fresh_name("blob") + std::string(100'000 - 50, 'x');
  std::ofstream(context / "blob", std::ios::binary) << blob.substr(0, 100'000);
  std::ofstream(context / "Dockerfile") << "FROM zarured-sample:latest\nCOPY blob /blob\n";
  ::setenv("DOCKER_BUILDKIT", "1", 1);
  const std::string image = docker("build -q " + context.string());
  ::unsetenv("DOCKER_BUILDKIT");
  std::filesystem::remove_all(context);
  ASSERT_TRUE(image.starts_with("sha256:")) << image;

  const DiskUsage before = runtime.run(client.disk_usage());
  EXPECT_GE(before.build_cache_size, 100'000);
  const BuildCachePruneResponse pruned = runtime.run(client.prune_build_cache());
  EXPECT_FALSE(pruned.CachesDeleted.empty());
  EXPECT_GE(pruned.SpaceReclaimed, 100'000);
  const DiskUsage after = runtime.run(client.disk_usage());
  EXPECT_LE(after.build_cache_size, before.build_cache_size - pruned.SpaceReclaimed);

  docker("rmi " + image);
  (void)runtime.run(client.prune_build_cache());
}

}  // namespace
}  // namespace zarured::wire
