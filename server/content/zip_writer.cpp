#include "zip_writer.h"

#include <QtEndian>

#include <zlib.h>

namespace lingora::server {
namespace {

constexpr quint32 kLocalSignature = 0x04034b50;
constexpr quint32 kCentralSignature = 0x02014b50;
constexpr quint32 kEndSignature = 0x06054b50;
constexpr quint16 kVersion = 20; // 2.0: the oldest that every reader understands
constexpr quint16 kUtf8Names = 0x0800;
constexpr quint16 kDosTime = 0;      // 00:00:00
constexpr quint16 kDosDate = 0x0021; // 1980-01-01: fixed, so that equal notes give equal files

void put16(QByteArray& out, quint16 v) {
    char b[2];
    qToLittleEndian(v, b);
    out.append(b, 2);
}

void put32(QByteArray& out, quint32 v) {
    char b[4];
    qToLittleEndian(v, b);
    out.append(b, 4);
}

// The fields local and central headers share, from "version needed" to the name length.
void putCommon(QByteArray& out, quint32 crc, quint32 size, quint16 nameLength) {
    put16(out, kVersion);
    put16(out, kUtf8Names);
    put16(out, 0); // stored
    put16(out, kDosTime);
    put16(out, kDosDate);
    put32(out, crc);
    put32(out, size); // compressed
    put32(out, size); // uncompressed
    put16(out, nameLength);
}

} // namespace

void ZipWriter::add(const QString& name, const QByteArray& data) {
    Entry e;
    e.name = name.toUtf8();
    e.crc = quint32(crc32(0L, reinterpret_cast<const Bytef*>(data.constData()), uInt(data.size())));
    e.size = quint32(data.size());
    e.offset = quint32(body_.size());
    put32(body_, kLocalSignature);
    putCommon(body_, e.crc, e.size, quint16(e.name.size()));
    put16(body_, 0); // extra field length
    body_ += e.name;
    body_ += data;
    entries_.push_back(e);
}

QByteArray ZipWriter::finish() const {
    QByteArray out = body_;
    const quint32 directoryOffset = quint32(out.size());
    for (const Entry& e : entries_) {
        put32(out, kCentralSignature);
        put16(out, kVersion); // made by
        putCommon(out, e.crc, e.size, quint16(e.name.size()));
        put16(out, 0); // extra field length
        put16(out, 0); // comment length
        put16(out, 0); // disk number
        put16(out, 0); // internal attributes
        put32(out, 0); // external attributes
        put32(out, e.offset);
        out += e.name;
    }
    const quint32 directorySize = quint32(out.size()) - directoryOffset;
    put32(out, kEndSignature);
    put16(out, 0); // this disk
    put16(out, 0); // disk with the directory
    put16(out, quint16(entries_.size()));
    put16(out, quint16(entries_.size()));
    put32(out, directorySize);
    put32(out, directoryOffset);
    put16(out, 0); // comment length
    return out;
}

} // namespace lingora::server
