// SPDX-License-Identifier: MIT
#include "midi/synth/fluid_synth_service.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <string_view>
#include <system_error>
#include <thread>

#include "midi/platform/platform.h"
#include "midi/short_message.h"
#include "midi/synth/fluid_library.h"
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

// What a load's thread needs of its load inside FluidSynth's file calls.
struct LoadContext {
  const std::atomic<bool>& abandoned;
  const std::function<void(std::uint64_t)>& during;
  // The first error during the load, else its first warning: later ones follow from it
  // (FluidSynth's own loader, tried after ours, finds no file).
  std::string error, warning;
};
thread_local LoadContext* tLoad = nullptr;

void KeepLog(int level, const char* message, void*) {
  if (tLoad && message) {
    std::string& kept = level == FLUID_WARN ? tLoad->warning : tLoad->error;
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

constexpr const char* kNotASoundFont = "not a SoundFont file";

// What keeps a file from being a soundfont FluidSynth can read, found from its chunk
// headers alone so that the Connect can say it at once; empty if nothing does.
// SoundFont 2 and 3 files are RIFF files of form "sfbk" holding the lists INFO, sdta
// and pdta, the last one nine tables of fixed-size records. Only a regular file is
// read, and never waited for: a FIFO in its place must not block.
std::string SoundFontFault(const std::string& path) {
  const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return kNotASoundFont;
  struct stat info {};
  const bool regular = fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
  const auto size = static_cast<std::uint64_t>(regular ? info.st_size : 0);
  struct Chunk {
    std::string id, form;  // form: a list's type
    std::uint64_t body = 0, length = 0;
  };
  auto chunkAt = [fd, size](std::uint64_t at, Chunk& chunk) {
    unsigned char head[12] = {};
    if (at + 8 > size || pread(fd, head, sizeof head, static_cast<off_t>(at)) < 8) return false;
    chunk.id.assign(reinterpret_cast<char*>(head), 4);
    chunk.length = head[4] | head[5] << 8 | head[6] << 16 | std::uint64_t{head[7]} << 24;
    chunk.body = at + 8;
    chunk.form.assign(reinterpret_cast<char*>(head + 8), 4);
    return chunk.body + chunk.length <= size;
  };
  // Gives each chunk of [from, to) to visit; false if one runs past the end.
  auto walk = [&chunkAt](std::uint64_t from, std::uint64_t to, auto&& visit) {
    for (std::uint64_t at = from; at < to;) {
      Chunk chunk;
      if (!chunkAt(at, chunk) || chunk.body + chunk.length > to) return false;
      visit(chunk);
      at = chunk.body + chunk.length + (chunk.length & 1);
    }
    return true;
  };
  std::string fault;
  Chunk riff;
  if (!regular || !chunkAt(0, riff)) {
    fault = size >= 12 && riff.id == "RIFF" && riff.form == "sfbk" ? "cut short" : kNotASoundFont;
  } else if (riff.id != "RIFF" || riff.form != "sfbk" || riff.length < 4) {
    fault = kNotASoundFont;
  } else {
    std::vector<std::string> lists;
    std::vector<std::pair<std::string, std::uint64_t>> tables;  // pdta's, with their sizes
    bool tablesWhole = true;
    const bool whole = walk(riff.body + 4, riff.body + riff.length, [&](const Chunk& list) {
      if (list.id != "LIST" || list.length < 4) return;
      lists.push_back(list.form);
      if (list.form == "pdta")
        tablesWhole = walk(list.body + 4, list.body + list.length, [&tables](const Chunk& table) {
          tables.emplace_back(table.id, table.length);
        });
    });
    auto has = [&lists](const char* form) {
      return std::find(lists.begin(), lists.end(), form) != lists.end();
    };
    static constexpr std::pair<const char*, std::uint64_t> kTables[] = {
        {"phdr", 38}, {"pbag", 4},  {"pmod", 10}, {"pgen", 4}, {"inst", 22},
        {"ibag", 4},  {"imod", 10}, {"igen", 4},  {"shdr", 46}};
    bool tablesFit = tables.size() >= std::size(kTables);
    for (std::size_t i = 0; tablesFit && i < std::size(kTables); ++i)
      tablesFit = tables[i].first == kTables[i].first && tables[i].second > 0 &&
                  tables[i].second % kTables[i].second == 0;
    if (!whole || !tablesWhole || !has("INFO") || !has("sdta") || !has("pdta"))
      fault = "cut short";
    else if (!tablesFit)
      fault = "damaged";
  }
  close(fd);
  return fault;
}

// The soundfont's file as the load reads it, through calls of ours so that a closed
// device's load stops at its next piece and a test can hold it. The name carries a mark:
// FluidSynth's own loader, tried after ours, then finds no file and reads nothing again.
constexpr std::string_view kLoadMark = "quorvi-load:";
constexpr std::uint64_t kPiece = 1 << 20;

struct FontFile {
  int fd = -1;
  std::uint64_t at = 0, size = 0;
};

void* OpenFont(const char* name) {
  std::string_view marked = name ? name : "";
  if (!marked.starts_with(kLoadMark)) return nullptr;
  const std::string path(marked.substr(kLoadMark.size()));
  const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  struct stat info {};
  if (fd < 0 || fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    KeepLog(FLUID_ERR, fd < 0 ? std::strerror(errno) : kNotASoundFont, nullptr);
    if (fd >= 0) close(fd);
    return nullptr;
  }
  return new FontFile{fd, 0, static_cast<std::uint64_t>(info.st_size)};
}

int ReadFont(void* buf, fluid_long_long_t count, void* handle) {
  auto& file = *static_cast<FontFile*>(handle);
  if (count < 0) return FLUID_FAILED;
  auto* into = static_cast<char*>(buf);
  for (std::uint64_t done = 0, want = static_cast<std::uint64_t>(count); done < want;) {
    if (tLoad) {
      if (tLoad->during) tLoad->during(file.at + done);
      if (tLoad->abandoned.load()) return FLUID_FAILED;
    }
    const std::uint64_t piece = std::min(kPiece, want - done);
    const ssize_t got = pread(file.fd, into + done, piece, static_cast<off_t>(file.at + done));
    if (got <= 0) {
      KeepLog(FLUID_ERR, got < 0 ? std::strerror(errno) : "cut short", nullptr);
      return FLUID_FAILED;
    }
    done += static_cast<std::uint64_t>(got);
  }
  file.at += static_cast<std::uint64_t>(count);
  return FLUID_OK;
}

int SeekFont(void* handle, fluid_long_long_t offset, int origin) {
  auto& file = *static_cast<FontFile*>(handle);
  const fluid_long_long_t base = origin == SEEK_SET   ? 0
                                 : origin == SEEK_CUR ? static_cast<fluid_long_long_t>(file.at)
                                 : origin == SEEK_END ? static_cast<fluid_long_long_t>(file.size)
                                                      : -1;
  if (base < 0 || base + offset < 0 || static_cast<std::uint64_t>(base + offset) > file.size)
    return FLUID_FAILED;
  file.at = static_cast<std::uint64_t>(base + offset);
  return FLUID_OK;
}

fluid_long_long_t TellFont(void* handle) {
  return static_cast<fluid_long_long_t>(static_cast<FontFile*>(handle)->at);
}

int CloseFont(void* handle) {
  auto* file = static_cast<FontFile*>(handle);
  close(file->fd);
  delete file;
  return FLUID_OK;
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

  // The soundfont loads on the worker after the Connect. Until it is in, the keys go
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
  fluid->fluid_sfloader_set_callbacks(loader, OpenFont, ReadFont, SeekFont, TellFont, CloseFont);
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
    tLoad = &context;
    const std::string marked = std::string(kLoadMark) + font;
    const FluidLibrary& fluid = made->fluid;
    const bool loaded = fluid.fluid_synth_sfload(made->synth, marked.c_str(), 1) != FLUID_FAILED;
    tLoad = nullptr;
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
