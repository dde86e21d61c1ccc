#include "SampleDescription.h"

#include <span>

#include "AacConfigFigures.h"
#include "ByteView.h"

namespace zelvo::mp4 {

namespace {

// Bytes of the descriptors of an esds box worth reading; the configuration is a few bytes.
constexpr uint64_t kLargestEsds = 64 * 1024;
// The fields of an audio sample entry before its child boxes, by entry version, and of a
// visual one.
constexpr uint64_t kAudioEntry = 28;
constexpr uint64_t kAudioEntryV1 = 28 + 16;
constexpr uint64_t kAudioEntryV2 = 28 + 36;
constexpr uint64_t kVisualEntry = 78;

constexpr uint8_t kEsDescriptor = 3;
constexpr uint8_t kDecoderConfigDescriptor = 4;
constexpr uint8_t kDecoderSpecificInfo = 5;

// The AAC object types of a decoder configuration: MPEG-4 audio and MPEG-2 AAC's profiles.
bool AacObjectType(uint8_t Type) { return Type == 0x40 || Type == 0x66 || Type == 0x67 || Type == 0x68; }

// A descriptor's tag and its size (up to four bytes of seven bits).
bool DescriptorHeader(TByteView& View, uint8_t& Tag, uint32_t& Size) {
  Tag = View.U8();
  Size = 0;
  for (int i = 0; i < 4; ++i) {
    const uint8_t b = View.U8();
    Size = Size << 7 | (b & 0x7F);
    if ((b & 0x80) == 0) break;
  }
  return !View.Overrun();
}

struct TDecoderConfig {
  uint8_t ObjectType = 0;
  uint32_t AverageBitrate = 0;
  std::vector<uint8_t> SpecificInfo;
};

// The DecoderConfigDescriptor of an esds payload (after its version and flags), inside an
// ES_Descriptor or on its own.
bool ReadEsds(std::span<const uint8_t> Payload, TDecoderConfig& Config) {
  TByteView view(Payload);
  uint8_t tag = 0;
  uint32_t size = 0;
  if (!DescriptorHeader(view, tag, size)) return false;
  if (tag == kEsDescriptor) {
    view.Skip(2);  // ES_ID
    const uint8_t flags = view.U8();
    if (flags & 0x80) view.Skip(2);  // the stream it depends on
    if (flags & 0x40) view.Skip(view.U8());  // a URL
    if (flags & 0x20) view.Skip(2);  // the OCR stream
    if (!DescriptorHeader(view, tag, size)) return false;
  }
  if (tag != kDecoderConfigDescriptor) return false;
  const size_t end = view.Position() + size;
  Config.ObjectType = view.U8();
  view.Skip(1 + 3 + 4);  // stream type, buffer size, peak bitrate
  Config.AverageBitrate = view.U32();
  if (view.Overrun()) return false;
  if (view.Position() < end && DescriptorHeader(view, tag, size) && tag == kDecoderSpecificInfo) {
    const std::span<const uint8_t> info = view.Bytes(size);
    Config.SpecificInfo.assign(info.begin(), info.end());
  }
  return true;
}

// The esds box among the entry's children, or inside a QuickTime 'wave' box among them.
bool FindEsds(TSource& Source, const TBox& Parent, uint64_t Skip, TDecoderConfig& Config, int Depth = 0) {
  bool found = false;
  ForEachChild(Source, Parent, Skip, [&](const TBox& child) {
    if (child.Type == FourCC("esds") && child.End != kUnknownEnd && child.PayloadSize() >= 4) {
      std::vector<uint8_t> payload;
      if (Source.ReadBlock(child.PayloadStart, child.PayloadSize(), kLargestEsds, payload))
        found = ReadEsds(std::span<const uint8_t>(payload).subspan(4), Config);
      return false;
    }
    if (child.Type == FourCC("wave") && Depth == 0) {
      found = FindEsds(Source, child, 0, Config, Depth + 1);
      return !found;
    }
    return true;
  });
  return found;
}

// The ALAC cookie's size, and the box that carries it with its version and flags.
constexpr uint64_t kAlacCookie = 24;
constexpr uint64_t kAlacConfigBox = 12 + kAlacCookie;

// The configuration box of an 'alac' entry, read into Description; false when it has none.
bool ReadAlacConfig(TSource& Source, const TBox& Entry, uint64_t Skip, TSampleDescription& Description) {
  bool found = false;
  ForEachChild(Source, Entry, Skip, [&](const TBox& child) {
    if (child.Type != FourCC("alac")) return true;
    uint8_t config[kAlacCookie];
    if (child.End == kUnknownEnd || child.PayloadSize() < 4 + sizeof config ||
        !Source.ReadAt(child.PayloadStart + 4, config, sizeof config))
      return false;
    TByteView view{std::span<const uint8_t>(config)};
    view.Skip(4 + 1 + 1 + 3);  // frame length, compatible version, bit depth, three tuning values
    const uint8_t channels = view.U8();
    view.Skip(2 + 4 + 4);  // maximum run, maximum frame bytes, average bitrate
    const uint32_t rate = view.U32();
    if (view.Overrun() || channels == 0 || rate == 0) return false;
    Description.AlacConfig = {0, 0, 0, static_cast<uint8_t>(kAlacConfigBox), 'a', 'l', 'a', 'c', 0, 0, 0, 0};
    Description.AlacConfig.insert(Description.AlacConfig.end(), config, config + sizeof config);
    Description.Channels = channels;
    Description.SampleRate = rate;
    found = true;
    return false;
  });
  return found;
}

}  // namespace

void ReadSampleDescription(TSource& Source, const TBox& Stsd, bool Audio, TSampleDescription& Description) {
  // Version and flags, the count of entries; the first entry describes the samples.
  TBox entry;
  bool any = false;
  ForEachChild(Source, Stsd, 8, [&](const TBox& box) {
    entry = box;
    any = true;
    return false;
  });
  if (!any || entry.End == kUnknownEnd) return;
  uint64_t fields = kVisualEntry;
  if (Audio) {
    uint8_t header[kAudioEntry];
    if (entry.PayloadSize() < sizeof header || !Source.ReadAt(entry.PayloadStart, header, sizeof header)) return;
    TByteView view{std::span<const uint8_t>(header)};
    view.Skip(8);  // reserved, data reference index
    const uint16_t version = view.U16();
    view.Skip(2 + 4);  // revision, vendor
    Description.Channels = view.U16();
    view.Skip(2 + 2 + 2);  // sample size, compression, packet size
    Description.SampleRate = view.U32() >> 16;
    fields = version == 1 ? kAudioEntryV1 : version == 2 ? kAudioEntryV2 : kAudioEntry;
  }
  if (Audio && entry.Type == FourCC("alac")) {
    Description.Alac = ReadAlacConfig(Source, entry, fields, Description);
    return;
  }
  TDecoderConfig config;
  if (!FindEsds(Source, entry, fields, config)) return;
  Description.AverageBitrate = config.AverageBitrate;
  if (!Audio || entry.Type != FourCC("mp4a") || !AacObjectType(config.ObjectType) || config.SpecificInfo.empty())
    return;
  Description.Aac = true;
  Description.Config = std::move(config.SpecificInfo);
  TAudioConfigFigures figures;
  if (ReadAacConfigFigures(Description.Config, figures)) {
    Description.SampleRate = figures.SampleRate;
    Description.Channels = figures.Channels;
  }
}

}  // namespace zelvo::mp4
