// The application's entry points: the host hands them the command line (UTF-8) and gets the exit code.
#pragma once

#include "host_api.h"

#ifdef __cplusplus
extern "C" {
#endif

// "multi_window <id> ..." runs a secondary subtitle window; anything else the main application.
__attribute__((visibility("default"))) int lingora_app_main(int argc, char** argv);

// The same, for a host that serves named method channels of its own (null: none). Calls on a
// channel that nothing in the application handles go to the host's; `host` must stay valid until
// this returns.
__attribute__((visibility("default"))) int lingora_app_main_with_host(int argc, char** argv,
                                                                      const LingoraHostApi* host);

#ifdef __cplusplus
}
#endif
