// The raw recording of a session: PCM bytes appended to a file in the recordings folder.
#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>

namespace lingora {

class RecordingSink {
  public:
    // Append continues a note's recording; Overwrite starts the file afresh.
    enum class Mode { Append, Overwrite };

    // Opens audioName in the recordings folder, creating the folder when missing. Throws AppError
    // for a name that could leave the folder or a file that cannot be opened.
    explicit RecordingSink(const QString& audioName, Mode mode = Mode::Append);
    RecordingSink(const RecordingSink&) = delete;
    RecordingSink& operator=(const RecordingSink&) = delete;

    // Writes all of pcm or nothing: a write that fails leaves the file as it was before it (whole
    // samples only). Throws AppError when the bytes cannot be written; diskFull() then tells
    // whether the file system ran out of space.
    void write(const QByteArray& pcm);
    void flush();
    void close() { file_.close(); }

    QString path() const { return file_.fileName(); }
    bool diskFull() const { return diskFull_; }

  private:
    [[noreturn]] void fail(const char* action, const QString& reason);
    QFile file_;
    bool diskFull_ = false;
};

} // namespace lingora
