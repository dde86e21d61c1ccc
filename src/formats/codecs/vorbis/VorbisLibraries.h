#pragma once
// The four Ogg Vorbis libraries as the reader and the writer need them: both load all four
// (the reader never calls the encoder set-up, the writer never the file-level decoder) so a
// missing one is reported the same way on either side.

namespace zelvo {

// Loads libogg, libvorbis, libvorbisfile and libvorbisenc where not loaded yet, then checks
// them in that order; the first missing one raises EAuException with its message
// ("libogg.so.0 library could not be loaded.", ...).
void LoadVorbisLibraries();

}  // namespace zelvo
