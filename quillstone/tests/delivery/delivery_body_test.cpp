/*
 * These tests pin down the texts and small decisions a delivery rests on: the JSON of a plan and
 * of an upload list, the names and flags of the delivery kinds, when a stopped update may be
 * reviewed, and the Markdown body that goes to the tracker. plan() builds the input and
 * DeliveryBody::markdown turns it, with a job ID, uploads and the accepted hosts, into numbered
 * sections followed by a rule and two marker lines. The body tests compare exact lines or read the
 * body back into its sections. The tests share constants only, so they can run in any order.
 */
#include "delivery/delivery_body.h"
#include "delivery/delivery_error.h"
#include "store/store_error.h"
#include "util/document_error.h"
#include "markdown_reading.h"

#include <QRegularExpression>

#include <gtest/gtest.h>

using namespace quillstone;

namespace {

const LinearHosts kHosts = LinearHosts::forTests();
// The letters A and B matter: the marker test lower-cases this ID to show that case counts, which
// would change nothing in an ID made of digits alone.
const QString kJob = QStringLiteral("A1111111-1111-4111-8111-11111111111B");
const QString kOwner = QStringLiteral("22222222-2222-4222-8222-222222222222");

Destination destination() {
    return {QStringLiteral("C"), QStringLiteral("O"), QStringLiteral("T"), QStringLiteral("P"),
            DeliveryPolicy::onFinalization};
}

// Leaves the kind and the optional IDs at their defaults. The default kind is createIssue, and the
// tests rely on it: one replaces that word in the JSON, and another expects no change review for
// such a plan.
DeliveryPlan plan(std::vector<DeliveryEntry> entries) {
    DeliveryPlan p;
    p.destination = destination();
    p.title = QStringLiteral("제목");
    p.entries = std::move(entries);
    return p;
}

QString asset(const QString& name) { return QStringLiteral("https://uploads.linear.test/") + name; }

}  // namespace

TEST(DeliveryPlanJson, RoundTripsAndLeavesAbsentOptionalsOut) {
    // The first note holds a quote, a line feed, a slash and a backslash, so the round trip also
    // covers JSON escaping. The second entry leaves its asset unset and has an empty note, which
    // is still written out as an empty string.
    DeliveryPlan create = plan({{QStringLiteral("I1"), 3, QStringLiteral("A1"), QStringLiteral("줄 \"1\"\n/\\")},
                                {QStringLiteral("I2"), 1, std::nullopt, QString()}});
    const QString json = create.toJson();
    EXPECT_FALSE(json.contains(QLatin1String("parentIssueID")));
    EXPECT_FALSE(json.contains(QLatin1String("targetObjectID")));
    EXPECT_FALSE(json.contains(QLatin1String("ownerJobID")));
    EXPECT_FALSE(json.contains(QLatin1String("null")));
    EXPECT_FALSE(json.contains(QLatin1Char(' ')) && !json.contains(QStringLiteral("줄 ")));
    EXPECT_EQ(DeliveryPlan::fromJson(json), create);
    // Only the second entry has no "assetID".
    EXPECT_EQ(json.count(QLatin1String("\"assetID\"")), 1);

    // Sets the three optional IDs that the create plan left out, so both the absent and the
    // present form make the round trip.
    DeliveryPlan update = create;
    update.kind = DeliveryKind::updateComment;
    update.parentIssueID = QStringLiteral("P-1");
    update.targetObjectID = QStringLiteral("T-1");
    update.ownerJobID = kOwner;
    EXPECT_EQ(DeliveryPlan::fromJson(update.toJson()), update);

    // A null reads as absent.
    QString withNull = json;
    // The replacement matches the exact key order and the absence of spaces in the encoder's
    // output. If either changes, nothing is replaced, and the ASSERT_NE below stops the test
    // before it could pass without having tested a null.
    withNull.replace(QStringLiteral("{\"itemID\":\"I2\",\"revision\":1,"),
                     QStringLiteral("{\"itemID\":\"I2\",\"revision\":1,\"assetID\":null,"));
    ASSERT_NE(withNull, json);
    EXPECT_EQ(DeliveryPlan::fromJson(withNull), create);

    // Each text breaks one rule: the kind is matched with its case, the title key is required, the
    // note is required even when empty, the policy must be a known name, the revision must be a
    // number and not a string, and the top level must be an object. The note replacement hits the
    // second entry only, since the first note is not empty.
    const std::vector<QString> bad = {
        QString(json).replace(QLatin1String("createIssue"), QLatin1String("createissue")),
        QString(json).replace(QLatin1String("\"title\""), QLatin1String("\"heading\"")),
        QString(json).replace(QLatin1String(",\"note\":\"\""), QString()),
        QString(json).replace(QLatin1String("onFinalization"), QLatin1String("later")),
        QString(json).replace(QLatin1String("\"revision\":3"), QLatin1String("\"revision\":\"3\"")),
        QStringLiteral("[]"),
    };
    for (const QString& text : bad) EXPECT_THROW(DeliveryPlan::fromJson(text), DeliveryJsonError) << text.toStdString();
}

TEST(DeliveryPlanJson, UploadLists) {
    EXPECT_TRUE(decodeDeliveryUploadList(QStringLiteral("[]")).empty());
    EXPECT_EQ(encodeDeliveryUploads({}), QStringLiteral("[]"));
    const std::vector<DeliveryUpload> uploads = {
        {QStringLiteral("I1"), 2, QStringLiteral("ab"), asset(QStringLiteral("a/b.png"))},
        {QStringLiteral("I2"), 9, QStringLiteral("cd"), asset(QStringLiteral("c.png"))}};
    EXPECT_EQ(decodeDeliveryUploadList(encodeDeliveryUploads(uploads)), uploads);
    // The entry has an item, a revision and an address but no image hash. It is refused as a whole
    // instead of being read with an empty hash.
    EXPECT_THROW(decodeDeliveryUploadList(QStringLiteral(R"([{"itemID":"I","revision":1,"assetURL":"u"}])")),
                 DeliveryJsonError);
    EXPECT_THROW(decodeDeliveryUploadList(QStringLiteral("{}")), DeliveryJsonError);
}

TEST(DeliveryKinds, UpdateAndCommentFlags) {
    struct Case {
        DeliveryKind kind;
        const char* name;
        bool update;
        bool comment;
    };
    // Updating and commenting are independent flags, and the four kinds cover their four
    // combinations. A new kind needs a row here to have its name and flags checked.
    const Case cases[] = {{DeliveryKind::createIssue, "createIssue", false, false},
                          {DeliveryKind::createComment, "createComment", false, true},
                          {DeliveryKind::updateIssue, "updateIssue", true, false},
                          {DeliveryKind::updateComment, "updateComment", true, true}};
    for (const Case& c : cases) {
        EXPECT_EQ(rawValue(c.kind), QLatin1String(c.name));
        EXPECT_EQ(deliveryKindFromRaw(QLatin1String(c.name)), c.kind);
        EXPECT_EQ(isUpdate(c.kind), c.update) << c.name;
        EXPECT_EQ(isComment(c.kind), c.comment) << c.name;
    }
    // An unknown name gives an empty result, not a default kind, and a difference in case is
    // enough to make it unknown.
    EXPECT_FALSE(deliveryKindFromRaw(QStringLiteral("CreateIssue")));
}

TEST(DeliveryRecordReview, ChangeReviewNeedsAnUnstartedUpdateStoppedByARemoteCode) {
    DeliveryPlan update = plan({});
    update.kind = DeliveryKind::updateIssue;
    update.ownerJobID = kOwner;
    // mutationStarted stays at its default here. Once it is true the review is refused, as the
    // copy further down shows.
    DeliveryRecord record;
    record.jobID = kJob;
    record.planJSON = update.toJson();
    record.errorCode = QStringLiteral("remoteChanged");
    EXPECT_TRUE(record.requiresChangeReview());
    // The loop changes the record itself, so the copies made below start from its last code,
    // "permission", which still allows a review.
    for (const char* code : {"notOwned", "resultUnconfirmed", "permission"}) {
        record.errorCode = QLatin1String(code);
        EXPECT_TRUE(record.requiresChangeReview()) << code;
    }
    // Each copy is taken afresh from the accepted record, so exactly one condition is broken at a
    // time and a refusal can be put down to it.
    DeliveryRecord other = record;
    other.errorCode = QStringLiteral("offline");
    EXPECT_FALSE(other.requiresChangeReview());
    other = record;
    other.mutationStarted = true;
    EXPECT_FALSE(other.requiresChangeReview());
    other = record;
    other.planJSON = plan({}).toJson();
    EXPECT_FALSE(other.requiresChangeReview());
    other = record;
    // A plan that cannot be parsed answers false; the parse error does not escape to the caller.
    other.planJSON = QStringLiteral("{");
    EXPECT_FALSE(other.requiresChangeReview());

    // The status adds the job's side to the decision: the record alone would allow a review in
    // every case below, so the differences come from the job's state and its restored flag.
    DeliveryStatus status{TransferJob{}, record};
    status.job.id = kJob;
    for (TransferState state : {TransferState::preparing, TransferState::ready, TransferState::pausedForEdit,
                                TransferState::needsReview}) {
        status.job.state = state;
        EXPECT_TRUE(status.canReviewChanges());
    }
    for (TransferState state : {TransferState::sending, TransferState::outcomeUnknown, TransferState::completed,
                                TransferState::cancelled, TransferState::restoredReview}) {
        status.job.state = state;
        EXPECT_FALSE(status.canReviewChanges());
    }
    // The preparing state was accepted above, so the refusal here comes from the restored flag
    // alone.
    status.job.state = TransferState::preparing;
    status.job.restored = true;
    EXPECT_FALSE(status.canReviewChanges());
    EXPECT_EQ(status.id(), kJob);
}

TEST(DeliveryBodyText, SectionsImagesAndMarkers) {
    DeliveryPlan p = plan({{QStringLiteral("I1"), 2, QStringLiteral("A1"), QStringLiteral("a*b")},
                           {QStringLiteral("I2"), 5, std::nullopt, QString()}});
    // The second upload of I1 rev 2 is never used; I2 has an upload but no asset.
    const std::vector<DeliveryUpload> uploads = {
        {QStringLiteral("I1"), 1, QStringLiteral("x"), asset(QStringLiteral("old.png"))},
        {QStringLiteral("I1"), 2, QStringLiteral("x"), asset(QStringLiteral("first.png"))},
        {QStringLiteral("I1"), 2, QStringLiteral("x"), asset(QStringLiteral("second.png"))},
        {QStringLiteral("I2"), 5, QStringLiteral("x"), asset(QStringLiteral("unused.png"))}};
    // An upload is matched by item and revision, and the first match wins: I1 at revision 1 is
    // passed over for revision 2, which gives first.png.
    const QString body = DeliveryBody::markdown(kJob, p, uploads, kHosts);
    const QStringList lines = body.split(QLatin1Char('\n'));
    // The three empty lines before the rule are the blank line after the heading, the empty note
    // of entry 2 and the blank line that precedes the rule. A create has no separate owner, so
    // both marker lines carry its own job ID.
    const QStringList expected = {
        QStringLiteral("### 1."), QString(), QStringLiteral("![이미지 1](<%1>)").arg(asset(QStringLiteral("first.png"))),
        QString(), QStringLiteral("a\\*b"), QString(), QStringLiteral("### 2."), QString(), QString(), QString(),
        QStringLiteral("---"), QStringLiteral("글리머패드 전송 ID: ") + kJob, QStringLiteral("글리머패드 반영 ID: ") + kJob};
    EXPECT_EQ(lines, expected);

    // An update names its owner first and itself second.
    DeliveryPlan update = p;
    update.kind = DeliveryKind::updateIssue;
    update.ownerJobID = kOwner;
    const QString updated = DeliveryBody::markdown(kJob, update, uploads, kHosts);
    EXPECT_TRUE(updated.endsWith(DeliveryBody::ownerMarker(kOwner) + QLatin1Char('\n') + DeliveryBody::attemptMarker(kJob)));
    // The arguments are the owner and then the attempt, and both must match. The job ID in the
    // owner's place fails, and so does the right attempt in lower case.
    EXPECT_TRUE(DeliveryBody::carriesMarkers(updated, kOwner, kJob));
    EXPECT_FALSE(DeliveryBody::carriesMarkers(updated, kJob, kJob));
    EXPECT_FALSE(DeliveryBody::carriesMarkers(updated, kOwner, kJob.toLower()));
    // A decomposed copy of the markers (as a tracker may return it) still counts.
    EXPECT_TRUE(DeliveryBody::carriesMarkers(updated.normalized(QString::NormalizationForm_D), kOwner, kJob));

    // No entries: the body starts with the rule.
    EXPECT_EQ(DeliveryBody::markdown(kJob, plan({}), {}, kHosts),
              QStringLiteral("\n\n---\n") + DeliveryBody::ownerMarker(kJob) + QLatin1Char('\n') +
                  DeliveryBody::attemptMarker(kJob));
}

TEST(DeliveryBodyText, UnsafeOrMissingImagesAreRefused) {
    // The entry names an asset, so the body cannot be built without a usable upload for it. The
    // same entry without an asset would need none.
    const DeliveryPlan p = plan({{QStringLiteral("I1"), 2, QStringLiteral("A1"), QString()}});
    // The addresses fail for different reasons: the scheme, the host, a user name with or without
    // password, and characters that would break the image line. A ">" would end the address inside
    // its angle brackets early, and a line feed would split the line.
    const QString bad[] = {
        QStringLiteral("http://uploads.linear.test/a.png"),
        QStringLiteral("https://elsewhere.test/a.png"),
        QStringLiteral("https://user@uploads.linear.test/a.png"),
        QStringLiteral("https://user:pw@uploads.linear.test/a.png"),
        QStringLiteral("https://uploads.linear.test/a>b.png"),
        QStringLiteral("https://uploads.linear.test/a\n.png"),
        QStringLiteral("HTTPS://uploads.linear.test/a.png"),
        QStringLiteral("not a url"),
    };
    for (const QString& url : bad) {
        // The error is caught by hand so that its code can be checked as well as its type; the
        // call returning normally counts as a failure.
        try {
            DeliveryBody::markdown(kJob, p, {{QStringLiteral("I1"), 2, QStringLiteral("x"), url}}, kHosts);
            ADD_FAILURE() << url.toStdString();
        } catch (const StoreError& e) {
            EXPECT_EQ(e.code(), StoreError::Code::missingImage) << url.toStdString();
        }
    }
    // An upload of another revision does not count.
    EXPECT_THROW(DeliveryBody::markdown(kJob, p, {{QStringLiteral("I1"), 1, QStringLiteral("x"), asset("a.png")}}, kHosts),
                 StoreError);
}

TEST(DeliveryBodyText, EscapesAndSizeLimit) {
    struct Case {
        QString note;
        QString escaped;
    };
    // A backslash in the note is escaped like the other characters, and only once: a\*b turns into
    // a\\\*b, two backslashes for the one in the note and one for the star. The last row shows
    // that escapeNote leaves list signs, numbers and tildes alone; the test with hostile notes
    // checks what such lines become in a finished body.
    const Case cases[] = {
        {QStringLiteral("\\"), QStringLiteral("\\\\")},
        {QStringLiteral("a\\*b"), QStringLiteral("a\\\\\\*b")},
        {QStringLiteral("<b>"), QStringLiteral("\\<b\\>")},
        {QStringLiteral("# h"), QStringLiteral("\\# h")},
        {QStringLiteral("`*_[]<>#!|"), QStringLiteral("\\`\\*\\_\\[\\]\\<\\>\\#\\!\\|")},
        {QStringLiteral("- 1. + (x) {y} ~z\n"), QStringLiteral("- 1. + (x) {y} ~z\n")},
    };
    for (const Case& c : cases) EXPECT_EQ(DeliveryBody::escapeNote(c.note), c.escaped) << c.note.toStdString();

    // The frame around one note without image: "### 1.\n\n" + note + rule + markers.
    const qsizetype frame = DeliveryBody::markdown(kJob, plan({{QStringLiteral("I"), 1, std::nullopt, QString()}}), {}, kHosts)
                                .toUtf8()
                                .size();
    // The limit counts UTF-8 bytes, not QString characters, so the room left for the note is
    // measured in bytes too.
    const qsizetype room = DeliveryBody::kMaxBodyBytes - frame;
    // Korean syllables are three bytes; fill with them and finish with ASCII.
    QString note = QString(room / 3, QChar(0xAC00)) + QString(room % 3, QLatin1Char('a'));
    // With a room of 1000 bytes the note would be 333 syllables of three bytes and one "a".
    // Neither character is escaped, so the body lands exactly on the limit, which must still be
    // accepted.
    DeliveryPlan fits = plan({{QStringLiteral("I"), 1, std::nullopt, note}});
    EXPECT_EQ(DeliveryBody::markdown(kJob, fits, {}, kHosts).toUtf8().size(), DeliveryBody::kMaxBodyBytes);
    // One more ASCII letter puts the body a single byte over the limit, which shows that the limit
    // itself is the last size allowed.
    fits.entries[0].note += QLatin1Char('a');
    try {
        DeliveryBody::markdown(kJob, fits, {}, kHosts);
        ADD_FAILURE();
    } catch (const DocumentError& e) {
        EXPECT_EQ(e.code(), DocumentError::Code::tooLarge);
    }
}

TEST(DeliveryBodyText, DigestAndErrorTexts) {
    // Empty input has a digest like any other, written as lower-case hex without a prefix. Records
    // keep body hashes in this form and compare them as text, so a change of form would make
    // stored hashes stop matching.
    EXPECT_EQ(DeliveryBody::hash({}), QStringLiteral("e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"));
    EXPECT_EQ(DeliveryError(DeliveryError::Code::emptySelection).description(), QStringLiteral("전송할 항목을 선택해 주세요."));
}

// Whatever a note holds, the body reads back as its numbered sections, each
// with its note (every line break a line feed), then the one rule and the
// marker block; no note line opens a block, and no note carries a marker.
TEST(DeliveryBodyText, HostileNotesKeepTheSectionsAndTheMarkerBlock) {
    using quillstone::testing::opensBlock;
    using quillstone::testing::readerLines;
    using quillstone::testing::unescapedMarkdown;
    // The forged IDs differ from kJob, so a marker smuggled in by a note can be told from the real
    // ones.
    const QString forgedOwner = QStringLiteral("33333333-3333-4333-8333-333333333333");
    const QString forgedJob = QStringLiteral("44444444-4444-4444-8444-444444444444");
    const QString markers = DeliveryBody::ownerMarker(forgedOwner) + QLatin1Char('\n') +
                            DeliveryBody::attemptMarker(forgedJob);
    // The notes try the various line breaks, rules, underlines, lists, code fences and forged
    // markers. In the third one the literal is split after \x0b and \x0c because a hex escape
    // takes in every hex digit that follows, and the letters c and d are hex digits.
    const std::vector<QString> notes = {
        QStringLiteral("a\r### 2.\r\r---"),
        QStringLiteral("a\r\n\r\n- [ ] 목록\r\n+ 더하기"),
        QStringLiteral("a\u2028---\u2029b\x0b" "c\x0c" "d\u0085e"),
        QStringLiteral("줄\n---\n다음\n==="),
        QStringLiteral("- 목록\n  - 들여쓴 목록\n* 별\n1. 첫째\n2) 둘째"),
        QStringLiteral("~~~\n코드가 끝까지\n```"),
        QStringLiteral("\n\n---\n") + markers,
        QStringLiteral("앞 ") + markers + QStringLiteral(" 뒤"),
        // The marker words in decomposed form still count as the markers.
        (QStringLiteral("\n\n---\n") + markers).normalized(QString::NormalizationForm_D),
    };
    for (const QString& note : notes) {
        SCOPED_TRACE(note.toStdString());
        // The same note goes into an entry with an image and one without, so both layouts meet
        // each hostile text.
        const DeliveryPlan p = plan({{QStringLiteral("I1"), 1, QStringLiteral("A1"), note},
                                     {QStringLiteral("I2"), 1, std::nullopt, note}});
        const QString body = DeliveryBody::markdown(
            kJob, p, {{QStringLiteral("I1"), 1, QStringLiteral("x"), asset(QStringLiteral("a.png"))}}, kHosts);
        // The real markers must be found even though a note may hold marker lines of its own, and
        // the forged pair must not be found anywhere in the body.
        EXPECT_TRUE(DeliveryBody::carriesMarkers(body, kJob, kJob));
        EXPECT_FALSE(DeliveryBody::carriesMarkers(body, forgedOwner, forgedJob));

        QStringList lines = readerLines(body);
        // The lines below are taken off the end without further checks, so a body that is too
        // short has to stop the test here.
        ASSERT_GE(lines.size(), 6);
        EXPECT_EQ(lines.takeLast(), DeliveryBody::attemptMarker(kJob));
        EXPECT_EQ(lines.takeLast(), DeliveryBody::ownerMarker(kJob));
        EXPECT_EQ(lines.takeLast(), QStringLiteral("---"));
        EXPECT_EQ(lines.takeLast(), QString());
        // The real rule has just been removed, so a bare "---" still left would come from a note
        // that was not neutralised.
        EXPECT_EQ(lines.count(QStringLiteral("---")), 0);

        // The sections: "### N.", a blank line, the image line (entry 1), the note.
        std::vector<QStringList> sections;
        for (const QString& line : lines) {
            // Only the next number in turn opens a section. If the "### 2." in the first note came
            // through unescaped, it would open section 2 early and the real heading would be taken
            // as text. The count would still be two, and the comparison of the texts below would
            // catch it.
            if (line == QStringLiteral("### %1.").arg(sections.size() + 1)) {
                sections.emplace_back();
                continue;
            }
            // Also keeps back() from being called on an empty vector when text comes before the
            // first heading.
            ASSERT_FALSE(sections.empty()) << line.toStdString();
            sections.back().append(line);
        }
        ASSERT_EQ(sections.size(), 2u);
        // The pair of carriage return and line feed is replaced first so that it counts as one
        // break. Replaced singly, its carriage return would add a second line feed.
        const QString expected = QString(note)
                                     .replace(QStringLiteral("\r\n"), QStringLiteral("\n"))
                                     .replace(QRegularExpression(QStringLiteral("[\\r\\x0b\\x0c\\x{85}\\x{2028}\\x{2029}]")),
                                              QStringLiteral("\n"));
        for (std::size_t n = 0; n < sections.size(); ++n) {
            QStringList section = sections[n];
            EXPECT_EQ(section.takeFirst(), QString());
            // Section 1 has an image line with a blank line after it, and ends with the blank line
            // before the next heading. The blank line after section 2 was already taken off
            // together with the marker block.
            if (n == 0) {
                EXPECT_EQ(section.takeFirst(), QStringLiteral("![이미지 1](<%1>)").arg(asset(QStringLiteral("a.png"))));
                EXPECT_EQ(section.takeFirst(), QString());
                EXPECT_EQ(section.takeLast(), QString());
            }
            QStringList read;
            for (const QString& line : section) {
                EXPECT_FALSE(opensBlock(line)) << line.toStdString();
                read.append(unescapedMarkdown(line));
            }
            // Once the escapes are undone, the text must equal the note with its line breaks
            // unified, so nothing may be dropped or added to keep it harmless.
            EXPECT_EQ(read.join(QLatin1Char('\n')), expected) << n;
        }
    }
}
