// The URL Standard's host parser and serialiser. Internal to the URL library.
#pragma once

#include <string>
#include <string_view>

namespace tarp::url_detail {

// Parses `input` as a host and writes its serialisation to `out` (IPv4 dotted, IPv6 in
// brackets, a domain in ASCII form, or an opaque host kept as written). Returns nullptr on
// success, else a message saying what is wrong.
const char* parse_host(std::string_view input, bool is_opaque, std::string& out);

}  // namespace tarp::url_detail

namespace tarp::url_detail {

// The URL Standard's "domain to ASCII": writes the ASCII form of `domain` to `out`. Returns
// nullptr on success, else a message.
const char* domain_to_ascii_into(std::string_view domain, bool be_strict, std::string& out);

}  // namespace tarp::url_detail
