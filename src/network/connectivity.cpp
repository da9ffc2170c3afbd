/*
 * Works out which kinds of network interface are up by reading small sysfs files, and polls for
 * changes. read() does the scan for both check() and listen(); listen() keeps the last result in a
 * Poll and calls the listener when a new scan differs. Dropping the Poll ends the watch.
 */
#include "connectivity.h"

#include "clock.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace lingora {

struct LinuxConnectivity::Poll {
    Timer timer;
    Listener listener;
    QList<InterfaceKind> last;
};

LinuxConnectivity::LinuxConnectivity(QString sysfsRoot) : root_(std::move(sysfsRoot)) {}
LinuxConnectivity::~LinuxConnectivity() {
    stop();
}

namespace {
// An unreadable file gives an empty array, which matches none of the values compared below.
// Trimming removes the newline sysfs appends, so "up\n" equals "up".
QByteArray readSmall(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return {};
    return f.read(64).trimmed();
}

InterfaceKind kindOf(const QDir& dir, const QString& name) {
    if (QFileInfo::exists(dir.filePath(QStringLiteral("wireless"))) ||
        QFileInfo::exists(dir.filePath(QStringLiteral("phy80211"))))
        return InterfaceKind::Wifi;
    static const QStringList vpn = {QStringLiteral("tun"), QStringLiteral("tap"), QStringLiteral("wg"),
                                    QStringLiteral("ppp"), QStringLiteral("ipsec")};
    for (const auto& p : vpn)
        if (name.startsWith(p)) return InterfaceKind::Vpn;
    if (name.startsWith(QLatin1String("bnep"))) return InterfaceKind::Bluetooth;
    if (name.startsWith(QLatin1String("wwan")) || name.startsWith(QLatin1String("rmnet")))
        return InterfaceKind::Mobile;
    // Tested last because Wi-Fi and tap interfaces report type 1 as well.
    if (readSmall(dir.filePath(QStringLiteral("type"))) == "1") return InterfaceKind::Ethernet;
    return InterfaceKind::Other;
}
} // namespace

QList<InterfaceKind> LinuxConnectivity::read() const {
    QList<InterfaceKind> kinds;
    const QDir root(root_);
    for (const QString& name : root.entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::System, QDir::Name)) {
        if (name == QLatin1String("lo")) continue;
        const QDir dir(root.filePath(name));
        const QByteArray state = readSmall(dir.filePath(QStringLiteral("operstate")));
        // Tunnels report "unknown" while they carry traffic.
        const bool up = state == "up" ||
                        (state == "unknown" && readSmall(dir.filePath(QStringLiteral("carrier"))) == "1");
        if (!up) continue;
        const InterfaceKind kind = kindOf(dir, name);
        // Two wired ports give a single Ethernet entry. Entries follow the sorted interface names,
        // so an unchanged set compares equal between polls.
        if (!kinds.contains(kind)) kinds << kind;
    }
    if (kinds.isEmpty()) kinds << InterfaceKind::None;
    return kinds;
}

QCoro::Task<QList<InterfaceKind>> LinuxConnectivity::check() {
    co_return read();
}

void LinuxConnectivity::listen(Listener onChange) {
    stop();
    poll_ = std::make_shared<Poll>();
    poll_->listener = std::move(onChange);
    // The starting state is the baseline and is not reported; a caller that needs it uses check().
    poll_->last = read();
    // The timer belongs to the Poll and holds this callback, so a shared pointer here would form a
    // cycle and keep the Poll alive after stop().
    std::weak_ptr<Poll> weak = poll_;
    poll_->timer.startPeriodic(pollMs, [this, weak] {
        auto p = weak.lock();
        if (!p) return;
        auto now = read();
        if (now == p->last) return;
        p->last = now;
        auto listener = p->listener;
        listener(now);
    });
}

void LinuxConnectivity::stop() {
    poll_.reset();
}

} // namespace lingora
