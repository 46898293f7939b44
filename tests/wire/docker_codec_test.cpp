/*
 * Checks, against fixed texts, the code that writes requests for a Docker daemon and reads its
 * answers. Writers are compared with the exact bytes expected; whole-body decoders return either a
 * value or a DecodeFailure, so a test first asks which one it holds and then looks inside.
 * AnswerDecoder and PullLines take a body in pieces: feed the pieces in order, then finish. For
 * these, the described overloads, decoded_from and lines_of turn a run into plain text or a list
 * of items, so the same body can be cut in many places and compared with one expectation.
 */
#include <functional>
#include <optional>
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

// Letters, digits and the four marks *-._ pass through; a space becomes a plus, and other bytes
// become % with two upper-case hex digits. The tilde is escaped too, unlike in plain URI encoding.
// Escaping works on bytes, not characters: the two UTF-8 bytes of one accented letter give %C3%A9.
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
  // Pairs keep the order they are given in, and a pair with an empty value is still written, as
  // fromSrc= with nothing after it.
  EXPECT_EQ(form_query({{"fromImage", "nextcloud"}, {"fromSrc", ""}, {"tag", "latest"}}),
            "fromImage=nextcloud&fromSrc=&tag=latest");
}

// Lengths 1, 2 and 3 cover the three padding cases: two equals signs, one, none. The last case
// reaches the two marks of the standard alphabet: bytes FB FF split into the six-bit values 62, 63
// and 60, which are +, / and 8, where the URL alphabet would have - and _.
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

// The expected value is built with base64 itself, so this pins the JSON text: member order, nulls
// written out and no spaces. That base64 is right is the business of the test before it.
TEST(DockerCodec, AnonymousRegistryAuthIsTheSevenNullMembersInOrder) {
  EXPECT_EQ(anonymous_registry_auth(),
            base64(R"({"username":null,"password":null,"auth":null,"email":null,"serveraddress":null,)"
                   R"("identitytoken":null,"registrytoken":null})"));
}

TEST(DockerCodec, ContainerCreateBodyHasImageAlone) {
  EXPECT_EQ(container_create_body("nextcloud:latest"), R"({"Image":"nextcloud:latest"})");
  // A quote in the image name has to be escaped, or it would end the JSON string early.
  EXPECT_EQ(container_create_body("a\"b"), R"({"Image":"a\"b"})");
  // The overload taking a ContainerConfig must give the same text as the one taking just a name
  // when nothing but Image is set: no empty Env, ExposedPorts or HostConfig.
  ContainerConfig image_alone;
  image_alone.Image = "nextcloud:latest";
  EXPECT_EQ(container_create_body(image_alone), R"({"Image":"nextcloud:latest"})");
}

// Each member as the docker CLI writes it, and only when it is not the daemon's default.
TEST(DockerCodec, ContainerCreateBodyWritesEachMemberTheCliWayOnlyWhenSet) {
  using Config = ContainerConfig;
  // One row per member: `what` names the row in a failure, `set` changes a config that so far has
  // just its Image, and `body` is the exact JSON expected. Where no host member is set, as in the
  // environment row, HostConfig is missing altogether rather than written as an empty object.
  const struct {
    std::string_view what;
    std::function<void(Config&)> set;
    std::string body;
  } cases[] = {
      {"environment", [](Config& c) { c.Env = {"A=b", "EMPTY="}; }, R"({"Image":"x","Env":["A=b","EMPTY="]})"},
      {"exposed ports", [](Config& c) { c.ExposedPorts = {"80/tcp", "53/udp"}; },
       R"({"Image":"x","ExposedPorts":{"80/tcp":{},"53/udp":{}}})"},
      {"bindings, two host ports for one container port and one the daemon picks",
       [](Config& c) { c.HostConfig.PortBindings = {{"80/tcp", {{"", "8080"}, {"", "8081"}}}, {"443/tcp", {{"", ""}}}}; },
       R"({"Image":"x","HostConfig":{"PortBindings":{"80/tcp":[{"HostIp":"","HostPort":"8080"},)"
       R"({"HostIp":"","HostPort":"8081"}],"443/tcp":[{"HostIp":"","HostPort":""}]}}})"},
      {"publish all", [](Config& c) { c.HostConfig.PublishAllPorts = true; },
       R"({"Image":"x","HostConfig":{"PublishAllPorts":true}})"},
      {"binds", [](Config& c) { c.HostConfig.Binds = {"/h:/c", "/mnt/c/Users/me:/data"}; },
       R"({"Image":"x","HostConfig":{"Binds":["/h:/c","/mnt/c/Users/me:/data"]}})"},
      {"restart policy", [](Config& c) { c.HostConfig.RestartPolicy.Name = "on-failure"; },
       R"({"Image":"x","HostConfig":{"RestartPolicy":{"Name":"on-failure","MaximumRetryCount":0}}})"},
      {"remove when it exits", [](Config& c) { c.HostConfig.AutoRemove = true; },
       R"({"Image":"x","HostConfig":{"AutoRemove":true}})"},
      {"everything, in one order",
       [](Config& c) {
         // Assigned in a different order from the one expected below, to show that the order in
         // the body comes from the encoder and not from the order of assignment.
         c.HostConfig.AutoRemove = true;
         c.HostConfig.Binds = {"/h:/c"};
         c.HostConfig.PortBindings = {{"80/tcp", {{"", "8080"}}}};
         c.ExposedPorts = {"80/tcp"};
         c.Env = {"A=b"};
         c.HostConfig.PublishAllPorts = true;
       },
       R"({"Image":"x","Env":["A=b"],"ExposedPorts":{"80/tcp":{}},"HostConfig":{"Binds":["/h:/c"],)"
       R"("PortBindings":{"80/tcp":[{"HostIp":"","HostPort":"8080"}]},"PublishAllPorts":true,"AutoRemove":true}})"},
  };
  for (const auto& c : cases) {
    // A fresh config for each row, so that members set by one row do not show up in the body of
    // the next.
    Config config;
    config.Image = "x";
    c.set(config);
    EXPECT_EQ(container_create_body(config), c.body) << c.what;
  }
}

// Builds one image object with the ten members the decoder asks for, leaving out the one named by
// `without`; the default matches no name, so nothing is left out. `labels` and `repo_tags` are
// pasted in as raw JSON, so a caller passes null or a quoted list, not plain text.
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
    // The text starts as a lone brace of length 1, so a longer one already has a member and needs
    // a comma. Going by length rather than by index keeps the JSON valid when the first member,
    // Id, is the one left out.
    if (out.size() > 1) {
      out += ',';
    }
    out += '"' + std::string(name) + "\":" + value;
  }
  return out + "}";
}

// The two images mirror each other: the first has a tag and null labels, the second null tags and
// one label. So null is tried on both kinds of member, next to a filled one.
TEST(DockerCodec, ImageListReadsAllMembersAndNullListsAsEmpty) {
  const auto decoded =
      decode_image_list("[" + image_json() + "," + image_json({}, R"({"a":"b"})", "null") + "]");
  // The streamed part is evaluated only when the assertion fails. That matters here: std::get for
  // DecodeFailure would throw if the variant held the list.
  ASSERT_TRUE(std::holds_alternative<ImageSummaries>(decoded)) << std::get<DecodeFailure>(decoded).message;
  const auto& images = std::get<ImageSummaries>(decoded);
  ASSERT_EQ(images.size(), 2U);
  EXPECT_EQ(images[0].Id, "sha256:1");
  EXPECT_EQ(test::texts(images[0].RepoTags), std::vector<std::string>{"sample:latest"});
  EXPECT_TRUE(images[0].Labels.empty());
  EXPECT_EQ(images[0].Created, 1700000000);
  EXPECT_EQ(images[0].SharedSize, -1);
  EXPECT_TRUE(images[1].RepoTags.empty());
  // Labels is walked as pairs of string views, so the expected vector has the same element type.
  // The parentheses in the next statement matter: with braces, std::vector would deduce a vector
  // of two iterators instead of copying the range between them.
  const std::vector<std::pair<std::string_view, std::string_view>> labels{{"a", "b"}};
  EXPECT_EQ(std::vector(images[1].Labels.begin(), images[1].Labels.end()), labels);
}

TEST(DockerCodec, ImageListFailsAsAWholeNamingTheMissingMember) {
  // Each of the ten members is left out in turn, and from the second image, so the message must
  // say element 1. The good first image does not rescue the list: the result is a failure, not a
  // list of one.
  for (const std::string_view member : {"Id", "ParentId", "RepoTags", "RepoDigests", "Created", "Size", "SharedSize",
                                        "VirtualSize", "Labels", "Containers"}) {
    const auto decoded = decode_image_list("[" + image_json() + "," + image_json(member) + "]");
    ASSERT_TRUE(std::holds_alternative<DecodeFailure>(decoded)) << member;
    EXPECT_EQ(std::get<DecodeFailure>(decoded).message, "element 1: missing member " + std::string(member));
  }
}

// Covers one problem at each level: the text, the outermost value, an element, a member. In the
// last row the object also lacks the other nine members, yet the wrong type of Id is what gets
// reported.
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
    // A search rather than an exact match, because the parser may add its own detail after
    // "invalid JSON".
    EXPECT_NE(std::get<DecodeFailure>(decoded).message.find(c.message), std::string::npos)
        << std::get<DecodeFailure>(decoded).message;
  }
}

// Unlike images, containers need none of their members: the list ends with an empty object, and it
// still counts as the third container.
TEST(DockerCodec, ContainerListMembersAreOptionalAndNullIsAbsent) {
  const auto decoded = decode_container_list(
      R"([{"Id":"c1","Names":["/web"],"Image":"nextcloud:latest","State":"running","Ports":[]},)"
      R"({"Names":null,"State":null},{}])");
  ASSERT_TRUE(std::holds_alternative<std::vector<ContainerSummary>>(decoded))
      << std::get<DecodeFailure>(decoded).message;
  const auto& containers = std::get<std::vector<ContainerSummary>>(decoded);
  ASSERT_EQ(containers.size(), 3U);
  // Compares an optional with a plain value: an empty optional is unequal to any value, so this
  // also proves that the member is there.
  EXPECT_EQ(containers[0].Names, std::vector<std::string>{"/web"});
  EXPECT_EQ(containers[0].Image, "nextcloud:latest");
  EXPECT_EQ(containers[0].State, "running");
  // The second container has null for Names and State, the third has nothing; both must come out
  // as an empty optional, not as an empty string or list.
  EXPECT_FALSE(containers[1].Names.has_value());
  EXPECT_FALSE(containers[1].State.has_value());
  EXPECT_FALSE(containers[2].Id.has_value());
}

// As the daemon sends them: a port published on every address twice, one not published without
// IP and PublicPort.
TEST(DockerCodec, ContainerListReadsPortsAsTheDaemonSendsThem) {
  // Two good containers followed by one whose PrivatePort is text: the wrong port in the last one
  // fails the whole list.
  const auto decoded = decode_container_list(
      R"([{"Id":"c1","Ports":[{"IP":"0.0.0.0","PrivatePort":80,"PublicPort":8080,"Type":"tcp"},)"
      R"({"IP":"::","PrivatePort":80,"PublicPort":8080,"Type":"tcp"},{"PrivatePort":443,"Type":"tcp"}]},)"
      R"({"Id":"c2","Ports":null},{"Id":"c3","Ports":[{"PrivatePort":"80"}]}])");
  ASSERT_TRUE(std::holds_alternative<DecodeFailure>(decoded));
  // The message is a path from the outside in: third container, its Ports, first port,
  // PrivatePort. Indexes count from 0 at both levels.
  EXPECT_EQ(std::get<DecodeFailure>(decoded).message, "element 2: member Ports: element 0: member PrivatePort: expected an integer");

  // The same body without the third container, so the failure above can only have come from that
  // one.
  const auto good = decode_container_list(
      R"([{"Id":"c1","Ports":[{"IP":"0.0.0.0","PrivatePort":80,"PublicPort":8080,"Type":"tcp"},)"
      R"({"IP":"::","PrivatePort":80,"PublicPort":8080,"Type":"tcp"},{"PrivatePort":443,"Type":"tcp"}]},)"
      R"({"Id":"c2","Ports":null}])");
  ASSERT_TRUE(std::holds_alternative<std::vector<ContainerSummary>>(good)) << std::get<DecodeFailure>(good).message;
  const auto& containers = std::get<std::vector<ContainerSummary>>(good);
  ASSERT_TRUE(containers[0].Ports.has_value());
  const auto& ports = *containers[0].Ports;
  ASSERT_EQ(ports.size(), 3U);
  EXPECT_EQ(ports[1].IP, "::");
  EXPECT_EQ(ports[1].PrivatePort, 80);
  EXPECT_EQ(ports[1].PublicPort, 8080);
  EXPECT_EQ(ports[1].Type, "tcp");
  // The port that is not published has no IP and no PublicPort, and these stay empty instead of
  // turning into an empty string or 0.
  EXPECT_FALSE(ports[2].IP.has_value());
  EXPECT_FALSE(ports[2].PublicPort.has_value());
  EXPECT_FALSE(containers[1].Ports.has_value());
}

// Compose's labels group a project's containers: read in the daemon's order, null as absent, and a
// label that is not text fails the list.
TEST(DockerCodec, ContainerListReadsLabelsAndNetworkListNeedsIdAndName) {
  const auto decoded = decode_container_list(
      R"([{"Id":"c1","Labels":{"com.docker.compose.project":"shop","com.docker.compose.service":"web"}},)"
      R"({"Id":"c2","Labels":null},{"Id":"c3","Labels":{}}])");
  ASSERT_TRUE(std::holds_alternative<std::vector<ContainerSummary>>(decoded))
      << std::get<DecodeFailure>(decoded).message;
  const auto& containers = std::get<std::vector<ContainerSummary>>(decoded);
  ASSERT_TRUE(containers[0].Labels.has_value());
  EXPECT_EQ(*containers[0].Labels, (std::vector<std::pair<std::string, std::string>>{
                                       {"com.docker.compose.project", "shop"}, {"com.docker.compose.service", "web"}}));
  EXPECT_FALSE(containers[1].Labels.has_value());
  // An empty object is a present but empty list of labels, while null in the container before it
  // is no list at all. Callers can tell the two apart.
  EXPECT_TRUE(containers[2].Labels->empty());
  const auto bad = decode_container_list(R"([{"Id":"c1","Labels":{"a":1}}])");
  ASSERT_TRUE(std::holds_alternative<DecodeFailure>(bad));
  EXPECT_EQ(std::get<DecodeFailure>(bad).message, "element 0: member Labels: member a: expected a string");

  const auto networks = decode_network_list(R"([{"Id":"n1","Name":"shop_default","Driver":"bridge"}])");
  ASSERT_TRUE(std::holds_alternative<std::vector<NetworkSummary>>(networks));
  EXPECT_EQ(std::get<std::vector<NetworkSummary>>(networks)[0].Name, "shop_default");
  // In turn: no Id, no Name, an object where the list should be, and an element that is not an
  // object. Only the fact of failing is checked here, not the words.
  for (const char* body : {R"([{"Name":"x"}])", R"([{"Id":"n1"}])", R"({"Id":"n1","Name":"x"})", "[1]"}) {
    EXPECT_TRUE(std::holds_alternative<DecodeFailure>(decode_network_list(body))) << body;
  }
}

// In the answer the ports are the names in a JSON object whose values are empty, and only the
// names are kept. The order 80, 53, 8443 is not a sorted one: a decoder going through a sorted map
// would put 53/udp first and fail the first row.
TEST(DockerCodec, ImageInspectReadsTheExposedPortsInTheDaemonsOrder) {
  const struct {
    std::string_view body;
    std::vector<std::string> ports;
  } cases[] = {
      {R"({"Id":"sha256:1","Config":{"Cmd":["httpd"],"ExposedPorts":{"80/tcp":{},"53/udp":{},"8443/tcp":{}}}})",
       {"80/tcp", "53/udp", "8443/tcp"}},
      {R"({"Id":"sha256:1","Config":{"ExposedPorts":null}})", {}},
      {R"({"Id":"sha256:1","Config":{}})", {}},
      {R"({"Id":"sha256:1","Config":null})", {}},
      {R"({"Id":"sha256:1"})", {}},
  };
  // The four rows without ports are a null or absent ExposedPorts and a null or absent Config.
  // Each must decode to an empty list, with Id still read.
  for (const auto& c : cases) {
    const auto decoded = decode_image_inspect(c.body);
    ASSERT_TRUE(std::holds_alternative<ImageInspect>(decoded)) << c.body;
    EXPECT_EQ(std::get<ImageInspect>(decoded).Id, "sha256:1");
    EXPECT_EQ(std::get<ImageInspect>(decoded).ExposedPorts, c.ports) << c.body;
  }
  // A wrong type is a failure, although null or absent is fine at the same place. A member inside
  // another is named with a dot, as in Config.ExposedPorts.
  const std::pair<std::string_view, std::string_view> bad[] = {
      {R"({"Config":{}})", "missing member Id"},
      {R"({"Id":"sha256:1","Config":[]})", "member Config: expected an object"},
      {R"({"Id":"sha256:1","Config":{"ExposedPorts":["80/tcp"]}})", "member Config.ExposedPorts: expected an object"},
      {"[]", "expected an object"},
  };
  for (const auto& [body, words] : bad) {
    const auto decoded = decode_image_inspect(body);
    ASSERT_TRUE(std::holds_alternative<DecodeFailure>(decoded)) << body;
    EXPECT_EQ(std::get<DecodeFailure>(decoded).message, words);
  }
}

// Warnings may be null but may not be missing: null gives an empty list, while a body without the
// member is a failure.
TEST(DockerCodec, ContainerCreateNeedsIdAndWarningsWithNullWarningsEmpty) {
  const auto ok = decode_container_create(R"({"Id":"abc","Warnings":null})");
  ASSERT_TRUE(std::holds_alternative<ContainerCreateResponse>(ok));
  EXPECT_EQ(std::get<ContainerCreateResponse>(ok).Id, "abc");
  EXPECT_TRUE(std::get<ContainerCreateResponse>(ok).Warnings.empty());
  const auto missing = decode_container_create(R"({"Id":"abc"})");
  ASSERT_TRUE(std::holds_alternative<DecodeFailure>(missing));
  EXPECT_EQ(std::get<DecodeFailure>(missing).message, "missing member Warnings");
}

// Every member of every image, as text: two lists compare equal when these do.
std::string described(const ImageSummaries& images) {
  std::string out;
  for (const ImageSummary& image : images) {
    out += std::string(image.Id) + "|" + std::string(image.ParentId) + "|";
    // The comma follows each tag, the last one too, so an empty list and a list holding one empty
    // text look different. Digests and labels are written the same way.
    for (const std::string_view tag : image.RepoTags) {
      out += std::string(tag) + ",";
    }
    out += "|";
    for (const std::string_view digest : image.RepoDigests) {
      out += std::string(digest) + ",";
    }
    out += "|" + std::to_string(image.Created) + "|" + std::to_string(image.Size) + "|" +
           std::to_string(image.SharedSize) + "|" + std::to_string(image.VirtualSize) + "|";
    for (const auto& [key, value] : image.Labels) {
      out += std::string(key) + "=" + std::string(value) + ",";
    }
    out += "|" + std::to_string(image.Containers) + "\n";
  }
  return out;
}

// One line per container: Id|Image|State|Created|names. An absent text shows as a dash and an
// absent Created as -1. Ports and Labels are not part of the text, and absent Names look the same
// as an empty list.
std::string described(const std::vector<ContainerSummary>& containers) {
  std::string out;
  for (const ContainerSummary& c : containers) {
    out += c.Id.value_or("-") + "|" + c.Image.value_or("-") + "|" + c.State.value_or("-") + "|" +
           std::to_string(c.Created.value_or(-1)) + "|";
    // value_or gives back a vector by value; the range-for keeps that temporary alive until the
    // loop ends.
    for (const std::string& name : c.Names.value_or(std::vector<std::string>{})) {
      out += name + ",";
    }
    out += "\n";
  }
  return out;
}

// LayersSize|images|containers|containers_size_rw|volumes|volumes_size|build_cache_size
std::string described(const DiskUsage& usage) {
  return std::to_string(usage.LayersSize) + "|" + std::to_string(usage.images) + "|" +
         std::to_string(usage.containers) + "|" + std::to_string(usage.containers_size_rw) + "|" +
         std::to_string(usage.volumes) + "|" + std::to_string(usage.volumes_size) + "|" +
         std::to_string(usage.build_cache_size);
}

// One line per volume: Name|Driver|Mountpoint|CreatedAt|Scope|labels
std::string described(const std::vector<Volume>& volumes) {
  std::string out;
  for (const Volume& v : volumes) {
    // These members are plain strings, so an absent, a null and an empty one all show as nothing
    // between two bars.
    out += v.Name + "|" + v.Driver + "|" + v.Mountpoint + "|" + v.CreatedAt + "|" + v.Scope + "|";
    for (const auto& [key, value] : v.Labels) {
      out += key + "=" + value + ",";
    }
    out += "\n";
  }
  return out;
}

// One line per volume: Name|Size|RefCount
std::string described(const VolumeSizes& sizes) {
  std::string out;
  for (const VolumeUsage& v : sizes.volumes) {
    // A Size or RefCount of -1 means not known, whether the daemon sent -1 or the member was null
    // or absent.
    out += v.Name + "|" + std::to_string(v.Size) + "|" + std::to_string(v.RefCount) + "\n";
  }
  return out;
}

// What a decoder makes of `pieces`, fed one after another as they would arrive: the records
// described, or the failure's words.
template <class T>
std::string decoded_from(const std::vector<std::string_view>& pieces) {
  // A new decoder for each run, since it carries its state from one piece to the next.
  AnswerDecoder<T> decoder;
  for (const std::string_view piece : pieces) {
    // False from feed ends the feeding; the pieces left over are not offered. finish is called
    // either way, and it alone gives the result.
    if (!decoder.feed(piece)) {
      break;
    }
  }
  const Decoded<T> decoded = decoder.finish();
  // The prefix lets one expected string stand for either outcome. Tests further down also look for
  // it with starts_with to learn whether a row should fail, so changing it here means changing it
  // there.
  if (const auto* failure = std::get_if<DecodeFailure>(&decoded)) {
    return "failure: " + failure->message;
  }
  // The record type picks the described overload, so a new T needs one of its own before it can be
  // used here.
  return described(std::get<T>(decoded));
}

// The body whole, cut in two at every byte, and one byte at a time: the same every time.
template <class T>
void expect_the_same_however_cut(const std::string& body, const std::string& expected) {
  EXPECT_EQ(decoded_from<T>({body}), expected) << body;
  // The bound is inclusive: a body of n bytes gives n + 1 cuts. For [] these are nothing and [],
  // then [ and ], then [] and nothing. The first and last cut feed an empty piece, which must not
  // change the result.
  for (std::size_t cut = 0; cut <= body.size(); ++cut) {
    const std::string_view all = body;
    EXPECT_EQ(decoded_from<T>({all.substr(0, cut), all.substr(cut)}), expected) << "cut at " << cut << ": " << body;
  }
  // The pieces are views into `body`, which outlives the call, so nothing is copied. Here an
  // escape or a number is spread over several pieces, more than a single cut can do.
  std::vector<std::string_view> bytes;
  for (std::size_t i = 0; i < body.size(); ++i) {
    bytes.push_back(std::string_view(body).substr(i, 1));
  }
  EXPECT_EQ(decoded_from<T>(bytes), expected) << "byte by byte: " << body;
}

TEST(AnswerDecoder, AnImageListDecodesTheSameHoweverItsBodyIsCut) {
  const std::string two =
      R"( [ {"Id":"sha256:1","ParentId":"","RepoTags":["a:1","b\"q\":2"],"RepoDigests":null,"Created":1700000000,)"
      R"("Size":18446744073709551,"SharedSize":-1,"VirtualSize":2,"Labels":{"k\u00e9y":"v\ud83d\ude00","e":""},)"
      R"("Containers":3,"Extra":{"deep":[1,[2,{"x":null}]],"f":1.5e3}} ,)"
      "\n"
      R"({"Containers":-1,"Labels":null,"VirtualSize":0,"SharedSize":0,"Size":0,"Created":0,"RepoDigests":[],)"
      R"("RepoTags":[],"ParentId":"sha256:1","Id":"sha256:2","Id":"sha256:last"}] )";
  expect_the_same_however_cut<ImageSummaries>(
      two,
      "sha256:1||a:1,b\"q\":2,||1700000000|18446744073709551|-1|2|k\xc3\xa9y=v\xf0\x9f\x98\x80,e=,|3\n"
      "sha256:last|sha256:1|||0|0|0|0||-1\n");
  expect_the_same_however_cut<ImageSummaries>("[]", "");
  // Failures: the same words wherever the body is cut.
  const struct {
    std::string body;
    std::string failure;
  } failing[] = {
      {R"([{"Id":"sha256:1"}])", "failure: element 0: missing member ParentId"},
      {"[" + image_json() + "," + image_json("Labels") + "]", "failure: element 1: missing member Labels"},
      {"[" + image_json({}, R"({"a":1})") + "]", "failure: element 0: member Labels: member a: expected a string"},
      {"[" + image_json() + "] x", "failure: invalid JSON: extra data"},
      {"[" + image_json() + ",", "failure: invalid JSON: incomplete JSON"},
      {R"({"Id":"x"})", "failure: expected a list"},
      {"null", "failure: expected a list"},
      {"[1,", "failure: element 0: expected an object"},
  };
  // The first problem in the body decides the words. The row "[1," is cut short as well, but its
  // element is already wrong, so that is what gets reported; where everything before the end was
  // good, the answer is incomplete JSON.
  for (const auto& f : failing) {
    expect_the_same_however_cut<ImageSummaries>(f.body, f.failure);
  }
}

TEST(AnswerDecoder, AContainerListAndTheDiskUsageDecodeTheSameHoweverCut) {
  // NetworkSettings is not a member the decoder keeps, so its nested objects must be skipped
  // without upsetting what follows. The two containers after it differ only in null against
  // absent, and give the same line.
  expect_the_same_however_cut<std::vector<ContainerSummary>>(
      R"([{"Id":"c1","Names":["/web"],"Image":"nextcloud:latest","State":"running","Created":5,)"
      R"("Ports":[{"PrivatePort":80,"Type":"tcp"}],"Labels":{"a":"b"},"NetworkSettings":{"Networks":{}}},)"
      R"({"Names":null,"State":null},{}])",
      "c1|nextcloud:latest|running|5|/web,\n-|-|-|-1|\n-|-|-|-1|\n");
  // Two images and four containers are counted. SizeRw adds up as 100 + 23 = 123, with null and
  // absent adding nothing; then one volume of size 5, and 0 for a null build cache. The second
  // image has just an Id: here images are counted, not read as in an image list.
  expect_the_same_however_cut<DiskUsage>(
      R"({"LayersSize":1234,"Images":[{"Id":"sha256:1","Size":10,"RepoTags":["a:1"]},{"Id":"sha256:2"}],)"
      R"("Containers":[{"Id":"c1","SizeRw":100,"SizeRootFs":9},{"Id":"c2","SizeRw":null},{"Id":"c3"},)"
      R"({"Id":"c4","SizeRw":23}],"Volumes":[{"Name":"v","UsageData":{"Size":5,"RefCount":1}}],)"
      R"("BuildCache":null,"Unknown":"skipped \"text\""})",
      "1234|2|4|123|1|5|0");
}

// LayersSize, Images and Containers must be there, though the two lists may be null and then count
// as 0; Volumes and BuildCache may be missing. Where Images comes twice, with one and then two
// elements, the count is 2, not 3: a repeated list starts its count again.
TEST(DockerCodec, DiskUsageNeedsItsThreeMembersAndCountsEachListsLast) {
  const struct {
    std::string body;
    std::string decoded;
  } cases[] = {
      {R"({"LayersSize":0,"Images":null,"Containers":null,"Volumes":null,"BuildCache":null})", "0|0|0|0|0|0|0"},
      {R"({"LayersSize":7,"Images":[{}],"Images":[{},{}],"Containers":[]})", "7|2|0|0|0|0|0"},
      {R"({"Images":[],"Containers":[]})", "failure: missing member LayersSize"},
      {R"({"LayersSize":1,"Containers":[]})", "failure: missing member Images"},
      {R"({"LayersSize":1,"Images":[]})", "failure: missing member Containers"},
      {R"({"LayersSize":"1","Images":[],"Containers":[]})", "failure: member LayersSize: expected an integer"},
      {R"({"LayersSize":1,"Images":{},"Containers":[]})", "failure: member Images: expected a list"},
      {R"({"LayersSize":1,"Images":[],"Containers":[1]})", "failure: member Containers: element 0: expected an object"},
      {R"({"LayersSize":1,"Images":[],"Containers":[{"SizeRw":"x"}]})",
       "failure: member Containers: element 0: member SizeRw: expected an integer"},
      {R"([])", "failure: expected an object"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(decoded_from<DiskUsage>({c.body}), c.decoded) << c.body;
  }
  // Sizes from outside add up without overflowing.
  EXPECT_EQ(decoded_from<DiskUsage>({R"({"LayersSize":1,"Images":[],"Containers":[{"SizeRw":9223372036854775807},)"
                                     R"({"SizeRw":9223372036854775807}]})"}),
            "1|0|2|9223372036854775807|0|0|0");
}

// Volumes and the build cache in the disk usage answer: the volumes counted and their known sizes
// added (the daemon's -1 and a missing UsageData add nothing), the build cache's sizes added, or
// BuilderSize when the answer has no list.
TEST(DockerCodec, DiskUsageAddsTheVolumesKnownSizesAndTheBuildCache) {
  // The three needed members without their braces, so that a row can be added behind them before
  // the object is closed.
  const std::string base = R"("LayersSize":1,"Images":[],"Containers":[])";
  const struct {
    std::string members;
    std::string decoded;
  } cases[] = {
      {R"("Volumes":[{"Name":"a","UsageData":{"Size":5000,"RefCount":1}},{"Name":"b","UsageData":{"Size":-1,"RefCount":-1}},)"
       R"({"Name":"c","UsageData":null},{"Name":"d"},{"Name":"e","UsageData":{"RefCount":0}},{"UsageData":{"Size":7}}])",
       "1|0|0|0|6|5007|0"},
      {R"("BuildCache":[{"ID":"x","Size":61},{"ID":"y","Size":100000},{"ID":"z"},{"ID":"n","Size":null}],"BuilderSize":5)",
       "1|0|0|0|0|0|100061"},
      {R"("BuildCache":[],"BuilderSize":5)", "1|0|0|0|0|0|0"},
      {R"("BuildCache":null,"BuilderSize":61)", "1|0|0|0|0|0|61"},
      {R"("BuilderSize":61)", "1|0|0|0|0|0|61"},
      {R"("BuilderSize":null)", "1|0|0|0|0|0|0"},
      // A list that comes twice counts as its last, a null one too.
      {R"("Volumes":[{},{}],"Volumes":[{}],"BuildCache":[{"Size":3}],"BuildCache":null,"BuilderSize":4)",
       "1|0|0|0|1|0|4"},
      {R"("Volumes":[{"UsageData":{"Size":9223372036854775807}},{"UsageData":{"Size":9223372036854775807}}])",
       "1|0|0|0|2|9223372036854775807|0"},
      {R"("Volumes":{})", "failure: member Volumes: expected a list"},
      {R"("Volumes":[1])", "failure: member Volumes: element 0: expected an object"},
      {R"("Volumes":[{"UsageData":[]}])", "failure: member Volumes: element 0: member UsageData: expected an object"},
      {R"("Volumes":[{},{"UsageData":{"Size":"5"}}])",
       "failure: member Volumes: element 1: member UsageData.Size: expected an integer"},
      {R"("BuildCache":[{"Size":1.5}])", "failure: member BuildCache: element 0: member Size: expected an integer"},
      {R"("BuildCache":"none")", "failure: member BuildCache: expected a list"},
      {R"("BuilderSize":"61")", "failure: member BuilderSize: expected an integer"},
  };
  // In the first row six volumes are counted, the one without a Name too, and 5000 + 7 = 5007 is
  // their known size. In the second, 61 + 100000 = 100061 and BuilderSize is ignored because a
  // list is there; an empty list also wins over it and gives 0. In the row with repeated lists,
  // the 3 already added is dropped when the null list arrives, which leaves BuilderSize, 4.
  for (const auto& c : cases) {
    EXPECT_EQ(decoded_from<DiskUsage>({"{" + base + "," + c.members + "}"}), c.decoded) << c.members;
  }
}

// The list-volumes answer as 20.10 sends it: an anonymous volume with null Labels and Options.
const std::string volume_list_body =
    R"({"Volumes":[{"CreatedAt":"2027-01-04T09:53:38Z","Driver":"local","Labels":{"com.example":"a b","e":""},)"
    R"("Mountpoint":"/var/lib/docker/volumes/data/_data","Name":"data","Options":{},"Scope":"local"},)"
    R"({"CreatedAt":"2027-01-04T09:53:39Z","Driver":"local","Labels":null,"Mountpoint":"/m/e3","Name":"e3027d79",)"
    R"("Options":null,"Scope":"local","UsageData":null}],"Warnings":["one \"warning\""]})";

TEST(AnswerDecoder, AVolumeListAndVolumeSizesDecodeTheSameHoweverCut) {
  // Options, Warnings and the null UsageData are passed over here. A label with an empty value is
  // kept, and shows as its key with an equals sign.
  expect_the_same_however_cut<std::vector<Volume>>(
      volume_list_body,
      "data|local|/var/lib/docker/volumes/data/_data|2027-01-04T09:53:38Z|local|com.example=a b,e=,\n"
      "e3027d79|local|/m/e3|2027-01-04T09:53:39Z|local|\n");
  // Reads the same disk usage answer as DiskUsage but keeps just the volumes, one by one. The last
  // three volumes all end up as -1 for size and count: one because the daemon says so, one from a
  // null UsageData, one from none.
  expect_the_same_however_cut<VolumeSizes>(
      R"({"LayersSize":1,"Images":[{"Id":"sha256:1"}],"Volumes":[{"Name":"data","Driver":"local",)"
      R"("UsageData":{"RefCount":1,"Size":5000}},{"Name":"anon","UsageData":{"RefCount":-1,"Size":-1}},)"
      R"({"Name":"new","UsageData":null},{"Name":"old"}],"BuildCache":[{"ID":"x","Size":1}],"Containers":[{}]})",
      "data|5000|1\nanon|-1|-1\nnew|-1|-1\nold|-1|-1\n");
}

// Only Name is needed, and then Volumes itself, which may be null but not absent. A second Volumes
// list replaces the first: the row with a and then b leaves b alone. A failure inside a volume
// names the list, the element and the member on the way down.
TEST(DockerCodec, AVolumeNeedsItsNameAndReadsTheRestAbsentOrNullAsEmpty) {
  const struct {
    std::string body;
    std::string volumes;
  } cases[] = {
      {R"({"Volumes":[{"Name":"n"}]})", "n|||||\n"},
      {R"({"Volumes":[{"Name":"n","Driver":null,"Mountpoint":null,"CreatedAt":null,"Scope":null,"Labels":null}]})",
       "n|||||\n"},
      {R"({"Volumes":null,"Warnings":null})", ""},
      {R"({"Warnings":["x"],"Volumes":[]})", ""},
      {R"({"Volumes":[{"Name":"a"}],"Volumes":[{"Name":"b"}]})", "b|||||\n"},
      {R"({"Warnings":null})", "failure: missing member Volumes"},
      {R"([{"Name":"n"}])", "failure: expected an object"},
      {R"({"Volumes":{"Name":"n"}})", "failure: member Volumes: expected a list"},
      {R"({"Volumes":[{"Name":"a"},{"Driver":"local"}]})", "failure: member Volumes: element 1: missing member Name"},
      {R"({"Volumes":[{"Name":"a","Labels":{"k":1}}]})",
       "failure: member Volumes: element 0: member Labels: member k: expected a string"},
      {R"({"Volumes":[{"Name":"a","Labels":[]}]})", "failure: member Volumes: element 0: member Labels: expected an object"},
      {R"({"Volumes":[{"Name":"a","Scope":7}]})", "failure: member Volumes: element 0: member Scope: expected a string"},
      {R"({"Volumes":[{"Name":"a"}]} x)", "failure: invalid JSON: extra data"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(decoded_from<std::vector<Volume>>({c.body}), c.volumes) << c.body;
    // The whole-body decoder reads the same.
    const auto whole = decode_volume_list(c.body);
    // Checks just that both ways of decoding agree on success or failure; values and words are
    // pinned by the comparison above.
    EXPECT_EQ(std::holds_alternative<DecodeFailure>(whole), c.volumes.starts_with("failure: ")) << c.body;
  }
  const struct {
    std::string body;
    std::string sizes;
  } usage[] = {
      {R"({"Volumes":[{"Name":"a","UsageData":{"Size":null,"RefCount":null}}]})", "a|-1|-1\n"},
      {R"({"Volumes":[{"Name":"a","UsageData":{"Size":0,"RefCount":2}}]})", "a|0|2\n"},
      {R"({"Volumes":null})", ""},
      {R"({"LayersSize":1,"Images":[],"Containers":[]})", "failure: missing member Volumes"},
      {R"({"Volumes":[{"UsageData":{}}]})", "failure: member Volumes: element 0: missing member Name"},
      {R"({"Volumes":[{"Name":"a","UsageData":5}]})", "failure: member Volumes: element 0: member UsageData: expected an object"},
      {R"({"Volumes":[{"Name":"a","UsageData":{"RefCount":"1"}}]})",
       "failure: member Volumes: element 0: member UsageData.RefCount: expected an integer"},
  };
  // A size of 0 is a known size and stays 0, while null becomes -1. Volumes is needed here,
  // although DiskUsage accepts an answer without it, and a volume without a Name fails here
  // although DiskUsage counts it.
  for (const auto& c : usage) {
    EXPECT_EQ(decoded_from<VolumeSizes>({c.body}), c.sizes) << c.body;
    EXPECT_EQ(std::holds_alternative<DecodeFailure>(decode_volume_sizes(c.body)), c.sizes.starts_with("failure: "))
        << c.body;
  }
}

// The list of what was deleted and SpaceReclaimed must both be present. Null stands for an empty
// list, as in an answer where nothing was removed, so a caller can loop over the result without
// asking first.
TEST(DockerCodec, VolumeAndBuildCachePrunesReadANullListAsEmptyAndNeedBothMembers) {
  const auto nothing = decode_volume_prune(R"({"VolumesDeleted":null,"SpaceReclaimed":0})");
  ASSERT_TRUE(std::holds_alternative<VolumePruneResponse>(nothing));
  EXPECT_TRUE(std::get<VolumePruneResponse>(nothing).VolumesDeleted.empty());
  const auto volumes = decode_volume_prune(R"({"VolumesDeleted":["e3027d79","named"],"SpaceReclaimed":5000})");
  ASSERT_TRUE(std::holds_alternative<VolumePruneResponse>(volumes));
  EXPECT_EQ(std::get<VolumePruneResponse>(volumes).VolumesDeleted, (std::vector<std::string>{"e3027d79", "named"}));
  EXPECT_EQ(std::get<VolumePruneResponse>(volumes).SpaceReclaimed, 5000);

  const auto no_cache = decode_build_cache_prune(R"({"CachesDeleted":null,"SpaceReclaimed":0})");
  ASSERT_TRUE(std::holds_alternative<BuildCachePruneResponse>(no_cache));
  EXPECT_TRUE(std::get<BuildCachePruneResponse>(no_cache).CachesDeleted.empty());
  const auto cache = decode_build_cache_prune(R"({"CachesDeleted":["wcv1x7","kr0hjp"],"SpaceReclaimed":100043})");
  ASSERT_TRUE(std::holds_alternative<BuildCachePruneResponse>(cache));
  EXPECT_EQ(std::get<BuildCachePruneResponse>(cache).CachesDeleted, (std::vector<std::string>{"wcv1x7", "kr0hjp"}));
  EXPECT_EQ(std::get<BuildCachePruneResponse>(cache).SpaceReclaimed, 100043);

  const struct {
    // Both tables are declared in one statement because the struct has no name: a second
    // declaration could not refer to its type.
    std::string_view body;
    std::string_view failure;
  } volume_failures[] = {
      {R"({"VolumesDeleted":[]})", "missing member SpaceReclaimed"},
      {R"({"SpaceReclaimed":0})", "missing member VolumesDeleted"},
      {R"({"VolumesDeleted":[1],"SpaceReclaimed":0})", "member VolumesDeleted: element 0: expected a string"},
      {R"({"VolumesDeleted":[],"SpaceReclaimed":-1.5})", "member SpaceReclaimed: expected an integer"},
  }, cache_failures[] = {
      {R"({"CachesDeleted":[]})", "missing member SpaceReclaimed"},
      {R"({"SpaceReclaimed":0})", "missing member CachesDeleted"},
      {R"({"CachesDeleted":"x","SpaceReclaimed":0})", "member CachesDeleted: expected a list"},
  };
  // Unlike a null list, an element of the wrong type or a fractional SpaceReclaimed is a failure;
  // -1.5 is not rounded to an integer.
  for (const auto& f : volume_failures) {
    const auto decoded = decode_volume_prune(f.body);
    ASSERT_TRUE(std::holds_alternative<DecodeFailure>(decoded)) << f.body;
    EXPECT_EQ(std::get<DecodeFailure>(decoded).message, f.failure);
  }
  for (const auto& f : cache_failures) {
    const auto decoded = decode_build_cache_prune(f.body);
    ASSERT_TRUE(std::holds_alternative<DecodeFailure>(decoded)) << f.body;
    EXPECT_EQ(std::get<DecodeFailure>(decoded).message, f.failure);
  }
}

TEST(DockerCodec, RemovalAndPruneAnswersReadTheirItemsAndANullListAsEmpty) {
  // Each item says one thing: a tag taken off or an image deleted. The other member stays an empty
  // optional, which is what the check on the first item's Deleted looks at.
  const auto removed = decode_image_delete(R"([{"Untagged":"app:v1"},{"Deleted":"sha256:1"},{"Deleted":"sha256:2"}])");
  ASSERT_TRUE(std::holds_alternative<std::vector<ImageDeleteResponseItem>>(removed));
  const auto& items = std::get<std::vector<ImageDeleteResponseItem>>(removed);
  ASSERT_EQ(items.size(), 3U);
  EXPECT_EQ(items[0].Untagged, "app:v1");
  EXPECT_FALSE(items[0].Deleted);
  EXPECT_EQ(items[2].Deleted, "sha256:2");

  const auto nothing = decode_image_prune(R"({"ImagesDeleted":null,"SpaceReclaimed":0})");
  ASSERT_TRUE(std::holds_alternative<ImagePruneResponse>(nothing));
  EXPECT_TRUE(std::get<ImagePruneResponse>(nothing).ImagesDeleted.empty());
  const auto pruned = decode_image_prune(R"({"ImagesDeleted":[{"Deleted":"sha256:1"}],"SpaceReclaimed":4096})");
  ASSERT_TRUE(std::holds_alternative<ImagePruneResponse>(pruned));
  EXPECT_EQ(std::get<ImagePruneResponse>(pruned).ImagesDeleted.size(), 1U);
  EXPECT_EQ(std::get<ImagePruneResponse>(pruned).SpaceReclaimed, 4096);
  // In turn: no SpaceReclaimed, no ImagesDeleted, and an item that is not an object. The first has
  // a null list, which is fine by itself, so it fails for the missing member alone.
  for (const std::string_view bad : {R"({"ImagesDeleted":null})", R"({"SpaceReclaimed":0})",
                                     R"({"ImagesDeleted":[1],"SpaceReclaimed":0})"}) {
    EXPECT_TRUE(std::holds_alternative<DecodeFailure>(decode_image_prune(bad))) << bad;
  }
}

TEST(DockerCodec, VersionNeedsVersionAndApiVersion) {
  // Platform and Components are objects and lists that the decoder has to step over to reach the
  // members it keeps. The Name inside them must not be mistaken for a member of the answer.
  const auto version = decode_system_version(
      R"({"Platform":{"Name":""},"Components":[{"Name":"Engine"}],"Version":"20.10.24+dfsg1","ApiVersion":"1.41",)"
      R"("MinAPIVersion":"1.12","Os":"linux","Arch":"amd64","KernelVersion":"6.1.0"})");
  ASSERT_TRUE(std::holds_alternative<SystemVersion>(version));
  EXPECT_EQ(std::get<SystemVersion>(version).Version, "20.10.24+dfsg1");
  EXPECT_EQ(std::get<SystemVersion>(version).ApiVersion, "1.41");
  EXPECT_EQ(std::get<SystemVersion>(version).Os, "linux");
  // Version alone is not enough: without ApiVersion the whole answer is a failure, and no
  // half-filled record comes back.
  const auto lacking = decode_system_version(R"({"Version":"20.10.24+dfsg1"})");
  ASSERT_TRUE(std::holds_alternative<DecodeFailure>(lacking));
  EXPECT_EQ(std::get<DecodeFailure>(lacking).message, "missing member ApiVersion");
}

// The daemon has two wordings for yes, "must force" for a tag in use and "must be forced" for an
// image ID. The no wording, "cannot be forced", shares the words "be forced" with one of them, so
// a search for those alone would be wrong. Words that fit neither give false.
TEST(DockerCodec, ARemovalCanBeForcedWhenTheDaemonsWordsSaySo) {
  const struct {
    std::string_view words;
    bool can_force;
  } cases[] = {
      {R"(conflict: unable to remove repository reference "app:v1" (must force) - container 3f1c9a4e5b6d is using )"
       "its referenced image 0123456789ab",
       true},
      {"conflict: unable to delete 0123456789ab (must be forced) - image is being used by stopped container "
       "3f1c9a4e5b6d",
       true},
      {"conflict: unable to delete 0123456789ab (must be forced) - image is referenced in multiple repositories", true},
      {"conflict: unable to delete 0123456789ab (cannot be forced) - image is being used by running container "
       "3f1c9a4e5b6d",
       false},
      {"conflict: unable to delete 0123456789ab (cannot be forced) - image has dependent child images", false},
      {"something else", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(removal_can_be_forced(c.words), c.can_force) << c.words;
  }
}

// The texts in an image are views into memory that its list owns. A copy therefore has to point
// its views at memory of its own, and a move has to hand that memory over without shifting it.
TEST(ImageSummaries, CopiesAreDeepAndMovesKeepTheViews) {
  const auto decoded = decode_image_list("[" + image_json({}, R"({"k":"v"})") + "]");
  ASSERT_TRUE(std::holds_alternative<ImageSummaries>(decoded));
  // Held in an optional so that the list can be destroyed in the middle of the test.
  std::optional<ImageSummaries> original = std::get<ImageSummaries>(decoded);
  const ImageSummaries copy = *original;
  ImageSummaries moved = std::move(*original);
  // Ends the original before anything is read: a view in the copy or in the moved list that still
  // pointed into it would now dangle.
  original.reset();
  // The cast gives both pointers the same type; without it the list in braces mixes const and
  // non-const pointers and the loop does not compile.
  for (const ImageSummaries* list : {&copy, static_cast<const ImageSummaries*>(&moved)}) {
    ASSERT_EQ(list->size(), 1U);
    EXPECT_EQ(list->front().Id, "sha256:1");
    EXPECT_EQ(test::texts(list->front().RepoTags), std::vector<std::string>{"sample:latest"});
    EXPECT_EQ(list->front().Labels.front().second, "v");
  }
  // Compares addresses, not text: both Ids read the same but must lie in different memory.
  EXPECT_NE(copy.front().Id.data(), moved.front().Id.data());
  // An image of the list itself, added again, and many more: every view stays where it was.
  const std::string_view first_id = moved.front().Id;
  // The argument is an element of the list that is growing, so push_back must cope with its
  // storage moving while it still reads from it. Ten thousand rounds make such growth certain to
  // happen.
  for (int i = 0; i < 10'000; ++i) {
    moved.push_back(moved.front());
  }
  // Equal addresses, not just equal text: the first Id has not moved although the list now holds
  // 10,001 images, so views taken earlier by callers remain good.
  EXPECT_EQ(moved.front().Id.data(), first_id.data());
  EXPECT_EQ(moved.back().Id, "sha256:1");
  EXPECT_EQ(test::texts(moved.back().RepoTags), std::vector<std::string>{"sample:latest"});
}

// Three steps, each used when the one before gives nothing: the message member, the body with the
// white space at its ends removed, the reason passed in. JSON without a message member is shown as
// it came, and an empty body leads to the reason.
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
    // Emptied after each piece, since one piece may complete several lines or none. An empty
    // optional means that nothing is ready yet, not that the body is over.
    while (auto item = lines.take()) {
      items.push_back(std::move(*item));
    }
  }
  // A last line without a line feed becomes an item only now, so the items have to be taken once
  // more afterwards.
  lines.finish();
  while (auto item = lines.take()) {
    items.push_back(std::move(*item));
  }
  return items;
}

// A record ends at its line feed, wherever the pieces begin or end. The third row cuts two records
// in the middle and sends the last line feed by itself; the fourth has a piece that ends in a
// blank line and another that starts with one.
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
    // Makes a string of one character, by count and character.
    bytes.emplace_back(1, ch);
  }
  EXPECT_EQ(summary(lines_of(bytes)), expected);
}

// A full JSON object is not enough: the item appears once the line feed arrives. The piece that
// brings it also starts the next record, which must be held back until its own line is complete.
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
  // There is no line feed here, so this record comes out through finish.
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

// After a failure nothing more comes out: neither the good record behind it in the same piece nor
// the one in the next piece. In the summary, an exclamation mark sets a failure apart from a
// status.
TEST(PullLines, AFailureIsTheLastItem) {
  const std::string ok1 = R"({"status":"Pulling fs layer","id":"l1"})";
  const std::string ok2 = R"({"status":"Waiting","id":"l1"})";
  const std::string failed = R"({"errorDetail":{"message":"manifest unknown"},"error":"manifest unknown"})";
  EXPECT_EQ(summary(lines_of({ok1 + "\n" + ok2 + "\n" + failed + "\n" + ok1 + "\n", ok2 + "\n"})),
            (std::vector<std::string>{"Pulling fs layer", "Waiting", "!manifest unknown"}));

  // A line that is not JSON becomes a failure item of its own and ends the items, just as an error
  // sent by the daemon does. The good record before it is kept.
  const auto invalid = summary(lines_of({ok1 + "\nnot json\n" + ok2 + "\n"}));
  ASSERT_EQ(invalid.size(), 2U);
  EXPECT_EQ(invalid[0], "Pulling fs layer");
  // A result of 0 from rfind starting at 0 means that the text begins with these words; whatever
  // the parser adds behind them is left open.
  EXPECT_EQ(invalid[1].rfind("!invalid pull record: invalid JSON", 0), 0U) << invalid[1];

  // This line has no line feed, so the failure is found at finish and must still come out as an
  // item.
  const auto wrong_type = summary(lines_of({R"({"status":7})"}));
  EXPECT_EQ(wrong_type, std::vector<std::string>{"!invalid pull record: member status: expected a string"});
  // An empty list is valid JSON but not a record, so the words differ from those for broken JSON.
  EXPECT_EQ(summary(lines_of({"[]\n"})), std::vector<std::string>{"!invalid pull record: expected an object"});
}

// Blank lines, with or without a carriage return, are skipped rather than read as broken records,
// and finish on a body that never had a byte adds no item.
TEST(PullLines, AnEmptyBodyHasNoItems) {
  EXPECT_TRUE(lines_of({}).empty());
  EXPECT_TRUE(lines_of({"\n\r\n"}).empty());
}

}  // namespace
}  // namespace zarured::wire
