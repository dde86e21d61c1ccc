// Feeds arbitrary bytes to the Ogg Vorbis reader as a whole file: libvorbisfile reads them
// through the reader's stream callbacks. The reader probes the file, reads its comments,
// reads with an odd request size, seeks to a place the input chooses, may jump to another
// logical bitstream of a chain, and reads on.
#include <cstddef>
#include <cstdint>
#include <exception>

#include "Au_Classes.h"
#include "Au_Vorbis.h"

namespace {

using namespace zelvo;

void Drain(TAuInput& in, uint32_t request, int maxReads = 100000) {
  for (int guard = 0; guard < maxReads; ++guard) {
    uint8_t* p = nullptr;
    uint32_t n = request;
    in.GetData(p, n);
    if (n == 0) break;
    volatile uint8_t sink = p[0] ^ p[n - 1];  // touch both ends of what is handed out
    (void)sink;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  TMemoryStream file;
  file.Write(data, static_cast<int64_t>(size));
  file.Seek(0, TSeekOrigin::soBeginning);
  // One reader for every input, as the converter reuses its components file after file.
  static TVorbisIn in;
  in.SetStream(&file);
  try {
    if (in.Valid()) {
      volatile size_t sink = in.Comments().Title().size() + in.CommonTags().Year().size() +
                             static_cast<size_t>(in.NominalBitrate());
      (void)sink;
      const int64_t total = in.TotalSamples();
      in.Init();
      try {
        if (size >= 3) {
          Drain(in, 4097, data[size - 3] % 8);
          if (total > 0) in.Seek(((int64_t{data[size - 1]} << 8) | data[size - 2]) % (total + 1));
          if (in.BitStreams() > 1) in.SetCurrentBitStream(data[size - 3] % in.BitStreams());
          volatile int32_t rate = in.InstantBitRate() + in.CurrentBitStream();
          (void)rate;
        }
        Drain(in, 1001);
      } catch (const std::exception&) {
        // Damaged data ends the read with an error; closing must still work.
      }
      in.Flush();
    }
  } catch (const std::exception&) {
    in.Flush();  // a run that failed to start is ended too
  }
  in.SetStream(nullptr);  // the stream goes out of scope
  return 0;
}
