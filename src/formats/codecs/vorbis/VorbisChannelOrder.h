#pragma once
// Vorbis I channel order against the program's own (the WAV/extensible order, speakers by
// their mask bits): 3 channels are L C R in Vorbis, L R C in WAV; 5.1 is L C R rL rR LFE in
// Vorbis, L R C LFE rL rR in WAV. Mono, stereo and quad are the same in both.
#include <cstddef>
#include <cstdint>

namespace zelvo {

// The WAV-order channel that Vorbis channel VorbisChannel carries, for Channels channels
// (channel counts beyond 8 have no defined order and are kept as they are).
uint32_t WavChannelOfVorbis(uint32_t Channels, uint32_t VorbisChannel);

// True when the two orders differ for this channel count.
bool VorbisOrderDiffers(uint32_t Channels);

// Rearranges Frames interleaved 16-bit frames from Vorbis order into WAV order, in place.
void VorbisToWavOrder16(uint8_t* Data, size_t Frames, uint32_t Channels);

}  // namespace zelvo
