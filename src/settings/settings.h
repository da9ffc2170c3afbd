// The settings as the process holds them: AppGlobal (read by everyone, written through its named
// setters) and the settings store over the preferences file and the secure store. Both are made on
// first use and dropped by Runtime::reset(), so a test's temporary HOME takes effect.
#pragma once

namespace lingora {

struct AppGlobal;
class Storage;

class Settings {
  public:
    static AppGlobal& global();
    // Made anew after Runtime::setSecureStore(): the store reads the device id from the secure
    // store it was made over.
    static Storage& storage();
};

} // namespace lingora
