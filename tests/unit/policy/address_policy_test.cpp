// The address policy and the navigation decision, against the service address
// "https://tolvaren.vn".
#include "address_policy.hpp"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace tolvaren {

void PrintTo(NavigationVerdict verdict, std::ostream* os) {
  *os << (verdict == NavigationVerdict::kLoad ? "load" : "open in browser");
}

namespace {

constexpr std::string_view kService = "https://tolvaren.vn";

struct Case {
  const char* name;
  const char* address;
  bool allowed;           // is_allowed_url
  NavigationVerdict nav;  // decide_navigation
};

constexpr auto kLoad = NavigationVerdict::kLoad;
constexpr auto kBrowser = NavigationVerdict::kOpenInBrowser;

// Whether the platform serves its local pages over plain web addresses here (the Windows web
// view); the GTK web view serves them only under their own scheme, and the host name is then
// a loopback name like any other.
constexpr bool kLocalOverWeb = !tarp::kLocalPageWebHost.empty();
constexpr auto kLocalOverWebNav = kLocalOverWeb ? kLoad : kBrowser;

// clang-format off
const Case kCases[] = {
    // Schemes that always stay inside, whatever the address holds.
    {"about blank", "about:blank", true, kLoad},
    {"about srcdoc", "about:srcdoc", true, kLoad},
    {"data page", "data:text/html,<script>location='https://evil.example'</script>", true, kLoad},
    {"blob of the service", "blob:https://tolvaren.vn/3f2a9c1e-0b7d-4c7a-9d7e-1b2c3d4e5f60", true, kLoad},
    {"blob of another origin", "blob:https://evil.example/3f2a9c1e", true, kLoad},
    {"local page", "tarp://tarp.localhost/index.html", true, kLoad},
    {"local page scheme, other host", "tarp://elsewhere/x", true, kLoad},

    // The service origin.
    {"service root", "https://tolvaren.vn/", true, kLoad},
    {"service path, query, fragment", "https://tolvaren.vn/workspace?bai=3#video", true, kLoad},
    {"service in upper case", "HTTPS://TOLVAREN.VN/workspace", true, kLoad},
    {"explicit default port", "https://tolvaren.vn:443/workspace", true, kLoad},
    {"other port", "https://tolvaren.vn:8443/workspace", false, kBrowser},
    {"other scheme", "http://tolvaren.vn/workspace", false, kBrowser},
    {"subdomain of the service", "https://www.tolvaren.vn/", false, kBrowser},

    // The sign-in start page of the service origin goes to the browser.
    {"sign-in start", "https://tolvaren.vn/dang-nhap-app/bat-dau", true, kBrowser},
    {"sign-in start with query", "https://tolvaren.vn/dang-nhap-app/bat-dau?tiep=/workspace", true, kBrowser},
    {"sign-in start with fragment", "https://tolvaren.vn/dang-nhap-app/bat-dau#x", true, kBrowser},
    {"sign-in start, default port", "https://tolvaren.vn:443/dang-nhap-app/bat-dau", true, kBrowser},
    {"sign-in start after dot segments", "https://tolvaren.vn/dang-nhap-app/x/../bat-dau", true, kBrowser},
    {"sign-in start, trailing slash", "https://tolvaren.vn/dang-nhap-app/bat-dau/", true, kLoad},
    {"sign-in start, other letter case", "https://tolvaren.vn/Dang-Nhap-App/Bat-Dau", true, kLoad},
    {"sign-in path, other port", "https://tolvaren.vn:8443/dang-nhap-app/bat-dau", false, kBrowser},
    {"sign-in path, listed host", "https://www.youtube.com/dang-nhap-app/bat-dau", true, kLoad},
    {"sign-in path, local page host", "http://tarp.localhost/dang-nhap-app/bat-dau", kLocalOverWeb, kLocalOverWebNav},
    {"sign-in path, other origin", "https://evil.example/dang-nhap-app/bat-dau", false, kBrowser},

    // The eight listed hosts and their subdomains, on any port, over http and https.
    {"cloudflarestream", "https://customer-abc.cloudflarestream.com/v/manifest", true, kLoad},
    {"videodelivery", "https://iframe.videodelivery.net/abc", true, kLoad},
    {"youtube itself", "https://youtube.com/watch?v=x", true, kLoad},
    {"youtube-nocookie", "https://www.youtube-nocookie.com/embed/x", true, kLoad},
    {"ytimg", "https://i.ytimg.com/vi/x/hqdefault.jpg", true, kLoad},
    {"supabase", "https://abcdefgh.supabase.co/rest/v1/bai", true, kLoad},
    {"vimeo", "https://player.vimeo.com/video/1", true, kLoad},
    {"vimeocdn", "https://f.vimeocdn.com/p/x.js", true, kLoad},
    {"subdomain at depth", "https://a.b.c.d.youtube.com/", true, kLoad},
    {"listed host in upper case", "https://WWW.YouTube.COM/", true, kLoad},
    {"listed host over http", "http://www.youtube.com/", true, kLoad},
    {"listed host, other port", "https://player.vimeo.com:8443/x", true, kLoad},
    {"listed host, http, other port", "http://www.youtube.com:8080/", true, kLoad},
    {"look-alike tail", "https://notyoutube.com/", false, kBrowser},
    {"look-alike tail with dot", "https://evilyoutube.com.example/", false, kBrowser},
    {"listed name as a label", "https://youtube.com.evil.example/", false, kBrowser},
    {"related but unlisted", "https://supabase.com/", false, kBrowser},
    {"trailing-dot host", "https://youtube.com./", false, kBrowser},
    {"trailing-dot subdomain", "https://www.youtube.com./", false, kBrowser},
    {"homoglyph of a listed host", "https://yout\xd1\x83\x62\x65.com/", false, kBrowser},

    // Addresses written with an IP address never match a name.
    {"IPv4", "https://142.250.1.1/", false, kBrowser},
    {"IPv4 loopback", "http://127.0.0.1:18707/", false, kBrowser},
    {"IPv6", "https://[2001:db8::1]/", false, kBrowser},

    // The local page host, on any port, over http and https, where the platform serves it
    // there; its subdomains are not it.
    {"local host over http", "http://tarp.localhost/index.html", kLocalOverWeb, kLocalOverWebNav},
    {"local host over https", "https://tarp.localhost/index.html", kLocalOverWeb, kLocalOverWebNav},
    {"local host, any port", "http://tarp.localhost:1/", kLocalOverWeb, kLocalOverWebNav},
    {"local host, https port", "https://tarp.localhost:8443/x", kLocalOverWeb, kLocalOverWebNav},
    {"subdomain of the local host", "http://x.tarp.localhost/", false, kBrowser},

    // Other schemes go to their default handler.
    {"mailto", "mailto:hoc@tolvaren.vn", false, kBrowser},
    {"tel", "tel:+84123456789", false, kBrowser},
    {"ftp of the service host", "ftp://tolvaren.vn/", false, kBrowser},
    {"file", "file:///etc/passwd", false, kBrowser},
    {"websocket of the service host", "wss://tolvaren.vn/", false, kBrowser},
    {"javascript", "javascript:alert(1)", false, kBrowser},
    {"deep link scheme", "tolvaren://dang-nhap?ve=abc", false, kBrowser},
    {"custom scheme", "zoommtg://zoom.us/join?confno=1", false, kBrowser},
};
// clang-format on

tarp::Url parse(const char* text) {
  auto url = tarp::parse_url(text);
  EXPECT_TRUE(url.ok()) << text << ": " << (url.ok() ? "" : url.error().message);
  return url.ok() ? url.value() : tarp::Url{};
}

TEST(AddressPolicy, DecidesEveryAddressOfTheTable) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(std::string(c.name) + ": " + c.address);
    const tarp::Url url = parse(c.address);
    EXPECT_EQ(is_allowed_url_for(kService, url), c.allowed);
    EXPECT_EQ(decide_navigation(kService, url), c.nav);
  }
}

// A service address with a port of its own: only that port is the service origin.
TEST(AddressPolicy, ServiceOriginKeepsItsPort) {
  constexpr std::string_view service = "http://127.0.0.1:18707";
  const struct {
    const char* address;
    NavigationVerdict nav;
  } rows[] = {
      {"http://127.0.0.1:18707/workspace", kLoad},
      {"http://127.0.0.1:18707/dang-nhap-app/bat-dau?x=1", kBrowser},
      {"http://127.0.0.1:18708/workspace", kBrowser},
      {"http://127.0.0.1/workspace", kBrowser},
      {"http://localhost:18707/workspace", kBrowser},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.address);
    EXPECT_EQ(decide_navigation(service, parse(row.address)), row.nav);
  }
}

// The service address is parsed on every decision, before the address is looked at: even an
// address that any service would allow stops the process.
TEST(AddressPolicyDeathTest, UnparsableServiceAddressStops) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const tarp::Url blank = parse("about:blank");
  EXPECT_DEATH(is_allowed_url_for("tolvaren.vn", blank),
               "^TOLVAREN_URL không phải địa chỉ hợp lệ: .+");
  EXPECT_DEATH(decide_navigation("https://", blank), "^TOLVAREN_URL không phải địa chỉ hợp lệ: .+");
}

}  // namespace
}  // namespace tolvaren
