/*
 * Probes the file with the bounded opener and joins the first lead artist (or the band) with the
 * title; a probe error yields " - ".
 */
#include "EntryTitle.h"

#include "AudioProbe.h"
#include "BoundedSource.h"

namespace zelvo {

std::string EntryTitleText(const std::string& Path) {
  TAudioProbe probe;
  probe.SetFileName(Path);
  probe.SetBoundedOpener(&tagtransfer::OpenBoundedView);
  try {
    probe.SetActive(true);
  } catch (const EProbeError&) {
    return " - ";
  }
  const TProbeTexts& t = probe.Texts();
  const std::string artist = t.LeadArtist.empty() ? t.Band : t.LeadArtist.front();
  return artist + " - " + t.Title;
}

}  // namespace zelvo
