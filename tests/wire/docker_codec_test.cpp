#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <gtest/gtest.h>

#include "wire/docker_codec.hpp"
#include "wire/percent_encoding.hpp"
#include "wire/pull_lines.hpp"
#include "support/image_list.hpp"
#include "support/pull_summary.hpp"

namespace zarured::wire {
namespace {

using test::summary;

TEST(DockerCodec, FormUrlencodeKeepsOnlyTheSafeSetAndWritesSpaceAsPlus) {
  const struct {
    std::string_view in;
    std::string_view out;
  } cases[] = {
      {"{}", "%7B%7D"},
      {"AZaz09*-._", "AZaz09*-._"},
      {"a b", "a+b"},
      {"~!'()/:?=&+%", "%7E%21%27%28%29%2F%3A%3F%3D%26%2B%25"},
      {"\xc3\xa9\n", "%C3%A9%0A"},
      {"", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(form_urlencode(c.in), c.out) << c.in;
  }
  EXPECT_EQ(form_query({{"fromImage", "nextcloud"}, {"fromSrc", ""}, {"tag", "latest"}}),
            "fromImage=nextcloud&fromSrc=&tag=latest");
}

TEST(DockerCodec, Base64FollowsRfc4648) {
  const struct {
    std::string_view in;
    std::string_view out;
  } cases[] = {{"", ""},         {"f", "Zg=="},         {"fo", "Zm8="},         {"foo", "Zm9v"},
               {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"}, {"\xfb\xff", "+/8="}};
  for (const auto& c : cases) {
    EXPECT_EQ(base64(c.in), c.out) << c.in;
  }
}

TEST(DockerCodec, AnonymousRegistryAuthIsTheSevenNullMembersInOrder) {
  EXPECT_EQ(anonymous_registry_auth(),
            base64(R"({"username":null,"password":null,"auth":null,"email":null,"serveraddress":null,)"
                   R"("identitytoken":null,"registrytoken":null})"));
}

TEST(DockerCodec, ContainerCreateBodyHasImageAlone) {
  EXPECT_EQ(container_create_body("nextcloud:latest"), R"({"Image":"nextcloud:latest"})");
  EXPECT_EQ(container_create_body("a\"b"), R"({"Image":"a\"b"})");
}

std::string image_json(std::string_view without = {}, std::string_view labels = "null",
                       std::string_view repo_tags = R"(["sample:latest"])") {
  const std::pair<std::string_view, std::string> members[] = {
      {"Id", R"("sha256:1")"},      {"ParentId", R"("")"},     {"RepoTags", std::string(repo_tags)},
      {"RepoDigests", "[]"},        {"Created", "1700000000"}, {"Size", "1024"},
      {"SharedSize", "-1"},         {"VirtualSize", "1024"},   {"Labels", std::string(labels)},
      {"Containers", "-1"}};
  std::string out = "{";
  for (const auto& [name, value] : members) {
    if (name == without) {
      continue;
    }
    if (out.size() > 1) {
      out += ',';
    }
    out += '"' + std::string(name) + "\":" + value;
  }
  return out + "}";
}

TEST(DockerCodec, ImageListReadsAllMembersAndNullListsAsEmpty) {
  const auto decoded =
      decode_image_list("[" + image_json() + "," + image_json({}, R"({"a":"b"})", "null") + "]");
  ASSERT_TRUE(std::holds_alternative<ImageSummaries>(decoded)) << std::get<DecodeFailure>(decoded).message;
  const auto& images = std::get<ImageSummaries>(decoded);
  ASSERT_EQ(images.size(), 2U);
  EXPECT_EQ(images[0].Id, "sha256:1");
  EXPECT_EQ(test::texts(images[0].RepoTags), std::vector<std::string>{"sample:latest"});
  EXPECT_TRUE(images[0].Labels.empty());
  EXPECT_EQ(images[0].Created, 1700000000);
  EXPECT_EQ(images[0].SharedSize, -1);
  EXPECT_TRUE(images[1].RepoTags.empty());
  const std::vector<std::pair<std::string_view, std::string_view>> labels{{"a", "b"}};
  EXPECT_EQ(std::vector(images[1].Labels.begin(), images[1].Labels.end()), labels);
}

TEST(DockerCodec, ImageListFailsAsAWholeNamingTheMissingMember) {
  for (const std::string_view member : {"Id", "ParentId", "RepoTags", "RepoDigests", "Created", "Size", "SharedSize",
                                        "VirtualSize", "Labels", "Containers"}) {
    const auto decoded = decode_image_list("[" + image_json() + "," + image_json(member) + "]");
    ASSERT_TRUE(std::holds_alternative<DecodeFailure>(decoded)) << member;
    EXPECT_EQ(std::get<DecodeFailure>(decoded).message, "element 1: missing member " + std::string(member));
  }
}

TEST(DockerCodec, BadBodiesFailWithAReason) {
  const struct {
    std::string_view body;
    std::string_view message;
  } cases[] = {
      {"", "invalid JSON"},
      {"{}", "expected a list"},
      {"[1]", "element 0: expected an object"},
      {R"([{"Id":1}])", "element 0: member Id: expected a string"},
  };
  for (const auto& c : cases) {
    const auto decoded = decode_image_list(c.body);
    ASSERT_TRUE(std::holds_alternative<DecodeFailure>(decoded)) << c.body;
    EXPECT_NE(std::get<DecodeFailure>(decoded).message.find(c.message), std::string::npos)
        << std::get<DecodeFailure>(decoded).message;
  }
}

TEST(DockerCodec, ContainerListMembersAreOptionalAndNullIsAbsent) {
  const auto decoded = decode_container_list(
      R"([{"Id":"c1","Names":["/web"],"Image":"nextcloud:latest","State":"running","Ports":[]},)"
      R"({"Names":null,"State":null},{}])");
  ASSERT_TRUE(std::holds_alternative<std::vector<ContainerSummary>>(decoded))
      << std::get<DecodeFailure>(decoded).message;
  const auto& containers = std::get<std::vector<ContainerSummary>>(decoded);
  ASSERT_EQ(containers.size(), 3U);
  EXPECT_EQ(containers[0].Names, std::vector<std::string>{"/web"});
  EXPECT_EQ(containers[0].Image, "nextcloud:latest");
  EXPECT_EQ(containers[0].State, "running");
  EXPECT_FALSE(containers[1].Names.has_value());
  EXPECT_FALSE(containers[1].State.has_value());
  EXPECT_FALSE(containers[2].Id.has_value());
}

TEST(DockerCodec, ContainerCreateNeedsIdAndWarningsWithNullWarningsEmpty) {
  const auto ok = decode_container_create(R"({"Id":"abc","Warnings":null})");
  ASSERT_TRUE(std::holds_alternative<ContainerCreateResponse>(ok));
  EXPECT_EQ(std::get<ContainerCreateResponse>(ok).Id, "abc");
  EXPECT_TRUE(std::get<ContainerCreateResponse>(ok).Warnings.empty());
  const auto missing = decode_container_create(R"({"Id":"abc"})");
  ASSERT_TRUE(std::holds_alternative<DecodeFailure>(missing));
  EXPECT_EQ(std::get<DecodeFailure>(missing).message, "missing member Warnings");
}

TEST(DockerCodec, ErrorMessageTakesTheMessageMemberElseTheBodyElseTheReason) {
  EXPECT_EQ(error_message(R"({"message":"No such container: x"})", "Not Found"), "No such container: x");
  EXPECT_EQ(error_message("  page not found\n", "Not Found"), "page not found");
  EXPECT_EQ(error_message(R"({"msg":"x"})", "Not Found"), R"({"msg":"x"})");
  EXPECT_EQ(error_message("", "Not Found"), "Not Found");
}

// Feeds `pieces` to a PullLines, then ends the body; every item in order.
std::vector<PullItem> lines_of(const std::vector<std::string>& pieces) {
  PullLines lines;
  std::vector<PullItem> items;
  for (const auto& piece : pieces) {
    lines.feed(piece);
    while (auto item = lines.take()) {
      items.push_back(std::move(*item));
    }
  }
  lines.finish();
  while (auto item = lines.take()) {
    items.push_back(std::move(*item));
  }
  return items;
}

TEST(PullLines, FramesRecordsHoweverTheBodyIsCut) {
  const std::string a = R"({"status":"a"})";
  const std::string b = R"({"status":"b","id":"l1","progressDetail":{"current":1,"total":2}})";
  const std::string c = R"({"status":"c","progressDetail":{}})";
  const std::vector<std::string> expected{"a", "b", "c"};
  const std::vector<std::vector<std::string>> cuts{
      {a + "\n" + b + "\n" + c + "\n"},                       // all in one piece
      {a + "\n" + b + "\n" + c},                              // last line without line feed
      {a.substr(0, 5), a.substr(5) + "\n" + b.substr(0, 3), b.substr(3) + "\n", c, "\n"},  // split records
      {a + "\r\n" + b + "\r\n\r\n", "\n" + c + "\r\n"},       // CRLF and blank lines
  };
  for (const auto& pieces : cuts) {
    EXPECT_EQ(summary(lines_of(pieces)), expected);
  }
  // One byte at a time.
  std::vector<std::string> bytes;
  for (const char ch : a + "\n" + b + "\n" + c) {
    bytes.emplace_back(1, ch);
  }
  EXPECT_EQ(summary(lines_of(bytes)), expected);
}

TEST(PullLines, AnItemIsReadyAsSoonAsItsLineIsComplete) {
  PullLines lines;
  lines.feed(R"({"status":"a"})");
  EXPECT_FALSE(lines.take().has_value());
  lines.feed("\n{\"sta");
  const auto item = lines.take();
  ASSERT_TRUE(item.has_value());
  EXPECT_EQ(std::get<CreateImageInfo>(*item).status, "a");
  EXPECT_FALSE(lines.take().has_value());
}

TEST(PullLines, ReadsEveryMemberOfARecord) {
  const auto items = lines_of(
      {R"({"id":"l1","status":"Downloading","progress":"[=>  ]","progressDetail":{"current":100,"total":1000}})"});
  ASSERT_EQ(items.size(), 1U);
  const auto& info = std::get<CreateImageInfo>(items[0]);
  EXPECT_EQ(info.id, "l1");
  EXPECT_EQ(info.status, "Downloading");
  EXPECT_EQ(info.progress, "[=>  ]");
  ASSERT_TRUE(info.progressDetail.has_value());
  EXPECT_EQ(info.progressDetail->current, 100);
  EXPECT_EQ(info.progressDetail->total, 1000);
  EXPECT_FALSE(info.error.has_value());
}

TEST(PullLines, AFailureIsTheLastItem) {
  const std::string ok1 = R"({"status":"Pulling fs layer","id":"l1"})";
  const std::string ok2 = R"({"status":"Waiting","id":"l1"})";
  const std::string failed = R"({"errorDetail":{"message":"manifest unknown"},"error":"manifest unknown"})";
  EXPECT_EQ(summary(lines_of({ok1 + "\n" + ok2 + "\n" + failed + "\n" + ok1 + "\n", ok2 + "\n"})),
            (std::vector<std::string>{"Pulling fs layer", "Waiting", "!manifest unknown"}));

  const auto invalid = summary(lines_of({ok1 + "\nnot json\n" + ok2 + "\n"}));
  ASSERT_EQ(invalid.size(), 2U);
  EXPECT_EQ(invalid[0], "Pulling fs layer");
  EXPECT_EQ(invalid[1].rfind("!invalid pull record: invalid JSON", 0), 0U) << invalid[1];

  const auto wrong_type = summary(lines_of({R"({"status":7})"}));
  EXPECT_EQ(wrong_type, std::vector<std::string>{"!invalid pull record: member status: expected a string"});
  EXPECT_EQ(summary(lines_of({"[]\n"})), std::vector<std::string>{"!invalid pull record: expected an object"});
}

TEST(PullLines, AnEmptyBodyHasNoItems) {
  EXPECT_TRUE(lines_of({}).empty());
  EXPECT_TRUE(lines_of({"\n\r\n"}).empty());
}

}  // namespace
}  // namespace zarured::wire
