#include "services/loopback/loopback_services.h"

#include <memory>

#include "services/settings/module_folder.h"
#include "services/settings/region_hosts.h"
#include "services/settings/service_settings.h"
#include "support/temp_folder.h"

namespace loopback {

std::optional<State> ReadState() {
  const std::string text = testsupport::ReadWholeFile(ModuleFolder() + "loopback_services.json");
  if (text.empty()) return std::nullopt;
  Json::Value root;
  Json::CharReaderBuilder builder;
  const std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  std::string errors;
  if (!reader->parse(text.data(), text.data() + text.size(), &root, &errors)) return std::nullopt;
  State state;
  state.control_port = static_cast<uint16_t>(root["control_port"].asUInt());
  state.api_port = static_cast<uint16_t>(root["ports"]["api"].asUInt());
  state.untrusted_port = static_cast<uint16_t>(root["ports"]["untrusted"].asUInt());
  state.wrong_name_port = static_cast<uint16_t>(root["ports"]["wrong_name"].asUInt());
  state.ca_pem = root["ca_pem"].asString();
  state.log_key = root["log_key"].asString();
  return state;
}

Json::Value Command(const State& state, const Json::Value& command) {
  Json::StreamWriterBuilder writer;
  writer["indentation"] = "";
  const std::optional<std::string> reply =
      ExchangeLine(state.control_port, Json::writeString(writer, command) + "\n");
  Json::Value answer;
  if (!reply) {
    answer["ok"] = false;
    return answer;
  }
  Json::CharReaderBuilder builder;
  const std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  std::string errors;
  if (!reader->parse(reply->data(), reply->data() + reply->size(), &answer, &errors)) {
    answer = Json::Value();
    answer["ok"] = false;
  }
  return answer;
}

Json::Value Requests(const State& state, const std::string& service) {
  Json::Value command;
  command["op"] = "requests";
  command["service"] = service;
  return Command(state, command)["requests"];
}

bool BeginCase(const State& state) {
  Json::Value reset;
  reset["op"] = "reset";
  if (!Command(state, reset)["ok"].asBool()) return false;
  SetServiceSettingsPathForTest("");
  SetCurrentRegion("DEFAULT");
  UseLoopbackTransport(state);
  return true;
}

void Script(const State& state, Json::Value rule) {
  Json::Value command;
  command["op"] = "script";
  command["service"] = "api";
  command["rule"] = std::move(rule);
  Command(state, command);
}

}  // namespace loopback
