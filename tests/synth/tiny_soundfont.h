// SPDX-License-Identifier: MIT
#pragma once
// A soundfont of our own, a few kilobytes: one preset (bank 0, program 0) playing one
// looped sine on every key, and the drum kit left out. Built whole or with one fault a
// user's file may have.

#include <cmath>
#include <cstdint>
#include <fstream>
#include <numbers>
#include <string>

namespace quorvi::test {

enum class SoundFontFault {
  None,
  CutShort,      // a download that stopped halfway
  BadTableSize,  // a preset table whose size is no whole number of records
  BadPresetZone  // whole chunks, but the preset's zones point past their table
};

namespace sf2 {

inline void U16(std::string& out, unsigned v) {
  out += static_cast<char>(v & 0xFF);
  out += static_cast<char>(v >> 8 & 0xFF);
}
inline void U32(std::string& out, std::uint32_t v) {
  U16(out, v & 0xFFFF);
  U16(out, v >> 16);
}
inline void Name(std::string& out, const std::string& name) {
  std::string field = name;
  field.resize(20, '\0');
  out += field;
}
inline std::string Chunk(const std::string& id, const std::string& body) {
  std::string out = id;
  U32(out, static_cast<std::uint32_t>(body.size()));
  return out + body;
}
inline std::string List(const std::string& form, const std::string& body) {
  return Chunk("LIST", form + body);
}

}  // namespace sf2

inline std::string TinySoundFont(SoundFontFault fault = SoundFontFault::None) {
  using namespace sf2;
  constexpr unsigned kFrames = 4410;  // 0.1 s at 44.1 kHz, 441 Hz: whole periods loop cleanly
  std::string samples;
  for (unsigned i = 0; i < kFrames; ++i)
    U16(samples, static_cast<unsigned>(static_cast<std::int16_t>(
                     16000 * std::sin(2 * std::numbers::pi * 441 * i / 44100.0))));
  samples.append(46 * 2, '\0');  // the zero frames every sample is followed by

  std::string ifil;
  U16(ifil, 2), U16(ifil, 1);
  const std::string info =
      List("INFO", Chunk("ifil", ifil) + Chunk("INAM", std::string("Tiny\0\0", 6)));
  const std::string sdta = List("sdta", Chunk("smpl", samples));

  std::string phdr, pbag, pmod(10, '\0'), pgen, inst, ibag, imod(10, '\0'), igen, shdr;
  auto preset = [&phdr](const std::string& n, unsigned number, unsigned bag) {
    Name(phdr, n), U16(phdr, number), U16(phdr, 0), U16(phdr, bag);
    U32(phdr, 0), U32(phdr, 0), U32(phdr, 0);
  };
  preset("Sine", 0, fault == SoundFontFault::BadPresetZone ? 60000 : 0);
  preset("EOP", 0, 1);
  U16(pbag, 0), U16(pbag, 0), U16(pbag, 1), U16(pbag, 0);
  U16(pgen, 41), U16(pgen, 0);  // instrument 0
  U16(pgen, 0), U16(pgen, 0);
  Name(inst, "Sine"), U16(inst, 0);
  Name(inst, "EOI"), U16(inst, 1);
  U16(ibag, 0), U16(ibag, 0), U16(ibag, 2), U16(ibag, 0);
  U16(igen, 54), U16(igen, 1);  // loop continuously
  U16(igen, 53), U16(igen, 0);  // sample 0
  U16(igen, 0), U16(igen, 0);
  auto sample = [&shdr](const std::string& n, unsigned end, unsigned type) {
    Name(shdr, n), U32(shdr, 0), U32(shdr, end), U32(shdr, 0), U32(shdr, end);
    U32(shdr, end ? 44100 : 0);
    shdr += static_cast<char>(end ? 69 : 0);  // 441 Hz played as A4, close enough
    shdr += '\0';
    U16(shdr, 0), U16(shdr, type);
  };
  sample("Sine", kFrames, 1);
  sample("EOS", 0, 0);
  if (fault == SoundFontFault::BadTableSize) pmod.resize(12);
  const std::string pdta =
      List("pdta", Chunk("phdr", phdr) + Chunk("pbag", pbag) + Chunk("pmod", pmod) +
                       Chunk("pgen", pgen) + Chunk("inst", inst) + Chunk("ibag", ibag) +
                       Chunk("imod", imod) + Chunk("igen", igen) + Chunk("shdr", shdr));
  std::string file = Chunk("RIFF", "sfbk" + info + sdta + pdta);
  if (fault == SoundFontFault::CutShort) file.resize(file.size() / 2);
  return file;
}

inline std::string WriteTinySoundFont(const std::string& path,
                                      SoundFontFault fault = SoundFontFault::None) {
  std::ofstream(path, std::ios::binary) << TinySoundFont(fault);
  return path;
}

}  // namespace quorvi::test
