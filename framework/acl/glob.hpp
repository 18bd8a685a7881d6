// Glob patterns over whole texts: window and web-view labels, and the
// opener's URL entries. `*` matches any run of characters (a `/` included,
// so `**` is the same as `*`), `?` matches one character; everything else is
// literal.
// Pure function; callable from any thread.
#pragma once

#include <string_view>

namespace framework::acl {

bool glob_match(std::string_view pattern, std::string_view text);

}
