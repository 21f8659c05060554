// A read-only plain-text view for grabbing scrolling frames: it shows one file
// and scrolls by whole lines like a pager ("5j" five lines, "d" half a page,
// "g" back to the top); other keys (arrows, Page Down) and the wheel act as in
// any text view. Options after the font and size: "dark" for light text on a
// dark background, "caret" for a blinking caret moved by the arrow keys,
// "clock" for a status line under the view showing the time to the second.
#include <QApplication>
#include <QDateTime>
#include <QFile>
#include <QKeyEvent>
#include <QLabel>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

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
        else QPlainTextEdit::keyPressEvent(event);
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
    QStringList options;
    for (int i = 4; i < argc; ++i) options << QString::fromLocal8Bit(argv[i]);
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto* view = new Pager(&window);
    layout->addWidget(view);
    view->setReadOnly(true);
    view->setTextInteractionFlags(options.contains(QLatin1String("caret")) ? Qt::TextSelectableByKeyboard
                                                                          : Qt::NoTextInteraction);
    view->setLineWrapMode(QPlainTextEdit::NoWrap);
    QFont font(QString::fromLocal8Bit(argv[2]));
    font.setPixelSize(argc > 3 ? QByteArray(argv[3]).toInt() : 15);
    view->setFont(font);
    if (options.contains(QLatin1String("dark"))) {
        QPalette palette = view->palette();
        palette.setColor(QPalette::Base, QColor(30, 31, 36));
        palette.setColor(QPalette::Text, QColor(212, 214, 220));
        view->setPalette(palette);
    }
    view->setPlainText(QString::fromUtf8(file.readAll()));
    if (options.contains(QLatin1String("clock"))) {
        auto* clock = new QLabel(&window);
        clock->setContentsMargins(8, 4, 8, 4);
        layout->addWidget(clock);
        auto* timer = new QTimer(&window);
        const auto tick = [clock] {
            clock->setText(QDateTime::currentDateTime().toString(QStringLiteral("HH:mm:ss.z")));
        };
        QObject::connect(timer, &QTimer::timeout, clock, tick);
        tick();
        timer->start(100);
    }
    window.setWindowTitle(QStringLiteral("scroll-fixture"));
    window.resize(700, 900);
    window.show();
    view->setFocus();
    return app.exec();
}
