#include "FormatProperties.h"

#include <taglib/apetag.h>
#include <taglib/asffile.h>
#include <taglib/id3v2tag.h>
#include <taglib/infotag.h>
#include <taglib/mp4file.h>
#include <taglib/mpegfile.h>
#include <taglib/wavfile.h>

#include <array>
#include <string>
#include <utility>

namespace zelvo::tagtransfer {

namespace {

// RIFF INFO fields and the keys they stand for, as ffmpeg reads and writes them; the
// track is written under both of its chunk names.
struct TInfoField {
  const char* Key;
  const char* Id;
};
constexpr std::array<TInfoField, 11> kInfoFields = {{
    {"TITLE", "INAM"}, {"ARTIST", "IART"}, {"ALBUM", "IPRD"}, {"GENRE", "IGNR"},
    {"DATE", "ICRD"}, {"COMMENT", "ICMT"}, {"COPYRIGHT", "ICOP"}, {"TRACKNUMBER", "IPRT"},
    {"TRACKNUMBER", "ITRK"}, {"LANGUAGE", "ILNG"}, {"ENCODEDBY", "ITCH"},
}};

// One text for fields that hold one value: every value arrives, in order.
TagLib::String Joined(const TagLib::StringList& Values) { return Values.toString("; "); }

void ReadInfo(TagLib::RIFF::Info::Tag* Tag, TagLib::PropertyMap& Map) {
  if (Tag == nullptr) return;
  for (const TInfoField& field : kInfoFields) {
    const TagLib::String text = Tag->fieldText(field.Id);
    if (!text.isEmpty() && !Map.contains(field.Key)) Map.insert(field.Key, TagLib::StringList(text));
  }
}

TagLib::PropertyMap WriteInfo(TagLib::RIFF::Info::Tag* Tag, const TagLib::PropertyMap& Map) {
  TagLib::PropertyMap rejected;
  for (const auto& [key, values] : Map) {
    bool held = false;
    for (const TInfoField& field : kInfoFields) {
      if (key != field.Key) continue;
      Tag->setFieldText(field.Id, Joined(values));
      held = true;
    }
    if (!held) rejected.insert(key, values);
  }
  return rejected;
}

// ASF attributes that describe the file or its encoder rather than the music, and names
// TagLib already maps to keys of their own.
bool TechnicalOrMappedAttribute(const TagLib::String& Name) {
  static const std::array<const char*, 8> kPrefixes = {
      "WM/", "WMFSDK", "MusicBrainz/", "MusicIP/", "Acoustid/", "IsVBR", "DeviceConformanceTemplate", "ASIN"};
  for (const char* prefix : kPrefixes)
    if (Name.startsWith(prefix)) return true;
  return false;
}

// Attributes named like a field of the content description ("title", "AUTHOR"): some
// writers repeat those fields as attributes, which readers then show twice.
bool ContentDescriptionCopy(const TagLib::String& Name) {
  const TagLib::String upper = Name.upper();
  return upper == "TITLE" || upper == "AUTHOR" || upper == "COPYRIGHT" || upper == "DESCRIPTION" ||
         upper == "RATING";
}

// The key of a content description field's name ("Author" is the artist).
TagLib::String ContentDescriptionKey(const TagLib::String& Name) {
  const TagLib::String upper = Name.upper();
  if (upper == "AUTHOR") return "ARTIST";
  if (upper == "DESCRIPTION") return "COMMENT";
  return upper;
}

void ReadAsfCustom(TagLib::ASF::Tag* Tag, TagLib::PropertyMap& Map) {
  for (const auto& [name, attributes] : Tag->attributeListMap()) {
    if (TechnicalOrMappedAttribute(name)) continue;
    // Some writers (ffmpeg) keep a field of the content description only as an attribute:
    // it is the field, unless the content description has it already.
    const TagLib::String key = ContentDescriptionCopy(name) ? ContentDescriptionKey(name) : name.upper();
    if (key == "RATING" || Map.contains(key)) continue;
    TagLib::StringList values;
    for (const TagLib::ASF::Attribute& attribute : attributes)
      if (attribute.type() == TagLib::ASF::Attribute::UnicodeType) values.append(attribute.toString());
    if (!values.isEmpty()) Map.insert(ContentDescriptionCopy(name) ? key : name, values);
  }
}

// The attribute name tools use for a key ASF has no name for (ReplayGain in lower case,
// as the players that read it from WMA files write it).
TagLib::String AsfCustomName(const TagLib::String& Key) {
  if (!Key.startsWith("REPLAYGAIN_")) return Key;
  std::string name = Key.to8Bit(true);
  for (char& c : name)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return TagLib::String(name, TagLib::String::UTF8);
}

TagLib::PropertyMap WriteAsf(TagLib::ASF::Tag* Tag, TagLib::PropertyMap Map) {
  TagLib::StringList copies;
  for (const auto& [name, attributes] : Tag->attributeListMap())
    if (ContentDescriptionCopy(name)) copies.append(name);
  for (const TagLib::String& name : copies) Tag->removeItem(name);
  // Title, author, description and copyright are single texts of the content description.
  for (const char* single : {"TITLE", "ARTIST", "COMMENT", "COPYRIGHT"}) {
    const auto it = Map.find(single);
    if (it != Map.end() && it->second.size() > 1) Map.replace(single, TagLib::StringList(Joined(it->second)));
  }
  // What TagLib has no attribute name for is written under the key itself.
  TagLib::PropertyMap rejected;
  for (const auto& [key, values] : Tag->setProperties(Map)) {
    if (key.isEmpty()) {
      rejected.insert(key, values);
      continue;
    }
    TagLib::ASF::AttributeList list;
    for (const TagLib::String& value : values) list.append(TagLib::ASF::Attribute(value));
    Tag->setAttribute(AsfCustomName(key), list);
  }
  // The writer repeats the track under WM/Track; it must not tell another number.
  if (Tag->contains("WM/Track") && Map.contains("TRACKNUMBER"))
    Tag->setAttribute("WM/Track", TagLib::ASF::Attribute(Map["TRACKNUMBER"].front()));
  return rejected;
}

// MP4 freeform items ("----:com.apple.iTunes:NAME") TagLib has no key for travel under NAME.
void ReadMp4Freeform(TagLib::MP4::Tag* Tag, const TagLib::StringList& Unmapped, TagLib::PropertyMap& Map) {
  static const TagLib::String kPrefix = "----:com.apple.iTunes:";
  for (const TagLib::String& item : Unmapped) {
    if (!item.startsWith(kPrefix) || !Tag->contains(item)) continue;
    const TagLib::String name = item.substr(kPrefix.size());
    const TagLib::StringList values = Tag->item(item).toStringList();
    if (!name.isEmpty() && !values.isEmpty() && !Map.contains(name.upper())) Map.insert(name, values);
  }
}

}  // namespace

TagLib::PropertyMap ReadProperties(TagLib::File& Source) {
  TagLib::PropertyMap map;
  if (auto* mpeg = dynamic_cast<TagLib::MPEG::File*>(&Source)) {
    if (mpeg->hasID3v2Tag()) map = mpeg->ID3v2Tag()->properties();
    else if (mpeg->hasAPETag()) map = mpeg->APETag()->properties();
  } else if (auto* wav = dynamic_cast<TagLib::RIFF::WAV::File*>(&Source)) {
    if (wav->hasID3v2Tag()) map = wav->ID3v2Tag()->properties();
    if (wav->hasInfoTag()) ReadInfo(wav->InfoTag(), map);
  } else if (auto* asf = dynamic_cast<TagLib::ASF::File*>(&Source)) {
    if (asf->tag() != nullptr) {
      map = asf->tag()->properties();
      ReadAsfCustom(asf->tag(), map);
    }
  } else if (auto* mp4 = dynamic_cast<TagLib::MP4::File*>(&Source)) {
    if (mp4->tag() != nullptr) {
      map = mp4->tag()->properties();
      ReadMp4Freeform(mp4->tag(), map.unsupportedData(), map);
      // TagLib reads the encoding tool's item (©too) as ENCODEDBY: it names the source's
      // encoder, not who encoded the music.
      map.erase("ENCODEDBY");
    }
  } else {
    map = Source.properties();
  }
  map.removeEmpty();
  return map;
}

TagLib::PropertyMap WriteProperties(TagLib::File& Target, const TagLib::PropertyMap& Map) {
  if (auto* mpeg = dynamic_cast<TagLib::MPEG::File*>(&Target)) return mpeg->ID3v2Tag(true)->setProperties(Map);
  if (auto* wav = dynamic_cast<TagLib::RIFF::WAV::File*>(&Target)) return WriteInfo(wav->InfoTag(), Map);
  if (auto* asf = dynamic_cast<TagLib::ASF::File*>(&Target)) return WriteAsf(asf->tag(), Map);
  return Target.setProperties(Map);
}

}  // namespace zelvo::tagtransfer
