#pragma once
// The built-in synthesizer: one MIDI output device that sounds through FluidSynth
// on the desktop's audio output, with a General MIDI soundfont.

#include <memory>
#include <span>
#include <string>
#include <vector>

#include "midi/backend_support.h"
#include "midi/output_service.h"

namespace quorvi {

class FluidSynthService : public MidiOutputService {
 public:
  // Codes of their own range, apart from the port backends'.
  enum : MMRESULT {
    kNoSoundFont = 0x200,
    kSoundFontFailed = 0x201,
    kNoAudio = 0x202,
    kSynthFailed = 0x203,
    kBadDeviceId = 0x204,
    kInvalidHandle = 0x205,
    kInvalidParam = 0x206,
  };

  // Desktop: FluidSynth's audio output. Render: no audio output; the caller pulls
  // samples with Render (for tests that listen offline).
  enum class Audio { Desktop, Render };

  static std::vector<std::string> DefaultSoundFontPaths();
  static constexpr const char* kName = "Built-in synthesizer";

  explicit FluidSynthService(std::vector<std::string> soundFonts = DefaultSoundFontPaths(),
                             Audio audio = Audio::Desktop,
                             std::vector<std::string> drivers = {"pipewire", "pulseaudio", "alsa",
                                                                 "jack"});
  ~FluidSynthService() override;

  std::uint32_t midiOutGetNumDevs() override { return 1; }
  MMRESULT midiOutGetDevCapsA(MidiDeviceId id, MidiOutCaps& caps) override;
  MMRESULT midiOutOpen(OutDevHandle* handle, MidiDeviceId id) override;
  MMRESULT midiOutClose(OutDevHandle handle) override;
  MMRESULT midiOutGetErrorTextA(MMRESULT code, std::string& text) override;
  MMRESULT midiOutShortMsg(OutDevHandle handle, std::uint32_t word) override;

  // Render mode: the next frames of an open synth, one buffer per stereo side.
  bool Render(OutDevHandle handle, std::span<float> left, std::span<float> right);

  // The first soundfont of the search path that is there and readable; empty if none.
  std::string FindSoundFont() const;

 private:
  struct Instance;

  std::vector<std::string> soundFonts_;
  Audio audio_;
  std::vector<std::string> drivers_;
  OpenDevices<std::unique_ptr<Instance>> open_;
  ReasonTexts reasons_;
};

}  // namespace quorvi
