#include "shell/interface_language.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

namespace glimmerpad {

namespace {

// Qt's Korean texts lack the file type names that Qt 6 moved to a new class,
// so a file dialog would say "Folder" beside Korean column titles.
class FileTypeNames final : public QTranslator {
public:
    using QTranslator::QTranslator;
    bool isEmpty() const override { return false; }
    QString translate(const char* context, const char* sourceText, const char*, int) const override {
        if (qstrcmp(context, "QAbstractFileIconProvider") != 0)
            return {};
        if (qstrcmp(sourceText, "Folder") == 0 || qstrcmp(sourceText, "File Folder") == 0)
            return QStringLiteral("폴더");
        if (qstrcmp(sourceText, "Drive") == 0)
            return QStringLiteral("드라이브");
        if (qstrcmp(sourceText, "Alias") == 0)
            return QStringLiteral("링크");
        return {};
    }
};

}  // namespace

QTranslator* installKoreanInterface(QCoreApplication& application) {
    const QLocale korean(QLocale::Korean, QLocale::SouthKorea);
    QLocale::setDefault(korean);
    auto* translator = new QTranslator(&application);
    if (!translator->load(korean, QStringLiteral("qtbase"), QStringLiteral("_"),
                          QLibraryInfo::path(QLibraryInfo::TranslationsPath)) ||
        !QCoreApplication::installTranslator(translator)) {
        delete translator;
        return nullptr;
    }
    // Goes with the translator it completes.
    QCoreApplication::installTranslator(new FileTypeNames(translator));
    return translator;
}

}  // namespace glimmerpad
