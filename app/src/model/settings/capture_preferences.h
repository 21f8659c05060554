#pragma once

#include "model/common/file_chooser.h"

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QObject>
#include <QSettings>
#include <QString>
#include <memory>
#include <optional>

namespace glimmerpad {

// The user's capture, export and hand-off settings, kept under the keys
// "capture.*" of the user's settings file; the only writer of those keys.
// Values are read once at creation (nothing is written then); every setter
// stores its value at once, also when it is unchanged, and no key is ever
// removed. GUI thread only, except the pure fileStem().
class CapturePreferences : public QObject {
    Q_OBJECT

public:
    enum class OutputFormat { markdown, image };
    static QList<OutputFormat> outputFormats() { return {OutputFormat::markdown, OutputFormat::image}; }
    static QString rawValue(OutputFormat format);
    static QString title(OutputFormat format);

    static const QString kDefaultPromptTemplate;

    // The process's instance over userDefaults(), created on first use.
    static CapturePreferences& shared();

    explicit CapturePreferences(QSettings& defaults, QObject* parent = nullptr);

    // Asks for the folders; without one the folder choosers do nothing.
    void setFileChooser(std::shared_ptr<FileChooser> chooser) { chooser_ = std::move(chooser); }

    const QString& exportFolder() const { return exportFolder_; }
    const QMap<QString, QString>& projectFolders() const { return projectFolders_; }
    const QString& documentNamePattern() const { return documentNamePattern_; }
    const QString& imageNamePattern() const { return imageNamePattern_; }
    const QString& promptTemplate() const { return promptTemplate_; }
    const QString& documentTextTemplate() const { return documentTextTemplate_; }
    const QString& imageTextTemplate() const { return imageTextTemplate_; }
    OutputFormat outputFormat() const { return outputFormat_; }
    bool archiveAfterDelivery() const { return archiveAfterDelivery_; }
    bool includesWindowShadow() const { return includesWindowShadow_; }

    void setExportFolder(const QString& value);
    void setDocumentNamePattern(const QString& value);
    void setImageNamePattern(const QString& value);
    void setPromptTemplate(const QString& value);
    void setDocumentTextTemplate(const QString& value);
    void setImageTextTemplate(const QString& value);
    void setOutputFormat(OutputFormat value);
    void setArchiveAfterDelivery(bool value);
    void setIncludesWindowShadow(bool value);

    // A file-name-safe stem of `text`: letters, marks, digits, "-", "_" and the
    // space stay, every other scalar becomes "-"; then whole characters are cut
    // from the end until the text takes at most 180 UTF-8 bytes both as it is
    // and decomposed (NFD). May be empty. Thread-safe.
    static QString fileStem(const QString& text);

    // The hand-off folder of a project: its own folder, else the export folder
    // (empty: the caller writes inside the library).
    QString folder(const std::optional<QString>& projectID) const;

    void chooseExportFolder();
    void chooseProjectFolder(const QString& projectID);
    void useDefaultFolder(const QString& projectID);

    // Writes a copy of a new capture into the export folder (nothing when it is
    // empty) as "<stem>-<UUID>.png", mode 0600, synchronised, never replacing a
    // file; missing folders are created with mode 0700. Returns the path
    // written, if any. Throws quillstone::FileError; nothing is left behind.
    std::optional<QString> saveCaptureCopy(const QByteArray& png, const QString& title) const;

    // The prompt handed over with a written folder: the template with every
    // "{path}" replaced by the path as a JSON string (slashes plain), or the
    // template, a line feed and that string when it has no "{path}".
    QString handoffPrompt(const QString& path) const;

signals:
    void changed();

private:
    void storeText(const char* key, QString& field, const QString& value);
    void storeProjectFolders();

    QSettings& defaults_;
    std::shared_ptr<FileChooser> chooser_;
    QString exportFolder_;
    QMap<QString, QString> projectFolders_;
    QString documentNamePattern_;
    QString imageNamePattern_;
    QString promptTemplate_;
    QString documentTextTemplate_;
    QString imageTextTemplate_;
    OutputFormat outputFormat_ = OutputFormat::markdown;
    bool archiveAfterDelivery_ = true;
    bool includesWindowShadow_ = false;
};

}  // namespace glimmerpad
