#pragma once

#include <QImage>
#include <QTimer>
#include <QWidget>
#include <functional>

namespace quillstone {
struct CaptureItem;
}

namespace glimmerpad {

class NotebookModel;
class PreviewImageCache;

// Makes the item's preview PNG (longer side kPreviewDimension) from the
// model's open library, off the GUI thread; without an image store it fails
// with the store's missing-image text.
std::function<QByteArray()> itemPreviewLoader(NotebookModel& model, const QString& itemID);

// The annotated preview of one item at a maximum height: a turning progress
// indicator over "이미지 준비 중" while it loads, a picture symbol with an
// exclamation mark over the failure's text when it cannot be shown, else the image
// scaled to fit (aspect kept, centred). Keyed by "<id>-<revision>": the same
// key again does not reload, another key drops the running load's result.
// GUI thread.
class ItemImageView : public QWidget {
    Q_OBJECT

public:
    enum class State { empty, loading, loaded, failed };
    // The longer side of the previews the sidebar and library ask for.
    static constexpr int kPreviewDimension = 1200;

    ItemImageView(PreviewImageCache& cache, int maximumHeight, QWidget* parent = nullptr);

    // Shows the item's preview from the model's open library (a missing
    // library or image store fails with the store's missing-image text).
    void setItem(NotebookModel& model, const quillstone::CaptureItem& item);
    // Shows `key`'s image; `loader` makes its PNG off the GUI thread.
    void setSource(const QString& key, std::function<QByteArray()> loader);
    void clear();

    State state() const { return state_; }
    const QImage& image() const { return image_; }
    const QString& error() const { return error_; }
    const QString& key() const { return key_; }

    QSize sizeHint() const override;
    // Whether the progress indicator is turning (only while loading and shown).
    bool spinnerTurning() const { return spinner_.isActive(); }
    // Where the loaded image is drawn: fitted to the view, never larger than
    // its own size (100 %); empty while nothing is loaded.
    QRectF imageRect() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    static constexpr int kSpinnerSteps = 12;
    void syncSpinner();
    void paintSpinner(QPainter& painter, const QRectF& box, const QColor& color) const;
    void paintFailureSymbol(QPainter& painter, const QRectF& box, const QColor& color) const;

    PreviewImageCache& cache_;
    int maximumHeight_;
    QString key_;
    QImage image_;
    QString error_;
    State state_ = State::empty;
    quint64 request_ = 0;
    QTimer spinner_;
    int spinnerStep_ = 0;
};

}  // namespace glimmerpad
