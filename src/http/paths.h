// Building request addresses: ids from outside escaped as one path segment, the search text, and
// which engine URLs requests may go to.
#pragma once

#include <string>
#include <string_view>

#include "base/result.h"

namespace talvenne::http {

// Percent-encodes everything but the unreserved characters; "." and ".." are encoded too.
std::string path_segment(std::string_view id);
// "/v1/agent/calls/{id}/{action}".
std::string call_path(std::string_view call_id, std::string_view action);
// "/v1/agent/search?digits=..." with every blank as "%20".
std::string search_path(std::string_view text);
// https anywhere, http only to this computer (127.0.0.1, localhost, [::1]); anything else
// fails before a request is sent.
Result<void> check_engine_url(std::string_view url);
// Whether the URL's host is this computer: localhost (and names under it), 127.0.0.0/8, [::1].
bool is_loopback_url(std::string_view url);

}  // namespace talvenne::http
