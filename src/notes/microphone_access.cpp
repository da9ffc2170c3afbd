/*
 * Logs each request for microphone access and does nothing else, so the caller gets no result.
 */
#include "microphone_access.h"

#include "logging.h"

namespace lingora {

void MicrophoneAccess::requestAccess() {
    qCInfo(lcApp).noquote() << QStringLiteral(
                                   "method \"requestAccess\" on channel \"%1\": no handler on this platform")
                                   .arg(channel);
}

} // namespace lingora
