// SPDX-License-Identifier: MIT
#include "midi/synth/fluid_synth_service.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <mutex>

#include "midi/drivers/drivers.h"
#include "midi/short_message.h"
#include "midi/synth/fluid_library.h"
#include "midi/visible_text.h"

namespace quorvi {
namespace {

// FluidSynth reports through a global log; keep its latest complaint as the reason
// to show, and print nothing.
std::mutex logMutex;
std::string lastLog;

void KeepLog(int, const char* message, void*) {
  std::lock_guard lock(logMutex);
  lastLog = message ? message : "";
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

// SoundFont 2 and 3 files are RIFF files of form "sfbk". Only a regular file is read,
// and never waited for: a FIFO in its place must not block.
bool LooksLikeSoundFont(const std::string& path) {
  const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat info {};
  char head[12] = {};
  const bool read = fstat(fd, &info) == 0 && S_ISREG(info.st_mode) &&
                    ::read(fd, head, sizeof head) == static_cast<ssize_t>(sizeof head);
  close(fd);
  return read && std::string_view(head, 4) == "RIFF" && std::string_view(head + 8, 4) == "sfbk";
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
  std::lock_guard lock(logMutex);
  std::string text = std::move(lastLog);
  lastLog.clear();
  return text.empty() ? "no reason given" : text;
}

}  // namespace

struct FluidSynthService::Instance {
  explicit Instance(const FluidLibrary& library) : fluid(library) {}
  ~Instance() {
    if (audio) fluid.delete_fluid_audio_driver(audio);  // stop the sound before the synth goes
    if (synth) fluid.delete_fluid_synth(synth);
    if (settings) fluid.delete_fluid_settings(settings);
  }
  const FluidLibrary& fluid;
  fluid_settings_t* settings = nullptr;
  fluid_synth_t* synth = nullptr;
  fluid_audio_driver_t* audio = nullptr;
};

std::vector<std::string> FluidSynthService::DefaultSoundFontPaths() {
  // Debian's and Ubuntu's soundfont packages, best first; then other distributions'.
  return {"/usr/share/sounds/sf2/default-GM.sf2", "/usr/share/sounds/sf3/default-GM.sf3",
          "/usr/share/sounds/sf2/FluidR3_GM.sf2", "/usr/share/sounds/sf3/MuseScore_General.sf3",
          "/usr/share/sounds/sf2/TimGM6mb.sf2",   "/usr/share/soundfonts/default.sf2",
          "/usr/share/soundfonts/FluidR3_GM.sf2", "/usr/local/share/soundfonts/default.sf2"};
}

FluidSynthService::FluidSynthService(std::vector<std::string> soundFonts, Audio audio,
                                     std::vector<std::string> drivers,
                                     std::chrono::milliseconds audioBound)
    : soundFonts_(std::move(soundFonts)), audio_(audio), drivers_(std::move(drivers)) {
  worker_.SetBound(audioBound);
}

FluidSynthService::~FluidSynthService() {
  // Stopping an audio output talks to its server too.
  worker_.Post([open = open_.TakeAll()] {});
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
    worker_.Post([made = std::move(made)] {});  // whatever started stops off this thread
    return status;
  }
  handle = open_.Add(std::move(made));
  return {};
}

// The library, a synthesizer and its soundfont.
MidiStatus FluidSynthService::StartSynth(const std::string& font, std::shared_ptr<Instance>& made) {
  std::string why;
  const FluidLibrary* fluid = FluidLibrary::Load(why);
  if (!fluid) return Failed(kMidiSynthFailed, "The built-in synthesizer could not start. " + why);
  RouteLogs(*fluid);
  TakeLog();
  made = std::make_shared<Instance>(*fluid);
  made->settings = fluid->new_fluid_settings();
  if (made->settings) made->synth = fluid->new_fluid_synth(made->settings);
  if (!made->synth)
    return Failed(kMidiSynthFailed, "The built-in synthesizer could not start. " + TakeLog());
  if (!LooksLikeSoundFont(font))
    return Failed(kMidiSoundFontFailed,
                  "The soundfont could not be loaded, it is not a SoundFont file: " + font);
  if (fluid->fluid_synth_sfload(made->synth, font.c_str(), 1) == FLUID_FAILED)
    return Failed(kMidiSoundFontFailed,
                  "The soundfont could not be loaded (" + PlainReason(TakeLog()) + "): " + font);
  return {};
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
  worker_.Post([closing = std::move(closing)] {});  // the audio output stops off this thread
  return {};
}

MMRESULT FluidSynthService::Send(OutDevHandle handle, std::uint32_t word) {
  auto* instance = open_.Find(handle);
  if (!instance) return kMidiInvalidHandle;
  if (ShortMessageLength(word) == 0) return kMidiInvalidParam;
  fluid_synth_t* synth = (*instance)->synth;
  const FluidLibrary& fluid = (*instance)->fluid;
  const int status = static_cast<int>(word & 0xFF);
  const int chan = status & 0x0F;
  const int data1 = static_cast<int>(word >> 8 & 0x7F);
  const int data2 = static_cast<int>(word >> 16 & 0x7F);
  if ((status & 0xF0) == 0x80) fluid.fluid_synth_noteoff(synth, chan, data1);
  if ((status & 0xF0) == 0x90)
    fluid.fluid_synth_noteon(synth, chan, data1, data2);  // velocity 0 ends it
  return kMidiNoError;
}

bool FluidSynthService::Render(OutDevHandle handle, std::span<float> left, std::span<float> right) {
  auto* instance = open_.Find(handle);
  if (!instance || left.size() != right.size()) return false;
  return (*instance)->fluid.fluid_synth_write_float((*instance)->synth,
                                                    static_cast<int>(left.size()), left.data(), 0,
                                                    1, right.data(), 0, 1) == FLUID_OK;
}

}  // namespace quorvi
