/*
 * Moves embedded pictures between TagLib files through the TPicture form. ReadPictures picks the
 * source's picture store by its TagLib file class: ID3v2 APIC frames for MPEG and WAV, FLAC
 * picture lists for FLAC, Ogg Vorbis and Opus, covr items for MP4, and WM/Picture attributes for
 * ASF. WritePictures clears the target's store and refills it from the list. PictureTypeName gives
 * a type number its label.
 */
#include "TagPictures.h"

#include <taglib/asffile.h>
#include <taglib/asfpicture.h>
#include <taglib/attachedpictureframe.h>
#include <taglib/flacfile.h>
#include <taglib/flacpicture.h>
#include <taglib/id3v2tag.h>
#include <taglib/mp4coverart.h>
#include <taglib/mp4file.h>
#include <taglib/mpegfile.h>
#include <taglib/opusfile.h>
#include <taglib/vorbisfile.h>
#include <taglib/wavfile.h>
#include <taglib/xiphcomment.h>

#include <algorithm>
#include <array>
#include <memory>

namespace zelvo::tagtransfer {

namespace {

// The MIME type a picture's own bytes announce, for formats that store only a kind.
TagLib::String SniffedMime(const TagLib::ByteVector& Data) {
  // Checks the leading signature bytes; data that matches none yields the bare "image/" prefix
  // rather than an empty type.
  if (Data.startsWith(TagLib::ByteVector("\xFF\xD8\xFF", 3))) return "image/jpeg";
  if (Data.startsWith(TagLib::ByteVector("\x89PNG", 4))) return "image/png";
  if (Data.startsWith("GIF8")) return "image/gif";
  if (Data.startsWith("BM")) return "image/bmp";
  return "image/";
}

void ReadId3v2Pictures(TagLib::ID3v2::Tag* Tag, std::vector<TPicture>& Out) {
  if (Tag == nullptr) return;
  // Only APIC frames are read, and a frame that fails the cast to AttachedPictureFrame is skipped.
  for (TagLib::ID3v2::Frame* frame : Tag->frameList("APIC")) {
    const auto* apic = dynamic_cast<TagLib::ID3v2::AttachedPictureFrame*>(frame);
    // "-->" names a picture elsewhere, by URL: there is nothing to carry.
    if (apic == nullptr || apic->mimeType() == "-->") continue;
    TPicture p;
    p.Type = static_cast<int>(apic->type());
    p.Mime = apic->mimeType();
    p.Description = apic->description();
    p.Data = apic->picture();
    Out.push_back(std::move(p));
  }
}

// Serves FLAC files and Ogg comments alike, since both hold FLAC::Picture lists; this is the only
// reader that fills in the size and colour fields.
void ReadFlacPictures(const TagLib::List<TagLib::FLAC::Picture*>& List, std::vector<TPicture>& Out) {
  for (const TagLib::FLAC::Picture* picture : List) {
    TPicture p;
    p.Type = static_cast<int>(picture->type());
    p.Mime = picture->mimeType();
    p.Description = picture->description();
    p.Data = picture->data();
    p.Width = picture->width();
    p.Height = picture->height();
    p.ColorDepth = picture->colorDepth();
    p.NumColors = picture->numColors();
    Out.push_back(std::move(p));
  }
}

// Returns an owned picture, which each caller releases into the file or comment it is added to.
std::unique_ptr<TagLib::FLAC::Picture> FlacPicture(const TPicture& p) {
  auto picture = std::make_unique<TagLib::FLAC::Picture>();
  picture->setType(static_cast<TagLib::FLAC::Picture::Type>(p.Type));
  picture->setMimeType(p.Mime);
  picture->setDescription(p.Description);
  picture->setData(p.Data);
  picture->setWidth(p.Width);
  picture->setHeight(p.Height);
  picture->setColorDepth(p.ColorDepth);
  picture->setNumColors(p.NumColors);
  return picture;
}

// Only Ogg Vorbis and Opus files yield a comment here; any other file gets nullptr and falls
// through to the later branches.
TagLib::Ogg::XiphComment* OggComment(TagLib::File& File) {
  if (auto* vorbis = dynamic_cast<TagLib::Ogg::Vorbis::File*>(&File)) return vorbis->tag();
  if (auto* opus = dynamic_cast<TagLib::Ogg::Opus::File*>(&File)) return opus->tag();
  return nullptr;
}

}  // namespace

std::vector<TPicture> ReadPictures(TagLib::File& Source) {
  std::vector<TPicture> out;
  if (auto* mpeg = dynamic_cast<TagLib::MPEG::File*>(&Source)) {
    if (mpeg->hasID3v2Tag()) ReadId3v2Pictures(mpeg->ID3v2Tag(), out);
  } else if (auto* wav = dynamic_cast<TagLib::RIFF::WAV::File*>(&Source)) {
    // A WAV's RIFF INFO chunk holds no pictures, so only its ID3v2 tag is read.
    if (wav->hasID3v2Tag()) ReadId3v2Pictures(wav->ID3v2Tag(), out);
  } else if (auto* flac = dynamic_cast<TagLib::FLAC::File*>(&Source)) {
    ReadFlacPictures(flac->pictureList(), out);
  } else if (TagLib::Ogg::XiphComment* comment = OggComment(Source)) {
    ReadFlacPictures(comment->pictureList(), out);
  } else if (auto* mp4 = dynamic_cast<TagLib::MP4::File*>(&Source)) {
    // MP4 cover art carries no type or description, so only the data and a MIME type sniffed from
    // it are filled in.
    TagLib::MP4::Tag* tag = mp4->tag();
    if (tag != nullptr && tag->contains("covr")) {
      for (const TagLib::MP4::CoverArt& art : tag->item("covr").toCoverArtList()) {
        TPicture p;
        p.Data = art.data();
        p.Mime = SniffedMime(p.Data);
        out.push_back(std::move(p));
      }
    }
  } else if (auto* asf = dynamic_cast<TagLib::ASF::File*>(&Source)) {
    TagLib::ASF::Tag* tag = asf->tag();
    if (tag != nullptr && tag->contains("WM/Picture")) {
      for (const TagLib::ASF::Attribute& attribute : tag->attribute("WM/Picture")) {
        const TagLib::ASF::Picture picture = attribute.toPicture();
        // Attributes that do not decode to a valid picture are skipped.
        if (!picture.isValid()) continue;
        TPicture p;
        p.Type = static_cast<int>(picture.type());
        p.Mime = picture.mimeType();
        p.Description = picture.description();
        p.Data = picture.picture();
        out.push_back(std::move(p));
      }
    }
  }
  return out;
}

// Returns false without touching anything for targets that have no branch here, such as WAV and
// MP4, so their pictures go unwritten.
bool WritePictures(TagLib::File& Target, const std::vector<TPicture>& Pictures) {
  if (auto* mpeg = dynamic_cast<TagLib::MPEG::File*>(&Target)) {
    TagLib::ID3v2::Tag* tag = mpeg->ID3v2Tag(true);
    // Existing APIC frames are removed first, so a second write does not leave the earlier set
    // beside the new one.
    tag->removeFrames("APIC");
    std::vector<TagLib::String> descriptions;
    for (const TPicture& p : Pictures) {
      // ID3v2 allows one picture per description: a repeated one gets a space more, as
      // other taggers do (MP4 covers, for one, have no descriptions at all).
      TagLib::String description = p.Description;
      // For example, three pictures without descriptions are written as "", " " and "  ".
      while (std::find(descriptions.begin(), descriptions.end(), description) != descriptions.end())
        description += " ";
      descriptions.push_back(description);
      auto frame = std::make_unique<TagLib::ID3v2::AttachedPictureFrame>();
      frame->setTextEncoding(TagLib::String::UTF8);
      frame->setType(static_cast<TagLib::ID3v2::AttachedPictureFrame::Type>(p.Type));
      frame->setMimeType(p.Mime);
      frame->setDescription(description);
      frame->setPicture(p.Data);
      tag->addFrame(frame.release());  // the tag owns its frames
    }
    return true;
  }
  if (auto* flac = dynamic_cast<TagLib::FLAC::File*>(&Target)) {
    flac->removePictures();
    for (const TPicture& p : Pictures) flac->addPicture(FlacPicture(p).release());  // the file owns them
    return true;
  }
  if (TagLib::Ogg::XiphComment* comment = OggComment(Target)) {
    comment->removeAllPictures();
    for (const TPicture& p : Pictures) comment->addPicture(FlacPicture(p).release());  // the comment owns them
    return true;
  }
  if (auto* asf = dynamic_cast<TagLib::ASF::File*>(&Target)) {
    TagLib::ASF::Tag* tag = asf->tag();
    // Every existing WM/Picture attribute is removed first, as with the other formats, and then
    // one attribute is added per picture.
    tag->removeItem("WM/Picture");
    for (const TPicture& p : Pictures) {
      TagLib::ASF::Picture picture;
      picture.setType(static_cast<TagLib::ASF::Picture::Type>(p.Type));
      picture.setMimeType(p.Mime);
      picture.setDescription(p.Description);
      picture.setPicture(p.Data);
      tag->addAttribute("WM/Picture", TagLib::ASF::Attribute(picture));
    }
    return true;
  }
  return false;
}

// Types 0 to 20 take their names from the table; any other value, negative ones included, comes
// back as "Type " and the number, such as "Type 21".
std::string PictureTypeName(int Type) {
  static constexpr std::array<const char*, 21> kNames = {
      "Other", "File Icon", "Other File Icon", "Front Cover", "Back Cover", "Leaflet Page",
      "Media", "Lead Artist", "Artist", "Conductor", "Band", "Composer", "Lyricist",
      "Recording Location", "During Recording", "During Performance", "Movie Screen Capture",
      "Coloured Fish", "Illustration", "Band Logo", "Publisher Logo"};
  if (Type >= 0 && static_cast<size_t>(Type) < kNames.size()) return kNames[static_cast<size_t>(Type)];
  return "Type " + std::to_string(Type);
}

}  // namespace zelvo::tagtransfer
