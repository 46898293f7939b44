/*
 * Builds the guard's own answer in memory and returns it as one string, which the caller can log
 * around and send with a single write.
 */
#include "guard/refusal.hpp"

#include <sstream>

#include <boost/beast/http/message.hpp>
#include <boost/beast/http/string_body.hpp>
#include <boost/beast/http/write.hpp>
#include <boost/json/serialize.hpp>
#include <boost/json/value.hpp>

namespace zarured::guard {

namespace http = boost::beast::http;

std::string refusal_response(const Refusal& refusal) {
  http::response<http::string_body> answer{static_cast<http::status>(refusal.status), 11};
  answer.set(http::field::content_type, "application/json");
  answer.keep_alive(false);
  answer.body() = boost::json::serialize(boost::json::value{{"message", refusal.message}});
  // Sets Content-Length from the body's size, so it has to come after the body is filled in.
  answer.prepare_payload();
  std::ostringstream text;
  text << answer;
  return std::move(text).str();
}

}  // namespace zarured::guard
