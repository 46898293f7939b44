// The metadata job without a peer: a text that names no host ends it before any request.

#include <string>
#include <variant>

#include <gtest/gtest.h>

#include "support/metadata_job_runner.hpp"
#include "wire/metadata_request.hpp"

namespace zarured::jobs {
namespace {

TEST(MetadataJob, ATextWithoutHostEndsTheJobWithItsDiagnosticAndPostsNothing) {
  for (const std::string text : {"example.com/path", "/only/path"}) {
    const auto outcome = test::run_metadata_job(text);
    EXPECT_TRUE(outcome.posted.empty());
    EXPECT_EQ(outcome.repaints, 0);
    const auto expected = std::get<std::string>(wire::metadata_request_for(text));
    EXPECT_EQ(outcome.diagnostics, expected + "\n");
  }
}

}  // namespace
}  // namespace zarured::jobs
