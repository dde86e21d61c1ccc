// Which language the window speaks, from the environment the user sets.
#include <gtest/gtest.h>

#include "Translations.h"

namespace {

using zelvo::LanguageFromValues;
using zelvo::TInterfaceLanguage;

struct TLanguageCase {
  const char* language;
  const char* lcAll;
  const char* lcMessages;
  const char* lang;
  TInterfaceLanguage expected;
};

TEST(InterfaceLanguage, TheFirstVariableSetDecidesAndOnlyEnglishIsEnglish) {
  constexpr auto En = TInterfaceLanguage::English;
  constexpr auto Ru = TInterfaceLanguage::Russian;
  const TLanguageCase cases[] = {
      {nullptr, nullptr, nullptr, nullptr, Ru},            // nothing set
      {nullptr, nullptr, nullptr, "C", Ru},                // C and POSIX are not English
      {nullptr, nullptr, nullptr, "POSIX", Ru},
      {nullptr, nullptr, nullptr, "C.UTF-8", Ru},
      {nullptr, nullptr, nullptr, "en_US.UTF-8", En},
      {nullptr, nullptr, nullptr, "en", En},
      {nullptr, nullptr, nullptr, "en_GB@euro", En},
      {nullptr, nullptr, nullptr, "ru_RU.UTF-8", Ru},
      {nullptr, nullptr, nullptr, "de_DE.UTF-8", Ru},      // other languages: the source texts
      {nullptr, nullptr, nullptr, "eng", Ru},              // not a locale name for English
      {nullptr, nullptr, "en_US.UTF-8", "ru_RU.UTF-8", En},  // LC_MESSAGES before LANG
      {nullptr, nullptr, "ru_RU.UTF-8", "en_US.UTF-8", Ru},
      {nullptr, "C", "en_US.UTF-8", "en_US.UTF-8", Ru},      // LC_ALL before both
      {"en_GB:ru", nullptr, nullptr, "ru_RU.UTF-8", En},     // LANGUAGE's first entry first
      {"ru:en", nullptr, nullptr, "en_US.UTF-8", Ru},
      {"", nullptr, nullptr, "en_US.UTF-8", En},             // an empty one counts as unset
      {nullptr, "", "", "en_US.UTF-8", En},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(LanguageFromValues(c.language, c.lcAll, c.lcMessages, c.lang), c.expected)
        << "LANGUAGE=" << (c.language ? c.language : "(unset)") << " LC_ALL=" << (c.lcAll ? c.lcAll : "(unset)")
        << " LC_MESSAGES=" << (c.lcMessages ? c.lcMessages : "(unset)") << " LANG=" << (c.lang ? c.lang : "(unset)");
  }
}

}  // namespace
