#include "language/WindowLanguage.h"

#include <QCoreApplication>
#include <QDir>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

namespace orvek {

QStringList qtCatalogues() {
    // Every widget the window uses is Qt Base's; the serial port's texts never reach the window.
    return {QStringLiteral("qtbase_ru")};
}

QStringList speakRussian(const QString& from) {
    QLocale::setDefault(QLocale(QLocale::Russian, QLocale::Russia));
    const QString folder =
        from.isEmpty() ? QLibraryInfo::path(QLibraryInfo::TranslationsPath) : from;
    QStringList missing;
    for (const QString& name : qtCatalogues()) {
        // Owned by the application, which outlives every window.
        auto* catalogue = new QTranslator(QCoreApplication::instance());
        if (catalogue->load(name, folder)) {
            QCoreApplication::installTranslator(catalogue);
        } else {
            delete catalogue;
            missing << QDir(folder).filePath(name + QStringLiteral(".qm"));
        }
    }
    return missing;
}

}  // namespace orvek
