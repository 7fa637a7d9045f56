// SPDX-License-Identifier: MIT
// The built-in synthesizer rendering offline, its listing, and its failures.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <future>
#include <thread>

#include "midi/catalogue.h"
#include "midi/joined_service.h"
#include "midi/modMidiFunctions.h"
#include "midi/result_codes.h"
#include "midi/synth/fluid_synth_service.h"
#include "midi/visible_text.h"
#include "support/fake_midi.h"
#include "support/fake_toolkit.h"
#include "support/served.h"
#include "synth/tiny_soundfont.h"

namespace quorvi {
namespace {

using Synth = test::Served<FluidSynthService>;

std::string InstalledSoundFont() {
  return Synth(FluidSynthService::DefaultSoundFontPaths()).backend().FindSoundFont();
}

// Root mean square of the next frames, both sides.
double Loudness(Synth& synth, OutDevHandle h, int frames) {
  std::vector<float> left(frames), right(frames);
  EXPECT_TRUE(synth.backend().Render(h, left, right));
  double sum = 0;
  for (int i = 0; i < frames; ++i) sum += left[i] * left[i] + right[i] * right[i];
  return std::sqrt(sum / (2.0 * frames));
}

struct TempDir {
  std::string path = [] {
    std::string p = "/tmp/quorvi-synth-XXXXXX";
    return std::string(mkdtemp(p.data()));
  }();
  ~TempDir() {
    unlink((path + "/junk.sf2").c_str());
    unlink((path + "/broken.sf2").c_str());
    unlink((path + "/fifo.sf2").c_str());
    for (const char* name : {"tiny.sf2", "cut.sf2", "table.sf2", "zone.sf2"})
      unlink((path + "/" + name).c_str());
    rmdir(path.c_str());
  }
};

class Rendering : public ::testing::Test {
 protected:
  void SetUp() override {
    font = InstalledSoundFont();
    if (font.empty()) GTEST_SKIP() << "no General MIDI soundfont installed";
  }
  std::string font;
};

TEST_F(Rendering, NoteOnSoundsAndTheNoteOffLetsItDecay) {
  Synth synth(std::vector<std::string>{font}, FluidSynthService::Audio::Render);
  OutDevHandle h = 0;
  ASSERT_EQ(synth.midiOutOpen(&h, 0), 0u);
  const int block = 4410;  // 0.1 s at 44.1 kHz
  const double before = Loudness(synth, h, block);
  ASSERT_EQ(synth.midiOutShortMsg(h, 0x7F0590), 0u);  // Note On, channel 1, key 5
  double held = 0;
  for (int i = 0; i < 5; ++i) held = std::max(held, Loudness(synth, h, block));
  ASSERT_EQ(synth.midiOutShortMsg(h, 0x7F0580), 0u);  // Note Off
  for (int i = 0; i < 20; ++i) Loudness(synth, h, block);
  const double after = Loudness(synth, h, block);
  EXPECT_LT(before, 1e-5);
  EXPECT_GT(held, 0.001) << "the held note is not audible";
  EXPECT_LT(after, held / 20) << "the note did not decay after its Note Off";
  EXPECT_EQ(synth.midiOutClose(h), 0u);
  EXPECT_FALSE(synth.backend().Render(h, std::span<float>(), std::span<float>()));
}

TEST_F(Rendering, AWordOnHandleZeroRendersNothing) {
  Synth synth(std::vector<std::string>{font}, FluidSynthService::Audio::Render);
  OutDevHandle h = 0;
  ASSERT_EQ(synth.midiOutOpen(&h, 0), 0u);
  EXPECT_EQ(synth.midiOutShortMsg(0, 0x7F0590), kMidiInvalidHandle);
  EXPECT_EQ(synth.midiOutShortMsg(h, 0x000003), kMidiInvalidParam);  // a data byte, no status
  double loudest = 0;
  for (int i = 0; i < 5; ++i) loudest = std::max(loudest, Loudness(synth, h, 4410));
  EXPECT_LT(loudest, 1e-5);
  synth.midiOutClose(h);
}

TEST(BuiltinSynthListing, ListedFirstOnlyWhenASoundFontIsThereAndWithoutLoadingIt) {
  TempDir dir;
  const std::string junk = dir.path + "/junk.sf2";
  std::ofstream(junk) << "not a soundfont";
  test::FakeBackend ports;
  ports.numDevs = 1;
  ports.names = {{kMidiMapper, "Virtual"}, {0, "Port"}};

  for (bool present : {true, false}) {
    SCOPED_TRACE(present ? "soundfont present" : "no soundfont");
    Synth synth(std::vector<std::string>{dir.path + "/missing.sf2",
                                         present ? junk : dir.path + "/also-missing.sf2"});
    JoinedService backends(synth.backend(), ports);
    BackendService joined(backends);
    test::FakeList list;
    ListOutputDevices(joined, list);
    std::vector<test::Entry> want = {{"Virtual", -1}};
    if (present) want.push_back({"Built-in synthesizer", 0});
    want.push_back({"Port", 1});
    EXPECT_EQ(list.entries, want);
    if (present) {
      EXPECT_EQ(synth.backend().FindSoundFont(), junk);  // listed although it cannot load
    }
  }
}

TEST(BuiltinSynthFailures, EachFailureHasACodeAndAReasonAndNothingIsPrinted) {
  TempDir dir;
  const std::string junk = dir.path + "/junk.sf2";
  std::ofstream(junk) << "not a soundfont";
  const std::string broken = dir.path + "/broken.sf2";
  std::ofstream(broken) << "RIFF\x10\0\0\0sfbkLIST\0\0\0\0";
  const std::string font = InstalledSoundFont();
  unsetenv("PULSE_SERVER");
  setenv("JACK_DEFAULT_SERVER", ("quorvi-none-" + std::to_string(getpid())).c_str(), 1);

  struct Case {
    const char* name;
    std::vector<std::string> fonts;
    std::vector<std::string> drivers;
    MMRESULT code;
    const char* mentions;
  };
  std::vector<Case> cases = {
      {"no soundfont", {dir.path + "/none.sf2"}, {}, kMidiNoSoundFont, "soundfont"},
      {"not a soundfont", {junk}, {}, kMidiSoundFontFailed, "junk.sf2"},
      {"broken soundfont", {broken}, {}, kMidiSoundFontFailed, "broken.sf2"},
      {"soundfont cut short",
       {test::WriteTinySoundFont(dir.path + "/cut.sf2", test::SoundFontFault::CutShort)},
       {},
       kMidiSoundFontFailed,
       "The soundfont could not be loaded (cut short): "},
      {"soundfont with a damaged table",
       {test::WriteTinySoundFont(dir.path + "/table.sf2", test::SoundFontFault::BadTableSize)},
       {},
       kMidiSoundFontFailed,
       "The soundfont could not be loaded (damaged): "},
  };
  if (!font.empty()) {
    cases.push_back({"no audio driver at all",
                     {font},
                     {},
                     kMidiNoAudio,
                     "No audio output for the built-in synthesizer. FluidSynth has none"});
    // No JACK server runs under this name, and this machine has no sound card.
    if (access("/dev/snd", F_OK) != 0)
      cases.push_back({"no audio server",
                       {font},
                       {"alsa", "jack"},
                       kMidiNoAudio,
                       "No audio output for the built-in synthesizer. ALSA: "});
  }
  testing::internal::CaptureStderr();
  std::vector<std::pair<MMRESULT, std::string>> seen;
  for (const auto& c : cases) {
    Synth synth(c.fonts, FluidSynthService::Audio::Desktop, c.drivers);
    OutDevHandle h = 99;
    const MMRESULT r = synth.midiOutOpen(&h, 0);
    std::string text;
    synth.midiOutGetErrorTextA(r, text);
    seen.emplace_back(r, text);
    EXPECT_EQ(h, 0u) << c.name;
  }
  const std::string err = testing::internal::GetCapturedStderr();
  for (std::size_t i = 0; i < cases.size(); ++i) {
    EXPECT_EQ(seen[i].first, cases[i].code) << cases[i].name;
    EXPECT_NE(seen[i].second.find(cases[i].mentions), std::string::npos)
        << cases[i].name << ": " << seen[i].second;
  }
  EXPECT_EQ(err, "");
}

// A box shows 127 characters: every driver's reason has to fit, in plain words.
TEST(BuiltinSynthFailures, NoAudioNamesEachDriverShortlyWithinWhatTheBoxShows) {
  const std::string font = InstalledSoundFont();
  if (font.empty()) GTEST_SKIP() << "no General MIDI soundfont installed";
  TempDir dir;
  setenv("PULSE_SERVER", ("unix:" + dir.path + "/no-such-socket").c_str(), 1);
  setenv("JACK_DEFAULT_SERVER", ("quorvi-none-" + std::to_string(getpid())).c_str(), 1);
  Synth synth(std::vector<std::string>{font}, FluidSynthService::Audio::Desktop,
              std::vector<std::string>{"pulseaudio", "alsa", "jack"});
  OutDevHandle h = 0;
  const MMRESULT r = synth.midiOutOpen(&h, 0);
  unsetenv("PULSE_SERVER");
  if (r == kMidiNoError) {
    synth.midiOutClose(h);
    GTEST_SKIP() << "an audio output started";
  }
  std::string text;
  synth.midiOutGetErrorTextA(r, text);
  const std::string shown = CutUtf8(text, kMaxErrorTextChars);
  EXPECT_EQ(shown.rfind("No audio output for the built-in synthesizer. PulseAudio: ", 0), 0u)
      << text;
  for (const char* driver : {"PulseAudio: ", "ALSA: ", "JACK: "})
    EXPECT_NE(shown.find(driver), std::string::npos) << driver << " is cut off: " << text;
  EXPECT_EQ(text.find("pa_"), std::string::npos) << "a library call in the text: " << text;
}

// A PulseAudio server that takes the connection and never says a word.
class SilentServer {
 public:
  explicit SilentServer(const std::string& path) {
    fd_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    path.copy(address.sun_path, sizeof address.sun_path - 1);
    ok_ = bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
          listen(fd_, 8) == 0;
  }
  ~SilentServer() { close(fd_); }
  bool ok() const { return ok_; }

 private:
  int fd_ = -1;
  bool ok_ = false;
};

TEST(BuiltinSynthFailures, AHungAudioServerCostsABoundedWaitAndSaysItDoesNotAnswer) {
  const std::string font = InstalledSoundFont();
  if (font.empty()) GTEST_SKIP() << "no General MIDI soundfont installed";
  TempDir dir;
  const std::string socketPath = dir.path + "/native";
  SilentServer hung(socketPath);
  ASSERT_TRUE(hung.ok());
  setenv("PULSE_SERVER", ("unix:" + socketPath).c_str(), 1);
  MMRESULT r = 0;
  std::string text;
  // The server never answers, so only the bound can end the open: a wait without one
  // hangs here until CTest's timeout. How long the bound takes on a busy machine is the
  // bench's to measure, not this test's.
  {
    Synth synth(std::vector<std::string>{font}, FluidSynthService::Audio::Desktop,
                std::vector<std::string>{"pulseaudio"}, std::chrono::milliseconds(500));
    OutDevHandle h = 0;
    r = synth.midiOutOpen(&h, 0);
    synth.midiOutGetErrorTextA(r, text);
    EXPECT_EQ(h, 0u);
  }
  unsetenv("PULSE_SERVER");
  unlink(socketPath.c_str());
  EXPECT_EQ(r, kMidiNoAudio);
  EXPECT_EQ(text,
            "No audio output for the built-in synthesizer. The audio server does not answer.");
}

TEST(BuiltinSynthListing, AFifoWhereASoundFontShouldBeIsSkippedWithoutBlocking) {
  TempDir dir;
  const std::string fifo = dir.path + "/fifo.sf2";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const std::string real = dir.path + "/junk.sf2";
  std::ofstream(real) << "RIFF";
  auto found = std::make_shared<std::promise<std::pair<std::string, MMRESULT>>>();
  auto result = found->get_future();
  std::thread([found, fifo, real] {
    Synth synth(std::vector<std::string>{fifo, real}, FluidSynthService::Audio::Render);
    Synth only(std::vector<std::string>{fifo}, FluidSynthService::Audio::Render);
    OutDevHandle h = 0;
    found->set_value({synth.backend().FindSoundFont(), only.midiOutOpen(&h, 0)});
  }).detach();
  if (result.wait_for(std::chrono::seconds(5)) != std::future_status::ready) {
    ADD_FAILURE() << "looking for a soundfont blocked on a FIFO";
    close(open(fifo.c_str(), O_WRONLY | O_NONBLOCK));  // lets the reader go
    result.wait();
  }
  const auto [chosen, open] = result.get();
  EXPECT_EQ(chosen, real);
  EXPECT_EQ(open, kMidiNoSoundFont);
  unlink(fifo.c_str());
}

// A test holds a load inside FluidSynth's reading of the soundfont, the synth's lock
// taken, at the first piece the first load to get there reads; the other loads run free.
// A Connect or close that waited for its load would find it let go only after 10 s.
// With reading and from: at the first piece at or past from of the load's reading-th
// reading of the file (FluidSynth reads it again, from its start, for the samples).
class HeldLoad {
 public:
  explicit HeldLoad(FluidSynthService& synth, int reading = 1, std::uint64_t from = 0) {
    synth.SetDuringLoad([state = state_, reading, from](std::uint64_t offset) {
      if (state->released.load() && state->held.load() == std::this_thread::get_id())
        ++state->piecesAfter;
      thread_local int readings = 0;
      if (offset == 0) ++readings;
      if (readings < reading || offset < from) return;
      if (state->holding.exchange(true)) return;
      state->held = std::this_thread::get_id();
      state->reached.set_value();
      if (state->gate.wait_for(std::chrono::seconds(10)) == std::future_status::timeout)
        state->timedOut = true;
      state->released = true;
    });
  }
  ~HeldLoad() { Release(); }
  // Whether the held load got there within a bound.
  bool Reached() {
    return reachedFuture_.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
  }
  // Whether the load was still held when the test let it go.
  bool Release() {
    if (!released_) state_->release.set_value();
    released_ = true;
    return !state_->timedOut;
  }
  // Pieces the held load read after it was let go.
  int PiecesAfter() const { return state_->piecesAfter.load(); }

 private:
  struct State {
    std::promise<void> reached;
    std::promise<void> release;
    std::shared_future<void> gate = release.get_future().share();
    std::atomic<bool> holding{false}, released{false}, timedOut{false};
    std::atomic<int> piecesAfter{0};
    std::atomic<std::thread::id> held{};
  };
  std::shared_ptr<State> state_ = std::make_shared<State>();
  std::future<void> reachedFuture_ = state_->reached.get_future();
  bool released_ = false;
};

// The threads of this process that run a load, by their name.
int LoadThreads() {
  int n = 0;
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
    std::ifstream comm(task.path() / "comm");
    std::string name;
    std::getline(comm, name);
    n += name == "quorvi load";
  }
  return n;
}

// Waits, with a bound, until only n loads are left under way.
bool LoadsLeft(FluidSynthService& synth, int n) {
  for (int i = 0; i < 1000 && synth.LoadsUnderWay() > n; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  return synth.LoadsUnderWay() == n;
}
bool LoadsEnd(Synth& synth) { return LoadsLeft(synth.backend(), 0); }

std::vector<std::uint32_t> Burst(std::uint8_t velocity) {
  std::vector<std::uint32_t> words;
  for (int round = 0; round < 60; ++round)
    for (std::uint32_t chan = 0; chan < 16; ++chan)
      for (std::uint32_t key = 0; key < 10; ++key)
        for (std::uint32_t kind : {0x90u, 0x80u})
          words.push_back(kind | chan | key << 8 | 0x7F0000);
  if (velocity) words.push_back(0x900 | 0x90 | std::uint32_t{velocity} << 16);  // key 9, channel 1
  return words;
}

TEST(BuiltinSynthLoading,
     AKeyTakenDuringTheLoadSoundsOnlyIfStillDownWhenItEndsAndEndsWithItsNoteOff) {
  TempDir dir;
  const std::string font = test::WriteTinySoundFont(dir.path + "/tiny.sf2");
  struct Case {
    const char* name;
    std::vector<std::uint32_t> duringLoad;
    bool soundsAfterLoad;
    std::uint32_t noteOffAfter;  // 0: none
  };
  const std::vector<Case> cases = {
      {"pressed and released", {0x7F0590, 0x7F0580}, false, 0},
      {"released by a Note On of velocity 0", {0x7F0590, 0x000590}, false, 0},
      {"held past the end of the load", {0x7F0590}, true, 0x7F0580},
      {"pressed twice, held", {0x7F0590, 0x7F0590}, true, 0x7F0580},
      {"a burst of 9,600 clicks on every key and channel", Burst(0), false, 0},
      {"the burst, then one key held", Burst(0x7F), true, 0x7F0980},
      {"other messages", {0x7F05B0, 0x0005C0, 0x7F05A0}, false, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Synth one(std::vector<std::string>{font}, FluidSynthService::Audio::Render);
    HeldLoad load(one.backend());
    OutDevHandle h = 0;
    ASSERT_EQ(one.midiOutOpen(&h, 0), 0u);  // returns with its load still held
    ASSERT_TRUE(load.Reached());            // inside the load, which holds the synth
    for (std::uint32_t word : c.duringLoad) EXPECT_EQ(one.midiOutShortMsg(h, word), 0u);
    ASSERT_TRUE(load.Release()) << "the Connect waited for its soundfont";
    double loudest = 0;
    for (int i = 0; i < 3; ++i) loudest = std::max(loudest, Loudness(one, h, 4410));
    if (c.soundsAfterLoad) {
      EXPECT_GT(loudest, 0.001) << "the key still down is not heard";
      ASSERT_EQ(one.midiOutShortMsg(h, c.noteOffAfter), 0u);
      for (int i = 0; i < 20; ++i) Loudness(one, h, 4410);
      EXPECT_LT(Loudness(one, h, 4410), loudest / 20) << "its Note Off did not end it";
    } else {
      EXPECT_LT(loudest, 1e-5) << "a key already released was played";
    }
    EXPECT_EQ(one.midiOutClose(h), 0u);
  }
}

// A closed device's load stops at its next piece; the next Connect's load never waits
// behind it, and a close never waits for a load.
TEST(BuiltinSynthLoading, AConnectAgainDuringAHeldLoadSoundsAtOnceAndTheOldLoadStops) {
  TempDir dir;
  Synth synth(std::vector<std::string>{test::WriteTinySoundFont(dir.path + "/tiny.sf2")},
              FluidSynthService::Audio::Render);
  HeldLoad load(synth.backend());
  OutDevHandle first = 0, second = 0;
  ASSERT_EQ(synth.midiOutOpen(&first, 0), 0u);
  ASSERT_TRUE(load.Reached());
  EXPECT_EQ(synth.midiOutShortMsg(first, 0x7F0590), 0u);
  EXPECT_EQ(synth.midiOutClose(first), 0u);  // with its load still held
  EXPECT_EQ(synth.midiOutShortMsg(first, 0x7F0580), kMidiInvalidHandle);
  ASSERT_EQ(synth.midiOutOpen(&second, 0), 0u);
  EXPECT_NE(second, first);
  EXPECT_EQ(synth.midiOutShortMsg(second, 0x7F0390), 0u);
  EXPECT_GT(Loudness(synth, second, 4410), 0.001) << "the new load waited for the old one";
  EXPECT_TRUE(LoadsLeft(synth.backend(), 1));  // the held one
  ASSERT_TRUE(load.Release()) << "a close or a Connect waited for a load";
  EXPECT_TRUE(LoadsEnd(synth));
  EXPECT_EQ(load.PiecesAfter(), 0) << "the closed device's load read on";
  EXPECT_EQ(synth.midiOutClose(second), 0u);
}

TEST(BuiltinSynthLoading, ConnectingElsewhereAndBackDuringAHeldLoadLeavesOnlyTheLastOutput) {
  TempDir dir;
  FluidSynthService synth(
      std::vector<std::string>{test::WriteTinySoundFont(dir.path + "/tiny.sf2")},
      FluidSynthService::Audio::Render);
  test::FakeBackend port;
  port.numDevs = 1;
  port.names[0] = "port";
  JoinedService joined(synth, port);
  BackendService midi(joined);
  ASSERT_EQ(midi.midiOutGetNumDevs(), 2u);  // the synth is 0, the port 1
  std::vector<std::string> boxes;
  modMidiFunctions connection(midi, [&boxes](const std::string& text) { boxes.push_back(text); });
  HeldLoad load(synth);
  connection.OpenOutputDevice(0);
  ASSERT_TRUE(load.Reached());
  connection.OpenOutputDevice(1);
  EXPECT_EQ(port.Calls("open").size(), 1u);
  connection.OpenOutputDevice(0);
  EXPECT_EQ(port.Calls("close").size(), 1u);
  EXPECT_TRUE(LoadsLeft(synth, 1));  // the held one
  ASSERT_TRUE(load.Release());
  EXPECT_TRUE(LoadsLeft(synth, 0));
  EXPECT_EQ(load.PiecesAfter(), 0);
  EXPECT_EQ(midi.midiOutShortMsg(connection.CurrentHandle(), 0x7F0390), 0u);
  EXPECT_EQ(boxes, std::vector<std::string>{});
  connection.CloseOutputDevice();
}

// The service itself goes without waiting for its loads either.
TEST(BuiltinSynthLoading, TheServiceEndsWithoutWaitingForAHeldLoad) {
  TempDir dir;
  const std::string font = test::WriteTinySoundFont(dir.path + "/tiny.sf2");
  auto synth =
      std::make_unique<Synth>(std::vector<std::string>{font}, FluidSynthService::Audio::Render);
  HeldLoad load(synth->backend());
  OutDevHandle h = 0;
  ASSERT_EQ(synth->midiOutOpen(&h, 0), 0u);
  ASSERT_TRUE(load.Reached());
  synth.reset();
  EXPECT_TRUE(load.Release()) << "the service's end waited for the load";
  for (int i = 0; i < 1000 && LoadThreads() > 0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(LoadThreads(), 0);
  EXPECT_EQ(load.PiecesAfter(), 0) << "the load read on after the service had gone";
}

// A load that fails after its Connect: the watcher is woken from the load's thread, and
// the failure is told once, to whoever asks first, the watcher or the close. The file is
// cut while the load reads it: at its start, or as FluidSynth reads it again for the
// samples of the presets it selects, which it would otherwise pass over in silence.
TEST(BuiltinSynthFailures, ALoadThatFailsAfterTheConnectWakesTheWatcherAndIsToldOnce) {
  // The tiny soundfont with a list after its presets, which FluidSynth does not read: a
  // cut there comes between its two readings of the file.
  std::string tiny = test::TinySoundFont();
  const std::uint64_t samples = tiny.find("smpl") + 8, lastTable = tiny.find("shdr");
  const std::uint64_t whole = tiny.size();
  tiny += test::sf2::List("xtra", std::string(1000, '\0'));
  const auto riffLength = static_cast<std::uint32_t>(tiny.size() - 8);
  for (int i = 0; i < 4; ++i) tiny[4 + i] = static_cast<char>(riffLength >> 8 * i & 0xFF);
  struct Case {
    const char* name;
    bool closeFirst;  // closed before the load fails
    int reading;      // held in the load's first reading of the file, or its second
    std::uint64_t from, cutTo;
  };
  const std::uint64_t half = tiny.size() / 2;
  const Case cases[] = {
      {"cut to half at its start", false, 1, 0, half},
      {"cut to half at its start, closed before it fails", true, 1, 0, half},
      {"cut to half as the samples' reading begins", false, 2, 0, half},
      {"cut to nothing as the samples' reading begins", false, 2, 0, 0},
      {"cut inside the samples", false, 2, samples, samples + 100},
      {"cut inside the samples, closed before it fails", true, 2, samples, samples + 100},
      {"cut between its two readings", false, 1, lastTable, whole + 500},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const std::string font = dir.path + "/cut.sf2";
    std::ofstream(font, std::ios::binary) << tiny;
    Synth synth(std::vector<std::string>{font}, FluidSynthService::Audio::Render);
    std::promise<void> woken;
    std::atomic<int> wakes{0};
    synth.WatchLateFailures([&] {
      if (wakes++ == 0) woken.set_value();
    });
    testing::internal::CaptureStderr();
    HeldLoad load(synth.backend(), c.reading, c.from);
    OutDevHandle h = 0;
    ASSERT_EQ(synth.midiOutOpen(&h, 0), 0u);
    ASSERT_TRUE(load.Reached());
    EXPECT_EQ(synth.midiOutShortMsg(h, 0x7F0590), 0u);                  // a key held while it fails
    ASSERT_EQ(truncate(font.c_str(), static_cast<off_t>(c.cutTo)), 0);  // cut while it loads
    if (c.closeFirst) {
      EXPECT_EQ(synth.midiOutClose(h), 0u);
    }
    ASSERT_TRUE(load.Release());
    EXPECT_TRUE(LoadsEnd(synth));
    if (c.closeFirst) {
      EXPECT_EQ(wakes.load(), 0) << "a closed device's failure was told";
      EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
      continue;
    }
    ASSERT_EQ(woken.get_future().wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_EQ(wakes.load(), 1);
    // Nothing plays: rendering the held key on a sample FluidSynth had passed over crashed.
    std::vector<float> left(64), right(64);
    EXPECT_FALSE(synth.backend().Render(h, left, right));
    EXPECT_EQ(synth.midiOutShortMsg(h, 0x7F0580), kMidiSoundFontFailed);
    const MMRESULT late = synth.LateFailure(h);
    std::string text;
    synth.midiOutGetErrorTextA(late, text);
    EXPECT_EQ(late, kMidiSoundFontFailed);
    EXPECT_EQ(text, "The soundfont could not be loaded (cut short): " + font);
    EXPECT_EQ(synth.LateFailure(h), 0u) << "told twice";
    EXPECT_EQ(synth.midiOutClose(h), 0u) << "told again at the close";
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  }
}

// Chunk headers are all the Connect reads; a fault deeper in is found by the load and
// told by the next close, which comes with the next Connect or the window's closing.
TEST(BuiltinSynthFailures, ASoundFontFoundDamagedByTheLoadIsSilentAndToldAtTheClose) {
  TempDir dir;
  const std::string font =
      test::WriteTinySoundFont(dir.path + "/zone.sf2", test::SoundFontFault::BadPresetZone);
  testing::internal::CaptureStderr();
  Synth synth(std::vector<std::string>{font}, FluidSynthService::Audio::Render);
  OutDevHandle h = 0;
  ASSERT_EQ(synth.midiOutOpen(&h, 0), 0u);
  std::vector<float> left(64), right(64);
  EXPECT_FALSE(synth.backend().Render(h, left, right));  // after the load
  EXPECT_EQ(synth.midiOutShortMsg(h, 0x7F0590), kMidiSoundFontFailed);
  const MMRESULT closed = synth.midiOutClose(h);
  std::string text;
  synth.midiOutGetErrorTextA(closed, text);
  EXPECT_EQ(closed, kMidiSoundFontFailed);
  EXPECT_EQ(text.rfind("The soundfont could not be loaded (", 0), 0u) << text;
  EXPECT_NE(text.find("): " + font), std::string::npos) << text;
  OutDevHandle again = 0;
  EXPECT_EQ(synth.midiOutOpen(&again, 0), 0u);
  EXPECT_FALSE(synth.backend().Render(again, left, right));
  EXPECT_EQ(synth.midiOutClose(again), kMidiSoundFontFailed);  // told after every such load
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

}  // namespace
}  // namespace quorvi
