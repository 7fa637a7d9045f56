// SPDX-License-Identifier: MIT
// The JACK engine's hand-overs, decided against a fake libjack whose cycles the test runs
// one at a time: no server, no timing. The worker's calls run on a thread of their own,
// and each cycle begins only once the waiting worker has judged the one before.

#include "midi/jack/jack_engine.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "midi/jack/jack_service.h"
#include "midi/modMidiFunctions.h"
#include "midi/result_codes.h"
#include "support/fake_jack.h"
#include "support/served.h"

namespace quorvi {
namespace {

using namespace std::chrono_literals;
using test::FakeJack;
using Bytes = FakeJack::Bytes;

constexpr std::uint32_t On(std::uint32_t note) { return 0x7F0090 | note << 8; }
constexpr std::uint32_t Control(std::uint32_t value) { return 0x0040B0 | value << 16; }
Bytes BytesOf(std::uint32_t word) {
  return {static_cast<std::uint8_t>(word), static_cast<std::uint8_t>(word >> 8),
          static_cast<std::uint8_t>(word >> 16)};
}

// Waits for a state, with a bound that only a broken program meets.
bool Eventually(const std::function<bool()>& state) {
  const auto end = std::chrono::steady_clock::now() + 10s;
  while (!state()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(1ms);
  }
  return true;
}

// One call on a thread of its own, as the service's worker runs it.
class OnWorker {
 public:
  explicit OnWorker(std::function<void()> call)
      : thread_([this, call = std::move(call)] {
          call();
          done_.store(true);
        }) {}
  ~OnWorker() { thread_.join(); }
  bool done() const { return done_.load(); }

 private:
  std::atomic<bool> done_{false};
  std::thread thread_;
};

// An engine over the fake whose worker's waits the test sees: `parkedAt` is 1 + the
// cycles the worker has judged while it waits for the next, 0 while it does not wait.
struct Watched {
  Watched(FakeJack& jack, JackBounds bounds = {}) : engine("quorvi", jack.library(), bounds) {
    engine.OnWaitForCycle([this](std::uint64_t at) { parkedAt.store(at); });
  }
  ~Watched() { engine.CloseClient(); }
  std::atomic<std::uint64_t> parkedAt{0};
  JackEngine engine;
};

// Until the worker has looked at the cycles run so far and waits for the next, or is done.
bool Judged(const Watched& w, const OnWorker& worker) {
  return Eventually(
      [&] { return worker.done() || w.parkedAt.load() == w.engine.CyclesEnded() + 1; });
}
// Cycles, each judged by the worker before the next, until its call ends; how many ran.
std::uint64_t CyclesUntilDone(FakeJack& jack, const Watched& w, const OnWorker& worker,
                              std::uint64_t most = 50) {
  std::uint64_t ran = 0;
  while (Judged(w, worker) && !worker.done() && ran < most) {
    jack.Cycle();
    ++ran;
  }
  return ran;
}
// An open, and the wait for its link with the cycles it takes.
JackOpened OpenLinked(FakeJack& jack, Watched& w, const std::string& destination) {
  JackOpened opened = w.engine.OpenSlot(destination);
  if (opened.linking) {
    OnWorker link([&] { w.engine.AwaitLink(*opened.port.port); });
    CyclesUntilDone(jack, w, link);
  }
  return opened;
}

class Engine : public ::testing::Test {
 protected:
  void SetUp() override { jack.AddDestination("synth:input"); }

  JackOpenPort Open(const std::string& destination) {
    JackOpened opened = OpenLinked(jack, *w, destination);
    EXPECT_EQ(opened.code, kMidiNoError) << opened.reason;
    return opened.port;
  }
  bool Judged(const OnWorker& worker) { return quorvi::Judged(*w, worker); }
  std::uint64_t CyclesUntilDone(const OnWorker& worker) {
    return quorvi::CyclesUntilDone(jack, *w, worker);
  }
  void Close(std::size_t slot) {
    OnWorker close([&] { engine().Release(slot); });
    CyclesUntilDone(close);
  }
  void Bounds(JackBounds bounds) { w = std::make_unique<Watched>(jack, bounds); }
  JackEngine& engine() { return w->engine; }

  FakeJack jack;
  std::unique_ptr<Watched> w = std::make_unique<Watched>(jack);
};

// The peer reads a cycle's words from the port's buffer within that cycle: the port stays
// connected until the queue is empty and two more cycles have ended, and is given up
// only after one more that began after the process thread lost sight of it.
TEST_F(Engine, ACloseWaitsForTheDrainAndTwoMoreCyclesThenOneAfterLettingGo) {
  const JackOpenPort open = Open("synth:input");
  std::vector<Bytes> sent;
  for (std::uint32_t i = 0; i < 20; ++i) {  // more than one cycle writes
    ASSERT_EQ(engine().Send(*open.port, On(i)), kMidiNoError);
    sent.push_back(BytesOf(On(i)));
  }
  const std::uint64_t start = jack.cycles();
  OnWorker close([&] { engine().Release(open.slot); });
  EXPECT_EQ(CyclesUntilDone(close), 5u);  // 16 + 4 words, two more, one after letting go
  ASSERT_TRUE(close.done());
  const auto port = jack.PortNamed("quorvi:out");
  EXPECT_EQ(port.delivered, sent);
  EXPECT_TRUE(port.lost.empty());
  EXPECT_EQ(port.disconnectedAt, std::vector<std::uint64_t>{start + 4});
  EXPECT_TRUE(engine().HasSpare("out"));
  EXPECT_EQ(engine().RetiredPorts(), 0u);
}

// A cycle that began before the worker cleared `live` may still be in the port: the port
// is not given up (its queue not freed) until that cycle has ended.
TEST_F(Engine, APortIsNotGivenUpWhileACycleThatBeganBeforeStillHoldsIt) {
  JackOpenPort open = Open("synth:input");
  std::weak_ptr<JackPort> queue = open.port;
  std::shared_ptr<JackPort> keep = open.port;  // a broken engine's early free stays harmless
  open.port.reset();
  jack.StallACycleAtDisconnect();
  OnWorker close([&] { engine().Release(open.slot); });
  while (Judged(close) && !close.done() && jack.PortNamed("quorvi:out").disconnectedAt.empty())
    jack.Cycle();
  ASSERT_TRUE(Judged(close));
  EXPECT_FALSE(close.done()) << "the port was given up under a cycle still in it";
  jack.Resume();  // the cycle that began before ends
  EXPECT_TRUE(Eventually([&] { return close.done(); }));
  EXPECT_TRUE(engine().HasSpare("out"));
  keep.reset();
  EXPECT_TRUE(queue.expired());
}

// A server that stalls with a cycle in the port: once the bound has passed the port is
// kept aside, never handed to the next open of its name, and a fresh one is registered.
TEST_F(Engine, APortAStalledCycleStillHoldsIsNeverReused) {
  Bounds({.close = 100ms});
  const JackOpenPort first = Open("synth:input");
  jack.StallACycleAtDisconnect();
  {
    OnWorker close([&] { engine().Release(first.slot); });
    while (Judged(close) && !close.done() && jack.PortNamed("quorvi:out").disconnectedAt.empty())
      jack.Cycle();
    EXPECT_TRUE(Eventually([&] { return close.done(); }));  // the bound, not the cycle
  }
  EXPECT_EQ(engine().RetiredPorts(), 1u);
  EXPECT_FALSE(engine().HasSpare("out"));
  jack.Resume();  // one cycle at a time: the stalled one ends before the next open's
  const JackOpenPort second = Open("synth:input");
  EXPECT_NE(second.port->port, first.port->port);
  EXPECT_EQ(jack.registrations(), 2);
}

// Spares are kept by name: each open takes the spare of its own name or registers one.
TEST_F(Engine, ASpareIsReusedOnlyForAnOpenOfItsOwnName) {
  const JackOpenPort virt = Open("");             // slot 0: "quorvi"
  const JackOpenPort dest = Open("synth:input");  // slot 1: "out-2"
  jack_port_t* const virtPort = virt.port->port;
  jack_port_t* const destPort = dest.port->port;
  Close(virt.slot);
  Close(dest.slot);
  ASSERT_EQ(jack.registrations(), 2);
  struct Case {
    std::string destination, fullName;
    jack_port_t* reused;  // null: a new registration
  };
  const Case cases[] = {
      {"synth:input", "quorvi:out", nullptr},  // slot 0 now: neither spare's name
      {"", "quorvi:quorvi", virtPort},
      {"synth:input", "quorvi:out-3", nullptr},
  };
  int registered = 2;
  for (const Case& c : cases) {
    const JackOpenPort open = Open(c.destination);
    ASSERT_TRUE(open.port);
    EXPECT_STREQ(engine().library().jack_port_name(open.port->port), c.fullName.c_str());
    if (c.reused) {
      EXPECT_EQ(open.port->port, c.reused) << c.fullName;
    } else {
      ++registered;
    }
    EXPECT_EQ(jack.registrations(), registered) << c.fullName;
    EXPECT_NE(open.port->port, destPort) << "the spare of out-2 went to " << c.fullName;
  }
}

// An open returns once jack_connect has, before any cycle: nobody waits for the link but
// the worker, and its wait ends with the first cycle that ended with the link in place,
// whether the link was there from the first cycle on or PipeWire made it some cycles later.
TEST_F(Engine, AnOpenWaitsForNoCycleAndTheLinkWaitEndsWithTheFirstCycleThatSawIt) {
  for (const int late : {0, 3}) {
    SCOPED_TRACE(late);
    FakeJack jack;
    jack.AddDestination("synth:input");
    Watched w(jack, {.link = std::chrono::hours(1)});  // only the link can end the wait
    jack.HoldConnections(late > 0);
    JackOpened opened;
    {
      OnWorker open([&] { opened = w.engine.OpenSlot("synth:input"); });
      EXPECT_TRUE(Eventually([&] { return open.done(); })) << "the open waited for a cycle";
      if (!open.done()) jack.Die(true, true);  // a broken engine's open still ends
    }
    ASSERT_EQ(opened.code, kMidiNoError);
    EXPECT_TRUE(opened.linking);
    EXPECT_EQ(jack.cycles(), 0u);
    bool linked = false;
    {
      OnWorker link([&] { linked = w.engine.AwaitLink(*opened.port.port); });
      for (int i = 0; i < late; ++i) {
        ASSERT_TRUE(quorvi::Judged(w, link));
        EXPECT_FALSE(link.done()) << "ended before the link, cycle " << i;
        jack.Cycle();
      }
      jack.LandConnections();
      EXPECT_EQ(quorvi::CyclesUntilDone(jack, w, link), 1u);
      EXPECT_TRUE(link.done());
      if (!link.done()) jack.Die(true, true);
    }
    EXPECT_TRUE(linked);
    EXPECT_FALSE(opened.port.port->linkMissed.load());
  }
}

// Words sent before the link are held, neither written into a link that does not carry
// them yet nor dropped, and go out in the cycle after the first that saw the link.
TEST_F(Engine, WordsSentBeforeTheLinkWaitForIt) {
  jack.HoldConnections(true);
  const JackOpened opened = w->engine.OpenSlot("synth:input");
  ASSERT_EQ(opened.code, kMidiNoError);
  std::vector<Bytes> sent;
  for (std::uint32_t i = 0; i < 3; ++i) {
    ASSERT_EQ(engine().Send(*opened.port.port, On(i)), kMidiNoError);
    sent.push_back(BytesOf(On(i)));
  }
  for (int i = 0; i < 3; ++i) jack.Cycle();
  EXPECT_TRUE(jack.PortNamed("quorvi:out").lost.empty()) << "written before the connection";
  EXPECT_TRUE(jack.PortNamed("quorvi:out").delivered.empty());
  jack.LandConnections();
  jack.Cycle();
  EXPECT_TRUE(jack.PortNamed("quorvi:out").delivered.empty()) << "written in the link's cycle";
  jack.Cycle();
  EXPECT_EQ(jack.PortNamed("quorvi:out").delivered, sent);
  EXPECT_TRUE(jack.PortNamed("quorvi:out").lost.empty());
}

// A link that never comes is missed at its bound (the service tells it as a late
// failure), unless the server died meanwhile; closing such a port does not wait for words
// that have nowhere to go.
TEST_F(Engine, ALinkThatNeverComesIsMissedAtTheBoundAndItsCloseWaitsForNoWords) {
  for (const bool dies : {false, true}) {
    SCOPED_TRACE(dies ? "the server dies" : "the link never comes");
    FakeJack jack;
    jack.AddDestination("synth:input");
    Watched w(jack, {.close = std::chrono::hours(1), .link = {}});
    jack.HoldConnections(true);
    const JackOpened opened = w.engine.OpenSlot("synth:input");
    ASSERT_EQ(opened.code, kMidiNoError);
    ASSERT_EQ(w.engine.Send(*opened.port.port, On(1)), kMidiNoError);
    if (dies) jack.Die(true, true);
    bool linked = true;
    {
      OnWorker link([&] { linked = w.engine.AwaitLink(*opened.port.port); });
      EXPECT_TRUE(Eventually([&] { return link.done(); }));
      if (!link.done()) jack.LandConnections(), jack.Cycle();
    }
    EXPECT_FALSE(linked);
    EXPECT_EQ(opened.port.port->linkMissed.load(), !dies);
    if (dies) continue;
    OnWorker close([&] { w.engine.Release(opened.port.slot); });
    EXPECT_LE(quorvi::CyclesUntilDone(jack, w, close), 3u) << "the close waited for the held words";
    if (!close.done()) jack.Die(true, true);
  }
}

// jackd tells its clients through the one callback, PipeWire's JACK through the other.
// Either wakes a close waiting for cycles that will not come; sends fail from then on.
TEST_F(Engine, TheServersDeathWakesAWaitingCloseAndFailsEverySendAfterIt) {
  struct Case {
    const char* how;
    bool info, plain;
  };
  for (const Case c : {Case{"info shutdown", true, false}, Case{"shutdown", false, true}}) {
    SCOPED_TRACE(c.how);
    FakeJack jack;
    jack.AddDestination("synth:input");
    Watched w(jack, {.close = std::chrono::hours(1)});  // only the death can end the wait
    JackOpened opened = OpenLinked(jack, w, "synth:input");
    ASSERT_EQ(opened.code, kMidiNoError);
    std::shared_ptr<JackPort> port = opened.port.port;
    ASSERT_EQ(w.engine.Send(*port, On(1)), kMidiNoError);  // never drained: no cycles run
    {
      OnWorker close([&] { w.engine.Release(opened.port.slot); });
      ASSERT_TRUE(Eventually([&] { return close.done() || w.parkedAt.load() != 0; }));
      jack.Die(c.info, c.plain);
      EXPECT_TRUE(Eventually([&] { return close.done(); })) << "the close slept through it";
      while (!close.done()) jack.Cycle();  // a broken engine's close still ends
    }
    EXPECT_EQ(w.engine.RetiredPorts(), 1u);
    EXPECT_FALSE(w.engine.HasSpare("out"));
    EXPECT_EQ(w.engine.Send(*port, On(2)), kMidiSendFailed);
    const JackOpened again = w.engine.OpenSlot("synth:input");
    EXPECT_EQ(again.code, kMidiNoDriver);
    EXPECT_EQ(again.reason, "The JACK server is no longer running. MIDI port: synth:input");
  }
}

// No cycle runs (a stalled server): the sender fills the queue and is refused at once
// from then on, never held until room comes.
TEST_F(Engine, AFullQueueRefusesTheSenderAtOnce) {
  const JackOpenPort open = Open("synth:input");
  std::vector<MMRESULT> results;
  {
    OnWorker sender([&] {
      for (std::uint32_t i = 0; i < WordQueue::kSize + 100; ++i)
        results.push_back(engine().Send(*open.port, Control(i & 0x7F)));
    });
    EXPECT_TRUE(Eventually([&] { return sender.done(); })) << "a send waited for room";
    while (!sender.done()) jack.Cycle();  // a broken sender still ends
  }
  ASSERT_EQ(results.size(), WordQueue::kSize + 100);
  const std::vector<MMRESULT> taken(results.begin(), results.begin() + WordQueue::kSize);
  const std::vector<MMRESULT> refused(results.begin() + WordQueue::kSize, results.end());
  EXPECT_EQ(taken, std::vector<MMRESULT>(WordQueue::kSize, kMidiNoError));
  EXPECT_EQ(refused, std::vector<MMRESULT>(100, kMidiSendFailed));
}

// The service over the fake, as the window drives it: a Connect, and the call the user
// makes right after it.

// The GUI thread's queue of calls handed to it from other threads.
class GuiQueue {
 public:
  ToGuiThread Poster() {
    return [this](std::function<void()> call) {
      std::lock_guard lock(mutex_);
      calls_.push_back(std::move(call));
    };
  }
  std::size_t Waiting() {
    std::lock_guard lock(mutex_);
    return calls_.size();
  }
  void RunAll() {
    std::deque<std::function<void()>> calls;
    {
      std::lock_guard lock(mutex_);
      calls.swap(calls_);
    }
    for (auto& call : calls) call();
  }

 private:
  std::mutex mutex_;
  std::deque<std::function<void()>> calls_;
};

// Cycles on a process thread of their own, one after another, while it lives.
class Running {
 public:
  explicit Running(FakeJack& jack)
      : thread_([this, &jack] {
          while (!stop_.load()) {
            jack.Cycle();
            std::this_thread::sleep_for(1ms);
          }
        }) {}
  ~Running() {
    stop_.store(true);
    thread_.join();
  }

 private:
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// A Connect returns without waiting for a cycle; a call right behind a link that never
// comes is still answered within the service's bound, and the missed link comes back as
// one box, the device closed; a link that comes while the cycles run is no failure.
TEST(JackService, AConnectWaitsForNoCycleAndALinkThatNeverComesIsOneBox) {
  for (const bool lands : {true, false}) {
    SCOPED_TRACE(lands ? "the link comes" : "the link never comes");
    FakeJack jack;
    jack.AddDestination("synth:input");
    jack.HoldConnections(true);
    // Where the link comes, only the link could end a wait for it; where it never comes,
    // the call behind the wait for it has the rest of the bound, 2 s.
    test::Served<JackOutputService> midi("quorvi", lands ? std::chrono::hours(1) : 4s,
                                         jack.library());
    GuiQueue gui;
    std::vector<std::string> boxes;
    {
      modMidiFunctions connection(
          midi, [&](const std::string& text) { boxes.push_back(text); }, gui.Poster());
      ASSERT_EQ(midi.midiOutGetNumDevs(), 1u);
      {
        OnWorker open([&] { connection.OpenOutputDevice(0); });  // as the window's thread
        EXPECT_TRUE(Eventually([&] { return open.done(); })) << "the Connect waited for a cycle";
        if (!open.done()) jack.LandConnections();
        while (!open.done()) jack.Cycle();  // a broken service's Connect still ends
      }
      EXPECT_TRUE(boxes.empty());
      EXPECT_EQ(jack.cycles(), 0u);
      if (lands) jack.LandConnections();
      Running cycles(jack);
      // Queued behind the wait for the link, on the worker.
      EXPECT_EQ(midi.midiOutGetNumDevs(), 1u) << "a call behind the link's wait was not answered";
      if (!lands) {
        EXPECT_TRUE(Eventually([&] { return gui.Waiting() > 0; }));
      }
      gui.RunAll();
      if (lands) {
        EXPECT_TRUE(boxes.empty());
      } else {
        EXPECT_EQ(boxes, std::vector<std::string>{
                             "The JACK server did not make the connection to this MIDI port: "
                             "synth:input"});
      }
      connection.CloseOutputDevice();
      // The close, and the client's with it, while the cycles run.
      EXPECT_TRUE(Eventually([&] { return jack.clientsOpen() == 0; }));
    }
  }
}

}  // namespace
}  // namespace quorvi
