#pragma once
// What the format controls and the source give an output for one file: the MP3 bitrate and
// channel tables, the Ogg Vorbis quality, the FLAC level, and the source's tags in the
// target's own tag form.
#include <optional>
#include <string>
#include <vector>

#include "ConverterComponents.h"

namespace zelvo {

// The bitrate list's items, "32" .. "320".
const std::vector<std::string>& BitRateItems();
// The channel list's items: "Mono", "Dual", "Stereo", "Joint Stereo".
const std::vector<std::string>& ChannelItems();

std::optional<TMP3BitRate> MP3BitRateFromText(const std::string& Text);
std::optional<TMP3Mode> MP3ModeFromText(const std::string& Text);

// Sets Output up for one file of Format from the bitrate and channel texts; Input is the
// opened source (its rate and channels choose the Vorbis quality). Raises EAuException
// with a one-line reason for a text outside the lists.
void ConfigureOutput(TConverterComponents& Components, TTargetFormat Format,
                     const std::string& BitRateText, const std::string& ChannelText,
                     TAuFileIn& Input);

// Fills the tag sets of Format's writer from the source's common tags (ID3v1 and ID3v2
// for MP3, ID3v2 for WMA, which writes it as attributes, the comments for Ogg Vorbis and
// FLAC, a RIFF INFO list for WAV). The sets are replaced, so nothing of an earlier file
// stays.
void CopyTags(TConverterComponents& Components, TTargetFormat Format, const TCommonTags& Source);

}  // namespace zelvo
