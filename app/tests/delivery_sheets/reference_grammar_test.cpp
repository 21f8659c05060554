// What the user may type to name an issue or a comment.
#include "linear/linear_error.h"
#include "linear/linear_hosts.h"
#include "model/delivery/delivery_draft_model.h"
#include "model/delivery/delivery_resolution_model.h"

#include <gtest/gtest.h>
#include <variant>

using glimmerpad::DeliveryDraftModel;
using glimmerpad::DeliveryResolutionModel;
using quillstone::LinearError;
using quillstone::LinearHosts;

namespace {

using Code = LinearError::Code;
using Outcome = std::variant<QString, Code>;

// Folds both ways a grammar can end into one value: the reference it returns, or the code of the
// LinearError it throws. A table row can then be checked with a single comparison. An exception of
// another type is not caught here and fails the test.
template <class Parse>
Outcome parse(Parse parseFn, const QString& input) {
    try {
        return parseFn(input);
    } catch (const LinearError& error) {
        return error.code();
    }
}

// One UUID in both letter cases, to show that a reference comes out as typed. kUpper is built from
// kLower, so the two must stay in this order.
const QString kLower = QStringLiteral("0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d");
const QString kUpper = kLower.toUpper();

}  // namespace

// An issue is named by its identifier, by a UUID, or by an https link to the web host with the
// reference after /issue/. Surrounding white space goes; the rest is kept as typed, so abc-1 stays
// in lower case and A1B2-0042 keeps its zeros.
TEST(ReferenceGrammar, IssueReferences) {
    const LinearHosts hosts = LinearHosts::forTests();
    // Must equal the web host of the test hosts, or the link rows would be refused for their host
    // before their path matters. In the last of these, %0A is an encoded line feed, so the
    // identifier is not clean and is refused.
    const QString web = QStringLiteral("https://linear.test");
    const struct {
        QString input;
        // The code tells two refusals apart. Text that is no reference gives notFound, as do links
        // on the web host without a proper one. A link elsewhere gives destinationMismatch, where
        // another scheme, a port, a user name or capitals in the host are enough. The colon alone
        // puts ABC:12 in that second group.
        Outcome expected;
    } cases[] = {
        {QStringLiteral("ABC-123"), QStringLiteral("ABC-123")},
        {QStringLiteral("abc-1"), QStringLiteral("abc-1")},
        {QStringLiteral("A1B2-0042"), QStringLiteral("A1B2-0042")},
        {QStringLiteral(" \n ABC-12\t\n"), QStringLiteral("ABC-12")},
        {kLower, kLower},
        {QStringLiteral("  ") + kUpper + QStringLiteral(" "), kUpper},
        {web + QStringLiteral("/team/issue/ABC-123/fix-login"), QStringLiteral("ABC-123")},
        {web + QStringLiteral("/team/issue/ABC-123?x=1#y"), QStringLiteral("ABC-123")},
        {web + QStringLiteral("/team/issue/") + kUpper, kUpper},
        // Refused references.
        {QStringLiteral("1AB-2"), Code::notFound},
        {QStringLiteral("AB-"), Code::notFound},
        {QStringLiteral("AB_12"), Code::notFound},
        {QStringLiteral("AB-12x"), Code::notFound},
        {QStringLiteral("AB-１２"), Code::notFound},
        {QStringLiteral("{") + kLower + QStringLiteral("}"), Code::notFound},
        {QString(), Code::notFound},
        {QStringLiteral(" \n "), Code::notFound},
        {web + QStringLiteral("/team/project/abc"), Code::notFound},
        {web + QStringLiteral("/team/issue"), Code::notFound},
        {web + QStringLiteral("/team/issue/ABC-1%0A"), Code::notFound},
        // A link without its scheme is no link: the whole text is refused.
        {QStringLiteral("linear.test/team/issue/ABC-123"), Code::notFound},
        // Links elsewhere than the web host.
        {QStringLiteral("http://linear.test/team/issue/ABC-123"), Code::destinationMismatch},
        {QStringLiteral("https://linear.test:443/team/issue/ABC-123"), Code::destinationMismatch},
        {QStringLiteral("https://app.linear.test/team/issue/ABC-123"), Code::destinationMismatch},
        {QStringLiteral("HTTPS://linear.test/team/issue/ABC-123"), Code::destinationMismatch},
        {QStringLiteral("https://LINEAR.TEST/team/issue/ABC-123"), Code::destinationMismatch},
        {QStringLiteral("https://me:pw@linear.test/team/issue/ABC-123"), Code::destinationMismatch},
        {QStringLiteral("https://linear.app/team/issue/ABC-123"), Code::destinationMismatch},
        {QStringLiteral("ABC:12"), Code::destinationMismatch},
    };
    // The lambda binds the test hosts, so parse() needs only the input. Each failure prints its
    // input, since the rows share one check.
    for (const auto& c : cases)
        EXPECT_EQ(parse([&](const QString& in) { return DeliveryDraftModel::issueReference(in, hosts); }, c.input),
                  c.expected)
            << c.input.toStdString();
    // The production host is the default.
    EXPECT_EQ(DeliveryDraftModel::issueReference(QStringLiteral("https://linear.app/t/issue/ENG-4")),
              QStringLiteral("ENG-4"));
}

// A comment is named by a bare UUID or by a link whose fragment is comment- and a UUID. Unlike the
// issue grammar, this one answers notFound for links elsewhere too.
TEST(ReferenceGrammar, CommentReferences) {
    const LinearHosts hosts = LinearHosts::forTests();
    // A link to the issue page alone names no comment, so this text is also a refused row by
    // itself. The path does not matter to the grammar: /x?y with the right fragment is accepted.
    const QString page = QStringLiteral("https://linear.test/team/issue/ABC-1/title");
    const struct {
        QString input;
        // The UUID may be in either case and is returned as typed, but the word before it is
        // matched exactly: #Comment- is refused.
        Outcome expected;
    } cases[] = {
        {page + QStringLiteral("#comment-") + kUpper, kUpper},
        {QStringLiteral("https://linear.test/x?y#comment-") + kLower, kLower},
        {QStringLiteral("\n ") + kLower + QStringLiteral(" "), kLower},
        {QStringLiteral("comment-") + kLower, Code::notFound},
        {QStringLiteral("#comment-") + kLower, Code::notFound},
        {QStringLiteral("http://linear.test/team/issue/ABC-1#comment-") + kLower, Code::notFound},
        {QStringLiteral("https://linear.test:443/team/issue/ABC-1#comment-") + kLower, Code::notFound},
        {QStringLiteral("https://me@linear.test/team/issue/ABC-1#comment-") + kLower, Code::notFound},
        {QStringLiteral("https://LINEAR.TEST/team/issue/ABC-1#comment-") + kLower, Code::notFound},
        {page + QStringLiteral("#Comment-") + kLower, Code::notFound},
        {page + QStringLiteral("#comment-abc"), Code::notFound},
        {page, Code::notFound},
        {QStringLiteral("ABC-12"), Code::notFound},
        {QStringLiteral("{") + kLower + QStringLiteral("}"), Code::notFound},
        {QString(), Code::notFound},
    };
    // Accepted rows must match the text and refused rows the code, because variants are equal only
    // when they hold the same alternative.
    for (const auto& c : cases)
        EXPECT_EQ(
            parse([&](const QString& in) { return DeliveryResolutionModel::commentReference(in, hosts); }, c.input),
            c.expected)
            << c.input.toStdString();
}
