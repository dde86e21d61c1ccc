// Feeds arbitrary bytes to the Ogg Vorbis reader as a whole file: libvorbisfile reads them
// through the reader's stream callbacks. The reader probes the file, reads its comments,
// reads with an odd request size, seeks to a place the input chooses, may jump to another
// logical bitstream of a chain, and reads on.
#include <cstddef>
#include <cstdint>

#include "Au_Classes.h"
#include "Au_Vorbis.h"
#include "FuzzReading.h"

using namespace zelvo;
using namespace zelvo::fuzz;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  TMemoryStream file;
  LoadFile(file, data, size);
  // One reader for every input, as the converter reuses its components file after file.
  static TVorbisIn in;
  in.SetStream(&file);
  int64_t total = 0;
  ProbeAndRead(
      in,
      [&] {
        if (!in.Valid()) return false;
        volatile size_t sink = in.Comments().Title().size() + in.CommonTags().Year().size() +
                               static_cast<size_t>(in.NominalBitrate());
        (void)sink;
        total = in.TotalSamples();
        return true;
      },
      [&] {
        if (size >= 3) {
          Drain(in, 4097, data[size - 3] % 8);
          if (total > 0) in.Seek(ChosenSample(data, size, total));
          if (in.BitStreams() > 1) in.SetCurrentBitStream(data[size - 3] % in.BitStreams());
          volatile int32_t rate = in.InstantBitRate() + in.CurrentBitStream();
          (void)rate;
        }
        Drain(in, 1001);
      });
  in.SetStream(nullptr);  // the stream goes out of scope
  return 0;
}
