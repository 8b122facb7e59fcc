// The API as the shell uses it: deep links of its own scheme, the service origin's comparison,
// host and query access, and error messages.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "tarp/url.hpp"

namespace {

// Table-driven checks of the URL parsing API. Each test feeds literal addresses to
// tarp::parse_url, domain_to_ascii or parse_query_pairs and compares the result with expected
// fields, href() text, origins or error messages. A parse result is read through ok() and then
// either its value (through -> or *) or error(). In these tests the value is only read after ok()
// has been asserted or checked. The origin tests share origin_of, which turns a parse failure into
// a recorded failure plus a default Origin, so the comparison loop keeps running.
struct UrlCase {
  const char* name;
  const char* input;
  const char* scheme;
  // Empty means the address has no host at all, as in the data: case, and url_host must report
  // that rather than an empty string.
  std::optional<std::string> host;
  // Empty when the address names no port or names its scheme's default: ":443" on https is
  // expected to come back empty.
  std::optional<int> port;
  const char* path;
  // Empty when the address has no '?'; the fragment never appears here, as the "#f" case shows.
  std::optional<std::string> query;
  // The expected serialisation shows the normalisation: lower-cased scheme and special host,
  // elided default port, removed dot segments, and a "/" path added after a bare special host.
  const char* href;
};

TEST(UrlApi, ParsesAddressesTheShellDecidesOn) {
  // Custom-scheme hosts keep their letter case and get no "/" path, while https hosts are
  // lower-cased and do get "/".
  const UrlCase cases[] = {
      {"deep link keeps its host's letter case", "tolvaren://dang-nhap?ve=abc", "tolvaren",
       "dang-nhap", std::nullopt, "", "ve=abc", "tolvaren://dang-nhap?ve=abc"},
      {"scheme lower-cased, opaque host as written", "TOLVAREN://Dang-Nhap", "tolvaren",
       "Dang-Nhap", std::nullopt, "", std::nullopt, "tolvaren://Dang-Nhap"},
      {"deep link with path and fragment", "tolvaren://dang-nhap/x?ve=a_b-1#f", "tolvaren",
       "dang-nhap", std::nullopt, "/x", "ve=a_b-1", "tolvaren://dang-nhap/x?ve=a_b-1#f"},
      {"explicit default port elided", "https://tolvaren.vn:443/workspace", "https", "tolvaren.vn",
       std::nullopt, "/workspace", std::nullopt, "https://tolvaren.vn/workspace"},
      {"other port kept", "https://tolvaren.vn:8443/", "https", "tolvaren.vn", 8443, "/",
       std::nullopt, "https://tolvaren.vn:8443/"},
      {"special host lower-cased", "HTTPS://Tolvaren.VN", "https", "tolvaren.vn", std::nullopt, "/",
       std::nullopt, "https://tolvaren.vn/"},
      {"dot segments removed", "https://tolvaren.vn/a/../dang-nhap-app/./bat-dau?x", "https",
       "tolvaren.vn", std::nullopt, "/dang-nhap-app/bat-dau", "x",
       "https://tolvaren.vn/dang-nhap-app/bat-dau?x"},
      {"trailing slash kept", "https://tolvaren.vn/dang-nhap-app/bat-dau/", "https", "tolvaren.vn",
       std::nullopt, "/dang-nhap-app/bat-dau/", std::nullopt,
       "https://tolvaren.vn/dang-nhap-app/bat-dau/"},
      {"local page address", "tarp://tarp.localhost/index.html", "tarp", "tarp.localhost",
       std::nullopt, "/index.html", std::nullopt, "tarp://tarp.localhost/index.html"},
      {"loopback stand-in", "http://127.0.0.1:18707/workspace", "http", "127.0.0.1", 18707,
       "/workspace", std::nullopt, "http://127.0.0.1:18707/workspace"},
      {"IDN host to ASCII", "https://Bücher.de/", "https", "xn--bcher-kva.de", std::nullopt, "/",
       std::nullopt, "https://xn--bcher-kva.de/"},
      {"fully qualified host keeps its dot", "https://youtube.com./", "https", "youtube.com.",
       std::nullopt, "/", std::nullopt, "https://youtube.com./"},
      {"data address has no host", "data:text/html,<p>hi</p>", "data", std::nullopt, std::nullopt,
       "text/html,<p>hi</p>", std::nullopt, "data:text/html,<p>hi</p>"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto url = tarp::parse_url(c.input);
    // ASSERT ends the test at the first unparseable case, before the lines below dereference url.
    ASSERT_TRUE(url.ok()) << url.error().message;
    EXPECT_EQ(url->scheme, c.scheme);
    EXPECT_EQ(tarp::url_host(*url), c.host);
    // The stored port is converted to std::optional<int> so it can be compared with the table. For
    // ":8443" this yields 8443; for ":443" on https it yields nothing.
    EXPECT_EQ(url->port ? std::optional<int>(*url->port) : std::nullopt, c.port);
    EXPECT_EQ(tarp::url_path(*url), c.path);
    EXPECT_EQ(tarp::url_query(*url), c.query);
    EXPECT_EQ(url->href(), c.href);
  }
}

// Parses one address for an origin comparison. On failure it records a non-fatal failure and
// returns a default-constructed Origin, so the later cases still run.
tarp::Origin origin_of(const char* input) {
  const auto url = tarp::parse_url(input);
  EXPECT_TRUE(url.ok()) << input;
  return url.ok() ? tarp::url_origin(*url) : tarp::Origin{};
}

TEST(UrlApi, ComparesOrigins) {
  const struct {
    const char* a;
    const char* b;
    bool same;
  } cases[] = {
      {"https://tolvaren.vn", "https://tolvaren.vn:443/workspace", true},
      {"https://tolvaren.vn", "https://TOLVAREN.vn/dang-nhap-app/nhan?ve=x", true},
      {"https://tolvaren.vn", "http://tolvaren.vn", false},
      {"https://tolvaren.vn", "https://tolvaren.vn:8443", false},
      {"https://tolvaren.vn", "https://www.tolvaren.vn", false},
      {"http://127.0.0.1:18707", "http://127.0.0.1:18707/x", true},
      {"http://127.0.0.1:18707", "http://127.0.0.1:18708/x", false},
      {"https://tolvaren.vn", "blob:https://tolvaren.vn/6f1c", true},
      {"data:text/plain,x", "data:text/plain,x", false},
      {"tolvaren://dang-nhap", "tolvaren://dang-nhap", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.a) + " vs " + c.b);
    // Origins compare equal only when scheme, host and port agree after normalisation. A blob:
    // address takes the origin of the URL inside it. The data: and custom-scheme pairs are unequal
    // even though they are identical, because their origins are opaque.
    EXPECT_EQ(origin_of(c.a) == origin_of(c.b), c.same);
  }
  // A default port written into an Origin by hand is the same as no port.
  EXPECT_EQ((tarp::Origin{false, "https", "tolvaren.vn", 443}),
            (tarp::Origin{false, "https", "tolvaren.vn", std::nullopt}));
}

TEST(UrlApi, SerialisesOrigins) {
  const struct {
    const char* input;
    const char* origin;
  } cases[] = {
      {"https://tolvaren.vn:443/workspace", "https://tolvaren.vn"},
      {"http://127.0.0.1:18707/", "http://127.0.0.1:18707"},
      {"http://[::1]:8080/", "http://[::1]:8080"},
      {"blob:https://tolvaren.vn/6f1c", "https://tolvaren.vn"},
      {"blob:data:text/plain,x", "null"},
      {"tolvaren://dang-nhap?ve=abc", "null"},
      {"tarp://tarp.localhost/index.html", "null"},
      {"data:text/plain,x", "null"},
      {"about:blank", "null"},
      {"file:///C:/x", "null"},
  };
  for (const auto& c : cases) {
    // The opaque origins here all serialise as "null". An IPv6 host keeps its brackets, a
    // non-default port is kept and the default one is dropped.
    EXPECT_EQ(origin_of(c.input).serialize(), c.origin) << c.input;
  }
}

TEST(UrlApi, ReadsQueryPairs) {
  using Pairs = std::vector<std::pair<std::string, std::string>>;
  // Pairs keep their input order and are split on '&'.
  EXPECT_EQ(tarp::parse_query_pairs("ve=abc&x=1"), (Pairs{{"ve", "abc"}, {"x", "1"}}));
  // The escaped name decodes to "ve" and '+' becomes a space. The empty piece between "&&" yields
  // no pair, a piece with no '=' gets an empty value, and "=z" gets an empty name.
  EXPECT_EQ(tarp::parse_query_pairs("%76e=a+b&&ve&=z"),
            (Pairs{{"ve", "a b"}, {"ve", ""}, {"", "z"}}));
  // A decoded byte sequence that is not valid UTF-8 is replaced rather than rejected, so the pair
  // still appears.
  EXPECT_EQ(tarp::parse_query_pairs("v%C3%A9=%FF"), (Pairs{{"vé", "\xEF\xBF\xBD"}}));
  EXPECT_EQ(tarp::parse_query_pairs(""), Pairs{});
}

TEST(UrlApi, FailuresSayWhatIsWrong) {
  const struct {
    const char* input;
    const char* message;
  } cases[] = {
      {"/workspace", "relative URL without a base"},
      {"https://tolvaren.vn:99999/", "invalid port: out of range"},
      {"https://tolvaren.vn:44x/", "invalid port"},
      {"https://[::1/", "unclosed IPv6 address"},
      {"https://[1::2::3]/", "invalid IPv6 address: more than one \"::\""},
      {"https://1.2.3.256/", "invalid IPv4 address: part out of range"},
      {"https://", "missing host"},
      {"https://user@/", "missing host after the user information"},
      {"https://exa mple.vn/", "invalid host: forbidden character"},
      {"tolvaren://dang<nhap/", "invalid host: forbidden character"},
  };
  for (const auto& c : cases) {
    const auto url = tarp::parse_url(c.input);
    // The href() after << is only evaluated when the assertion fails, that is, when url did parse.
    ASSERT_FALSE(url.ok()) << c.input << " parsed as " << url->href();
    // Every case in the table has kind kInvalid, so only the exact message tells the causes apart;
    // the last two show the same host rule for a special and a custom scheme.
    EXPECT_EQ(url.error().kind, tarp::UrlErrorKind::kInvalid);
    EXPECT_EQ(url.error().message, c.message) << c.input;
  }
}

TEST(UrlApi, RepairsIllFormedUtf8) {
  // A stray continuation byte and a truncated sequence each become one U+FFFD.
  const auto url = tarp::parse_url("https://tolvaren.vn/a\x80z\xE1\x80?q\xC3#f\xF0\x9F");
  ASSERT_TRUE(url.ok()) << url.error().message;
  // Each ill-formed piece becomes one replacement character, percent-encoded the same way in the
  // path, the query and the fragment.
  EXPECT_EQ(url->href(), "https://tolvaren.vn/a%EF%BF%BDz%EF%BF%BD?q%EF%BF%BD#f%EF%BF%BD");
}

TEST(UrlApi, DomainToAsciiStrictness) {
  // One letter longer than the 63-octet DNS label limit.
  const std::string long_label(64, 'a');
  const struct {
    std::string domain;
    std::optional<std::string> lenient;
    std::optional<std::string> strict;
  } cases[] = {
      {"Tolvaren.VN", "tolvaren.vn", "tolvaren.vn"},
      {"Bücher.de", "xn--bcher-kva.de", "xn--bcher-kva.de"},
      {"a_b.vn", "a_b.vn", std::nullopt},                      // "_" is outside the STD3 rules.
      {long_label + ".vn", long_label + ".vn", std::nullopt},  // Longer than DNS allows.
      {"xn--a.vn", "xn--a.vn", std::nullopt},  // Invalid Punycode, checked only when strict.
      {"a%b.vn", std::nullopt, std::nullopt},  // Forbidden domain code point.
      {"", std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(tarp::domain_to_ascii(c.domain), c.lenient) << c.domain;
    // Strict mode adds the STD3, length and Punycode checks. Lenient mode still refuses forbidden
    // code points and the empty domain.
    EXPECT_EQ(tarp::domain_to_ascii(c.domain, /*be_strict=*/true), c.strict) << c.domain;
  }
}

TEST(UrlApi, ResolvesAgainstABase) {
  // The base carries both a query and a fragment, so each case shows which parts of the base a
  // reference keeps.
  const auto base = tarp::parse_url("https://tolvaren.vn/dang-nhap-app/nhan?ve=x#top");
  ASSERT_TRUE(base.ok());
  const struct {
    const char* input;
    const char* href;
  } cases[] = {
      {"bat-dau", "https://tolvaren.vn/dang-nhap-app/bat-dau"},
      {"../workspace", "https://tolvaren.vn/workspace"},
      {"?ve=y", "https://tolvaren.vn/dang-nhap-app/nhan?ve=y"},
      {"#f", "https://tolvaren.vn/dang-nhap-app/nhan?ve=x#f"},
      {"//i.ytimg.com/vi/a.jpg", "https://i.ytimg.com/vi/a.jpg"},
      {"", "https://tolvaren.vn/dang-nhap-app/nhan?ve=x"},
  };
  for (const auto& c : cases) {
    // "?ve=y" keeps the base path, "#f" keeps path and query, "" drops only the fragment, and
    // "//host" keeps only the scheme.
    const auto url = tarp::parse_url(c.input, &*base);
    ASSERT_TRUE(url.ok()) << c.input;
    EXPECT_EQ(url->href(), c.href) << c.input;
  }
}

}  // namespace
