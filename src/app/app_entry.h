// The application's one entry point: the host hands it the command line (UTF-8) and gets the exit code.
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

// "multi_window <id> ..." runs a secondary subtitle window; anything else the main application.
__attribute__((visibility("default"))) int lingora_app_main(int argc, char** argv);

#ifdef __cplusplus
}
#endif
