/*
 * Loads ICU's common and internationalisation libraries at run time and looks up each function it
 * needs by its versioned exported name. The chosen file names stay behind a mutex until they are
 * read. common() and regex() each load once through a function-local static, and regex() loads
 * common() first, so a failure of the common library is also regex()'s result.
 */
#include "tarp/icu.hpp"

#include <unicode/uvernum.h>

#include <mutex>
#include <utility>

#include "tarp/os.hpp"

namespace tarp::icu {

namespace {

// The exported name of an ICU function: its headers rename every entry point with the
// version suffix (uidna_openUTS46 becomes uidna_openUTS46_72), and the libraries export only
// those names. Stringising the renamed macro gives exactly the name that the headers' ICU
// exports, also where renaming is switched off.
#define TARP_ICU_NAME_TEXT(name) #name
// The extra level lets the renaming macro expand the argument before # stringises it; stringising
// directly would give the unrenamed name.
#define TARP_ICU_EXPORTED_NAME(name) TARP_ICU_NAME_TEXT(name)

#ifdef _WIN32
constexpr const char* kCommonFile = "icuuc" U_ICU_VERSION_SHORT ".dll";
constexpr const char* kI18nFile = "icuin" U_ICU_VERSION_SHORT ".dll";
#else
constexpr const char* kCommonFile = "libicuuc.so." U_ICU_VERSION_SHORT;
constexpr const char* kI18nFile = "libicui18n.so." U_ICU_VERSION_SHORT;
#endif

std::mutex files_mutex;

// A function-local static, so the defaults are built on first use rather than during static
// initialisation; every access holds files_mutex.
LibraryFiles& chosen_files() {
  static LibraryFiles files = default_library_files();
  return files;
}

LibraryFiles library_files() {
  std::lock_guard lock(files_mutex);
  return chosen_files();
}

// A single find is not checked; each loader asks lookup.ok() once, after all of its finds.
#define TARP_ICU_FIND(lookup, field, name) (lookup).find((field), TARP_ICU_EXPORTED_NAME(name))

IcuError load_error(const os::LibraryFunctions& lookup) {
  return IcuError{0, "ICU could not be loaded: " + lookup.error()};
}

Result<Common, IcuError> load_common() {
  Common functions{};
  os::LibraryFunctions lookup(library_files().common);
  TARP_ICU_FIND(lookup, functions.open_uts46, uidna_openUTS46);
  TARP_ICU_FIND(lookup, functions.name_to_ascii_utf8, uidna_nameToASCII_UTF8);
  TARP_ICU_FIND(lookup, functions.has_binary_property, u_hasBinaryProperty);
  TARP_ICU_FIND(lookup, functions.error_name, u_errorName);
  TARP_ICU_FIND(lookup, functions.open_utf8_text, utext_openUTF8);
  TARP_ICU_FIND(lookup, functions.close_text, utext_close);
  if (!lookup.ok()) return load_error(lookup);
  return functions;
}

Result<Regex, IcuError> load_regex() {
  // The i18n library is not opened when the common library failed; that error is passed on
  // unchanged.
  if (const auto& base = common(); !base) return base.error();
  Regex functions{};
  os::LibraryFunctions lookup(library_files().i18n);
  TARP_ICU_FIND(lookup, functions.open, uregex_openUText);
  TARP_ICU_FIND(lookup, functions.clone, uregex_clone);
  TARP_ICU_FIND(lookup, functions.close, uregex_close);
  TARP_ICU_FIND(lookup, functions.set_text, uregex_setUText);
  TARP_ICU_FIND(lookup, functions.set_time_limit, uregex_setTimeLimit);
  TARP_ICU_FIND(lookup, functions.set_stack_limit, uregex_setStackLimit);
  TARP_ICU_FIND(lookup, functions.matches, uregex_matches64);
  TARP_ICU_FIND(lookup, functions.start, uregex_start64);
  TARP_ICU_FIND(lookup, functions.end, uregex_end64);
  if (!lookup.ok()) return load_error(lookup);
  return functions;
}

}  // namespace

const Result<Common, IcuError>& common() {
  // Concurrent first callers wait for one load_common, and a failed load is kept and returned on
  // every later call.
  static const Result<Common, IcuError> loaded = load_common();
  return loaded;
}

const Result<Regex, IcuError>& regex() {
  static const Result<Regex, IcuError> loaded = load_regex();
  return loaded;
}

LibraryFiles default_library_files() {
  return {kCommonFile, kI18nFile};
}

// Each loader reads the files only inside its one-time initialisation, so a later change reaches
// only a loader that has not run yet.
void use_library_files(LibraryFiles files) {
  std::lock_guard lock(files_mutex);
  chosen_files() = std::move(files);
}

}  // namespace tarp::icu
