// SPDX-License-Identifier: MIT
#pragma once
// The built-in synthesizer: one MIDI output device that sounds through FluidSynth
// on the desktop's audio output, with a General MIDI soundfont.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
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
  // Plays Note On and Note Off; other messages are accepted and ignored. Never waits for
  // the soundfont's load: see Instance.
  MMRESULT Send(OutDevHandle handle, std::uint32_t word) override;
  // A load that fails after its Connect wakes the watcher from the load's thread.
  void WatchLateFailures(std::function<void()> wake) override;
  MidiStatus LateFailure(OutDevHandle handle) override;
  // The audio start's wait runs hook; nothing waits for the stopper but the service's end.
  void WhileWaiting(WaitHook hook) override { worker_.SetWaitHook(std::move(hook)); }

  // Render mode: the next frames of an open synth, one buffer per stereo side, once its
  // soundfont is in (waits for its load); false if that failed.
  bool Render(OutDevHandle handle, std::span<float> left, std::span<float> right);

  // The first soundfont of the search path that is a readable regular file; empty if none.
  std::string FindSoundFont() const;

  // For tests: runs on a load's thread before each piece of the soundfont it reads, with
  // the piece's offset in the file, while the load holds the synth; so a load can be held
  // at any point of it. Set before the Connect.
  void SetDuringLoad(std::function<void(std::uint64_t offset)> call) {
    duringLoad_ = std::move(call);
  }
  // Loads whose thread has yet to end, closed ones included.
  int LoadsUnderWay() const { return loads_->load(); }

 private:
  struct Instance;
  MidiStatus StartSynth(const std::string& font, std::shared_ptr<Instance>& made);
  MidiStatus StartAudio(const std::shared_ptr<Instance>& made);
  void LoadSoundFont(const std::shared_ptr<Instance>& made, const std::string& font);

  std::vector<std::string> soundFonts_;
  Audio audio_;
  std::vector<std::string> drivers_;
  OpenDevices<std::shared_ptr<Instance>> open_;
  // Who hears of a failed load; the loads' threads outlive the service.
  struct Watch {
    std::mutex mutex;
    std::function<void()> wake;
  };
  std::shared_ptr<Watch> watch_ = std::make_shared<Watch>();
  std::shared_ptr<std::atomic<int>> loads_ = std::make_shared<std::atomic<int>>(0);
  std::function<void(std::uint64_t)> duringLoad_;
  // Starts audio outputs, whose server may hang; stopper_ stops them, which may take the
  // server a second after a start, so that no Connect waits behind a stop. Soundfonts
  // load each on a thread of its own, which a close abandons without waiting for it.
  BoundedWorker worker_;
  BoundedWorker stopper_;
};

}  // namespace quorvi
