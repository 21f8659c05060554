// Real screen grabs replayed through the stitcher: text in a terminal pager, a
// Qt text view and a GTK text view, scrolled by 1, 5, 10 and 15 lines and by
// half a screen, and a stretch of blank lines and a repeated block; source code
// whose blocks differ only in their numbers, scrolled by keys, wheel and Page
// Down, past the region and back; a log of one line repeated, its minute
// changing every 30 lines; Qt and GTK views with their scroll bars inside the
// region; and dense sets (a few lines a frame) cut into random step plans.
// The frames and data/scroll/sets.txt come from data/scroll/make-corpus.sh.
#include "capture/scroll_stitcher.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QRandomGenerator>
#include <QTextStream>
#include <algorithm>
#include <cstring>
#include <functional>
#include <gtest/gtest.h>
#include <iostream>
#include <map>
#include <optional>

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
    QString step;  // lines a frame, "half", "1notch", or "plan" for a set of mixed steps
    int bar = 0;   // columns at the right that hold the view's scroll bar
    std::vector<Grab> frames;

    // Dense sets (a few lines a frame, more frames than a stitch takes) are
    // the pages random step plans are cut from; plan sets are judged against
    // the dense set of the same view.
    bool dense() const { return name.endsWith(QStringLiteral("-dense")); }
    bool planned() const { return step == QStringLiteral("plan"); }
};

Set loadSet(const QString& name, const QString& step, int bar) {
    Set set{name, step, bar, {}};
    const QDir folder(corpusFolder + QLatin1Char('/') + set.name);
    for (const QString& file : folder.entryList({QStringLiteral("*.png")}, QDir::Files, QDir::Name)) {
        Grab grab;
        QFile png(folder.filePath(file));
        if (!png.open(QIODevice::ReadOnly)) continue;
        grab.png = png.readAll();
        grab.image = QImage::fromData(grab.png, "png").convertToFormat(QImage::Format_RGBA8888);
        set.frames.push_back(std::move(grab));
    }
    return set;
}

// The sets data/scroll/sets.txt names, each with its step; only those
// `wanted` are read.
std::vector<Set> corpus(const std::function<bool(const QString&)>& wanted = {}) {
    std::vector<Set> sets;
    QFile list(corpusFolder + QStringLiteral("/sets.txt"));
    if (!list.open(QIODevice::ReadOnly)) return sets;
    QTextStream lines(&list);
    while (!lines.atEnd()) {
        const QStringList fields = lines.readLine().split(QLatin1Char(' '), Qt::SkipEmptyParts);
        if (fields.isEmpty() || (wanted && !wanted(fields.front()))) continue;
        sets.push_back(loadSet(fields.front(), fields.value(1), fields.value(2).toInt()));
    }
    return sets;
}

// The names of the dense sets, read without their frames.
std::vector<std::string> denseSetNames() {
    std::vector<std::string> names;
    QFile list(corpusFolder + QStringLiteral("/sets.txt"));
    if (!list.open(QIODevice::ReadOnly)) return names;
    QTextStream lines(&list);
    while (!lines.atEnd()) {
        const QString name = lines.readLine().section(QLatin1Char(' '), 0, 0, QString::SectionSkipEmpty);
        if (name.endsWith(QStringLiteral("-dense"))) names.push_back(name.toStdString());
    }
    return names;
}

// Every shift s (0 … height-1) under which the first height-s rows of `next`
// equal the last height-s rows of `prev`, pixel for pixel but for the `bar`
// columns at the right.
std::vector<int> exactShifts(const QImage& prev, const QImage& next, int bar) {
    std::vector<int> shifts;
    const std::size_t rowBytes = std::size_t(next.width() - bar) * 4;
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
        candidates.push_back(exactShifts(set.frames[i - 1].image, set.frames[i].image, set.bar));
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
    const std::vector<Set> sets = corpus([](const QString& name) { return !name.endsWith(QStringLiteral("-dense")); });
    ASSERT_GE(sets.size(), 20u) << corpusFolder.toStdString();
    for (const Set& set : sets) {
        if (set.dense() || set.planned()) continue;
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
        const QRect content(0, 0, expected.width() - set.bar, expected.height());
        EXPECT_TRUE(result.copy(content) == expected.copy(content));
    }
}

// A frame scrolled too far is refused but kept: once a frame in between is
// taken, both join. A frame after the one in between is judged against it.
TEST(ScrollCorpus, AFrameTooFarJoinsOnceTheGapIsFilled) {
    const std::vector<Set> sets = corpus([](const QString& name) { return name == "xterm-seq-half"; });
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

namespace {

// A page as a dense set shows it, and the row of the page where each of its
// frames begins.
struct Page {
    QImage image;
    std::vector<int> tops;
};

Page pageOf(const Set& dense) {
    const std::vector<int> shifts = trueShifts(dense);
    Page page{expectedStitch(dense, shifts), {0}};
    for (const int s : shifts) page.tops.push_back(page.tops.back() + s);
    return page;
}

std::vector<std::size_t> rowDigests(const QImage& image, int bar) {
    std::vector<std::size_t> rows;
    for (int y = 0; y < image.height(); ++y) {
        rows.push_back(qHashBits(image.constScanLine(y), std::size_t(image.width() - bar) * 4));
    }
    return rows;
}

// The row of `page` where `frame` begins: where its rows (but for the `bar`
// columns at the right) match best, all but a sixteenth of them at most (a
// caret, a clock the page was grabbed without); nullopt if nowhere. (Over a
// log whose lines repeat, a line further up differs only where the minute
// changes.)
std::optional<int> locate(const QImage& page, const QImage& frame, int bar) {
    const std::vector<std::size_t> p = rowDigests(page, bar);
    const std::vector<std::size_t> f = rowDigests(frame, bar);
    int fewest = frame.height() / 16 + 1;
    std::optional<int> best;
    for (std::size_t top = 0; top + f.size() <= p.size(); ++top) {
        int differing = 0;
        for (std::size_t y = 0; y < f.size() && differing < fewest; ++y) differing += p[top + y] != f[y] ? 1 : 0;
        if (differing < fewest) {
            fewest = differing;
            best = int(top);
        }
    }
    return best;
}

// What a replay came to. A join is wrong when the rows it added differ from
// how far the frame it put last truly lies below the one put last before.
struct Tally {
    int frames = 0;
    int joins = 0;           // calls that added rows
    int wrongNamed = 0;      // wrong, but named among the guessed joins
    int wrongUnnamed = 0;    // wrong and told as sure
    int refused = 0;
    int refusedFollowing = 0;  // refused, though it lay at most half a frame below the one put last

    Tally& operator+=(const Tally& t) {
        frames += t.frames;
        joins += t.joins;
        wrongNamed += t.wrongNamed;
        wrongUnnamed += t.wrongUnnamed;
        refused += t.refused;
        refusedFollowing += t.refusedFollowing;
        return *this;
    }
};

std::ostream& operator<<(std::ostream& out, const Tally& t) {
    return out << t.frames << " frames, " << t.joins << " joins, " << t.wrongUnnamed << " wrong told as sure, "
               << t.wrongNamed << " wrong named as guessed, " << t.refused << " refused (" << t.refusedFollowing
               << " of them half a frame or less below)";
}

// Appends the frames in turn and judges every call by the frames' true tops.
Tally replay(const std::vector<const Grab*>& frames, const std::vector<int>& tops) {
    Tally tally;
    const int h = frames.front()->image.height();
    ScrollStitcher stitcher(appLimits());
    stitcher.append(frames.front()->png);
    int lastTop = tops.front();  // of the frame put last
    for (std::size_t i = 1; i < frames.size(); ++i) {
        ++tally.frames;
        Progress progress;
        try {
            progress = stitcher.append(frames[i]->png);
        } catch (const ScrollStitchError&) {
            ++tally.refused;
            if (tops[i] > lastTop && tops[i] - lastTop <= h / 2) ++tally.refusedFollowing;
            continue;
        }
        if (progress.addedRows == 0) continue;
        ++tally.joins;
        // The frame put last is this one, or one refused earlier that now
        // follows on: the join is right when one of them lies that far below
        // the frame put last before.
        std::size_t last = i;
        for (std::size_t j = i + 1; j-- > 0;) {
            if (tops[j] - lastTop == progress.addedRows) {
                last = j;
                break;
            }
        }
        const int top = tops[last];
        if (top - lastTop != progress.addedRows) {
            ++(progress.estimated ? tally.wrongNamed : tally.wrongUnnamed);
        }
        lastTop = top;
    }
    return tally;
}

// Random step plans over a dense set: mostly steps down of a tenth to nine
// tenths of a frame, some past the frame (nothing in common with the frame
// before), some back up.
std::vector<std::vector<std::size_t>> stepPlans(const Page& page, int frameHeight, int count, quint32 seed) {
    QRandomGenerator random(seed);
    const auto nearest = [&](int top) {
        const auto it = std::min_element(page.tops.begin(), page.tops.end(),
                                         [&](int a, int b) { return std::abs(a - top) < std::abs(b - top); });
        return std::size_t(it - page.tops.begin());
    };
    std::vector<std::vector<std::size_t>> plans;
    for (int p = 0; p < count; ++p) {
        std::vector<std::size_t> plan{std::size_t(random.bounded(int(page.tops.size()) / 5 + 1))};
        while (plan.size() < 10) {
            const double r = random.generateDouble();
            const double low = r < 0.45 ? 0.1 : r < 0.65 ? 0.5 : r < 0.85 ? 1.05 : -0.5;
            const double high = r < 0.45 ? 0.5 : r < 0.65 ? 0.9 : r < 0.85 ? 1.7 : -0.1;
            const int step = int((low + (high - low) * random.generateDouble()) * frameHeight);
            std::size_t next = nearest(page.tops[plan.back()] + step);
            if (next == plan.back()) next = std::min(next + 1, page.tops.size() - 1);
            plan.push_back(next);
        }
        plans.push_back(std::move(plan));
    }
    return plans;
}

}  // namespace

// Sets of mixed steps, grabbed by keys, wheel and Page Down, past the region
// and back, over source code whose blocks differ only in their numbers: every
// frame lies in the page its dense set shows, and no frame is joined anywhere
// but where it lies unless the join is named as guessed. With a blinking
// caret and a clock under the view, every frame is joined.
TEST(ScrollCorpus, MixedStepsOverNearIdenticalCodeAreNeverJoinedWrongAsSure) {
    const std::vector<Set> sets = corpus();
    std::map<QString, Page> pages;
    for (const Set& set : sets) {
        if (set.dense()) pages[set.name] = pageOf(set);
    }
    int planned = 0;
    for (const Set& set : sets) {
        if (!set.planned()) continue;
        SCOPED_TRACE(set.name.toStdString());
        const QString dense = set.name.section(QLatin1Char('-'), 0, 2) + QStringLiteral("-dense");
        if (!pages.contains(dense)) continue;
        ++planned;
        std::vector<const Grab*> frames;
        std::vector<int> tops;
        for (const Grab& grab : set.frames) {
            const std::optional<int> top = locate(pages[dense].image, grab.image, set.bar);
            ASSERT_TRUE(top.has_value()) << "frame " << frames.size() << " is not in " << dense.toStdString();
            frames.push_back(&grab);
            tops.push_back(*top);
        }
        const Tally tally = replay(frames, tops);
        std::cout << "[ corpus ] " << set.name.toStdString() << ": " << tally << "\n";
        EXPECT_EQ(tally.wrongUnnamed, 0);
        EXPECT_EQ(tally.refusedFollowing, 0);
        if (set.name.contains(QStringLiteral("caret"))) {
            EXPECT_EQ(tally.refused, 0);
        }
    }
    EXPECT_GE(planned, 5);
}

// Random step plans cut from every dense set, code and prose alike, one set a
// test: no wrong join is told as sure, and no frame at most half a frame below
// the one put last is refused.
class RandomStepPlans : public testing::TestWithParam<std::string> {};

TEST_P(RandomStepPlans, NeverTellAWrongJoinAsSure) {
    ASSERT_GE(denseSetNames().size(), 2u);
    const QString name = QString::fromStdString(GetParam());
    const std::vector<Set> sets = corpus([&](const QString& n) { return n == name; });
    ASSERT_EQ(sets.size(), 1u);
    const Set& set = sets.front();
    const Page page = pageOf(set);
    const int h = set.frames.front().image.height();
    Tally tally;
    for (const std::vector<std::size_t>& plan : stepPlans(page, h, 6, 89)) {
        std::vector<const Grab*> frames;
        std::vector<int> tops;
        for (const std::size_t i : plan) {
            frames.push_back(&set.frames[i]);
            tops.push_back(page.tops[i]);
        }
        tally += replay(frames, tops);
    }
    std::cout << "[ replay ] " << set.name.toStdString() << ": " << tally << "\n";
    EXPECT_EQ(tally.wrongUnnamed, 0);
    EXPECT_EQ(tally.refusedFollowing, 0);
}

INSTANTIATE_TEST_SUITE_P(ScrollCorpus, RandomStepPlans, testing::ValuesIn(denseSetNames()),
                         [](const testing::TestParamInfo<std::string>& info) {
                             std::string name = info.param;
                             std::replace(name.begin(), name.end(), '-', '_');
                             return name;
                         });
