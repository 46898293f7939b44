#pragma once

// An image reference as a user types it ("nextcloud:latest", "127.0.0.1:5000/team/app:v2",
// "name@sha256:..."), read as the docker command line reads it, into what a pull request
// carries. No I/O.

#include <string>
#include <string_view>
#include <variant>

namespace zarured::wire {

// What a pull request carries for a reference.
struct ImageReference {
  // The repository: the reference without its tag or digest, in the short form the docker
  // command line sends ("nextcloud" for "docker.io/library/nextcloud", "team/app" for
  // "index.docker.io/team/app"; a registry host other than Docker Hub's stays).
  std::string fromImage;
  // The digest when there is one ("sha256:" and its digits), else the tag, else "latest".
  std::string tag;

  friend bool operator==(const ImageReference&, const ImageReference&) = default;
};

// Why a text is no reference the docker command line would pull: words for a status line,
// such as "the repository name must be lowercase" (naming the part at fault, not the whole text).
struct ReferenceRefusal {
  std::string reason;
};

// The grammar: [HOST[:PORT]/]PATH[:TAG][@DIGEST]. The first part before a "/" is a registry host
// when it holds a "." or a ":" or is "localhost"; otherwise the reference is Docker Hub's, and
// a PATH of one part is an official image ("library/"). PATH is parts of lowercase letters and
// digits, joined within a part by one ".", one or two "_" or dashes, the parts joined by "/";
// the whole name at most 255 characters. TAG: up to 128 letters, digits, "_", "." and "-", not
// starting with "." or "-". DIGEST: "sha256:" and 64 lowercase hexadecimal digits (or sha384,
// sha512 with 96 or 128). Refused besides: an empty text, white space or control characters,
// and a text of 64 hexadecimal digits alone (an image ID, not a name).
[[nodiscard]] std::variant<ImageReference, ReferenceRefusal> read_image_reference(std::string_view text);

}  // namespace zarured::wire
