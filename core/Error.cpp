/*
 * Turns failures into text in three separate ways: an exception object that carries its message,
 * an escaper for values quoted in messages, and two translations of errno numbers. The exception
 * keeps its message as a QString and makes the UTF-8 form only when what() asks for it. The errno
 * functions take the number as an argument and never read errno themselves, so a caller has to
 * save it before another call changes it.
 */
#include "core/Error.h"

#include <cerrno>

namespace orvek {

Error::Error(QString text, QString detail) : text_(std::move(text)), detail_(std::move(detail)) {}

const char* Error::what() const noexcept {
    // The bytes are kept in the object because what() returns a bare pointer into them; a
    // temporary would leave that pointer dangling. It stays usable only as long as this exception
    // object lives.
    if (utf8_.isNull()) utf8_ = text_.toUtf8();
    return utf8_.constData();
}

QString visibleText(QStringView text) {
    QString out;
    out.reserve(text.size());
    static constexpr char kHex[] = "0123456789abcdef";
    for (QChar c : text) {
        const char16_t u = c.unicode();
        // The backslash is printable but is left out here, so that it reaches its own branch and
        // is doubled. Otherwise a typed backslash followed by r would read the same as a real CR.
        if (u >= 0x20 && u < 0x7F && u != u'\\') {
            out += c;
        } else if (u == u'\\') {
            out += QLatin1String("\\\\");
        } else if (u == u'\r') {
            out += QLatin1String("\\r");
        } else if (u == u'\n') {
            out += QLatin1String("\\n");
        } else if (u == u'\t') {
            out += QLatin1String("\\t");
        } else if (u <= 0xFF) {
            out += QLatin1String("\\x");
            // High half first, always two digits: 0x07 gives \x07 and 0xE9 gives \xe9.
            out += QLatin1Char(kHex[u >> 4]);
            out += QLatin1Char(kHex[u & 0xF]);
        } else {
            out += QStringLiteral("\\u{%1}").arg(uint(u), 4, 16, QLatin1Char('0'));
        }
    }
    return out;
}

QString systemErrorLine(int err) {
    // strerror() may reuse its buffer on a later call; the QString made here is a copy of its own.
    return QString::fromLocal8Bit(std::strerror(err));
}

QString systemErrorText(int err) {
    // The errors a serial device, a file being written or a capture being read can meet, worded
    // as glibc's own Russian messages are.
    switch (err) {
        case EPERM:
            return QStringLiteral("Операция не позволена");
        case ENOENT:
            return QStringLiteral("Нет такого файла или каталога");
        case EINTR:
            return QStringLiteral("Прерван системный вызов");
        case EIO:
            return QStringLiteral("Ошибка ввода-вывода");
        case ENXIO:
            return QStringLiteral("Нет такого устройства или адреса");
        case EBADF:
            return QStringLiteral("Неправильный дескриптор файла");
        case EAGAIN:
            return QStringLiteral("Ресурс временно недоступен");
        case ENOMEM:
            return QStringLiteral("Не хватает памяти");
        case EACCES:
            return QStringLiteral("Отказано в доступе");
        case EBUSY:
            return QStringLiteral("Устройство или ресурс занято");
        case EEXIST:
            return QStringLiteral("Файл существует");
        case ENODEV:
            return QStringLiteral("Нет такого устройства");
        case ENOTDIR:
            return QStringLiteral("Это не каталог");
        case EISDIR:
            return QStringLiteral("Это каталог");
        case EINVAL:
            return QStringLiteral("Недопустимый аргумент");
        // The system-wide and the per-process limit on open files share one wording.
        case ENFILE:
        case EMFILE:
            return QStringLiteral("Слишком много открытых файлов");
        case ENOTTY:
            return QStringLiteral("Устройство не поддерживает эту операцию");
        case EFBIG:
            return QStringLiteral("Файл слишком велик");
        case ENOSPC:
            return QStringLiteral("На устройстве не осталось свободного места");
        case EROFS:
            return QStringLiteral("Файловая система доступна только для чтения");
        case EPIPE:
            return QStringLiteral("Обрыв канала");
        case ENAMETOOLONG:
            return QStringLiteral("Слишком длинное имя файла");
        case ELOOP:
            return QStringLiteral("Слишком много уровней символьных ссылок");
        case EDQUOT:
            return QStringLiteral("Превышена дисковая квота");
        case ETIMEDOUT:
            return QStringLiteral("Время ожидания истекло");
        default:
            // The number stays in the text, so an unlisted error can still be identified.
            return QStringLiteral("системная ошибка %1").arg(err);
    }
}

}  // namespace orvek
