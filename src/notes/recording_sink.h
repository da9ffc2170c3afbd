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

    // Throw AppError when the bytes cannot be written.
    void write(const QByteArray& pcm);
    void flush();
    void close() { file_.close(); }

    QString path() const { return file_.fileName(); }

  private:
    [[noreturn]] void fail(const char* action);
    QFile file_;
};

} // namespace lingora
