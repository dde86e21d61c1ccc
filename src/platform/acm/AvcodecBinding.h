#pragma once
// libavcodec and libavutil for the compression manager (and the MP4 reader's Apple Lossless
// tracks), loaded at run time by soname when a
// stream is first opened: most programs never meet MPEG data inside a WAV file, and mapping
// libavcodec with its hundred dependencies costs every start of every program tens of
// milliseconds. Each pointer is typed from the library's own header; inside zelvo::acm the
// pointers stand in for the functions of the same names.
extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
#include <libavutil/log.h>
#include <libavutil/mem.h>
}

#include <atomic>
#include <string>

namespace zelvo::acm {

#define ZELVO_AVCODEC_ENTRY_POINTS(X)                                                       \
  X(avcodec_find_decoder) X(avcodec_alloc_context3) X(avcodec_open2) X(avcodec_free_context) \
  X(avcodec_send_packet) X(avcodec_receive_frame) X(avcodec_flush_buffers)                  \
  X(av_parser_init) X(av_parser_parse2) X(av_parser_close) X(av_packet_alloc) X(av_packet_free)
#define ZELVO_AVUTIL_ENTRY_POINTS(X) \
  X(av_frame_alloc) X(av_frame_free) X(av_frame_unref) X(av_log_set_level) X(av_mallocz)

// Written once by LoadAvcodecLibrary before AvcodecLoaded becomes true; read only after it
// is seen true.
#define ZELVO_DECLARE_ENTRY(name) inline decltype(&::name) name = nullptr;
ZELVO_AVCODEC_ENTRY_POINTS(ZELVO_DECLARE_ENTRY)
ZELVO_AVUTIL_ENTRY_POINTS(ZELVO_DECLARE_ENTRY)
#undef ZELVO_DECLARE_ENTRY

inline std::atomic<bool> AvcodecLoaded{false};

// Loads both libraries unless loaded already; true when every entry point is there. A
// failure is tried again at the next call.
bool LoadAvcodecLibrary();

// "<soname> library could not be loaded." for the first of the two that cannot be.
std::string AvcodecMissingMessage();

}  // namespace zelvo::acm
