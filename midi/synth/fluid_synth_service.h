// SPDX-License-Identifier: MIT
#pragma once
// The built-in synthesizer: one MIDI output device that sounds through FluidSynth
// on the desktop's audio output, with a General MIDI soundfont.

#include <chrono>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "midi/backend.h"
#include "midi/backend_support.h"
#include "midi/bounded_worker.h"

namespace quorvi {

class FluidSynthService : public MidiBackend {
 public:
  // Desktop: FluidSynth's audio output, its server waited for at most audioBound.
  // Render: no audio output; the caller pulls samples with Render (for tests that
  // listen offline).
  enum class Audio { Desktop, Render };

  static std::vector<std::string> DefaultSoundFontPaths();
  static constexpr const char* kName = "Built-in synthesizer";

  explicit FluidSynthService(std::vector<std::string> soundFonts = DefaultSoundFontPaths(),
                             Audio audio = Audio::Desktop,
                             std::vector<std::string> drivers = {"pipewire", "pulseaudio", "alsa",
                                                                 "jack"},
                             std::chrono::milliseconds audioBound = std::chrono::seconds(2));
  ~FluidSynthService() override;

  std::uint32_t Count() override { return 1; }
  MidiStatus Caps(MidiDeviceId id, MidiOutCaps& caps) override;
  MidiStatus Open(OutDevHandle& handle, MidiDeviceId id) override;
  MidiStatus Close(OutDevHandle handle) override;
  // Plays Note On and Note Off; other messages are accepted and ignored.
  MMRESULT Send(OutDevHandle handle, std::uint32_t word) override;

  // Render mode: the next frames of an open synth, one buffer per stereo side.
  bool Render(OutDevHandle handle, std::span<float> left, std::span<float> right);

  // The first soundfont of the search path that is a readable regular file; empty if none.
  std::string FindSoundFont() const;

 private:
  struct Instance;
  MidiStatus StartSynth(const std::string& font, std::shared_ptr<Instance>& made);
  MidiStatus StartAudio(const std::shared_ptr<Instance>& made);

  std::vector<std::string> soundFonts_;
  Audio audio_;
  std::vector<std::string> drivers_;
  OpenDevices<std::shared_ptr<Instance>> open_;
  BoundedWorker worker_;  // starts and stops audio outputs, whose server may hang
};

}  // namespace quorvi
