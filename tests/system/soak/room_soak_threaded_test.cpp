// Eight clients in one room for a long while, each a process of its own on the C API with the
// real engine on scripted devices, through the loopback application server and room server.
// A schedule of faults runs in cycles: members leave and come back, the server loses a fifth
// of the voice it relays, a talker's microphone and a listener's speaker are pulled out and
// put back, the room server restarts and forgets the room, and the server's traffic passes a
// relay that mutates it, over UDP and then over TCP. After each event a member talks and every
// other member in the room must hear it within a deadline. At the end each
// member's memory in use, open files and threads are back near where they were after the
// first cycle.
//
// The sequence numbers on the voice's road wrap within the run: each member's voice packets
// start just short of the wrap of their 16-bit sequence, and the server numbers the frames it
// relays to a member from just short of 2^32. A talker whose sequence wraps while it talks
// goes on until every listener has heard it well past the wrap, and each member must later
// hear voice again after its relay numbering wrapped.
//
// Every other cycle the server sets its rooms' audio with repair on: each member that enters
// is told to send Reed-Solomon parity and in-band FEC. The run starts so, which puts the voice
// sequences' wraps under parity; the cycles between keep the library's own defaults, which it
// uses when no server says otherwise. (Retransmission stays off: with it a silent member
// sends each end of stream six times, some 200 packets a second, more than the loopback
// server relays to eight members in time on a loaded machine.)
//
// Two cycles by default; VZ_SOAK_MINUTES=N repeats the cycles for N minutes and prints the
// figures of each.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "room/support/room_server_client.h"
#include "services/loopback/loopback_services.h"
#include "session/support/child_process.h"
#include "support/wait_for.h"
#include "system/soak/member_os.h"
#include "system/soak/soak_member.h"
#include "vavezur/vavezur.h"

namespace {
using soak::Order;

constexpr int kMembers = 8;
constexpr const char* kRoomId = "4101";
constexpr const char* kServer = "soak";
constexpr const char* kRoomKey = "9f8e7d6c5b4a39281706f5e4d3c2b1a0";
// Voice must come back within this after an event. After a restart a member learns that its
// room is gone at its next member fetch (every 20 s), is removed and enters again.
constexpr auto kVoiceReturns = std::chrono::seconds(20);
constexpr auto kVoiceReturnsAfterRestart = std::chrono::seconds(90);
// Silence before a talker starts: what was heard before cannot count for it.
constexpr uint64_t kSilenceMs = 800;
constexpr uint32_t kRestartDownMs = 2000;
// How long every frame from the server is mutated on its way to the members, and how long voice
// may take to come back afterwards: a member whose TCP connection ended, or whom a broken reply
// removed, enters again first.
constexpr auto kMutatedFor = std::chrono::seconds(8);
constexpr auto kVoiceReturnsAfterMutation = std::chrono::seconds(60);
// How far a member may drift from its figures after the first cycle (its pools and caches
// still grow by about a megabyte over the next ten cycles, then stay).
constexpr uint64_t kInUseSlackBytes = 8u << 20;
const uint32_t kFileSlack = soak::kOpenFileSlack;
constexpr uint32_t kThreadSlack = 2;
// The figures are taken at their lowest over this time.
constexpr auto kSettleTime = std::chrono::seconds(3);
// The server's numbering of the frames it relays to a member starts this many short of 2^32.
constexpr uint64_t kRelayFramesBeforeWrap = 100;
// Voice heard this long after the talker's sequence wrapped was sent after the wrap: the
// jitter buffer holds at most a second, and concealment fades within a few packets.
constexpr uint64_t kHeardPastWrapMs = 1500;
// A talker whose last relayed sequence number is this close below the wrap goes on talking
// until it has wrapped.
constexpr uint32_t kNearWrap = 4 * soak::kPacketsBeforeWrap;

// Where a talker's voice sequence wrapped, and how long after the wrap every listener had
// heard it.
struct SequenceWrap {
  int talker = 0;
  std::string event;
  uint64_t at_ms = 0;
  uint32_t from = 0, to = 0;
  uint64_t heard_after_ms = 0;
  bool while_talking = false;
};

Json::Value Op(const char* name) {
  Json::Value c;
  c["op"] = name;
  return c;
}

// The audio a server with repair on sets: the library's own defaults for this room (Opus at
// 16 kHz, 40 ms packets), with one parity packet for every two and in-band FEC for 10 % loss.
Json::Value RepairOnEnter() {
  Json::Value c = Op("push_on_enter");
  Json::Value& a = c["audio"];
  a["format_a"] = 16000;
  a["codec"] = 0x1021;
  a["format_b"] = 1;
  a["bitrate"] = 30000;
  a["packet_span"] = 40;
  a["aec"] = true;
  a["agc"] = true;
  a["ns"] = true;
  a["vad"] = true;
  a["fb"] = true;
  a["jitter0"] = 200;
  a["jitter1"] = 400;
  a["jitter2"] = 1000;
  a["jitter3"] = 100;
  a["fec"] = 10;
  a["rs"] = true;
  a["rs_n"] = 2;
  a["rs_m"] = 1;
  return c;
}

std::string Env(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}

TEST(RoomSoakMember, Member) {
  const std::string dir = Env("VZ_SOAK_DIR");
  if (dir.empty()) GTEST_SKIP() << "a member of the room run, started by it";
  soak::EndProcess(soak::RunMember(dir, std::stoi(Env("VZ_SOAK_INDEX")), kRoomId));
}

class SoakRoom {
 public:
  explicit SoakRoom(const loopback::State& services) : services_(services) {
    dir_ = (std::filesystem::temp_directory_path() /
            ("vz_soak_" + std::to_string(soak::MonotonicMs())))
               .string();
    std::filesystem::create_directories(dir_);
    control_.Run(R"({"op": "reset"})");
    loopback::Command(services_, Op("reset"));
    udp_port_ = control_.Open(kServer).first;
    Json::Value open_relay = Op("relay");
    open_relay["server"] = kServer;
    const Json::Value ports = control_.Command(open_relay);
    relay_udp_port_ = static_cast<uint16_t>(ports["udp"].asUInt());
    relay_tcp_port_ = static_cast<uint16_t>(ports["tcp"].asUInt());
    Json::Value relay = Op("relay_from");
    relay["sequence"] = static_cast<Json::UInt64>((uint64_t{1} << 32) - kRelayFramesBeforeWrap);
    control_.Command(relay);
    control_.Command(RepairOnEnter());
    Admit();
  }
  ~SoakRoom() {
    for (int i = 0; i < kMembers; ++i) {
      if (started_[i]) soak::WriteOrder(dir_, i, ++numbers_[i], Order::kQuit);
    }
    for (int i = 0; i < kMembers; ++i) {
      if (started_[i]) {
        EXPECT_EQ(members_[i].Wait(std::chrono::seconds(60)), 0) << "member " << i;
      }
    }
    // The relay numbering and the parameters pushed on entry are this run's own: the tests
    // that use the room server after it must find its defaults.
    control_.Run(R"({"op": "reset"})");
    // The members' logs stay for a run that failed.
    if (::testing::Test::HasFailure()) {
      std::printf("the members' logs are in %s\n", dir_.c_str());
    } else {
      std::filesystem::remove_all(dir_);
    }
  }

  // The application server admits every member to the room server. Said again once a cycle:
  // the loopback services end themselves after a quarter of an hour without a command.
  void Admit() {
    Json::Value c;
    c["op"] = "enter_room";
    c["answer"]["result"] = 0;
    c["answer"]["key"] = kRoomKey;
    c["answer"]["servers"][0]["port"] = admitted_port_ ? admitted_port_ : udp_port_;
    c["answer"]["servers"][0]["tcp"] = admitted_tcp_ ? 1 : 0;
    ASSERT_TRUE(loopback::Command(services_, c)["ok"].asBool());
  }
  // From now on members are admitted through the relay, over TCP or UDP; or, with `relayed`
  // false, straight to the server again.
  void AdmitThroughRelay(bool relayed, bool tcp) {
    admitted_port_ = relayed ? (tcp ? relay_tcp_port_ : relay_udp_port_) : 0;
    admitted_tcp_ = relayed && tcp;
    Admit();
  }
  // Every frame from the server to the members is mutated (a seeded draw of the relay's
  // faults), or, with `on` false, passes clean again; the relay must have changed frames
  // meanwhile, or the members' traffic did not pass it. What the relay did is printed.
  void MutateServerTraffic(bool on, bool tcp, uint32_t seed) {
    if (!on) {
      Json::Value stats = Op("relay_stats");
      stats["server"] = kServer;
      const Json::Value got = control_.Command(stats);
      const Json::Value& down = got["counts"]["down"];
      const uint32_t taken = got["rules"].empty() ? 0 : got["rules"][0]["taken"].asUInt();
      std::printf(
          "relay, since it opened: %u frames from the server, %u changed, %u passed on; %u "
          "changed in this phase\n",
          down["frames"].asUInt(), down["changed"].asUInt(), down["passed"].asUInt(), taken);
      EXPECT_GT(taken, 0u) << "no frame from the server passed the relay's faults";
    }
    Json::Value c = Op(on ? "relay_fault" : "relay_clear");
    c["server"] = kServer;
    if (on) {
      c["rule"]["kind"] = "mutate";
      c["rule"]["direction"] = "down";
      c["rule"]["transport"] = tcp ? "tcp" : "udp";
      c["rule"]["seed"] = seed;
    }
    ASSERT_TRUE(control_.Command(c)["ok"].asBool());
  }
  // Members that are not in the room (their connection ended, or a broken reply removed them
  // and entering again failed while the traffic was broken) are told to enter, as a game would.
  bool EnterAgain(const std::vector<int>& who) {
    int told = 0;
    for (int i : who) {
      const auto s = soak::ReadStatus(dir_, i);
      if (s && s->room_state == VYRA_ROOM_ENTERED) continue;
      if (!Give(i, Order::kEnter)) return false;
      ++told;
    }
    std::printf("%d members told to enter again\n", told);
    return WaitFor([&] { return StateOf(who, VYRA_ROOM_ENTERED); }, std::chrono::seconds(90));
  }

  // Starts the member processes; false when this system cannot start a process.
  bool Start() {
    for (int i = 0; i < kMembers; ++i) {
      const std::vector<std::string> env = {"VZ_SOAK_DIR=" + dir_,
                                            "VZ_SOAK_INDEX=" + std::to_string(i)};
      if (!members_[i].Start("RoomSoakMember.Member", env)) return false;
      started_[i] = true;
    }
    return true;
  }
  // Waits until every member has reported once.
  bool Running() {
    return WaitFor([&] { return AllStatus([](const soak::Status&) { return true; }); },
                   std::chrono::seconds(60));
  }

  // Gives an order and waits until the member has carried it out.
  bool Give(int i, Order order) {
    const uint64_t n = ++numbers_[i];
    soak::WriteOrder(dir_, i, n, order);
    return WaitFor(
        [&] {
          auto s = soak::ReadStatus(dir_, i);
          return s && s->done >= n;
        },
        std::chrono::seconds(20));
  }

  bool Enter(const std::vector<int>& who) {
    for (int i : who) {
      if (!Give(i, Order::kEnter)) return false;
      in_room_[i] = true;
    }
    return WaitFor([&] { return StateOf(who, VYRA_ROOM_ENTERED); }, std::chrono::seconds(60));
  }
  bool Exit(const std::vector<int>& who) {
    for (int i : who) {
      if (!Give(i, Order::kExit)) return false;
      in_room_[i] = false;
    }
    return WaitFor([&] { return StateOf(who, VYRA_ROOM_EXITED); }, std::chrono::seconds(30));
  }

  // The milliseconds until every other member in the room heard `talker`; nothing when one
  // did not within `limit`. `event` names the event for the record of sequence wraps.
  std::optional<uint64_t> VoiceReturns(const std::string& event, int talker,
                                       std::chrono::milliseconds limit) {
    std::vector<int> listeners;
    for (int i = 0; i < kMembers; ++i) {
      if (in_room_[i] && i != talker) listeners.push_back(i);
    }
    // Silence first.
    if (!WaitFor(
            [&] {
              const uint64_t now = soak::MonotonicMs();
              return Every(listeners,
                           [&](const soak::Status& s) { return s.heard_ms + kSilenceMs < now; });
            },
            std::chrono::seconds(20))) {
      ADD_FAILURE() << "the room did not fall silent";
      return std::nullopt;
    }
    const uint64_t start = soak::MonotonicMs();
    if (!Give(talker, Order::kTalk)) return std::nullopt;
    uint64_t last = 0;
    const bool heard = WaitFor(
        [&] {
          last = 0;
          return Every(listeners, [&](const soak::Status& s) {
            last = std::max(last, s.heard_ms);
            return s.heard_ms > start;
          });
        },
        limit);
    std::string missing;
    if (!heard) {
      for (int i : listeners) {
        auto s = soak::ReadStatus(dir_, i);
        if (!s || s->heard_ms <= start) missing += " " + std::to_string(i);
      }
    }
    const bool past_wrap = heard && HeardPastAnyWrap(event, talker, start, listeners, limit);
    Give(talker, Order::kQuiet);
    if (!heard) {
      ADD_FAILURE() << "member " << talker << " not heard by" << missing;
      return std::nullopt;
    }
    if (!past_wrap) return std::nullopt;
    talked_[talker] = true;
    for (int i : listeners) heard_ok_ms_[i] = soak::MonotonicMs();
    return last - start;
  }

  // What the server saw of the talker's voice sequence, and of the numbering of what it
  // relayed to each member.
  Json::Value Voice() { return control_.Command(Op("voice")); }
  static Json::Value SenderOf(const Json::Value& voice, int i) {
    return voice["senders"][soak::OpenIdOf(i)];
  }

  const std::vector<SequenceWrap>& sequence_wraps() const { return wraps_; }
  bool talked(int i) const { return talked_[i]; }
  uint64_t heard_ok_ms(int i) const { return heard_ok_ms_[i]; }
  uint64_t start_ms() const { return start_ms_; }

  Json::Value Server(const Json::Value& command) { return control_.Command(command); }

  soak::Status StatusOf(int i) { return soak::ReadStatus(dir_, i).value_or(soak::Status{}); }
  bool in_room(int i) const { return in_room_[i]; }

 private:
  template <class Condition>
  bool Every(const std::vector<int>& who, Condition condition) {
    for (int i : who) {
      auto s = soak::ReadStatus(dir_, i);
      if (!s || !condition(*s)) return false;
    }
    return true;
  }
  template <class Condition>
  bool AllStatus(Condition condition) {
    std::vector<int> all;
    for (int i = 0; i < kMembers; ++i) all.push_back(i);
    return Every(all, condition);
  }
  // Accounts for the wraps of the talker's voice sequence that the server saw since the last
  // one accounted for. A wrap since `start` came while it talked: it goes on until every
  // listener heard it kHeardPastWrapMs past the wrap. One before came while it was silent
  // (a member sends a few packets as it enters): the talk just heard came after it. One
  // close ahead is waited for. False when a listener did not hear within `limit`.
  bool HeardPastAnyWrap(const std::string& event, int talker, uint64_t start,
                        const std::vector<int>& listeners, std::chrono::milliseconds limit) {
    std::optional<SequenceWrap> wrap;
    auto wrapped = [&] {
      const Json::Value sender = SenderOf(Voice(), talker);
      for (const Json::Value& w : sender["wraps"]) {
        const uint64_t at = w["ms"].asUInt64();
        if (at <= accounted_ms_[talker]) continue;
        wrap = SequenceWrap{talker, event, at, w["from"].asUInt(), w["to"].asUInt(), 0, at > start};
        return true;
      }
      const Json::Value last = sender["last"];
      return last.isNull() || 0x10000 - last.asUInt() > kNearWrap;
    };
    if (!WaitFor(wrapped, limit)) {
      ADD_FAILURE() << "member " << talker << "'s sequence did not wrap as it talked";
      return false;
    }
    if (!wrap) return true;
    accounted_ms_[talker] = wrap->at_ms;
    const uint64_t after = wrap->while_talking ? wrap->at_ms + kHeardPastWrapMs : start;
    uint64_t last = 0;
    const bool heard = WaitFor(
        [&] {
          last = 0;
          return Every(listeners, [&](const soak::Status& s) {
            last = std::max(last, s.heard_ms);
            return s.heard_ms > after;
          });
        },
        limit);
    if (!heard) {
      ADD_FAILURE() << "member " << talker << " not heard past the wrap of its sequence "
                    << wrap->from << " -> " << wrap->to;
      return false;
    }
    wrap->heard_after_ms = last - wrap->at_ms;
    wraps_.push_back(*wrap);
    std::printf(
        "[%7.1f s] member %d's voice sequence wrapped %u -> %u %s; heard by all until "
        "%llu ms after it\n",
        (wrap->at_ms - start_ms_) / 1000.0, talker, wrap->from, wrap->to,
        wrap->while_talking ? "while it talked" : "while it was silent",
        static_cast<unsigned long long>(wrap->heard_after_ms));
    return true;
  }

  bool StateOf(const std::vector<int>& who, int state) {
    return Every(who, [&](const soak::Status& s) { return s.room_state == state; });
  }

  loopback::State services_;
  room_test::RoomServerControl control_;
  std::string dir_;
  uint16_t udp_port_ = 0;
  uint16_t relay_udp_port_ = 0, relay_tcp_port_ = 0;
  uint16_t admitted_port_ = 0;  // 0: the server's own UDP port
  bool admitted_tcp_ = false;
  std::array<session_test::ChildProcess, kMembers> members_;
  std::array<bool, kMembers> started_{};
  std::array<uint64_t, kMembers> numbers_{};
  std::array<bool, kMembers> in_room_{};
  std::array<bool, kMembers> talked_{};
  std::array<uint64_t, kMembers> heard_ok_ms_{};  // when it last heard a talker with the rest
  std::vector<SequenceWrap> wraps_;
  std::array<uint64_t, kMembers> accounted_ms_{};  // the last wrap accounted for
  uint64_t start_ms_ = soak::MonotonicMs();
};

struct Figures {
  uint64_t in_use = 0, resident = 0;
  uint32_t files = 0, threads = 0;
};

// Prints where each member's voice sequence and relay numbering wrapped and what it sent, and
// checks that every member that talked passed the wrap of its voice sequence and was heard
// past it, that every member heard voice again after the server's numbering of its frames
// wrapped, and that the cycles with repair on sent parity.
void CheckWraps(SoakRoom& room) {
  const Json::Value voice = room.Voice();
  uint32_t parity = 0;
  for (int i = 0; i < kMembers; ++i) {
    const auto wraps = std::count_if(room.sequence_wraps().begin(), room.sequence_wraps().end(),
                                     [&](const SequenceWrap& w) { return w.talker == i; });
    const Json::Value sender = SoakRoom::SenderOf(voice, i);
    const Json::Value relay_wraps = voice["relay_wraps"][soak::OpenIdOf(i)];
    const uint64_t first_relay_wrap = relay_wraps.empty() ? 0 : relay_wraps[0].asUInt64();
    std::printf("member %d: %u voice packets relayed; its sequence wrapped at", i,
                sender["packets"].asUInt());
    for (const Json::Value& w : sender["wraps"]) {
      std::printf(" %.1f s (%u -> %u)", (w["ms"].asUInt64() - room.start_ms()) / 1000.0,
                  w["from"].asUInt(), w["to"].asUInt());
    }
    std::printf("; packets by kind:");
    for (const std::string& kind : sender["kinds"].getMemberNames()) {
      std::printf(" %s: %u", kind.c_str(), sender["kinds"][kind].asUInt());
    }
    std::printf(", %u parity packets", sender["parity"].asUInt());
    parity += sender["parity"].asUInt();
    std::printf("; the relay numbering of its frames wrapped %u times", relay_wraps.size());
    if (!relay_wraps.empty()) {
      std::printf(", first at %.1f s", (first_relay_wrap - room.start_ms()) / 1000.0);
    }
    std::printf("\n");
    if (room.talked(i)) {
      EXPECT_GE(wraps, 1) << "member " << i;
    }
    EXPECT_FALSE(relay_wraps.empty()) << "member " << i;
    EXPECT_GT(room.heard_ok_ms(i), first_relay_wrap) << "member " << i;
  }
  EXPECT_GT(parity, 0u) << "the cycles with repair on sent no parity";
}

TEST(RoomSoakThreadedTest, EightClientsStayHealthyThroughFaults) {
  const std::optional<loopback::State> services = loopback::ReadState();
  if (!services) GTEST_SKIP() << "no loopback services";
  if (auto why = room_test::RoomServerUnavailable()) GTEST_SKIP() << *why;
  const std::string minutes_text = Env("VZ_SOAK_MINUTES");
  const double minutes = minutes_text.empty() ? 0 : std::stod(minutes_text);
  const auto run_start = std::chrono::steady_clock::now();
  auto elapsed_s = [&] {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - run_start).count();
  };

  SoakRoom room(*services);
  if (!room.Start()) GTEST_SKIP() << "the members cannot be started here";
  ASSERT_TRUE(room.Running()) << "not every member reported";
  std::vector<int> all;
  for (int i = 0; i < kMembers; ++i) all.push_back(i);
  ASSERT_TRUE(room.Enter(all)) << "not all members entered";
  ASSERT_TRUE(room.VoiceReturns("first", 0, kVoiceReturns));

  std::array<Figures, kMembers> first{};
  auto figures_of = [&](int i) {
    const soak::Status s = room.StatusOf(i);
    return Figures{s.in_use_bytes, s.resident_bytes, s.files, s.threads};
  };
  // Each member's figures at their lowest over a few seconds: an HTTPS request under way holds
  // a worker thread and a few descriptors for a moment.
  auto settled = [&] {
    std::array<Figures, kMembers> low;
    for (int i = 0; i < kMembers; ++i) low[i] = figures_of(i);
    const auto until = std::chrono::steady_clock::now() + kSettleTime;
    while (std::chrono::steady_clock::now() < until) {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      for (int i = 0; i < kMembers; ++i) {
        const Figures f = figures_of(i);
        low[i] = Figures{std::min(low[i].in_use, f.in_use), std::min(low[i].resident, f.resident),
                         std::min(low[i].files, f.files), std::min(low[i].threads, f.threads)};
      }
    }
    return low;
  };
  auto print_figures = [&](const char* when, const std::array<Figures, kMembers>& figures) {
    for (int i = 0; i < kMembers; ++i) {
      const Figures f = figures[i];
      std::printf(
          "%s member %d: in use %.1f MB, resident %.1f MB, %u files, %u threads, "
          "%u entries of its own after a removal\n",
          when, i, f.in_use / 1e6, f.resident / 1e6, f.files, f.threads,
          room.StatusOf(i).reentries);
    }
  };

  std::vector<double> returns_ms;
  std::map<std::string, std::vector<double>> returns_by_event;
  std::vector<std::string> events;  // in the order of their first run
  auto check = [&](const char* event, int talker, std::chrono::milliseconds limit) {
    const std::optional<uint64_t> ms = room.VoiceReturns(event, talker, limit);
    std::printf("[%7.1f s] %-16s member %d heard by all in %s ms\n", elapsed_s(), event, talker,
                ms ? std::to_string(*ms).c_str() : "-");
    std::fflush(stdout);
    if (ms) {
      returns_ms.push_back(static_cast<double>(*ms));
      if (!returns_by_event.count(event)) events.push_back(event);
      returns_by_event[event].push_back(static_cast<double>(*ms));
    }
    return ms.has_value();
  };

  for (int cycle = 0;; ++cycle) {
    const int t = cycle % kMembers;  // this cycle's first talker
    // Three members leave; the rest still hear each other.
    const std::vector<int> leavers = {(t + 5) % kMembers, (t + 6) % kMembers, (t + 7) % kMembers};
    ASSERT_TRUE(room.Exit(leavers));
    ASSERT_TRUE(check("exits", (t + 1) % kMembers, kVoiceReturns));
    ASSERT_TRUE(room.Enter(leavers));
    ASSERT_TRUE(check("joins", leavers[0], kVoiceReturns));

    // A fifth of the relayed voice is lost, until the server next restarts.
    Json::Value loss;
    loss["op"] = "rule";
    loss["server"] = kServer;
    loss["rule"]["out"] = 0x18;
    loss["rule"]["loss"] = 0.2;
    loss["rule"]["seed"] = cycle + 1;
    ASSERT_TRUE(room.Server(loss)["ok"].asBool());
    ASSERT_TRUE(check("loss", (t + 2) % kMembers, kVoiceReturns));

    // The talker's microphone and a listener's speaker are pulled out, then put back.
    const int talker = (t + 3) % kMembers, listener = (t + 4) % kMembers;
    ASSERT_TRUE(room.Give(talker, Order::kUnplugMic));
    ASSERT_TRUE(room.Give(listener, Order::kUnplugSpeaker));
    std::this_thread::sleep_for(std::chrono::seconds(2));  // the devices stay out a while
    ASSERT_TRUE(room.Give(talker, Order::kPlugIn));
    ASSERT_TRUE(room.Give(listener, Order::kPlugIn));
    ASSERT_TRUE(check("device removed", talker, kVoiceReturns));

    // The room server restarts and has forgotten the room; the members enter again into rooms
    // of the next cycle's audio.
    const bool repair_next = (cycle + 1) % 2 == 0;
    ASSERT_TRUE(room.Server(repair_next ? RepairOnEnter() : Op("push_on_enter"))["ok"].asBool());
    Json::Value restart;
    restart["op"] = "restart";
    restart["server"] = kServer;
    restart["down_ms"] = kRestartDownMs;
    ASSERT_TRUE(room.Server(restart)["ok"].asBool());
    ASSERT_TRUE(check("server restart", (t + 4) % kMembers, kVoiceReturnsAfterRestart));
    room.Server(Op("forget"));
    room.Admit();

    // The server's traffic passes the relay, which mutates every frame it sends for a while:
    // first over UDP, then over TCP. Then clean traffic passes and voice comes back.
    for (const bool tcp : {false, true}) {
      const char* event = tcp ? "mutated TCP" : "mutated UDP";
      ASSERT_TRUE(room.Exit(all));
      room.AdmitThroughRelay(true, tcp);
      ASSERT_TRUE(room.Enter(all)) << event;
      room.MutateServerTraffic(true, tcp, static_cast<uint32_t>(cycle * 2 + tcp + 1));
      std::this_thread::sleep_for(kMutatedFor);  // the length of the fault, not a wait
      room.MutateServerTraffic(false, tcp, 0);
      ASSERT_TRUE(room.EnterAgain(all)) << event;
      ASSERT_TRUE(check(event, (t + 5) % kMembers, kVoiceReturnsAfterMutation));
    }
    ASSERT_TRUE(room.Exit(all));
    room.AdmitThroughRelay(false, false);
    ASSERT_TRUE(room.Enter(all));

    if (cycle == 0) {
      first = settled();
      print_figures("after the first cycle,", first);
    }
    Figures total;
    for (int i = 0; i < kMembers; ++i) {
      const Figures f = figures_of(i);
      total.in_use += f.in_use;
      total.resident += f.resident;
      total.files += f.files;
      total.threads += f.threads;
    }
    std::printf(
        "[%7.1f s] cycle %d (%s) done: all members together %.1f MB in use, %.1f MB "
        "resident, %u files, %u threads\n",
        elapsed_s(), cycle, cycle % 2 == 0 ? "repair on" : "defaults", total.in_use / 1e6,
        total.resident / 1e6, total.files, total.threads);
    if (cycle >= 1 && elapsed_s() >= minutes * 60) break;
  }
  const std::array<Figures, kMembers> end = settled();
  print_figures("at the end,", end);
  auto print_returns = [](const std::string& what, std::vector<double> ms) {
    std::sort(ms.begin(), ms.end());
    if (ms.empty()) return;
    std::printf("%s: voice returned %zu times, median %.0f ms, longest %.0f ms\n", what.c_str(),
                ms.size(), ms[ms.size() / 2], ms.back());
  };
  print_returns("all events", returns_ms);
  for (const std::string& event : events) print_returns(event, returns_by_event[event]);

  CheckWraps(room);
  for (int i = 0; i < kMembers; ++i) {
    EXPECT_LE(end[i].in_use, first[i].in_use + kInUseSlackBytes) << "member " << i;
    EXPECT_LE(end[i].files, first[i].files + kFileSlack) << "member " << i;
    EXPECT_LE(end[i].threads, first[i].threads + kThreadSlack) << "member " << i;
    EXPECT_EQ(room.StatusOf(i).errors, 0u) << "member " << i;
  }
}

}  // namespace
