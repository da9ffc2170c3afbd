// A PostgreSQL server of the test's own: a cluster made with initdb in a temporary folder, on its
// own port on the loopback address, its socket in that folder. Stopped (and removed) with the object.
#pragma once

#include <QString>
#include <QStringList>
#include <QTemporaryDir>

namespace lingora::test {

class PrivatePostgres {
  public:
    PrivatePostgres();
    ~PrivatePostgres();
    PrivatePostgres(const PrivatePostgres&) = delete;
    PrivatePostgres& operator=(const PrivatePostgres&) = delete;

    // The folder with initdb and pg_ctl, or empty with why in *why.
    static QString binaryFolder(QString* why);

    bool start(QString* why);
    void stop();
    // Makes an empty database; false with why.
    bool createDatabase(const QString& name, QString* why);
    // How the server reaches a database: through the socket in the private folder.
    QString url(const QString& database) const;
    quint16 port() const { return port_; }

  private:
    // Runs one of the server's programs, as the postgres user when this process is root (the server
    // refuses to run as root); false with its output in *why.
    bool run(const QString& program, const QStringList& arguments, bool asServerUser, QString* why) const;

    QTemporaryDir root_;
    QString bin_;
    quint16 port_ = 0;
    bool running_ = false;
};

} // namespace lingora::test
