// The result codes of the servers' own services, named once for client and server: the `code`
// field of their responses, and the gRPC status codes they use beyond gRPC's own.
#pragma once

namespace lingora::result_code {

inline constexpr int ok = 0;               // success of every own service
inline constexpr int confirmed = 200;      // the login poll: the login was confirmed; an update is offered
inline constexpr int signedOff = 401;      // the device was signed off (by another device or the account)
inline constexpr int notTranslated = 2001; // the translation service could not translate; `message` says why
inline constexpr int showToUser = 2002;    // gRPC status whose message is for the user, shown at once
inline constexpr int noSpeechModel = 2003; // the recognition stream cannot hear the spoken language

} // namespace lingora::result_code
