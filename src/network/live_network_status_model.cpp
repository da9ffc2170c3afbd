/*
 * Fills five values from setters or by polling a source object, and works out the panel's texts
 * from them. A source property that exists overwrites its field at every read, so with a source
 * set a setter's value lasts only until the next tick; without one, the setters' values stand.
 */
#include "live_network_status_model.h"

#include "async.h"
#include "dialogs.h"
#include "router.h"
#include "string_util.h"

namespace lingora {

void LiveNetworkStatusModel::start() {
    readSource();
    redraw_.startPeriodic(redrawMs, [this] {
        readSource();
        ++redraws_;
        emit changed();
    });
}

void LiveNetworkStatusModel::setSource(QObject* source) {
    if (source_ == source) return;
    source_ = source;
    readSource();
    emit changed();
}

void LiveNetworkStatusModel::assign(QVariant& field, const QVariant& v) {
    if (field == v) return;
    field = v;
    emit changed();
}

void LiveNetworkStatusModel::readSource() {
    // The QPointer turns null when the source is destroyed; the last values read then stay on
    // show.
    if (!source_) return;
    const std::pair<const char*, QVariant*> fields[] = {
        {"engineName", &engineName_},         {"transcribeLanguage", &transcribeLanguage_},
        {"targetLanguage", &targetLanguage_}, {"endpoint", &endpoint_},
        {"transportName", &transportName_},
    };
    for (const auto& [name, field] : fields) {
        // property() gives an invalid QVariant for a name the source lacks, so that field keeps
        // what it held.
        const QVariant v = source_->property(name);
        if (v.isValid()) *field = v;
    }
}

void LiveNetworkStatusModel::openLineSelection() {
    if (!Dialogs::componentFor(lineSelectionDialog).isEmpty())
        spawn(Dialogs::instance().open(lineSelectionDialog, {{QStringLiteral("inDialog"), true}}));
    else
        Router::instance().push(QStringLiteral("/networkSelectionPage"));
}

QString LiveNetworkStatusModel::textOf(const QVariant& v) {
    if (!v.isValid() || v.isNull()) return QStringLiteral("null");
    return v.toString();
}

QString LiveNetworkStatusModel::modeName() const {
    return compatibilityMode() ? QStringLiteral("兼容模式") : QStringLiteral("加速模式");
}

QString LiveNetworkStatusModel::maskedLine() const {
    // An absent endpoint goes in as nullopt, not as the text "null", which would be masked like a
    // host name.
    if (!endpoint_.isValid() || endpoint_.isNull()) return StringUtil::maskHost(std::nullopt);
    return StringUtil::maskHost(endpoint_.toString());
}

} // namespace lingora
