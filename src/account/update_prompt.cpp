/*
 * Records which button was pressed and, for an update, passes the address to the system's URL
 * launcher.
 */
#include "update_prompt.h"

#include "logging.h"
#include "runtime.h"
#include "services.h"
#include "ui_services.h"

#include <QUrl>

namespace lingora {

void UpdatePrompt::later() {
    Runtime::analytics().addEvent(QStringLiteral("update_later"), {});
}

void UpdatePrompt::update(const QString& url) {
    Runtime::analytics().addEvent(QStringLiteral("update_goto"), {});
    // Trimmed so that stray spaces do not spoil the address. The event above is recorded even when
    // nothing can be opened.
    const QUrl address(url.trimmed());
    auto& launcher = UiServices::urlLauncher();
    if (!address.isEmpty() && launcher.canLaunch(address))
        launcher.launch(address);
    else
        qCInfo(lcApp).noquote() << "update address cannot be opened:" << url;
}

} // namespace lingora
