/*
 * Assembles RIFF/WAVE images in memory. WavWithFormat wraps any "fmt " body and the sample data in
 * RIFF, "fmt " and "data" chunks. PcmWav and ExtensibleWav build that body with FormatBody, and
 * ExtensibleWav appends the WAVE_FORMAT_EXTENSIBLE extension.
 */
#include "WavBytes.h"

namespace zelvo::testing {

Bytes WavWithFormat(const Bytes& fmtBody, const Bytes& data) {
  Bytes b;
  Append(b, "RIFF");
  // The RIFF size counts everything after this field: "WAVE" (4), the fmt chunk header (8) plus
  // body, and the data chunk header (8) plus data. For a 16-byte body and 100 data bytes that is
  // 136, in a 144-byte file.
  Append32(b, static_cast<uint32_t>(4 + 8 + fmtBody.size() + 8 + data.size()));
  Append(b, "WAVEfmt ");
  Append32(b, static_cast<uint32_t>(fmtBody.size()));
  b.insert(b.end(), fmtBody.begin(), fmtBody.end());
  Append(b, "data");
  Append32(b, static_cast<uint32_t>(data.size()));
  b.insert(b.end(), data.begin(), data.end());
  return b;
}

namespace {

Bytes FormatBody(uint16_t tag, uint16_t channels, uint32_t rate, uint16_t bits) {
  Bytes fmt;
  Append16(fmt, tag);
  Append16(fmt, channels);
  Append32(fmt, rate);
  // Byte rate and block align derive from the format, e.g. 44100 Hz, 2 channels and 16 bits give
  // 176400 and 4.
  Append32(fmt, rate * channels * bits / 8);
  Append16(fmt, static_cast<uint16_t>(channels * bits / 8));
  Append16(fmt, bits);
  return fmt;
}

}  // namespace

Bytes PcmWav(uint16_t channels, uint32_t rate, uint16_t bits, const Bytes& data) {
  return WavWithFormat(FormatBody(1, channels, rate, bits), data);
}

Bytes ExtensibleWav(uint16_t channels, uint32_t rate, uint16_t bits, uint16_t validBits, const Bytes& data) {
  Bytes fmt = FormatBody(0xFFFE, channels, rate, bits);
  // cbSize 22 counts the extension that follows: valid bits (2), channel mask (4) and sub-format
  // GUID (16).
  Append16(fmt, 22);
  Append16(fmt, validBits);
  Append32(fmt, channels == 1 ? 4 : 3);  // front centre, or front left and right
  // KSDATAFORMAT_SUBTYPE_PCM
  const uint8_t pcmGuid[16] = {1, 0, 0, 0, 0, 0, 0x10, 0, 0x80, 0, 0, 0xAA, 0, 0x38, 0x9B, 0x71};
  fmt.insert(fmt.end(), pcmGuid, pcmGuid + 16);
  return WavWithFormat(fmt, data);
}

}  // namespace zelvo::testing
