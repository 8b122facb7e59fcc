// ICU, loaded when it is first needed. The program links no ICU library: most starts (a
// second start above all) never process an internationalised host name or a URL pattern, and
// loading ICU costs more than the rest of the program together. The few C functions used are
// looked up once, by the versioned names of the ICU whose headers the platform was built
// with.
#pragma once

#include <unicode/uchar.h>
#include <unicode/uidna.h>
#include <unicode/uregex.h>
#include <unicode/utext.h>
#include <unicode/utypes.h>

#include <string>

#include "tarp/result.hpp"

namespace tarp::icu {

// The functions of ICU's common library that the platform uses.
struct Common {
  decltype(&::uidna_openUTS46) open_uts46;
  decltype(&::uidna_nameToASCII_UTF8) name_to_ascii_utf8;
  decltype(&::u_hasBinaryProperty) has_binary_property;
  decltype(&::u_errorName) error_name;
  decltype(&::utext_openUTF8) open_utf8_text;
  decltype(&::utext_close) close_text;
};

// The regular-expression functions of ICU's internationalisation library.
struct Regex {
  decltype(&::uregex_openUText) open;
  decltype(&::uregex_clone) clone;
  decltype(&::uregex_close) close;
  decltype(&::uregex_setUText) set_text;
  decltype(&::uregex_setTimeLimit) set_time_limit;
  decltype(&::uregex_setStackLimit) set_stack_limit;
  decltype(&::uregex_matches64) matches;
  decltype(&::uregex_start64) start;
  decltype(&::uregex_end64) end;
};

// Why ICU is not available: the library file or the function that is missing, and the
// system's reason.
using IcuError = Error<>;

// The common library's functions, loaded on the first call from any thread; every later call
// returns the same result, so a missing ICU is reported the same way each time.
[[nodiscard]] const Result<Common, IcuError>& common();

// The regular-expression functions, loaded like common() (which they need).
[[nodiscard]] const Result<Regex, IcuError>& regex();

// The files ICU is loaded from: by default the system's libraries of the major version of the
// headers.
struct LibraryFiles {
  std::string common;
  std::string i18n;
};
LibraryFiles default_library_files();

// Loads ICU from `files` instead. Only a call before the first use of common() or regex() in
// the process has an effect; tests use it to see what the libraries do without ICU.
void use_library_files(LibraryFiles files);

}  // namespace tarp::icu
