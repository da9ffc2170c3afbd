// Text helpers of the network screens.
#pragma once

#include <QString>

#include <optional>

namespace lingora::StringUtil {

// A server line (host:port) shown without giving the host away: "203.*.*.7" for an IPv4 host,
// "Node-***:" for a host of at most 6 characters, "abc****ijk" for a longer one; never the port.
// A missing endpoint gives "***".
QString maskHost(const std::optional<QString>& endpoint);

} // namespace lingora::StringUtil
