#include "sharing/document_body.h"

#include "sharing/json_writer.h"
#include "util/sha256.h"

#include <QStringList>

namespace quillstone {

namespace {

const QString kLineFeed = QStringLiteral("\n");

}  // namespace

QString escapeMarkdown(const QString& text) {
    static const QString special = QStringLiteral("`*_{}[]<>#+-!|");
    QString out;
    out.reserve(text.size() + text.size() / 8);
    for (const QChar c : text) {
        if (c == QLatin1Char('\\')) {
            out.append(QStringLiteral("\\\\"));
        } else {
            if (special.contains(c)) out.append(QLatin1Char('\\'));
            out.append(c);
        }
    }
    return out;
}

QString escapeHtml(const QString& text) {
    QString out;
    out.reserve(text.size() + text.size() / 8);
    for (const QChar c : text) {
        switch (c.unicode()) {
        case '&': out.append(QStringLiteral("&amp;")); break;
        case '<': out.append(QStringLiteral("&lt;")); break;
        case '>': out.append(QStringLiteral("&gt;")); break;
        case '"': out.append(QStringLiteral("&quot;")); break;
        case '\'': out.append(QStringLiteral("&#39;")); break;
        default: out.append(c);
        }
    }
    return out;
}

int DocumentBody::imageCount() const {
    int count = 0;
    for (const DocumentEntry& entry : entries) count += entry.png ? 1 : 0;
    return count;
}

QString DocumentBody::plainText() const {
    QStringList blocks{title};
    for (const DocumentEntry& entry : entries) {
        const QString n = QString::number(entry.ordinal);
        QString block = n + QLatin1Char('.');
        if (entry.png) block += QStringLiteral(" [이미지 ") + n + QLatin1Char(']');
        if (!entry.note.isEmpty()) block += kLineFeed + entry.note;
        blocks.append(block);
    }
    return blocks.join(QStringLiteral("\n\n"));
}

QString DocumentBody::markdown() const {
    QStringList blocks{QStringLiteral("# ") + escapeMarkdown(title)};
    for (const DocumentEntry& entry : entries) {
        const QString n = QString::number(entry.ordinal);
        QString block = QStringLiteral("- [ ] ") + (entry.png ? QStringLiteral("캡처") : QStringLiteral("메모"))
                        + QLatin1Char(' ') + n + QStringLiteral("\n\n");
        const QString body = entry.note.isEmpty() ? QStringLiteral("설명을 추가해 주세요.") : escapeMarkdown(entry.note);
        QStringList lines = body.split(kLineFeed);
        for (QString& line : lines) line.prepend(QStringLiteral("  "));
        block += lines.join(kLineFeed);
        if (const auto name = entry.imageName()) {
            block += QStringLiteral("\n\n  ![캡처 ") + n + QStringLiteral("](") + *name + QLatin1Char(')');
        }
        blocks.append(block);
    }
    return blocks.join(QStringLiteral("\n\n")) + kLineFeed;
}

QString DocumentBody::html() const {
    const QString escapedTitle = escapeHtml(title);
    QString out;
    out += QStringLiteral("<!doctype html><html lang=\"ko\"><head><meta charset=\"utf-8\"><title>");
    out += escapedTitle;
    out += QStringLiteral("</title>\n");
    out += QStringLiteral("<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; img-src data:; "
                          "style-src 'unsafe-inline'\">\n");
    out += QStringLiteral("<style>body{font:16px -apple-system,sans-serif;max-width:960px;margin:32px auto;padding:0 24px}"
                          "section{margin:32px 0;break-inside:avoid}img{max-width:100%;height:auto}"
                          "p{white-space:pre-wrap;overflow-wrap:anywhere}h2{font-size:18px}</style></head>\n");
    out += QStringLiteral("<body><h1>") + escapedTitle + QStringLiteral("</h1>");
    bool first = true;
    for (const DocumentEntry& entry : entries) {
        if (!first) out += kLineFeed;
        first = false;
        const QString n = QString::number(entry.ordinal);
        out += QStringLiteral("<section><h2>") + n + QStringLiteral(".</h2>");
        if (entry.png) {
            out += QStringLiteral("<img src=\"data:image/png;base64,");
            out += QLatin1String(entry.png->toBase64());
            out += QStringLiteral("\" alt=\"이미지 ") + n + QStringLiteral("\">");
        }
        out += QStringLiteral("<p>") + escapeHtml(entry.note) + QStringLiteral("</p></section>");
    }
    out += QStringLiteral("</body></html>");
    return out;
}

QByteArray DocumentBody::manifest() const {
    JsonValue::Array list;
    list.reserve(entries.size());
    for (const DocumentEntry& entry : entries) {
        JsonValue::Object object{
            {QStringLiteral("ordinal"), JsonValue(entry.ordinal)},
            {QStringLiteral("note"), JsonValue(entry.note)},
        };
        if (const auto name = entry.imageName()) {
            object.emplace(QStringLiteral("image"), JsonValue(*name));
            object.emplace(QStringLiteral("sha256"), JsonValue(Sha256::hex(*entry.png)));
        }
        list.emplace_back(std::move(object));
    }
    const JsonValue root(JsonValue::Object{
        {QStringLiteral("version"), JsonValue(1)},
        {QStringLiteral("title"), JsonValue(title)},
        {QStringLiteral("entries"), JsonValue(std::move(list))},
    });
    return root.pretty();
}

DocumentBody DocumentBody::formattedNotes(const QString& pattern) const {
    DocumentBody out{title, entries};
    for (DocumentEntry& entry : out.entries) {
        QString note = pattern;
        note.replace(QStringLiteral("{index}"), QString::number(entry.ordinal));
        note.replace(QStringLiteral("{note}"), entry.note);
        entry.note = note;
    }
    return out;
}

}  // namespace quillstone
