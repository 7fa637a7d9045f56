#include "midi/synth/fluid_synth_service.h"

#include <algorithm>
#include <fstream>
#include <mutex>

#include "midi/drivers/quiet.h"
#include "midi/short_message.h"
#include "midi/synth/fluid_library.h"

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

// SoundFont 2 and 3 files are RIFF files of form "sfbk".
bool LooksLikeSoundFont(const std::string& path) {
  char head[12] = {};
  std::ifstream(path, std::ios::binary).read(head, sizeof head);
  return std::string_view(head, 4) == "RIFF" && std::string_view(head + 8, 4) == "sfbk";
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
                                     std::vector<std::string> drivers)
    : soundFonts_(std::move(soundFonts)), audio_(audio), drivers_(std::move(drivers)) {
  SilenceDriverMessages();
}

FluidSynthService::~FluidSynthService() = default;

std::string FluidSynthService::FindSoundFont() const {
  // Only looks: loading waits for the open, so listing stays cheap.
  for (const auto& path : soundFonts_)
    if (std::ifstream(path, std::ios::binary).good()) return path;
  return {};
}

MMRESULT FluidSynthService::midiOutGetDevCapsA(MidiDeviceId id, MidiOutCaps& caps) {
  if (id != 0) return kBadDeviceId;
  if (FindSoundFont().empty()) return kNoSoundFont;
  caps.szPname = kName;
  return kMidiNoError;
}

MMRESULT FluidSynthService::midiOutOpen(OutDevHandle* handle, MidiDeviceId id) {
  *handle = 0;
  if (id != 0) return kBadDeviceId;
  const std::string font = FindSoundFont();
  if (font.empty()) return kNoSoundFont;
  std::string why;
  const FluidLibrary* fluid = FluidLibrary::Load(why);
  if (!fluid)
    return reasons_.Keep(kSynthFailed, "The built-in synthesizer could not start: " + why);
  RouteLogs(*fluid);
  TakeLog();

  auto made = std::make_unique<Instance>(*fluid);
  made->settings = fluid->new_fluid_settings();
  if (made->settings) made->synth = fluid->new_fluid_synth(made->settings);
  if (!made->synth)
    return reasons_.Keep(kSynthFailed, "The built-in synthesizer could not start: " + TakeLog());
  if (!LooksLikeSoundFont(font))
    return reasons_.Keep(kSoundFontFailed, "The soundfont " + font +
                                               " could not be loaded: it is not a SoundFont file");
  if (fluid->fluid_synth_sfload(made->synth, font.c_str(), 1) == FLUID_FAILED)
    return reasons_.Keep(kSoundFontFailed,
                         "The soundfont " + font + " could not be loaded: " + TakeLog());

  if (audio_ == Audio::Desktop) {
    fluid->fluid_settings_setint(made->settings, "audio.jack.autoconnect", 1);
    std::string reasons;
    std::vector<std::string> built;  // the audio drivers this FluidSynth was built with
    fluid->fluid_settings_foreach_option(
        made->settings, "audio.driver", &built, [](void* out, const char*, const char* option) {
          static_cast<std::vector<std::string>*>(out)->push_back(option);
        });
    for (const auto& driver : drivers_) {
      if (std::find(built.begin(), built.end(), driver) == built.end()) continue;
      fluid->fluid_settings_setstr(made->settings, "audio.driver", driver.c_str());
      made->audio = fluid->new_fluid_audio_driver(made->settings, made->synth);
      if (made->audio) break;
      // FluidSynth's texts name their driver; the desktop's own comes first, since a
      // box shows only the first 127 characters.
      reasons += (reasons.empty() ? "" : "; ") + TakeLog();
    }
    if (!made->audio)
      return reasons_.Keep(
          kNoAudio,
          "No audio output: " +
              (reasons.empty() ? std::string("FluidSynth has no audio driver") : reasons));
  }
  *handle = open_.Add(std::move(made));
  return kMidiNoError;
}

MMRESULT FluidSynthService::midiOutClose(OutDevHandle handle) {
  return open_.Remove(handle) ? kMidiNoError : kInvalidHandle;
}

MMRESULT FluidSynthService::midiOutShortMsg(OutDevHandle handle, std::uint32_t word) {
  auto* instance = open_.Find(handle);
  if (!instance) return kInvalidHandle;
  if (ShortMessageLength(word) == 0) return kInvalidParam;
  fluid_synth_t* synth = (*instance)->synth;
  const FluidLibrary& fluid = (*instance)->fluid;
  const int status = static_cast<int>(word & 0xFF);
  const int chan = status & 0x0F;
  const int data1 = static_cast<int>(word >> 8 & 0x7F);
  const int data2 = static_cast<int>(word >> 16 & 0x7F);
  switch (status & 0xF0) {
    case 0x80:
      fluid.fluid_synth_noteoff(synth, chan, data1);
      break;
    case 0x90:
      fluid.fluid_synth_noteon(synth, chan, data1, data2);  // velocity 0 ends the note
      break;
    case 0xA0:
      fluid.fluid_synth_key_pressure(synth, chan, data1, data2);
      break;
    case 0xB0:
      fluid.fluid_synth_cc(synth, chan, data1, data2);
      break;
    case 0xC0:
      fluid.fluid_synth_program_change(synth, chan, data1);
      break;
    case 0xD0:
      fluid.fluid_synth_channel_pressure(synth, chan, data1);
      break;
    case 0xE0:
      fluid.fluid_synth_pitch_bend(synth, chan, data1 | data2 << 7);
      break;
    default:
      if (status == 0xFF) fluid.fluid_synth_system_reset(synth);
      break;  // other system messages mean nothing to a synth
  }
  return kMidiNoError;
}

bool FluidSynthService::Render(OutDevHandle handle, std::span<float> left, std::span<float> right) {
  auto* instance = open_.Find(handle);
  if (!instance || left.size() != right.size()) return false;
  return (*instance)->fluid.fluid_synth_write_float((*instance)->synth,
                                                    static_cast<int>(left.size()), left.data(), 0,
                                                    1, right.data(), 0, 1) == FLUID_OK;
}

MMRESULT FluidSynthService::midiOutGetErrorTextA(MMRESULT code, std::string& text) {
  if (reasons_.Find(code, text)) return kMidiNoError;
  switch (code) {
    case kNoSoundFont:
      text =
          "No General MIDI soundfont was found; install timgm6mb-soundfont or fluid-soundfont-gm.";
      break;
    case kBadDeviceId:
      text = "The built-in synthesizer has no device of this number.";
      break;
    case kInvalidHandle:
      text = "The built-in synthesizer is not open.";
      break;
    case kInvalidParam:
      text = "The message is not a MIDI short message.";
      break;
    default:
      return kInvalidParam;
  }
  return kMidiNoError;
}

}  // namespace quorvi
