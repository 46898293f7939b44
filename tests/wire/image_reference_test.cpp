#include <string>
#include <string_view>
#include <variant>

#include <gtest/gtest.h>

#include "wire/image_reference.hpp"

namespace zarured::wire {
namespace {

const std::string digest = "sha256:" + std::string(64, 'a') ;
const std::string other_digest = "sha256:0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";

TEST(ImageReference, ReadsWhatThePullRequestCarriesAsTheDockerCommandLineDoes) {
  const struct {
    std::string text;
    ImageReference carried;
  } cases[] = {
      // The Store page's text as it starts: exactly the request of before.
      {"nextcloud:latest", {"nextcloud", "latest"}},
      {"nextcloud", {"nextcloud", "latest"}},
      // Docker Hub written out, its older name, its official images' "library/".
      {"library/nextcloud:27", {"nextcloud", "27"}},
      {"docker.io/library/nextcloud:27", {"nextcloud", "27"}},
      {"docker.io/nextcloud", {"nextcloud", "latest"}},
      {"index.docker.io/team/app", {"team/app", "latest"}},
      {"team/app:v2", {"team/app", "v2"}},
      // The command line sends the short form it makes, read once more: a Docker Hub path whose
      // first part reads as a registry host loses Docker Hub's name.
      {"docker.io/docker.io/team/app", {"team/app", "latest"}},
      // Read twice, not until nothing changes: the daemon reads what is sent as Docker Hub's
      // "library/app".
      {"docker.io/docker.io/docker.io/library/app", {"docker.io/library/app", "latest"}},
      // A registry host with a port, a path of several parts; the tag after the last "/" only.
      {"127.0.0.1:5000/team/app:v2", {"127.0.0.1:5000/team/app", "v2"}},
      {"127.0.0.1:5000/team/app", {"127.0.0.1:5000/team/app", "latest"}},
      {"localhost:5000/app", {"localhost:5000/app", "latest"}},
      {"localhost/app:1.0", {"localhost/app", "1.0"}},
      {"Registry.Example.com/a/b/c:TAG_1.2-x", {"Registry.Example.com/a/b/c", "TAG_1.2-x"}},
      // Without a "/" a ":" starts the tag, whatever comes before it.
      {"localhost:5000", {"localhost", "5000"}},
      // Separators inside a part: ".", "_", "__" and runs of dashes.
      {"a.b_c__d---e-f", {"a.b_c__d---e-f", "latest"}},
      // A first part that is no registry host is read as a path part, as the command line reads it.
      {"a_b.c/d", {"a_b.c/d", "latest"}},
      // A digest, with or without a tag: the digest goes as the tag.
      {"app@" + digest, {"app", digest}},
      {"127.0.0.1:5000/team/app:v2@" + other_digest, {"127.0.0.1:5000/team/app", other_digest}},
      {"app@sha512:" + std::string(128, '0'), {"app", "sha512:" + std::string(128, '0')}},
      // The longest tag.
      {"app:" + std::string(128, 'x'), {"app", std::string(128, 'x')}},
  };
  for (const auto& c : cases) {
    const auto read = read_image_reference(c.text);
    ASSERT_TRUE(std::holds_alternative<ImageReference>(read))
        << c.text << ": " << std::get<ReferenceRefusal>(read).reason;
    EXPECT_EQ(std::get<ImageReference>(read), c.carried) << c.text;
  }
}

TEST(ImageReference, RefusesWhatTheDockerCommandLineRefusesWithAReason) {
  // Longer than 255 characters as a whole, "docker.io/library/" included.
  const std::string long_name = std::string(240, 'a');
  const struct {
    std::string text;
    std::string_view reason;  // a part of it
  } cases[] = {
      {"", "empty"},
      {"Nextcloud", "must be lowercase"},
      {"team/App:v1", "must be lowercase"},
      {"127.0.0.1:5000/Team/app", "must be lowercase"},
      {"next cloud", "no spaces"},
      {" nextcloud:latest", "no spaces"},
      {"nextcloud:latest\n", "control characters"},
      {"nextcloud:", "the tag \"\" is none"},
      {"nextcloud:.x", "the tag \".x\" is none"},
      {"nextcloud:a/b", "\"nextcloud:a\" is no registry host"},
      {"app:" + std::string(129, 'x'), "1 to 128"},
      {"next..cloud", "\"next..cloud\" is no repository name part"},
      {"a___b", "is no repository name part"},
      {"-app", "is no repository name part"},
      {"app-", "is no repository name part"},
      {"caf\xc3\xa9", "is no repository name part"},
      {"app/", "empty part"},
      {"team//app", "empty part"},
      {"/app", "empty part"},
      {"example.com:abc/app", "\"example.com:abc\" is no registry host"},
      {"[::1]:5000/app", "is no registry host"},
      {"app:v1:v2", "\"app:v1\" is no repository name part"},
      {"app@sha256:abc", "64 lowercase hexadecimal digits"},
      {"app@sha256:" + std::string(64, 'A'), "64 lowercase hexadecimal digits"},
      {"app@md5:0123456789abcdef0123456789abcdef", "unsupported digest algorithm \"md5\""},
      {"app@", "the digest must be"},
      {std::string(64, 'f'), "image ID"},
      {long_name, "longer than 255 characters"},
  };
  for (const auto& c : cases) {
    const auto read = read_image_reference(c.text);
    ASSERT_TRUE(std::holds_alternative<ReferenceRefusal>(read)) << c.text;
    const std::string& reason = std::get<ReferenceRefusal>(read).reason;
    EXPECT_NE(reason.find(c.reason), std::string::npos) << c.text << ": " << reason;
  }
  // At the limit: 255 characters with Docker Hub's prefix.
  const std::string at_limit(255 - std::string_view("docker.io/library/").size(), 'a');
  EXPECT_TRUE(std::holds_alternative<ImageReference>(read_image_reference(at_limit)));
  EXPECT_TRUE(std::holds_alternative<ReferenceRefusal>(read_image_reference(at_limit + "a")));
}

}  // namespace
}  // namespace zarured::wire
