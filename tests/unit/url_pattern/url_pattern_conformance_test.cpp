// Runs the web-platform-tests URLPattern data: constructor errors, the normalised
// component patterns, and test()/exec() results with their groups.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iostream>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <string>

#include "tarp/url_pattern.hpp"

namespace {

using nlohmann::json;
using tarp::UrlPattern;
using tarp::UrlPatternInit;

// Runs the web-platform-tests URLPattern JSON against tarp::UrlPattern and checks the count of
// passing cases against a fixed floor. The file comes from a directory named by an environment
// variable. Its text first goes through replace_lone_surrogates so nlohmann::json can parse it.
// Each entry then goes to run_case: construct maps the JSON arguments to a create() overload using
// init_of and options_of, the normalised component strings are compared, and test() and exec() are
// compared with the expected match. Components are addressed by indices 0 to 7, so this array,
// init_of's member table and both component_of overloads must keep the same order.
constexpr const char* kComponents[] = {"protocol", "username", "password", "hostname",
                                       "port",     "pathname", "search",   "hash"};

// Cases this matcher does not pass, by reason. Any other failing case fails the test.
const std::map<std::string, std::set<int>>& known_failures() {
  // Empty, so every case that fails and is not in not_expressible() fails the test.
  static const std::map<std::string, std::set<int>> failures = {};
  return failures;
}

// Cases passing today; fewer means something regressed.
constexpr int kExpectedPasses = 366;

// Calls whose argument shapes the C++ signatures do not offer (the standard throws a
// TypeError for each): a dictionary with a separate base URL, or options before the base.
const std::set<int>& not_expressible() {
  // Indices into the JSON array; these cases are skipped before run_case but still counted in the
  // total.
  static const std::set<int> cases = {213, 283, 347};
  return cases;
}

// JSON escapes of lone UTF-16 surrogates become U+FFFD, as the standard's string
// conversion does; the JSON library refuses them otherwise.
std::string replace_lone_surrogates(const std::string& text) {
  const auto escape_at = [&](std::size_t i, unsigned& value) {
    if (i + 6 > text.size() || text[i] != '\\' || text[i + 1] != 'u') return false;
    value = static_cast<unsigned>(std::stoul(text.substr(i + 2, 4), nullptr, 16));
    return true;
  };
  std::string out;
  for (std::size_t i = 0; i < text.size();) {
    unsigned value = 0;
    if (text[i] == '\\' && i + 1 < text.size() && text[i + 1] == '\\') {
      out += "\\\\";
      i += 2;
      continue;
    }
    if (escape_at(i, value) && value >= 0xD800 && value <= 0xDFFF) {
      unsigned low = 0;
      if (value <= 0xDBFF && escape_at(i + 6, low) && low >= 0xDC00 && low <= 0xDFFF) {
        out += text.substr(i, 12);
        i += 12;
      } else {
        out += "\\uFFFD";
        i += 6;
      }
      continue;
    }
    out += text[i++];
  }
  return out;
}

UrlPatternInit init_of(const json& object) {
  UrlPatternInit init;
  std::optional<std::string>* members[] = {&init.protocol, &init.username, &init.password,
                                           &init.hostname, &init.port,     &init.pathname,
                                           &init.search,   &init.hash};
  for (std::size_t i = 0; i < 8; ++i) {
    // Keys absent from the object leave the member empty, so an absent component stays distinct
    // from an empty string.
    if (object.contains(kComponents[i])) *members[i] = object[kComponents[i]].get<std::string>();
  }
  if (object.contains("baseURL")) init.base_url = object["baseURL"].get<std::string>();
  return init;
}

tarp::UrlPatternOptions options_of(const json& object) {
  tarp::UrlPatternOptions options;
  // ignoreCase is the only option read, and an absent key means false.
  options.ignore_case = object.value("ignoreCase", false);
  return options;
}

const std::string& component_of(const UrlPattern& pattern, std::size_t i) {
  switch (i) {
    case 0:
      return pattern.protocol();
    case 1:
      return pattern.username();
    case 2:
      return pattern.password();
    case 3:
      return pattern.hostname();
    case 4:
      return pattern.port();
    case 5:
      return pattern.pathname();
    case 6:
      return pattern.search();
    // Index 7, and any index above it, returns hash.
    default:
      return pattern.hash();
  }
}

const tarp::UrlPatternComponentResult& component_of(const tarp::UrlPatternResult& result,
                                                    std::size_t i) {
  const tarp::UrlPatternComponentResult* all[] = {
      &result.protocol, &result.username, &result.password, &result.hostname,
      &result.port,     &result.pathname, &result.search,   &result.hash};
  // There is no bounds check, so i must be below 8.
  return *all[i];
}

std::string dump(const json& value) {
  return value.dump();
}

struct Outcome {
  bool pass = false;
  // Set only when the constructor's error kind is kUnsupported. It changes the failure report, not
  // the verdict.
  bool unsupported = false;  // failed because the matcher lacks a feature
  std::string detail;
};

Outcome fail(std::string detail) {
  return {false, false, std::move(detail)};
}

// Maps a JSON argument array to a create() overload. Empty means an empty init. A string can be
// followed by a base string, an options object, or both in that order. An object can be followed
// by options. Any other shape returns nullopt.
std::optional<tarp::Result<UrlPattern, tarp::UrlPatternError>> construct(const json& args) {
  if (args.empty()) return UrlPattern::create(UrlPatternInit{});
  if (args[0].is_string()) {
    const std::string input = args[0].get<std::string>();
    if (args.size() == 1) return UrlPattern::create(input);
    if (args.size() == 2 && args[1].is_string()) {
      return UrlPattern::create(input, args[1].get<std::string>());
    }
    if (args.size() == 2 && args[1].is_object()) {
      return UrlPattern::create(input, std::nullopt, options_of(args[1]));
    }
    if (args.size() == 3 && args[1].is_string() && args[2].is_object()) {
      return UrlPattern::create(input, args[1].get<std::string>(), options_of(args[2]));
    }
    return std::nullopt;
  }
  if (args.size() == 1) return UrlPattern::create(init_of(args[0]));
  if (args.size() == 2 && args[1].is_object()) {
    return UrlPattern::create(init_of(args[0]), options_of(args[1]));
  }
  return std::nullopt;
}

Outcome run_case(const json& entry) {
  const json& args = entry["pattern"];
  auto created = construct(args);
  // Such a case counts as a failure unless it is listed in not_expressible(), and those are
  // skipped before run_case.
  if (!created) return fail("argument shape not expressible");
  const json expected_obj = entry.value("expected_obj", json());
  // An expected error passes on any constructor failure, whatever its kind or message.
  if (expected_obj.is_string() && expected_obj == "error") {
    if (created->ok()) return fail("constructor succeeded, expected an error");
    return {true, false, ""};
  }
  if (!created->ok()) {
    const auto& error = created->error();
    return {false, error.kind == tarp::UrlPatternErrorKind::kUnsupported,
            "constructor failed: " + error.message};
  }
  const UrlPattern& pattern = created->value();

  // The normalised component patterns that the case names.
  for (std::size_t i = 0; i < 8; ++i) {
    const char* name = kComponents[i];
    // Only the components the entry names are compared; the rest are left unchecked.
    if (!expected_obj.is_object() || !expected_obj.contains(name)) continue;
    const std::string expected = expected_obj[name].get<std::string>();
    if (component_of(pattern, i) != expected) {
      return fail(std::string("component ") + name + " is \"" + component_of(pattern, i) +
                  "\", expected \"" + expected + "\"");
    }
  }

  // Entries without expected_match pass once the constructor and components agree.
  if (!entry.contains("expected_match")) return {true, false, ""};
  const json& expected_match = entry["expected_match"];
  const json& inputs = entry["inputs"];
  bool tested = false;
  std::optional<tarp::UrlPatternResult> result;
  // The inputs take the same shapes as the constructor arguments. An object followed by a base has
  // no overload and falls to the final branch.
  if (inputs.empty()) {
    tested = pattern.test(UrlPatternInit{});
    result = pattern.exec(UrlPatternInit{});
  } else if (inputs[0].is_object() && inputs.size() == 1) {
    tested = pattern.test(init_of(inputs[0]));
    result = pattern.exec(init_of(inputs[0]));
  } else if (inputs[0].is_string()) {
    const std::string input = inputs[0].get<std::string>();
    std::optional<std::string> base;
    if (inputs.size() > 1) base = inputs[1].get<std::string>();
    tested = pattern.test(input, base);
    result = pattern.exec(input, base);
  } else {
    return fail("argument shape not expressible");
  }
  // test() must be true exactly when expected_match is not null, since null in the data means no
  // match.
  if (tested != !expected_match.is_null()) {
    return fail(std::string("test() gave ") + (tested ? "true" : "false"));
  }
  if (expected_match.is_null()) {
    if (result) return fail("exec() matched, expected no match");
    return {true, false, ""};
  }
  if (!result) return fail("exec() gave no match");

  // Without its own "inputs", exec() must echo the call's inputs. An empty call is echoed as one
  // empty dictionary, hence a count of 1.
  const json expected_inputs =
      expected_match.contains("inputs") ? expected_match["inputs"] : inputs;
  const std::size_t expected_count = expected_inputs.empty() ? 1 : expected_inputs.size();
  if (result->inputs.size() != expected_count) return fail("exec() inputs count differs");
  for (std::size_t k = 0; k < expected_inputs.size(); ++k) {
    const json& want = expected_inputs[k];
    const tarp::UrlPatternInput& got = result->inputs[k];
    if (want.is_string()) {
      if (!std::holds_alternative<std::string>(got) || std::get<std::string>(got) != want) {
        return fail("exec() inputs[" + std::to_string(k) + "] differs");
      }
    } else {
      if (!std::holds_alternative<UrlPatternInit>(got)) return fail("exec() input kind differs");
      const UrlPatternInit want_init = init_of(want);
      const UrlPatternInit& got_init = std::get<UrlPatternInit>(got);
      // All eight components are compared; base_url is not.
      if (want_init.protocol != got_init.protocol || want_init.pathname != got_init.pathname ||
          want_init.hostname != got_init.hostname || want_init.search != got_init.search ||
          want_init.hash != got_init.hash || want_init.port != got_init.port ||
          want_init.username != got_init.username || want_init.password != got_init.password) {
        return fail("exec() input dictionary differs");
      }
    }
  }

  // Components missing from expected_match default to empty input plus group "0" with an empty
  // value. Components listed in exactly_empty_components get no groups at all.
  const json exactly_empty = entry.value("exactly_empty_components", json::array());
  for (std::size_t i = 0; i < 8; ++i) {
    const char* name = kComponents[i];
    json want;
    if (expected_match.contains(name)) {
      want = expected_match[name];
    } else {
      want = {{"input", ""}, {"groups", json::object()}};
      if (std::find(exactly_empty.begin(), exactly_empty.end(), name) == exactly_empty.end()) {
        want["groups"]["0"] = "";
      }
    }
    const tarp::UrlPatternComponentResult& got = component_of(*result, i);
    json got_json = {{"input", got.input}, {"groups", json::object()}};
    for (const auto& [group, value] : got.groups) {
      // An unmatched optional group becomes JSON null, so it differs from an empty string.
      got_json["groups"][group] = value ? json(*value) : json(nullptr);
    }
    // The comparison is between JSON values, so member order inside "groups" does not matter.
    if (got_json != want) {
      return fail(std::string("exec() ") + name + " is " + dump(got_json) + ", expected " +
                  dump(want));
    }
  }
  return {true, false, ""};
}

TEST(UrlPatternConformance, WebPlatformTestsData) {
  const char* dir = std::getenv("TOLVAREN_CONFORMANCE_DIR");
  // The test cannot run without the data directory and stops here.
  ASSERT_NE(dir, nullptr) << "TOLVAREN_CONFORMANCE_DIR is not set";
  const std::string path = std::string(dir) + "/wpt-urlpattern/urlpatterntestdata.json";
  std::ifstream file(path);
  ASSERT_TRUE(file) << "cannot read " << path;
  std::stringstream text;
  text << file.rdbuf();
  const json data = json::parse(replace_lone_surrogates(text.str()));
  ASSERT_TRUE(data.is_array());

  std::map<int, std::string> reason_of;
  // Inverts reason-to-cases into case-to-reason for lookups by index.
  for (const auto& [reason, cases] : known_failures()) {
    for (const int index : cases) reason_of[index] = reason;
  }
  int passed = 0;
  int total = 0;
  std::map<std::string, int> failed_by_reason;
  for (std::size_t index = 0; index < data.size(); ++index) {
    const int i = static_cast<int>(index);
    ++total;
    if (not_expressible().count(i)) continue;
    const Outcome outcome = run_case(data[index]);
    if (outcome.pass) {
      ++passed;
      // A listed case that now passes only prints a note; it does not fail the test.
      if (reason_of.count(i)) std::cout << "case " << i << " passes now; drop it from the list\n";
      continue;
    }
    // A listed case that fails is tallied under its reason instead of failing the test.
    if (reason_of.count(i)) {
      ++failed_by_reason[reason_of[i]];
      continue;
    }
    ADD_FAILURE() << "case " << i << (outcome.unsupported ? " (unsupported)" : "") << ": "
                  << outcome.detail << "\n  " << dump(data[index]);
  }
  std::cout << "URL pattern conformance: " << passed << " of " << total << " cases pass, "
            << not_expressible().size() << " not expressible in the C++ API\n";
  // A floor: more passes are accepted, fewer fail the test.
  EXPECT_GE(passed, kExpectedPasses);
  for (const auto& [reason, count] : failed_by_reason) {
    std::cout << "  known failure (" << count << "): " << reason << "\n";
  }
}

}  // namespace
