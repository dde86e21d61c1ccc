/*
 * Declares a TAuTags subclass whose twelve field accessors come from one macro: each getter reads
 * its key through GetAsWideString, and each setter writes a UTF-16 string through SetValue under
 * the same lower-case key.
 */
#pragma once
#include "AuTags.h"

namespace zelvo {

// The Vorbis comment field names that the Ogg Vorbis and FLAC components read and write.
class TVorbisTags : public TAuTags {
 public:
  TVorbisTags();
  std::string ClassName() const override { return "TVorbisTags"; }
  // Returns a new, default-constructed TVorbisTags rather than a copy of this one, so code that
  // holds only a TAuTags can make another of the same class.
  std::unique_ptr<TAuTags> Create() const override { return std::make_unique<TVorbisTags>(); }

// Each key below matches one that the constructor passes to RegisterId, with the same spelling and
// the same count of twelve.
#define ZELVO_VORBIS_WIDE(Name, Key)                                   \
  std::u16string Name() const { return GetAsWideString(Key); }          \
  void Set##Name(const std::u16string& Value) { SetValue(Key, Value); }
  ZELVO_VORBIS_WIDE(Album, "album")
  ZELVO_VORBIS_WIDE(Artist, "artist")
  ZELVO_VORBIS_WIDE(Date, "date")
  ZELVO_VORBIS_WIDE(Genre, "genre")
  ZELVO_VORBIS_WIDE(Title, "title")
  ZELVO_VORBIS_WIDE(Track, "tracknumber")
  ZELVO_VORBIS_WIDE(Disc, "discnumber")
  ZELVO_VORBIS_WIDE(Reference, "replaygain_reference_loudness")
  ZELVO_VORBIS_WIDE(TrackGain, "replaygain_track_gain")
  ZELVO_VORBIS_WIDE(TrackPeak, "replaygain_track_peak")
  ZELVO_VORBIS_WIDE(AlbumGain, "replaygain_album_gain")
  ZELVO_VORBIS_WIDE(AlbumPeak, "replaygain_album_peak")
#undef ZELVO_VORBIS_WIDE
};

}  // namespace zelvo
