// The built-in synthesizer rendering offline, its listing, and its failures.

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cmath>
#include <fstream>

#include "midi/catalogue.h"
#include "midi/joined_service.h"
#include "midi/synth/fluid_synth_service.h"
#include "support/fake_midi.h"
#include "support/fake_toolkit.h"

namespace quorvi {
namespace {

using Synth = FluidSynthService;

std::string InstalledSoundFont() { return Synth(Synth::DefaultSoundFontPaths()).FindSoundFont(); }

// Root mean square of the next frames, both sides.
double Loudness(Synth& synth, OutDevHandle h, int frames) {
  std::vector<float> left(frames), right(frames);
  EXPECT_TRUE(synth.Render(h, left, right));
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
  Synth synth({font}, Synth::Audio::Render);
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
  EXPECT_FALSE(synth.Render(h, std::span<float>(), std::span<float>()));
}

TEST_F(Rendering, AWordOnHandleZeroRendersNothing) {
  Synth synth({font}, Synth::Audio::Render);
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
  test::FakeMidi ports;
  ports.numDevs = 1;
  ports.names = {{kMidiMapper, "Virtual"}, {0, "Port"}};

  for (bool present : {true, false}) {
    SCOPED_TRACE(present ? "soundfont present" : "no soundfont");
    Synth synth({dir.path + "/missing.sf2", present ? junk : dir.path + "/also-missing.sf2"});
    JoinedService joined(synth, ports);
    test::FakeList list;
    ListOutputDevices(joined, list);
    std::vector<test::Entry> want = {{"Virtual", -1}};
    if (present) want.push_back({"Built-in synthesizer", 0});
    want.push_back({"Port", 1});
    EXPECT_EQ(list.entries, want);
    if (present) {
      EXPECT_EQ(synth.FindSoundFont(), junk);  // listed although it cannot load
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
  };
  if (!font.empty()) {
    cases.push_back({"no audio driver at all", {font}, {}, kMidiNoAudio, "No audio output: "});
    // No JACK server runs under this name, and this machine has no sound card.
    if (access("/dev/snd", F_OK) != 0)
      cases.push_back({"no audio server", {font}, {"alsa", "jack"}, kMidiNoAudio, "Jack"});
  }
  testing::internal::CaptureStderr();
  std::vector<std::pair<MMRESULT, std::string>> seen;
  for (const auto& c : cases) {
    Synth synth(c.fonts, Synth::Audio::Desktop, c.drivers);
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

}  // namespace
}  // namespace quorvi
