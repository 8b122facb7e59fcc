// The updater's settings and the update manifest, read from JSON.
#include <algorithm>
#include <array>

#include "tarp/plugins/updater.hpp"

namespace tarp {
namespace {

// Every settings failure goes through here, so each message starts with the same "invalid updater
// settings: " prefix and carries kind kInvalidSettings.
UpdaterError invalid_settings(std::string why) {
  return UpdaterError{UpdaterErrorKind::kInvalidSettings, "invalid updater settings: " + why};
}

// The manifest counterpart: kind kInvalidManifest and the prefix "invalid update manifest: ",
// whichever check failed.
UpdaterError invalid_manifest(std::string why) {
  return UpdaterError{UpdaterErrorKind::kInvalidManifest, "invalid update manifest: " + why};
}

// Strict, with no coercion: the string "true" or the number 1 is refused, and the message names
// the member as the caller spelled it.
Result<bool, UpdaterError> read_bool(const nlohmann::json& value, std::string_view name) {
  if (!value.is_boolean())
    return invalid_settings("\"" + std::string(name) + "\" is not a boolean");
  return value.get<bool>();
}

Result<std::vector<std::string>, UpdaterError> read_strings(const nlohmann::json& value,
                                                            std::string_view name) {
  // The error is built once and returned both for a non-array and for the first non-string item,
  // so one bad item rejects the whole list. An empty array is accepted here and gives an empty
  // vector.
  auto wrong = invalid_settings("\"" + std::string(name) + "\" is not a list of strings");
  if (!value.is_array()) return wrong;
  std::vector<std::string> out;
  for (const auto& item : value) {
    if (!item.is_string()) return wrong;
    out.push_back(item.get<std::string>());
  }
  return out;
}

// Members may come in any order and each is optional, so an absent one keeps the default in
// UpdaterSettings::Windows; any key not handled below rejects the whole object.
Result<UpdaterSettings::Windows, UpdaterError> read_windows(const nlohmann::json& value) {
  if (!value.is_object()) return invalid_settings("\"windows\" is not an object");
  UpdaterSettings::Windows windows;
  for (const auto& [key, member] : value.items()) {
    if (key == "installerArgs") {
      auto args = read_strings(member, "windows.installerArgs");
      if (!args) return args.error();
      windows.installer_args = std::move(args).value();
    } else if (key == "installMode") {
      // A non-string installMode becomes the empty string and so falls into the error branch
      // below. The match is case-sensitive, so "Passive" is refused.
      const std::string mode = member.is_string() ? member.get<std::string>() : "";
      if (mode == "passive") {
        windows.install_mode = WindowsInstallMode::kPassive;
      } else if (mode == "basicUi") {
        windows.install_mode = WindowsInstallMode::kBasicUi;
      } else if (mode == "quiet") {
        windows.install_mode = WindowsInstallMode::kQuiet;
      } else {
        return invalid_settings(
            "\"windows.installMode\" is not one of \"passive\", \"basicUi\", \"quiet\"");
      }
    } else {
      return invalid_settings("unknown member \"windows." + key + "\"");
    }
  }
  return windows;
}

// A manifest's text member: absent gives nothing, anything but a string is an error.
Result<std::optional<std::string>, UpdaterError> optional_text(const nlohmann::json& object,
                                                               const char* name) {
  // A null member counts as absent, so {"notes": null} gives no notes rather than an error.
  auto it = object.find(name);
  if (it == object.end() || it->is_null()) return std::optional<std::string>{};
  if (!it->is_string()) return invalid_manifest("\"" + std::string(name) + "\" is not a string");
  return std::optional<std::string>(it->get<std::string>());
}

// `where` names the object being read, so a flat manifest without a url reports "the manifest has
// no "url"" and a platform entry reports "the entry <target> has no "url"".
Result<std::string, UpdaterError> required_text(const nlohmann::json& object, const char* name,
                                                const std::string& where) {
  auto it = object.find(name);
  if (it == object.end()) return invalid_manifest(where + " has no \"" + name + "\"");
  if (!it->is_string()) return invalid_manifest(where + "'s \"" + name + "\" is not a string");
  return it->get<std::string>();
}

}  // namespace

// Every member except pubkey is optional and keeps the default from UpdaterSettings; an unknown
// key refuses the whole settings object.
Result<UpdaterSettings, UpdaterError> parse_updater_settings(const nlohmann::json& value) {
  if (!value.is_object()) return invalid_settings("not an object");
  UpdaterSettings settings;
  bool has_pubkey = false;
  for (const auto& [key, member] : value.items()) {
    // Declared in each pass so that each boolean branch can assign read_bool's result and test it
    // in one condition.
    Result<bool, UpdaterError> flag = false;
    if (key == "pubkey") {
      if (!member.is_string()) return invalid_settings("\"pubkey\" is not a string");
      settings.pubkey = member.get<std::string>();
      has_pubkey = true;
    } else if (key == "endpoints") {
      auto endpoints = read_strings(member, key);
      if (!endpoints) return endpoints.error();
      settings.endpoints = std::move(endpoints).value();
    } else if (key == "windows") {
      auto windows = read_windows(member);
      if (!windows) return windows.error();
      settings.windows = std::move(windows).value();
    } else if (key == "dangerousInsecureTransportProtocol") {
      if (!(flag = read_bool(member, key))) return flag.error();
      settings.dangerous_insecure_transport_protocol = *flag;
    } else if (key == "allowDowngrades") {
      if (!(flag = read_bool(member, key))) return flag.error();
      settings.allow_downgrades = *flag;
    } else if (key == "requireSignedVersion") {
      if (!(flag = read_bool(member, key))) return flag.error();
      settings.require_signed_version = *flag;
    } else if (key == "dangerousAcceptInvalidHostnames") {
      if (!(flag = read_bool(member, key))) return flag.error();
      settings.dangerous_accept_invalid_hostnames = *flag;
    } else if (key == "dangerousAcceptInvalidCerts") {
      if (!(flag = read_bool(member, key))) return flag.error();
      settings.dangerous_accept_invalid_certs = *flag;
    } else {
      return invalid_settings("unknown member \"" + key + "\"");
    }
  }
  // Presence is checked only after the loop because keys arrive in any order. An empty string
  // passes here; updater_build_with refuses it later.
  if (!has_pubkey) return invalid_settings("missing member \"pubkey\"");
  return settings;
}

Result<ReleaseManifest, UpdaterError> parse_update_manifest(std::string_view json_text,
                                                            std::span<const std::string> targets) {
  // The length is checked before parsing, so an oversized text is never parsed at all.
  if (json_text.size() > kMaxManifestBytes) {
    return invalid_manifest("longer than " + std::to_string(kMaxManifestBytes) + " bytes");
  }
  // With exceptions off, malformed JSON yields a discarded value instead of throwing, and that
  // value is tested next.
  nlohmann::json doc = nlohmann::json::parse(json_text, nullptr, /*allow_exceptions=*/false);
  if (doc.is_discarded()) return invalid_manifest("not JSON");
  if (!doc.is_object()) return invalid_manifest("not a JSON object");

  ReleaseManifest manifest;
  std::optional<std::string> version;
  // "version" is tried first and "name" is the fallback. Only an absent or null "version" falls
  // through; a non-string "version" fails at once without looking at "name". Example: {"name":
  // "1.2.0"} gives 1.2.0.
  for (const char* name : {"version", "name"}) {
    auto text = optional_text(doc, name);
    if (!text) return text.error();
    if (*text) {
      version = std::move(*text);
      break;
    }
  }
  if (!version) return invalid_manifest("no \"version\"");
  // Far above any real version; the text goes into the question shown to the user.
  if (version->size() > kMaxVersionBytes) {
    return invalid_manifest("the version is longer than " + std::to_string(kMaxVersionBytes) +
                            " bytes");
  }
  // Only one leading 'v' is dropped: "v1.2.3" becomes "1.2.3", while "vv1.0.0" becomes "v1.0.0"
  // and then fails the semver parse. The stripped text is what the update later reports as its
  // version.
  manifest.version_text = version->starts_with('v') ? version->substr(1) : *version;
  auto parsed = parse_semver(manifest.version_text);
  if (!parsed) {
    return invalid_manifest("the version \"" + *version +
                            "\" is not a semantic version: " + parsed.error().message);
  }
  manifest.version = std::move(parsed).value();

  auto notes = optional_text(doc, "notes");
  if (!notes) return notes.error();
  manifest.notes = std::move(*notes);
  auto date = optional_text(doc, "pub_date");
  if (!date) return date.error();
  manifest.pub_date = std::move(*date);

  // Without "platforms", url and signature are read from the top level of the manifest itself.
  const nlohmann::json* entry = &doc;
  std::string where = "the manifest";
  if (auto platforms = doc.find("platforms"); platforms != doc.end()) {
    if (!platforms->is_object()) return invalid_manifest("\"platforms\" is not an object");
    entry = nullptr;
    // Targets are tried in the order given, and the first one present wins. A matching entry that
    // is not an object is an error even if a later target would have matched.
    for (const auto& target : targets) {
      if (auto it = platforms->find(target); it != platforms->end()) {
        if (!it->is_object()) return invalid_manifest("the entry " + target + " is not an object");
        entry = &*it;
        manifest.target = target;
        where = "the entry " + target;
        break;
      }
    }
    if (entry == nullptr) {
      std::string wanted;
      // Joins the targets with ", ": {"a", "b"} gives "a, b". With no targets, the message ends
      // after "for ".
      for (const auto& target : targets) wanted += (wanted.empty() ? "" : ", ") + target;
      return invalid_manifest("\"platforms\" has no entry for " + wanted);
    }
  }
  auto url = required_text(*entry, "url", where);
  if (!url) return url.error();
  manifest.url = std::move(url).value();
  auto signature = required_text(*entry, "signature", where);
  if (!signature) return signature.error();
  manifest.signature = std::move(signature).value();
  return manifest;
}

// With downgrades allowed, any version whose precedence differs from the current one is wanted;
// otherwise only a higher one. Example: offered 1.0.0 against current 1.1.0 gives a negative
// order, so it is wanted only with allow_downgrades. Equal precedence is never wanted.
bool is_update_wanted(const SemVer& offered, const SemVer& current, bool allow_downgrades) {
  const int order = compare_precedence(offered, current);
  return allow_downgrades ? order != 0 : order > 0;
}

}  // namespace tarp
