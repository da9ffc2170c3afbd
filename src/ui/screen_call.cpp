#include "screen_call.h"

#include "app_error.h"
#include "logging.h"
#include "notices.h"
#include "runtime.h"

namespace lingora {

void reportScreenError(const char* where, const std::exception_ptr& error) noexcept {
    try {
        const QString why = errorText(error);
        qCWarning(lcApp).noquote() << where << "failed:" << why;
        Runtime::notices().showToast(why);
    } catch (...) {
        // Telling the user failed as well (no memory for the text, no overlay): the call still
        // returns rather than taking the process down.
    }
}

} // namespace lingora
