/*
 * Loads the four Ogg Vorbis libraries and raises EAuException for the first one whose loaded flag
 * is still unset.
 */
#include "VorbisLibraries.h"

#include "AuException.h"
#include "CodecBinding.h"
#include "OggBinding.h"
#include "VorbisEncBinding.h"
#include "VorbisFileBinding.h"

namespace zelvo {

void LoadVorbisLibraries() {
  ogg::LoadOggLibrary();
  Codec::LoadVorbisLibrary();
  VorbisFile::LoadVorbisFileLibrary();
  VorbisEnc::LoadVorbisEncLibrary();
  // Every load is attempted before any flag is checked, so the checks report the first missing
  // library in the order ogg, vorbis, vorbisfile, vorbisenc.
  if (!ogg::OggLoaded.load(std::memory_order_acquire)) throw EAuException(ogg::OggMissingMessage());
  if (!Codec::VorbisLoaded.load(std::memory_order_acquire))
    throw EAuException(Codec::VorbisMissingMessage());
  if (!VorbisFile::VorbisFileLoaded.load(std::memory_order_acquire))
    throw EAuException(VorbisFile::VorbisFileMissingMessage());
  if (!VorbisEnc::VorbisEncLoaded.load(std::memory_order_acquire))
    throw EAuException(VorbisEnc::VorbisEncMissingMessage());
}

}  // namespace zelvo
