// The parser, the host parser and the form parser against the web-platform-tests data.
#include <gtest/gtest.h>
#include <unicode/uvernum.h>

#include <cstdlib>
#include <fstream>
#include <iostream>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tarp/url.hpp"

namespace {

using nlohmann::json;

json load_data(const std::string& name) {
  const char* dir = std::getenv("TOLVAREN_CONFORMANCE_DIR");
  if (dir == nullptr || *dir == '\0') {
    ADD_FAILURE() << "TOLVAREN_CONFORMANCE_DIR is not set";
    return json::array();
  }
  const std::string path = std::string(dir) + "/wpt-url/" + name;
  std::ifstream file(path);
  if (!file) {
    ADD_FAILURE() << "cannot read " << path;
    return json::array();
  }
  return json::parse(file);
}

// Checks every case, reports each mismatch, and compares the failing inputs with the list of
// cases known to fail, so that both a regression and an unexpected fix show up.
// Prints the pass count, fails the test for every case that is not a known failure, and
// checks that the known failures still fail, so that an unexpected fix shows up as well.
// With `exact` false, a known failure that now passes is accepted (newer library data).
using Failures = std::map<std::string, std::vector<std::string>>;
void report(const std::string& file, int total, const Failures& failures,
            const std::set<std::string>& known_failures, bool exact = true) {
  std::cout << file << ": " << total - static_cast<int>(failures.size()) << "/" << total
            << " passed" << std::endl;
  EXPECT_GT(total, 0) << file << " held no cases";
  for (const auto& [input, problems] : failures) {
    const bool known = known_failures.count(input) != 0;
    for (const auto& problem : problems) {
      if (known) {
        std::cout << "  known failure: " << problem << std::endl;
      } else {
        ADD_FAILURE() << file << ": " << problem;
      }
    }
  }
  if (exact) {
    for (const auto& input : known_failures) {
      EXPECT_TRUE(failures.count(input)) << file << ": known failure now passes: " << input;
    }
  }
}

// ICU 72 (Debian 12) carries the UTS #46 data of Unicode 15.0. These inputs changed in later
// Unicode versions: U+1E9E now maps to U+00DF instead of "ss"; U+180E and U+206B are now
// ignored; U+04C0, U+2183 and U+2F868 are now mapped instead of disallowed.
const std::set<std::string> kToAsciiNeedsNewerUnicode = {
    "look\u180Eout.net", "look\u206Bout.net", "\u04C0.com",     "\U0002F868.com",
    "\u2183.com",        "\u1E9E.com",        "\u1E9E.foo.com",
};
constexpr bool kIcuHasUnicode15Data = U_ICU_VERSION_MAJOR_NUM < 74;

// JSON text of a string; ill-formed UTF-8 is shown with replacement characters.
std::string quote(const std::string& s) {
  return json(s).dump(-1, ' ', false, json::error_handler_t::replace);
}

std::string describe(const json& c) {
  std::ostringstream out;
  out << "input " << c["input"].dump();
  if (c.contains("base") && !c["base"].is_null()) out << " base " << c["base"].dump();
  return out.str();
}

TEST(UrlConformance, UrlTestData) {
  const json data = load_data("urltestdata.json");
  int total = 0;
  Failures failures;
  for (const json& c : data) {
    if (!c.is_object()) continue;  // Comments.
    ++total;
    const std::string input = c["input"];
    std::vector<std::string> problems;

    std::optional<tarp::Url> base;
    bool base_failed = false;
    if (c.contains("base") && !c["base"].is_null()) {
      auto parsed_base = tarp::parse_url(c["base"].get<std::string>());
      if (parsed_base.ok()) {
        base = std::move(parsed_base).value();
      } else {
        base_failed = true;
      }
    }
    const bool expect_failure = c.value("failure", false);
    if (base_failed) {
      if (!expect_failure) problems.push_back("base did not parse");
    } else {
      auto url = tarp::parse_url(input, base ? &*base : nullptr);
      if (expect_failure) {
        if (url.ok()) problems.push_back("parsed as " + url->href() + ", expected failure");
      } else if (!url.ok()) {
        problems.push_back("failed: " + url.error().message);
      } else {
        const auto check = [&](const char* field, const std::string& actual) {
          if (c.contains(field) && c[field].get<std::string>() != actual) {
            problems.push_back(std::string(field) + " is " + quote(actual) + ", expected " +
                               c[field].dump());
          }
        };
        check("href", url->href());
        check("origin", tarp::url_origin(*url).serialize());
        check("protocol", url->protocol());
        check("username", url->username);
        check("password", url->password);
        check("host", url->host_and_port());
        check("hostname", url->hostname());
        check("port", url->port_text());
        check("pathname", url->pathname());
        check("search", url->search());
        check("hash", url->hash());
      }
    }
    for (const auto& p : problems) failures[input].push_back(describe(c) + ": " + p);
  }
  report("urltestdata.json", total, failures, {});
}

// The WPT harness checks domain to ASCII through the URL parser, by parsing "https://" +
// input + "/" and reading the host, and the pure algorithm on its own.
TEST(UrlConformance, ToAscii) {
  const json data = load_data("toascii.json");
  int total = 0;
  Failures failures;
  for (const json& c : data) {
    if (!c.is_object()) continue;
    ++total;
    const std::string input = c["input"];
    const bool expect_failure = c["output"].is_null();
    std::vector<std::string> problems;

    auto url = tarp::parse_url("https://" + input + "/");
    if (expect_failure) {
      if (url.ok()) problems.push_back("URL parsed with host " + url->hostname());
    } else if (!url.ok()) {
      problems.push_back("URL failed: " + url.error().message);
    } else if (url->hostname() != c["output"].get<std::string>()) {
      problems.push_back("URL host " + url->hostname());
    }

    const auto ascii = tarp::domain_to_ascii(input);
    if (expect_failure) {
      if (ascii) problems.push_back("domain_to_ascii gave " + *ascii);
    } else if (!ascii) {
      problems.push_back("domain_to_ascii failed");
    } else if (*ascii != c["output"].get<std::string>()) {
      problems.push_back("domain_to_ascii gave " + *ascii);
    }

    for (const auto& p : problems) {
      failures[input].push_back("input " + quote(input) + ", expected " + c["output"].dump() +
                                ": " + p);
    }
  }
  report("toascii.json", total, failures, kToAsciiNeedsNewerUnicode,
         /*exact=*/kIcuHasUnicode15Data);
}

TEST(UrlConformance, UrlencodedParserData) {
  const json data = load_data("urlencoded-parser-data.json");
  int total = 0;
  Failures failures;
  for (const json& c : data) {
    if (!c.is_object()) continue;
    ++total;
    const std::string input = c["input"];
    std::vector<std::pair<std::string, std::string>> expected;
    for (const json& pair : c["output"]) expected.emplace_back(pair[0], pair[1]);
    const auto actual = tarp::parse_query_pairs(input);
    if (actual != expected) {
      json got = json::array();
      for (const auto& [name, value] : actual) got.push_back({name, value});
      failures[input].push_back("input " + quote(input) + ": got " +
                                got.dump(-1, ' ', false, json::error_handler_t::replace) +
                                ", expected " + c["output"].dump());
    }
  }
  report("urlencoded-parser-data.json", total, failures, {});
}

}  // namespace
