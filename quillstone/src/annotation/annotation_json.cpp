// The one JSON writing of scenes (compact, keys in ascending order, floats in
// their shortest exact form) and the strict reader.
#include "annotation/annotation_error.h"
#include "annotation/annotation_scene.h"
#include "util/json_text.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>

#include <charconv>
#include <cmath>

namespace quillstone {

namespace {

// Appends straight to one buffer and checks no structure: callers place every comma, bracket and
// key themselves, so ascending key order and valid nesting rest on the order of their calls.
class Writer {
public:
    QByteArray take() { return std::move(out_); }

    void raw(const char* text) { out_.append(text); }
    void raw(char c) { out_.append(c); }

    void integer(std::int64_t value) { out_.append(QByteArray::number(static_cast<qlonglong>(value))); }

    // The shortest digits that read back as the same 64-bit value. Negative
    // zero is written as 0 so that equal scenes give equal bytes.
    void real(double value) {
        // JSON has no form for infinity or NaN, and toJson does not validate first, so this check
        // keeps such a value out of the output.
        if (!std::isfinite(value)) throw AnnotationError(AnnotationError::Code::invalidScene);
        if (value == 0) value = 0;
        char buffer[32];
        // to_chars adds no terminating zero, so the length comes from the returned pointer. The
        // longest shortest form of a double, such as -1.7976931348623157e+308, takes 24 characters
        // and fits the buffer.
        const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
        out_.append(buffer, static_cast<qsizetype>(result.ptr - buffer));
    }

    void string(const QString& text) { appendJsonString(out_, text); }

    void point(const AnnotationPoint& p) {
        raw('[');
        real(p.x);
        raw(',');
        real(p.y);
        raw(']');
    }

    // Nested pairs, as readOptionalRect expects them. The values go out without being
    // standardized, so a negative side survives a round trip: x 10, y 20, width -5, height 8 gives
    // [[10,20],[-5,8]].
    void rect(const AnnotationRect& r) {
        raw("[[");
        real(r.x);
        raw(',');
        real(r.y);
        raw("],[");
        real(r.width);
        raw(',');
        real(r.height);
        raw("]]");
    }

    // Keys run color, id, lineWidth, number, points, rect, text, tool; a new one has to go in at
    // its sorted place. Every field but rect is written whatever the tool, since readMark requires
    // them all.
    void object(const AnnotationObject& o) {
        raw("{\"color\":{\"blue\":");
        real(o.color.blue);
        raw(",\"green\":");
        real(o.color.green);
        raw(",\"red\":");
        real(o.color.red);
        raw("},\"id\":");
        string(o.id);
        raw(",\"lineWidth\":");
        real(o.lineWidth);
        raw(",\"number\":");
        integer(o.number);
        raw(",\"points\":[");
        for (std::size_t i = 0; i < o.points.size(); ++i) {
            if (i) raw(',');
            point(o.points[i]);
        }
        raw(']');
        // An absent rect leaves the key out; null is never written, though the reader takes it as
        // absent too.
        if (o.rect) {
            raw(",\"rect\":");
            rect(*o.rect);
        }
        raw(",\"text\":");
        string(o.text);
        raw(",\"tool\":");
        string(annotationToolStoredValue(o.tool));
        raw('}');
    }

private:
    QByteArray out_;
};

[[noreturn]] void fail(const QString& detail) { throw AnnotationDecodingError(detail); }

// Only absence fails here. A key holding null passes and is then refused by the type check of the
// read function it is handed to.
QJsonValue required(const QJsonObject& object, const char* key) {
    const auto it = object.constFind(QLatin1String(key));
    if (it == object.constEnd()) fail(QStringLiteral("missing key \"%1\"").arg(QLatin1String(key)));
    return *it;
}

// toInteger returns its default when the value is not a whole number that fits 64 bits, so two
// different defaults expose that: 2.5 gives 0 and 1 and fails, while 7 gives 7 twice.
std::int64_t readInteger(const QJsonValue& value, const char* what) {
    if (!value.isDouble()) fail(QStringLiteral("%1 is not a number").arg(QLatin1String(what)));
    const qint64 a = value.toInteger(0);
    const qint64 b = value.toInteger(1);
    if (a != b) fail(QStringLiteral("%1 is not an integer").arg(QLatin1String(what)));
    return a;
}

double readReal(const QJsonValue& value, const char* what) {
    if (!value.isDouble()) fail(QStringLiteral("%1 is not a number").arg(QLatin1String(what)));
    return value.toDouble();
}

QString readString(const QJsonValue& value, const char* what) {
    if (!value.isString()) fail(QStringLiteral("%1 is not a string").arg(QLatin1String(what)));
    return value.toString();
}

QJsonObject readObject(const QJsonValue& value, const char* what) {
    if (!value.isObject()) fail(QStringLiteral("%1 is not an object").arg(QLatin1String(what)));
    return value.toObject();
}

QJsonArray readArray(const QJsonValue& value, const char* what) {
    if (!value.isArray()) fail(QStringLiteral("%1 is not an array").arg(QLatin1String(what)));
    return value.toArray();
}

// [x, y] for a point, [width, height] for a size.
std::pair<double, double> readPair(const QJsonValue& value, const char* what) {
    const QJsonArray array = readArray(value, what);
    if (array.size() != 2) fail(QStringLiteral("%1 does not hold two numbers").arg(QLatin1String(what)));
    return {readReal(array.at(0), what), readReal(array.at(1), what)};
}

// A missing key and null both mean no rectangle; any other value must have the full shape. Ranges
// are not looked at, so a negative or oversized side is returned as it stands.
std::optional<AnnotationRect> readOptionalRect(const QJsonObject& object, const char* key) {
    const auto it = object.constFind(QLatin1String(key));
    if (it == object.constEnd() || it->isNull()) return std::nullopt;
    const QJsonArray array = readArray(*it, key);
    if (array.size() != 2) fail(QStringLiteral("%1 is not [[x, y], [width, height]]").arg(QLatin1String(key)));
    const auto [x, y] = readPair(array.at(0), key);
    const auto [w, h] = readPair(array.at(1), key);
    return AnnotationRect{x, y, w, h};
}

// Requires every key but rect, whichever tool the mark has, and ignores keys it does not know. A
// failure throws, so no half-read mark reaches the scene.
AnnotationObject readMark(const QJsonValue& value) {
    const QJsonObject json = readObject(value, "mark");
    AnnotationObject o;
    o.id = readString(required(json, "id"), "id");
    const QString tool = readString(required(json, "tool"), "tool");
    const auto parsed = annotationToolFromStoredValue(tool);
    if (!parsed) fail(QStringLiteral("unknown tool \"%1\"").arg(tool));
    o.tool = *parsed;
    const QJsonArray points = readArray(required(json, "points"), "points");
    o.points.reserve(static_cast<std::size_t>(points.size()));
    for (const QJsonValue& p : points) {
        const auto [x, y] = readPair(p, "point");
        o.points.push_back({x, y});
    }
    o.rect = readOptionalRect(json, "rect");
    o.text = readString(required(json, "text"), "text");
    o.number = readInteger(required(json, "number"), "number");
    const QJsonObject color = readObject(required(json, "color"), "color");
    o.color.red = readReal(required(color, "red"), "red");
    o.color.green = readReal(required(color, "green"), "green");
    o.color.blue = readReal(required(color, "blue"), "blue");
    o.lineWidth = readReal(required(json, "lineWidth"), "lineWidth");
    return o;
}

}  // namespace

// Writes the scene as it stands, without validating it. crop comes first in key order and is the
// only optional key here, so it brings its own trailing comma; height always follows.
QByteArray AnnotationScene::toJson() const {
    Writer w;
    w.raw('{');
    if (crop) {
        w.raw("\"crop\":");
        w.rect(*crop);
        w.raw(',');
    }
    w.raw("\"height\":");
    w.integer(height);
    w.raw(",\"objects\":[");
    for (std::size_t i = 0; i < objects.size(); ++i) {
        if (i) w.raw(',');
        w.object(objects[i]);
    }
    w.raw("],\"schemaVersion\":");
    w.integer(schemaVersion);
    w.raw(",\"width\":");
    w.integer(width);
    w.raw('}');
    return w.take();
}

// Checks syntax, required keys and value types only. Limits, unique ids and even the schema
// version are left to validate, which AnnotationHistory and AnnotationRenderer::image call on the
// scenes they are given.
AnnotationScene AnnotationScene::fromJson(const QByteArray& json) {
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(json, &error);
    if (error.error != QJsonParseError::NoError) fail(error.errorString());
    if (!document.isObject()) fail(QStringLiteral("the scene is not an object"));
    const QJsonObject root = document.object();

    AnnotationScene scene;
    scene.schemaVersion = readInteger(required(root, "schemaVersion"), "schemaVersion");
    scene.width = readInteger(required(root, "width"), "width");
    scene.height = readInteger(required(root, "height"), "height");
    scene.crop = readOptionalRect(root, "crop");
    const QJsonArray objects = readArray(required(root, "objects"), "objects");
    scene.objects.reserve(static_cast<std::size_t>(objects.size()));
    for (const QJsonValue& value : objects) scene.objects.push_back(readMark(value));
    return scene;
}

}  // namespace quillstone
