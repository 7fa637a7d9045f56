// SPDX-License-Identifier: MIT
// Connect to the built-in synthesizer, timed in a process of its own, beside two
// references that call FluidSynth directly, loaded the same way (our loader):
//   quorvi  the service as the program uses it;
//   caller  the whole soundfont loaded on the caller's thread before the Connect returns;
//   floor   a synthesizer and its audio output with no soundfont: what any Connect costs;
//   bare    (JACK audio only) a bare JACK client: open, two audio ports, activate, connect
//           them to system:playback_1/2, what an audio output on JACK costs at least.
// usage: synth_connect return|sound quorvi|caller|floor|bare SOUNDFONT
//   return: "first later again" ms: the process's first Connect (the library loads in it),
//     a later one, each to the audio server and back, and a Connect while connected
//     (close, then open, as a second press of Connect does). The audio server is
//     PulseAudio (PULSE_SERVER), or JACK's default server with SYNTH_AUDIO=jack.
//   The Connect runs on the window's thread: its time to return is the window's wait.
//   sound: "ms rss_kib": from the Connect to the first rendered frame of a Note On sent
//     right after it, offline (no audio output, so no output latency), and the memory
//     then.

#include <jack/jack.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "midi/synth/fluid_library.h"
#include "midi/synth/fluid_synth_service.h"

namespace {

using Clock = std::chrono::steady_clock;
using quorvi::FluidLibrary;
using quorvi::FluidSynthService;
using quorvi::OutDevHandle;

double Ms(Clock::time_point since) {
  return std::chrono::duration<double, std::milli>(Clock::now() - since).count();
}

long RssKib() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
  return -1;
}

bool Audible(const std::vector<float>& frames) {
  for (float v : frames)
    if (std::fabs(v) > 1e-4f) return true;
  return false;
}

// The audio driver the Connects start: "pulseaudio" or "jack".
std::string AudioDriver() {
  const char* chosen = std::getenv("SYNTH_AUDIO");
  return chosen && *chosen ? chosen : "pulseaudio";
}

// A bare JACK client with a stereo output, connected as FluidSynth's JACK output is.
struct BareJack {
  ~BareJack() {
    if (client) jack_client_close(client);
  }
  bool Connect() {
    client = jack_client_open("synth-connect-bare", JackNoStartServer, nullptr);
    if (!client) return false;
    jack_set_process_callback(
        client,
        [](jack_nframes_t frames, void* arg) {
          for (jack_port_t* port : static_cast<BareJack*>(arg)->ports)
            std::memset(jack_port_get_buffer(port, frames), 0, frames * sizeof(float));
          return 0;
        },
        this);
    const char* names[] = {"left", "right"};
    for (int i = 0; i < 2; ++i) {
      ports[i] = jack_port_register(client, names[i], JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput, 0);
      if (!ports[i]) return false;
    }
    if (jack_activate(client) != 0) return false;
    const char* playback[] = {"system:playback_1", "system:playback_2"};
    for (int i = 0; i < 2; ++i)
      if (jack_connect(client, jack_port_name(ports[i]), playback[i]) != 0) return false;
    return true;
  }
  jack_client_t* client = nullptr;
  jack_port_t* ports[2] = {};
};

// FluidSynth straight from the caller's thread, as the references use it.
struct Direct {
  explicit Direct(const FluidLibrary& library) : fluid(library) {}
  ~Direct() {
    if (audio) fluid.delete_fluid_audio_driver(audio);
    if (synth) fluid.delete_fluid_synth(synth);
    if (settings) fluid.delete_fluid_settings(settings);
  }
  // False if a step failed.
  bool Connect(const char* font, bool withAudio) {
    settings = fluid.new_fluid_settings();
    synth = settings ? fluid.new_fluid_synth(settings) : nullptr;
    if (!synth || (font && fluid.fluid_synth_sfload(synth, font, 1) == FLUID_FAILED)) return false;
    if (!withAudio) return true;
    fluid.fluid_settings_setstr(settings, "audio.driver", AudioDriver().c_str());
    fluid.fluid_settings_setint(settings, "audio.jack.autoconnect", 1);
    audio = fluid.new_fluid_audio_driver(settings, synth);
    return audio != nullptr;
  }
  const FluidLibrary& fluid;
  fluid_settings_t* settings = nullptr;
  fluid_synth_t* synth = nullptr;
  fluid_audio_driver_t* audio = nullptr;
};

const FluidLibrary* Library() {
  std::string why;
  const FluidLibrary* fluid = FluidLibrary::Load(why);
  if (!fluid) std::fprintf(stderr, "synth_connect: %s\n", why.c_str());
  if (fluid)
    for (int level = 0; level < LAST_LOG_LEVEL; ++level)
      fluid->fluid_set_log_function(level, nullptr, nullptr);
  return fluid;
}

// One Connect's time to return, or a negative figure if it failed.
double TimeReturn(const std::string& who, const std::string& font, FluidSynthService& service) {
  const auto start = Clock::now();
  if (who == "quorvi") {
    OutDevHandle h = 0;
    const bool open = service.Open(h, 0).ok();
    const double ms = Ms(start);
    // Lets the load finish before the close, so the next Connect finds the worker idle.
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    if (open) service.Close(h);
    return open ? ms : -1;
  }
  if (who == "bare") {
    BareJack bare;
    const bool open = bare.Connect();
    const double ms = Ms(start);
    return open ? ms : -1;
  }
  const FluidLibrary* fluid = Library();
  if (!fluid) return -1;
  Direct direct(*fluid);
  const bool open = direct.Connect(who == "caller" ? font.c_str() : nullptr, true);
  const double ms = Ms(start);
  return open ? ms : -1;
}

// A Connect while connected: the close and the open after it, timed together.
double TimeAgain(const std::string& who, const std::string& font, FluidSynthService& service) {
  const auto settle = std::chrono::milliseconds(400);
  if (who == "quorvi") {
    OutDevHandle h = 0, again = 0;
    if (!service.Open(h, 0).ok()) return -1;
    std::this_thread::sleep_for(settle);
    const auto start = Clock::now();
    service.Close(h);
    const bool open = service.Open(again, 0).ok();
    const double ms = Ms(start);
    std::this_thread::sleep_for(settle);
    if (open) service.Close(again);
    return open ? ms : -1;
  }
  if (who == "bare") {
    auto first = std::make_unique<BareJack>();
    if (!first->Connect()) return -1;
    std::this_thread::sleep_for(settle);
    const auto start = Clock::now();
    first.reset();
    BareJack second;
    const bool open = second.Connect();
    return open ? Ms(start) : -1;
  }
  const FluidLibrary* fluid = Library();
  if (!fluid) return -1;
  const char* loaded = who == "caller" ? font.c_str() : nullptr;
  auto first = std::make_unique<Direct>(*fluid);
  if (!first->Connect(loaded, true)) return -1;
  std::this_thread::sleep_for(settle);
  const auto start = Clock::now();
  first.reset();
  Direct second(*fluid);
  const bool open = second.Connect(loaded, true);
  return open ? Ms(start) : -1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: synth_connect return|sound quorvi|caller|floor|bare SOUNDFONT\n");
    return 2;
  }
  const std::string kind = argv[1], who = argv[2], font = argv[3];
  if (kind == "return") {
    FluidSynthService service({font}, FluidSynthService::Audio::Desktop, {AudioDriver()});
    const double first = TimeReturn(who, font, service);
    // PulseAudio's null sink keeps a long buffer that a closing output waits out (about
    // 1.7 s here); the later Connect is timed once that is over.
    const auto drained = std::chrono::milliseconds(AudioDriver() == "jack" ? 500 : 3000);
    std::this_thread::sleep_for(drained);
    const double later = TimeReturn(who, font, service);
    std::this_thread::sleep_for(drained);
    const double again = TimeAgain(who, font, service);
    if (first < 0 || later < 0 || again < 0) {
      std::fprintf(stderr, "synth_connect: the Connect failed\n");
      return 1;
    }
    std::printf("%.3f %.3f %.3f\n", first, later, again);
    return 0;
  }
  std::vector<float> left(64), right(64);
  const int limit = 44100 * 10 / 64;  // ten seconds of sound at most
  const auto start = Clock::now();
  if (who == "quorvi") {
    FluidSynthService service({font}, FluidSynthService::Audio::Render);
    OutDevHandle h = 0;
    if (!service.Open(h, 0).ok() || service.Send(h, 0x7F0590) != 0) return 1;
    for (int i = 0; i < limit; ++i) {
      if (!service.Render(h, left, right)) return 1;
      if (Audible(left)) {
        std::printf("%.3f %ld\n", Ms(start), RssKib());
        return 0;
      }
    }
  } else if (who == "caller") {
    const FluidLibrary* fluid = Library();
    if (!fluid) return 1;
    Direct direct(*fluid);
    if (!direct.Connect(font.c_str(), false)) return 1;
    fluid->fluid_synth_noteon(direct.synth, 0, 5, 127);
    for (int i = 0; i < limit; ++i) {
      fluid->fluid_synth_write_float(direct.synth, 64, left.data(), 0, 1, right.data(), 0, 1);
      if (Audible(left)) {
        std::printf("%.3f %ld\n", Ms(start), RssKib());
        return 0;
      }
    }
  }
  std::fprintf(stderr, "synth_connect: no sound\n");
  return 1;
}
