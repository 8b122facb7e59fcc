// What the URL and URL-pattern libraries do when ICU cannot be loaded: addresses that need
// no ICU still parse, the rest fail with an error that says ICU is missing, and nothing
// crashes.
#include <gtest/gtest.h>

#include <string>

#include "tarp/icu.hpp"
#include "tarp/url.hpp"
#include "tarp/url_pattern.hpp"

namespace {

#if defined(TARP_ICU_VARIANT_absent)
// Neither file exists.
const tarp::icu::LibraryFiles kFiles{"libicuuc-absent.so.0", "libicui18n-absent.so.0"};
constexpr bool kHostsWork = false;
#else
// The common library is ICU's; the regular-expression one is a library without its functions.
const tarp::icu::LibraryFiles kFiles{tarp::icu::default_library_files().common, "libc.so.6"};
constexpr bool kHostsWork = true;
#endif

// Before any test: the files are read at ICU's first use only.
class UnavailableIcu : public ::testing::Environment {
 public:
  void SetUp() override { tarp::icu::use_library_files(kFiles); }
};
[[maybe_unused]] ::testing::Environment* const kEnvironment =
    ::testing::AddGlobalTestEnvironment(new UnavailableIcu);

TEST(UnavailableIcu, LoaderNamesWhatIsMissing) {
  const auto& common = tarp::icu::common();
  const auto& regex = tarp::icu::regex();
  ASSERT_FALSE(regex.ok());
  if (kHostsWork) {
    EXPECT_TRUE(common.ok());
    // The function is looked up by ICU's versioned name.
    EXPECT_EQ(regex.error().message, std::string("ICU could not be loaded: libc.so.6 has no "
                                                 "function uregex_openUText_") +
                                         U_ICU_VERSION_SHORT);
  } else {
    ASSERT_FALSE(common.ok());
    EXPECT_NE(common.error().message.find("ICU could not be loaded: libicuuc-absent.so.0"),
              std::string::npos)
        << common.error().message;
    EXPECT_EQ(regex.error().message, common.error().message);
  }
  // The outcome is kept: a second call reports the same.
  EXPECT_EQ(&tarp::icu::regex(), &regex);
}

TEST(UnavailableIcu, HostsThatNeedIcuFailClearly) {
  const struct {
    const char* name;
    const char* input;
    bool needs_icu;
    const char* href;  // When it parses.
  } cases[] = {
      {"ascii", "https://Tolvaren.VN/workspace", false, "https://tolvaren.vn/workspace"},
      {"punycode as written", "https://xn--bcher-kva.example/", false,
       "https://xn--bcher-kva.example/"},
      {"ipv4", "http://127.0.0.1:8080/", false, "http://127.0.0.1:8080/"},
      {"opaque host", "tolvaren://dang-nhap?ve=abc", false, "tolvaren://dang-nhap?ve=abc"},
      {"non-ascii", "https://bücher.example/", true, "https://xn--bcher-kva.example/"},
      {"percent-encoded non-ascii", "https://b%C3%BCcher.example/", true,
       "https://xn--bcher-kva.example/"},
  };
  for (const auto& c : cases) {
    const auto url = tarp::parse_url(c.input);
    if (c.needs_icu && !kHostsWork) {
      ASSERT_FALSE(url.ok()) << c.name;
      EXPECT_EQ(url.error().message, "domain name not processed: ICU could not be loaded")
          << c.name;
    } else {
      ASSERT_TRUE(url.ok()) << c.name << ": " << url.error().message;
      EXPECT_EQ(url->href(), c.href) << c.name;
    }
  }
  // The strict check always needs ICU.
  EXPECT_EQ(tarp::domain_to_ascii("tolvaren.vn", true).has_value(), kHostsWork);
}

TEST(UnavailableIcu, PatternsAreRefusedWithTheLoadersError) {
  const std::string expected = tarp::icu::regex().error().message;
  for (const char* text : {"https://tolvaren.vn/*", "https://:sub.tolvaren.vn/:café", "*://*"}) {
    const auto pattern = tarp::UrlPattern::create(text, std::nullopt);
    ASSERT_FALSE(pattern.ok()) << text;
    EXPECT_EQ(pattern.error().kind, tarp::UrlPatternErrorKind::kNoEngine) << text;
    EXPECT_EQ(pattern.error().message, expected) << text;
  }
  tarp::UrlPatternInit init;
  init.pathname = "/workspace/*";
  const auto from_init = tarp::UrlPattern::create(init);
  ASSERT_FALSE(from_init.ok());
  EXPECT_EQ(from_init.error().kind, tarp::UrlPatternErrorKind::kNoEngine);
}

}  // namespace
