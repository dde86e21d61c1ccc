// Feeds arbitrary bytes to the FLAC reader as a whole file: libFLAC reads them through the
// reader's callbacks, the metadata callback takes the stream info and the Vorbis comments,
// and every decoded frame is interleaved. The reader probes the file, reads it all with an
// odd request size, then seeks to a place the input chooses and reads on.
#include <cstddef>
#include <cstdint>
#include <exception>

#include "Au_Classes.h"
#include "Au_FLAC.h"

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
  static TFLACIn in;
  in.SetStream(&file);
  in.SetCheckMD5Signature((size & 1) != 0);
  try {
    if (in.Valid()) {
      const TVorbisTags& comments = in.VorbisComments();
      volatile size_t sink = comments.Title().size() + in.CommonTags().Year().size();
      (void)sink;
      const int64_t total = in.TotalSamples();
      in.Init();
      try {
        // Some blocks, a seek somewhere in the stream (both chosen by the input's last
        // bytes), then the rest.
        if (total > 0 && size >= 3) {
          Drain(in, 4097, data[size - 3] % 8);
          in.Seek(((int64_t{data[size - 1]} << 8) | data[size - 2]) % (total + 1));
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
  volatile bool verdict = in.IsMD5SignatureValid();
  (void)verdict;
  in.SetStream(nullptr);  // the stream goes out of scope
  return 0;
}
