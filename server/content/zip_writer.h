// A ZIP archive of stored (uncompressed) entries, enough for office documents.
#pragma once

#include <QByteArray>
#include <QString>

#include <vector>

namespace lingora::server {

class ZipWriter {
  public:
    void add(const QString& name, const QByteArray& data);
    // The whole archive: local entries, central directory, end record.
    QByteArray finish() const;

  private:
    struct Entry {
        QByteArray name;
        quint32 crc = 0;
        quint32 size = 0;
        quint32 offset = 0;
    };
    std::vector<Entry> entries_;
    QByteArray body_;
};

} // namespace lingora::server
