// A read-only plain-text view for grabbing scrolling frames: it shows one file
// and scrolls by whole lines like a pager ("5j" five lines, "d" half a page,
// "g" back to the top).
#include <QApplication>
#include <QFile>
#include <QKeyEvent>
#include <QPlainTextEdit>
#include <QScrollBar>

namespace {

class Pager : public QPlainTextEdit {
public:
    using QPlainTextEdit::QPlainTextEdit;

protected:
    void keyPressEvent(QKeyEvent* event) override {
        const QString text = event->text();
        if (text.size() == 1 && text[0].isDigit()) {
            count_ = count_ * 10 + text[0].digitValue();
            return;
        }
        QScrollBar* bar = verticalScrollBar();
        const int lines = count_ > 0 ? count_ : 1;
        count_ = 0;
        if (text == QLatin1String("g")) bar->setValue(0);
        else if (text == QLatin1String("j")) bar->setValue(bar->value() + lines);
        else if (text == QLatin1String("d")) bar->setValue(bar->value() + bar->pageStep() / 2);
    }

private:
    int count_ = 0;
};

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    if (argc < 3) return 2;
    QFile file(QString::fromLocal8Bit(argv[1]));
    if (!file.open(QIODevice::ReadOnly)) return 1;
    Pager view;
    view.setReadOnly(true);
    view.setTextInteractionFlags(Qt::NoTextInteraction);
    view.setLineWrapMode(QPlainTextEdit::NoWrap);
    QFont font(QString::fromLocal8Bit(argv[2]));
    font.setPixelSize(argc > 3 ? QByteArray(argv[3]).toInt() : 15);
    view.setFont(font);
    view.setPlainText(QString::fromUtf8(file.readAll()));
    view.setWindowTitle(QStringLiteral("scroll-fixture"));
    view.resize(700, 900);
    view.show();
    return app.exec();
}
