// Real screen grabs replayed through the stitcher: text in a terminal pager, a
// Qt text view and a GTK text view, scrolled by 1, 5, 10 and 15 lines and by
// half a screen, and a stretch of blank lines and a repeated block. The frames
// and data/scroll/sets.txt come from data/scroll/make-corpus.sh.
#include "capture/scroll_stitcher.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QTextStream>
#include <algorithm>
#include <cstring>
#include <gtest/gtest.h>
#include <iostream>

using namespace quillstone;
using Code = ScrollStitchError::Code;
using Progress = ScrollStitcher::Progress;

namespace {

const QString corpusFolder = QStringLiteral(QUILLSTONE_TEST_DATA "/scroll");

ScrollStitcher::Limits appLimits() { return {32'768, 20'000'000, 50}; }

struct Grab {
    QByteArray png;
    QImage image;  // RGBA8888
};

struct Set {
    QString name;
    std::vector<Grab> frames;
};

std::vector<Set> corpus() {
    std::vector<Set> sets;
    QFile list(corpusFolder + QStringLiteral("/sets.txt"));
    if (!list.open(QIODevice::ReadOnly)) return sets;
    QTextStream lines(&list);
    while (!lines.atEnd()) {
        const QStringList fields = lines.readLine().split(QLatin1Char(' '), Qt::SkipEmptyParts);
        if (fields.isEmpty()) continue;
        Set set{fields.front(), {}};
        const QDir folder(corpusFolder + QLatin1Char('/') + set.name);
        for (const QString& file : folder.entryList({QStringLiteral("*.png")}, QDir::Files, QDir::Name)) {
            Grab grab;
            QFile png(folder.filePath(file));
            if (!png.open(QIODevice::ReadOnly)) continue;
            grab.png = png.readAll();
            grab.image = QImage::fromData(grab.png, "png").convertToFormat(QImage::Format_RGBA8888);
            set.frames.push_back(std::move(grab));
        }
        sets.push_back(std::move(set));
    }
    return sets;
}

// Every shift s (0 … height-1) under which the first height-s rows of `next`
// equal the last height-s rows of `prev`, pixel for pixel.
std::vector<int> exactShifts(const QImage& prev, const QImage& next) {
    std::vector<int> shifts;
    const std::size_t rowBytes = std::size_t(next.width()) * 4;
    for (int s = 0; s < next.height(); ++s) {
        bool equal = true;
        for (int y = 0; y + s < next.height() && equal; ++y) {
            equal = std::memcmp(next.constScanLine(y), prev.constScanLine(y + s), rowBytes) == 0;
        }
        if (equal) shifts.push_back(s);
    }
    return shifts;
}

// The true shift of each frame after the first: the one shift whose overlap
// is exact, or where blank or repeated lines match at several shifts, the
// one nearest the steady step of the set (the grab scrolls by equal steps).
std::vector<int> trueShifts(const Set& set) {
    std::vector<std::vector<int>> candidates;
    std::vector<int> unique;
    for (std::size_t i = 1; i < set.frames.size(); ++i) {
        candidates.push_back(exactShifts(set.frames[i - 1].image, set.frames[i].image));
        if (candidates.back().size() == 1 && candidates.back().front() > 0) unique.push_back(candidates.back().front());
    }
    std::sort(unique.begin(), unique.end());
    const int step = unique.empty() ? 0 : unique[unique.size() / 2];
    std::vector<int> shifts;
    for (const std::vector<int>& c : candidates) {
        if (c.empty()) {
            shifts.push_back(-1);
            continue;
        }
        shifts.push_back(*std::min_element(c.begin(), c.end(), [&](int a, int b) {
            return std::abs(a - step) != std::abs(b - step) ? std::abs(a - step) < std::abs(b - step) : a < b;
        }));
    }
    return shifts;
}

// The frames laid one under the other at the true shifts.
QImage expectedStitch(const Set& set, const std::vector<int>& shifts) {
    int height = set.frames.front().image.height();
    for (int s : shifts) height += s;
    QImage result(set.frames.front().image.width(), height, QImage::Format_RGBA8888);
    const std::size_t rowBytes = std::size_t(result.width()) * 4;
    int y = 0;
    for (std::size_t i = 0; i < set.frames.size(); ++i) {
        const QImage& frame = set.frames[i].image;
        const int rows = i == 0 ? frame.height() : shifts[i - 1];
        for (int r = frame.height() - rows; r < frame.height(); ++r, ++y) {
            std::memcpy(result.scanLine(y), frame.constScanLine(r), rowBytes);
        }
    }
    return result;
}

}  // namespace

// Every frame of every set joins at its true shift, through blank lines and a
// repeated block too, and the stitch is the frames laid at those shifts.
TEST(ScrollCorpus, EveryRealGrabJoinsAtItsTrueShift) {
    const std::vector<Set> sets = corpus();
    ASSERT_GE(sets.size(), 20u) << corpusFolder.toStdString();
    for (const Set& set : sets) {
        SCOPED_TRACE(set.name.toStdString());
        ASSERT_GE(set.frames.size(), 3u);
        const std::vector<int> shifts = trueShifts(set);
        ASSERT_TRUE(std::none_of(shifts.begin(), shifts.end(), [](int s) { return s < 0; })) << "frames do not overlap";
        ScrollStitcher stitcher(appLimits());
        stitcher.append(set.frames.front().png);
        int joined = 1;
        int estimated = 0;  // joins placed by the steps so far
        int height = set.frames.front().image.height();
        for (std::size_t i = 1; i < set.frames.size(); ++i) {
            SCOPED_TRACE(i);
            try {
                const Progress progress = stitcher.append(set.frames[i].png);
                EXPECT_EQ(progress.addedRows, shifts[i - 1]);
                joined += progress.addedRows > 0 ? 1 : 0;
                estimated += progress.estimated ? 1 : 0;
                height += shifts[i - 1];
                EXPECT_EQ(progress.height, height);
            } catch (const ScrollStitchError& error) {
                ADD_FAILURE() << "refused: " << error.description().toStdString();
            }
        }
        std::cout << "[ corpus ] " << set.name.toStdString() << ": " << joined << "/" << set.frames.size()
                  << " frames joined (" << estimated << " by the steps so far), height " << height << "\n";
        // Only blank lines and the repeated block match at several shifts.
        EXPECT_EQ(estimated > 0, set.name.contains(QStringLiteral("stretch")));
        QImage result = QImage::fromData(stitcher.png(), "png").convertToFormat(QImage::Format_RGBA8888);
        const QImage expected = expectedStitch(set, shifts);
        ASSERT_EQ(result.size(), expected.size());
        EXPECT_TRUE(result == expected);
    }
}

// A frame scrolled too far is refused but kept: once a frame in between is
// taken, both join. A frame after the one in between is judged against it.
TEST(ScrollCorpus, AFrameTooFarJoinsOnceTheGapIsFilled) {
    const std::vector<Set> sets = corpus();
    const auto set = std::find_if(sets.begin(), sets.end(), [](const Set& s) { return s.name == "xterm-seq-half"; });
    ASSERT_NE(set, sets.end());
    const std::vector<int> shifts = trueShifts(*set);
    const int h = set->frames[0].image.height();
    ScrollStitcher stitcher(appLimits());
    stitcher.append(set->frames[0].png);
    const auto refusal = [&](const QByteArray& png) -> std::optional<Code> {
        try {
            stitcher.append(png);
        } catch (const ScrollStitchError& error) {
            return error.code();
        }
        return std::nullopt;
    };
    EXPECT_EQ(refusal(set->frames[2].png), Code::stepTooFar);
    EXPECT_EQ(refusal(set->frames[3].png), Code::stepTooFar);
    EXPECT_EQ(stitcher.append(set->frames[1].png),
              (Progress{4, 456, h + shifts[0] + shifts[1] + shifts[2], shifts[0] + shifts[1] + shifts[2]}));
    // The person took frame 1 last: frame 2 follows it, inside what is joined.
    EXPECT_EQ(refusal(set->frames[2].png), Code::alreadyJoined);
    EXPECT_EQ(stitcher.append(set->frames[4].png).addedRows, shifts[3]);
}
