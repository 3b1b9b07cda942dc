#include "record/ViewExport.h"

#include <QSaveFile>

#include "core/DisplayFields.h"

namespace orvek {
namespace {

QString failed(const QString& why, const QString& path) {
    return QStringLiteral("Вид не сохранён: %1 (%2)").arg(why, path);
}

}  // namespace

QString saveViewBytes(const QString& path, const QString& text) {
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i].unicode() > 0xFF)
            return failed(QStringLiteral("символ U+%1 в позиции %2 не байт")
                              .arg(text[i].unicode(), 4, 16, QLatin1Char('0'))
                              .arg(decimalText(i)),
                          path);
    }
    return saveViewBytes(path, text.toLatin1());
}

QString saveViewBytes(const QString& path, const QByteArray& bytes) {
    const QString why = writeWholeFile(path, bytes);
    return why.isEmpty() ? QString() : failed(why, path);
}

QString writeWholeFile(const QString& path, const QByteArray& bytes) {
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) return file.errorString();
    if (file.write(bytes) != bytes.size()) {
        const QString why = file.errorString();
        file.cancelWriting();
        return why;
    }
    if (!file.commit()) return file.errorString();
    return {};
}

}  // namespace orvek
