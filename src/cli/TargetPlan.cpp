/*
 * PlanTargets walks the entries in order and builds each target from the folder, naming rule and
 * format extension, unless the entry already names its target. It resolves clashes against names
 * on disk and names already given earlier in the same plan. DryRunLines pairs each entry with its
 * plan element.
 */
#include "TargetPlan.h"

#include <filesystem>
#include <set>

#include "OutputNaming.h"
#include "TargetFiles.h"

namespace zelvo::cli {

std::vector<TPlannedTarget> PlanTargets(const std::vector<TRunEntry>& Entries, const TRunSettings& Settings) {
  std::set<std::string> chosen;  // names given to earlier entries
  // Collected before any name is chosen, so overwrite can never pick a file that some entry reads.
  std::set<TFileId> sources;     // a source is never a target, even with overwrite
  for (const TRunEntry& e : Entries)
    if (const auto id = FileIdOf(e.Path)) sources.insert(*id);
  // Normalised, so "out/./a.wav" and "out/a.wav" count as one chosen name.
  const auto key = [](const std::string& path) { return std::filesystem::path(path).lexically_normal().string(); };
  const auto taken = [&](const std::string& path) { return NameTaken(path) || chosen.count(key(path)) != 0; };
  const auto isSource = [&](const std::string& path) {
    const auto id = FileIdOf(path);
    return id && sources.count(*id) != 0;
  };

  std::vector<TPlannedTarget> plan;
  for (size_t i = 0; i < Entries.size(); ++i) {
    const TRunEntry& e = Entries[i];
    const std::string folder = Settings.SaveToSourceFolder ? FolderPart(e.Path)
                               : e.OutputFolder.empty()    ? Settings.OutputFolder
                                                           : e.OutputFolder;
    std::string target = !e.Target.empty() ? e.Target
                                           : JoinTargetPath(folder, TargetBaseName(Settings.Naming, e.Path, e.TitleText, i),
                                                            Settings.Format->TargetExtension);
    // With skip, the taken name is reported as skipped and is not added to chosen.
    if (taken(target)) {
      if (Settings.OnExist == TExistingTarget::etSkip) {
        plan.push_back({target, true});
        continue;
      }
      // Overwrite still renames when the name belongs to a source or to an earlier entry: two
      // sources both titled "Intro" get "Intro.wav" and then "Intro (1).wav".
      if (Settings.OnExist != TExistingTarget::etOverwrite || isSource(target) || chosen.count(key(target)) != 0) {
        // Tries " (1)", " (2)" and so on, each checked against both the disk and the names chosen
        // so far.
        for (int n = 1;; ++n) {
          const std::string candidate = NumberedVariant(target, n);
          if (!taken(candidate)) {
            target = candidate;
            break;
          }
        }
      }
    }
    chosen.insert(key(target));
    plan.push_back({target, false});
  }
  return plan;
}

std::vector<std::string> DryRunLines(const std::vector<TRunEntry>& Entries, const std::vector<TPlannedTarget>& Plan) {
  std::vector<std::string> lines;
  // Stops at the shorter of the two vectors.
  for (size_t i = 0; i < Entries.size() && i < Plan.size(); ++i)
    lines.push_back(Plan[i].Skipped ? Entries[i].Path + ": skipped, " + Plan[i].Target + " exists"
                                    : Entries[i].Path + " -> " + Plan[i].Target);
  return lines;
}

}  // namespace zelvo::cli
