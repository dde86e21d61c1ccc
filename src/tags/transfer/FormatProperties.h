#pragma once
// The property map of a file in its own tag form, where TagLib's own mapping is not what a
// converter needs: an MP3's ID3v1 block is left to the writers (its 8-bit text needs the
// process's code page), RIFF INFO fields are mapped as ffmpeg and media players name them
// (UTF-8), ASF attributes of any name travel as custom keys, and several values of a key
// that ASF keeps once are joined.
#include <taglib/tfile.h>
#include <taglib/tpropertymap.h>

namespace zelvo::tagtransfer {

// Every property Source holds, in TagLib's keys (uppercase), values in order.
TagLib::PropertyMap ReadProperties(TagLib::File& Source);

// Replaces Target's properties by Map (not saved yet). Returns what the format cannot hold.
TagLib::PropertyMap WriteProperties(TagLib::File& Target, const TagLib::PropertyMap& Map);

}  // namespace zelvo::tagtransfer
