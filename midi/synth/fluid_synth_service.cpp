// SPDX-License-Identifier: MIT
#include "midi/synth/fluid_synth_service.h"

#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <system_error>
#include <thread>

#include "midi/platform/platform.h"
#include "midi/short_message.h"
#include "midi/synth/fluid_library.h"
#include "midi/synth/soundfont_check.h"
#include "midi/synth/soundfont_file.h"
#include "midi/synth/soundfont_paths.h"
#include "midi/visible_text.h"

namespace quorvi {
namespace {

// How long the service's end waits for the audio outputs still stopping.
constexpr std::chrono::milliseconds kEndWait{200};

// FluidSynth reports through a global log; keep its latest complaint as the reason
// to show, and print nothing. Never destroyed: a worker still inside a hung audio start
// may log after main has returned.
struct Log {
  std::mutex mutex;
  std::string last;
};
Log& TheLog() {
  static Log* log = new Log;
  return *log;
}

void KeepLog(int level, const char* message, void*) {
  if (LoadContext* load = CurrentLoad(); load && message) {
    std::string& kept = level == FLUID_WARN ? load->warning : load->error;
    if (kept.empty()) kept = message;
  }
  std::lock_guard lock(TheLog().mutex);
  TheLog().last = message ? message : "";
}

void KeepGLog(const gchar*, GLogLevelFlags, const gchar* message, gpointer) {
  KeepLog(0, message, nullptr);
}

void RouteLogs(const FluidLibrary& fluid) {
  static std::once_flag once;
  std::call_once(once, [&fluid] {
    for (int level : {FLUID_PANIC, FLUID_ERR, FLUID_WARN})
      fluid.fluid_set_log_function(level, KeepLog, nullptr);
    for (int level : {FLUID_INFO, FLUID_DBG}) fluid.fluid_set_log_function(level, nullptr, nullptr);
    // FluidSynth's DLS loader complains through GLib when handed a file it cannot read.
    const auto levels = static_cast<GLogLevelFlags>(G_LOG_LEVEL_CRITICAL | G_LOG_LEVEL_WARNING |
                                                    G_LOG_LEVEL_MESSAGE);
    for (const char* domain : {static_cast<const char*>(nullptr), "libInstPatch"})
      fluid.g_log_set_handler(domain, levels, KeepGLog, nullptr);
  });
}

bool IsReadableFile(const std::string& path) {
  struct stat info {};
  return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && access(path.c_str(), R_OK) == 0;
}

// An audio driver's name as people know it.
std::string DriverLabel(const std::string& driver) {
  if (driver == "pipewire") return "PipeWire";
  if (driver == "pulseaudio") return "PulseAudio";
  if (driver == "alsa") return "ALSA";
  if (driver == "jack") return "JACK";
  return driver;
}

// FluidSynth's complaint in a few plain words: the box has room for every driver's.
std::string PlainReason(const std::string& log) {
  auto says = [&log](const char* word) {
    auto it = std::search(log.begin(), log.end(), word, word + std::strlen(word),
                          [](char a, char b) { return std::tolower(a) == std::tolower(b); });
    return it != log.end();
  };
  if (says("refused")) return "connection refused";
  if (says("timeout") || says("timed out")) return "no answer";
  if (says("connect")) return "no server";
  if (says("no such file") || says("not found")) return "not found";
  if (says("busy")) return "device busy";
  if (says("open")) return "no device";
  if (log.empty()) return "no reason given";
  return CutUtf8(log.substr(log.rfind(": ") == std::string::npos ? 0 : log.rfind(": ") + 2), 24);
}

std::string TakeLog() {
  std::lock_guard lock(TheLog().mutex);
  std::string text = std::move(TheLog().last);
  TheLog().last.clear();
  return text.empty() ? "no reason given" : text;
}

}  // namespace

struct FluidSynthService::Instance {
  explicit Instance(const FluidLibrary& library) : fluid(library) {}
  ~Instance() {
    StopAudio();  // the sound stops before the synth goes
    if (synth) fluid.delete_fluid_synth(synth);
    if (settings) fluid.delete_fluid_settings(settings);
  }
  // On the stopper, or by the last owner: a closed device's sound stops even while its
  // load, which keeps the synth, runs on.
  void StopAudio() {
    if (audio) fluid.delete_fluid_audio_driver(audio);
    audio = nullptr;
  }
  const FluidLibrary& fluid;
  fluid_settings_t* settings = nullptr;
  fluid_synth_t* synth = nullptr;
  fluid_audio_driver_t* audio = nullptr;

  // The soundfont loads on a thread of its own after the Connect. Until it is in, the keys go
  // to held, never to the synth, whose lock the load holds: a Note On sets its key's
  // velocity, its Note Off clears it, and what is still down when the load ends sounds
  // then. So a Note On and Note Off both taken during the load never sound.
  enum class Load { Running, Done, Failed };
  std::mutex gate;
  std::condition_variable ended;
  Load load = Load::Running;
  bool closed = false;
  bool told = false;                          // the failure has been given to the connection
  std::atomic<bool> abandoned{false};         // closed: the load stops at its next piece
  std::array<std::uint8_t, 16 * 128> held{};  // velocity by channel * 128 + key; 0: up
  std::string failure;                        // why the load failed
};

std::vector<std::string> FluidSynthService::DefaultSoundFontPaths() {
  return SoundFontSearchPaths(std::getenv("XDG_DATA_DIRS"));
}

FluidSynthService::FluidSynthService(std::vector<std::string> soundFonts, Audio audio,
                                     std::vector<std::string> drivers,
                                     std::chrono::milliseconds audioBound)
    : soundFonts_(std::move(soundFonts)), audio_(audio), drivers_(std::move(drivers)) {
  worker_.SetBound(audioBound);
  // Only the service's end waits for the stopper, and briefly: PulseAudio holds an output
  // closed in its first two seconds until they have played, and a program that ends then
  // has no sound to keep.
  stopper_.SetBound(std::min(audioBound, kEndWait));
}

FluidSynthService::~FluidSynthService() {
  WatchLateFailures({});
  auto open = open_.TakeAll();
  for (const auto& instance : open) {
    std::lock_guard lock(instance->gate);
    instance->closed = true;
    instance->abandoned = true;  // never waited for
  }
  // Stopping an audio output talks to its server too.
  stopper_.Post([open = std::move(open)] {
    for (const auto& instance : open) instance->StopAudio();
  });
}

std::string FluidSynthService::FindSoundFont() const {
  // Only looks: loading waits for the open, so listing stays cheap.
  for (const auto& path : soundFonts_)
    if (IsReadableFile(path)) return path;
  return {};
}

MidiStatus FluidSynthService::Caps(MidiDeviceId id, MidiOutCaps& caps) {
  if (id != 0) return Failed(kMidiBadDeviceId);
  if (FindSoundFont().empty()) return Failed(kMidiNoSoundFont);
  caps.szPname = kName;
  return {};
}

MidiStatus FluidSynthService::Open(OutDevHandle& handle, MidiDeviceId id) {
  handle = 0;
  if (id != 0) return Failed(kMidiBadDeviceId);
  const std::string font = FindSoundFont();
  if (font.empty()) return Failed(kMidiNoSoundFont);
  std::shared_ptr<Instance> made;
  MidiStatus status = StartSynth(font, made);
  if (status.ok() && audio_ == Audio::Desktop) status = StartAudio(made);
  if (!status.ok()) {
    // whatever started stops off this thread
    stopper_.Post([made = std::move(made)] {});
    return status;
  }
  LoadSoundFont(made, font);
  handle = open_.Add(std::move(made));
  return {};
}

// The library and a synthesizer; the soundfont only as far as its chunk headers.
MidiStatus FluidSynthService::StartSynth(const std::string& font, std::shared_ptr<Instance>& made) {
  const std::string fault = SoundFontFault(font);
  if (fault == kNotASoundFont)
    return Failed(kMidiSoundFontFailed,
                  "The soundfont could not be loaded, it is not a SoundFont file: " + font);
  if (!fault.empty())
    return Failed(kMidiSoundFontFailed,
                  "The soundfont could not be loaded (" + fault + "): " + font);
  std::string why;
  const FluidLibrary* fluid = FluidLibrary::Load(why);
  if (!fluid) return Failed(kMidiSynthFailed, "The built-in synthesizer could not start. " + why);
  RouteLogs(*fluid);
  TakeLog();
  made = std::make_shared<Instance>(*fluid);
  made->settings = fluid->new_fluid_settings();
  // A preset's samples are read when it is selected on a channel: the load reads the
  // piano and the drum kit that every channel starts with, not the whole soundfont.
  // Program changes are not played, so no key ever makes the synth read samples.
  if (made->settings) {
    fluid->fluid_settings_setint(made->settings, "synth.dynamic-sample-loading", 1);
    made->synth = fluid->new_fluid_synth(made->settings);
  }
  fluid_sfloader_t* loader = made->synth ? fluid->new_fluid_defsfloader(made->settings) : nullptr;
  if (!loader)
    return Failed(kMidiSynthFailed, "The built-in synthesizer could not start. " + TakeLog());
  UseOurFileCalls(*fluid, loader);
  fluid->fluid_synth_add_sfloader(made->synth, loader);  // the synth's from now on
  return {};
}

void FluidSynthService::LoadSoundFont(const std::shared_ptr<Instance>& made,
                                      const std::string& font) {
  auto load = [made = std::shared_ptr(made), font, during = duringLoad_, watch = watch_,
               loads = loads_]() mutable {
#if defined(__APPLE__)
    pthread_setname_np("quorvi load");
#else
    pthread_setname_np(pthread_self(), "quorvi load");
#endif
    LoadContext context{made->abandoned, during, {}, {}};
    const FluidLibrary& fluid = made->fluid;
    bool loaded = false;
    {
      const LoadOnThisThread reading(context);
      loaded =
          fluid.fluid_synth_sfload(made->synth, MarkedFontName(font).c_str(), 1) != FLUID_FAILED;
    }
    loaded = loaded && !context.fileFailed;
    bool tell = false;
    {
      std::lock_guard lock(made->gate);
      if (loaded) {
        for (std::size_t i = 0; i < made->held.size(); ++i)
          if (made->held[i])
            fluid.fluid_synth_noteon(made->synth, static_cast<int>(i / 128),
                                     static_cast<int>(i % 128), made->held[i]);
        made->load = Instance::Load::Done;
      } else {
        const std::string why = !context.error.empty()     ? context.error
                                : !context.warning.empty() ? context.warning
                                                           : TakeLog();
        made->failure = "The soundfont could not be loaded (" + PlainReason(why) + "): " + font;
        made->load = Instance::Load::Failed;
        tell = !made->closed;
      }
      made->held.fill(0);
      made->ended.notify_all();
    }
    if (tell) {
      std::lock_guard lock(watch->mutex);
      if (watch->wake) watch->wake();
    }
    made.reset();  // a device closed meanwhile ends here, its synth with it
    --*loads;
  };
  ++*loads_;
  try {
    std::thread(std::move(load)).detach();
  } catch (const std::system_error&) {
    --*loads_;
    std::lock_guard lock(made->gate);
    made->failure = "The soundfont could not be loaded (no thread for it): " + font;
    made->load = Instance::Load::Failed;
  }
}

// The first audio driver of the list that FluidSynth has and that starts. The audio
// server may hang: the attempt runs on the worker, which keeps the instance alive.
MidiStatus FluidSynthService::StartAudio(const std::shared_ptr<Instance>& made) {
  auto reasons = worker_.Run<std::string>([made, drivers = drivers_] {
    const FluidLibrary& fluid = made->fluid;
    fluid.fluid_settings_setint(made->settings, "audio.jack.autoconnect", 1);
    std::vector<std::string> built;  // the audio drivers this FluidSynth was built with
    fluid.fluid_settings_foreach_option(
        made->settings, "audio.driver", &built, [](void* out, const char*, const char* option) {
          static_cast<std::vector<std::string>*>(out)->push_back(option);
        });
    std::string reasons;
    for (const auto& driver : drivers) {
      if (std::find(built.begin(), built.end(), driver) == built.end()) continue;
      fluid.fluid_settings_setstr(made->settings, "audio.driver", driver.c_str());
      made->audio = fluid.new_fluid_audio_driver(made->settings, made->synth);
      if (made->audio) return std::string();
      reasons += " " + DriverLabel(driver) + ": " + PlainReason(TakeLog()) + ".";
    }
    return reasons.empty() ? std::string(" FluidSynth has none of its audio drivers.") : reasons;
  });
  if (!reasons)
    return Failed(kMidiNoAudio,
                  std::string(MidiResultText(kMidiNoAudio)) + " The audio server does not answer.");
  if (!reasons->empty()) return Failed(kMidiNoAudio, MidiResultText(kMidiNoAudio) + *reasons);
  return {};
}

MidiStatus FluidSynthService::Close(OutDevHandle handle) {
  std::shared_ptr<Instance> closing;
  if (!open_.Take(handle, closing)) return Failed(kMidiInvalidHandle);
  std::string failure;
  {
    std::lock_guard lock(closing->gate);
    closing->closed = true;
    closing->abandoned = true;
    if (!closing->told) failure = closing->failure;
  }
  // The audio output stops off this thread, now, even while the load runs on.
  stopper_.Post([closing = std::move(closing)] { closing->StopAudio(); });
  // A failed load nobody has been told of yet is told here, at the next chance of a box.
  if (!failure.empty()) return Failed(kMidiSoundFontFailed, failure);
  return {};
}

void FluidSynthService::WatchLateFailures(std::function<void()> wake) {
  std::lock_guard lock(watch_->mutex);
  watch_->wake = std::move(wake);
}

MidiStatus FluidSynthService::LateFailure(OutDevHandle handle) {
  auto* found = open_.Find(handle);
  if (!found) return {};
  Instance& instance = **found;
  std::lock_guard lock(instance.gate);
  if (instance.load != Instance::Load::Failed || instance.told) return {};
  instance.told = true;
  return Failed(kMidiSoundFontFailed, instance.failure);
}

MMRESULT FluidSynthService::Send(OutDevHandle handle, std::uint32_t word) {
  auto* found = open_.Find(handle);
  if (!found) return kMidiInvalidHandle;
  if (ShortMessageLength(word) == 0) return kMidiInvalidParam;
  Instance& instance = **found;
  const int status = static_cast<int>(word & 0xFF);
  const int chan = status & 0x0F;
  const int data1 = static_cast<int>(word >> 8 & 0x7F);
  const int data2 = static_cast<int>(word >> 16 & 0x7F);
  const bool noteOff = (status & 0xF0) == 0x80 || ((status & 0xF0) == 0x90 && data2 == 0);
  const bool noteOn = (status & 0xF0) == 0x90 && data2 != 0;
  {
    std::lock_guard lock(instance.gate);
    if (instance.load == Instance::Load::Failed) return kMidiSoundFontFailed;
    if (instance.load == Instance::Load::Running) {
      if (noteOn || noteOff) instance.held[chan * 128 + data1] = noteOn ? data2 : 0;
      return kMidiNoError;
    }
  }
  if (noteOff) instance.fluid.fluid_synth_noteoff(instance.synth, chan, data1);
  if (noteOn) instance.fluid.fluid_synth_noteon(instance.synth, chan, data1, data2);
  return kMidiNoError;
}

bool FluidSynthService::Render(OutDevHandle handle, std::span<float> left, std::span<float> right) {
  auto* found = open_.Find(handle);
  if (!found || left.size() != right.size()) return false;
  Instance& instance = **found;
  {
    // Offline, time stands still until the soundfont is in.
    std::unique_lock lock(instance.gate);
    instance.ended.wait(lock, [&instance] { return instance.load != Instance::Load::Running; });
    if (instance.load == Instance::Load::Failed) return false;
  }
  return instance.fluid.fluid_synth_write_float(instance.synth, static_cast<int>(left.size()),
                                                left.data(), 0, 1, right.data(), 0, 1) == FLUID_OK;
}

}  // namespace quorvi
