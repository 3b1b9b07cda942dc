#pragma once

#include <QByteArray>
#include <QString>
#include <QStringView>
#include <exception>

namespace orvek {

// The system's error `err` in Russian, whatever language the system speaks: the window speaks
// Russian, and strerror() follows the system's locale (English under LANG=C). An error without
// a wording of its own reads "системная ошибка N".
QString systemErrorText(int err);
// The system's own text for `err` (strerror), for the command-line tools' lines.
QString systemErrorLine(int err);

// A value quoted in a message, with what cannot be seen made visible: CR, LF and tab as \r, \n
// and \t, a backslash doubled, and every other character outside printable ASCII as \xNN (the
// byte it came as) or \u{NNNN}. An engineer then reads '94.77\r' or '5.05\x96' where the bare
// text would look like a good number. The frame views keep the bytes as received.
QString visibleText(QStringView text);

// A failure that reaches the user with the system's own text. `text` is shown alone;
// `detail` (the operating system's explanation, a hint) may be shown beside it.
class Error : public std::exception {
  public:
    explicit Error(QString text, QString detail = {});
    const QString& text() const noexcept { return text_; }
    const QString& detail() const noexcept { return detail_; }
    // Made at the first call: most errors (a failed decode of every garbled frame) are never asked.
    const char* what() const noexcept override;

  private:
    QString text_;
    QString detail_;
    mutable QByteArray utf8_;
};

// A serial component failure ("Unable to open com port (Error: 2)" and its kind).
class SerialError : public Error {
  public:
    SerialError(QString text, int code, QString detail = {})
        : Error(std::move(text), std::move(detail)), code_(code) {}
    int code() const noexcept { return code_; }

  private:
    int code_;
};

// A wire capture that cannot be played: not a regular file, or a line that is no capture's. No
// system call failed, so it carries no system error code; the window tells it without a box that
// waits.
class ReplayError : public Error {
  public:
    using Error::Error;
};

// A frame that cannot be decoded: a value that does not convert, or a delimiter that is missing.
// It ends the decode of that one frame; reception goes on.
class DecodeError : public Error {
  public:
    using Error::Error;
};

}  // namespace orvek
