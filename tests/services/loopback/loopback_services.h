// The loopback services of the test run, as the ctest fixture started them: their ports, the
// run's CA and a client for their control port. The fixture writes loopback_services.json and
// vavezur_services.json next to the test program.
#pragma once

#include <json/json.h>

#include <cstdint>
#include <optional>
#include <string>

namespace loopback {

struct State {
  uint16_t control_port = 0;
  uint16_t api_port = 0;
  uint16_t untrusted_port = 0;
  uint16_t wrong_name_port = 0;
  std::string ca_pem;
  std::string log_key;
};

// The services of this run, or nothing when no fixture started them.
std::optional<State> ReadState();

// One command to the control port, and its answer ({"ok": false, ...} when it cannot be sent).
Json::Value Command(const State& state, const Json::Value& command);
// The requests that reached a service ("api", "untrusted", "wrong_name").
Json::Value Requests(const State& state, const std::string& service);
// What a test of the services does before each case: the services' requests and faults reset,
// the settings file that the fixture wrote beside the program and the region "DEFAULT" in use,
// and new clients on the loopback transport. False when the services refused the reset.
bool BeginCase(const State& state);
// Queues a fault for the next request of the api service whose path starts with `path`.
void Script(const State& state, Json::Value rule);

// Makes new HTTPS clients reach the services with the run's CA trusted: natively through the
// test transport, under Wine through WinINet (the fixture has trusted the CA in the prefix).
void UseLoopbackTransport(const State& state);
void StopUsingLoopbackTransport();

// One line to a loopback TCP port and the line that answers it (win/ and posix/).
std::optional<std::string> ExchangeLine(uint16_t port, const std::string& line);

}  // namespace loopback
