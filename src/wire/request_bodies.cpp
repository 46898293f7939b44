#include "wire/request_bodies.hpp"

#include <cstdint>
#include <utility>
#include <vector>

#include <boost/json/array.hpp>
#include <boost/json/object.hpp>
#include <boost/json/serialize.hpp>

namespace zarured::wire {

namespace json = boost::json;

std::string base64(std::string_view bytes) {
  static constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  std::size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    const std::uint32_t n = static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i])) << 16U |
                            static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i + 1])) << 8U |
                            static_cast<unsigned char>(bytes[i + 2]);
    out += alphabet[(n >> 18U) & 63U];
    out += alphabet[(n >> 12U) & 63U];
    out += alphabet[(n >> 6U) & 63U];
    out += alphabet[n & 63U];
  }
  if (const std::size_t rest = bytes.size() - i; rest > 0) {
    std::uint32_t n = static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i])) << 16U;
    if (rest == 2) {
      n |= static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i + 1])) << 8U;
    }
    out += alphabet[(n >> 18U) & 63U];
    out += alphabet[(n >> 12U) & 63U];
    out += rest == 2 ? alphabet[(n >> 6U) & 63U] : '=';
    out += '=';
  }
  return out;
}

const std::string& anonymous_registry_auth() {
  // Computed once; the members keep the order in which they are inserted.
  static const std::string value = [] {
    json::object credentials;
    for (const char* member :
         {"username", "password", "auth", "email", "serveraddress", "identitytoken", "registrytoken"}) {
      credentials[member] = nullptr;
    }
    return base64(json::serialize(credentials));
  }();
  return value;
}

std::string container_create_body(std::string_view image) {
  ContainerConfig config;
  config.Image = image;
  return container_create_body(config);
}

namespace {

json::array text_array(const std::vector<std::string>& texts) {
  json::array out;
  out.reserve(texts.size());
  for (const std::string& text : texts) {
    out.emplace_back(text);
  }
  return out;
}

// {"80/tcp":{}}: the docker CLI writes an exposed port as a key with an empty object.
json::object port_set(const std::vector<std::string>& ports) {
  json::object out;
  for (const std::string& port : ports) {
    out[port] = json::object();
  }
  return out;
}

json::object host_config(const ContainerConfig::Host& host) {
  json::object out;
  if (!host.Binds.empty()) {
    out["Binds"] = text_array(host.Binds);
  }
  if (!host.PortBindings.empty()) {
    json::object bindings;
    for (const auto& [port, on_host] : host.PortBindings) {
      json::array list;
      for (const ContainerConfig::PortBinding& binding : on_host) {
        list.emplace_back(json::object{{"HostIp", binding.HostIp}, {"HostPort", binding.HostPort}});
      }
      bindings[port] = std::move(list);
    }
    out["PortBindings"] = std::move(bindings);
  }
  if (host.PublishAllPorts) {
    out["PublishAllPorts"] = true;
  }
  if (!host.RestartPolicy.Name.empty()) {
    out["RestartPolicy"] = json::object{{"Name", host.RestartPolicy.Name},
                                        {"MaximumRetryCount", host.RestartPolicy.MaximumRetryCount}};
  }
  if (host.AutoRemove) {
    out["AutoRemove"] = true;
  }
  return out;
}

}  // namespace

std::string container_create_body(const ContainerConfig& config) {
  // The members keep the order in which they are inserted.
  json::object body;
  body["Image"] = config.Image;
  if (!config.Env.empty()) {
    body["Env"] = text_array(config.Env);
  }
  if (!config.ExposedPorts.empty()) {
    body["ExposedPorts"] = port_set(config.ExposedPorts);
  }
  if (json::object host = host_config(config.HostConfig); !host.empty()) {
    body["HostConfig"] = std::move(host);
  }
  return json::serialize(body);
}

}  // namespace zarured::wire
