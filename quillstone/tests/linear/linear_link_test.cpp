// The strict URL reading and the link check.
#include "linear/linear_link.h"
#include "linear/linear_url.h"

#include <gtest/gtest.h>

using namespace quillstone;

TEST(LinearUrl, KeepsTheTextAsWritten) {
    // Mixed case, an escaped letter and a default port are all things that a normalising parser
    // would rewrite. Here every part must come back as typed, with %41 not turned into "A".
    std::optional<LinearUrl> url = LinearUrl::parse("HTTPS://User:pw@Uploads.Linear.test:443/a/%41b?q=1&r#frag");
    ASSERT_TRUE(url);
    EXPECT_EQ(url->scheme, "HTTPS");
    EXPECT_EQ(url->userInfo, "User:pw");
    EXPECT_TRUE(url->hasPassword());
    EXPECT_EQ(url->host, "Uploads.Linear.test");
    EXPECT_EQ(url->port, 443);
    EXPECT_EQ(url->path, "/a/%41b");
    EXPECT_EQ(url->query, "q=1&r");
    EXPECT_EQ(url->fragment, "frag");

    std::optional<LinearUrl> ipv6 = LinearUrl::parse("https://[::1]:8443");
    ASSERT_TRUE(ipv6);
    // The brackets stay part of the host, so the colons inside them are not taken for the port
    // separator.
    EXPECT_EQ(ipv6->host, "[::1]");
    EXPECT_EQ(ipv6->port, 8443);
    // The last @ ends the user info, so what follows it is the host.
    EXPECT_EQ(LinearUrl::parse("https://a@b@evil.test/")->host, "evil.test");

    // Ports must be digits of at most 65535, an escape needs two hex digits, brackets belong only
    // in the host, and text outside ASCII is refused.
    const char* refused[] = {"", "/relative", "no scheme", "https://a.test/>", "https://a.test/\n", "https://a.test/ ",
                             "https://a.test/%zz", "https://a.test/%4", "https://a.test:/", "https://a.test:99999/",
                             "https://a.test:44a/", "https://[::1/", "https://a.test/[x]", "https://a.test/#a#b",
                             "1https://a.test/", "https://a.test/\\x", "https://b\xC3\xA4.test/"};
    for (const char* text : refused) EXPECT_FALSE(LinearUrl::parse(QString::fromUtf8(text))) << text;
}

TEST(LinearLink, AcceptsOnlyPlainHttpsOnTheWebHost) {
    const LinearHosts hosts = LinearHosts::forTests();
    // The host must equal the web host apart from case, so subdomains and a trailing dot fail. An
    // explicit 443 is accepted, while other ports and user info are not.
    const std::vector<std::pair<QString, bool>> cases = {
        {"https://linear.test/org/issue/ENG-1", true},
        {"HTTPS://LINEAR.TEST/org/issue/ENG-1#c", true},
        {"https://linear.test:443/org/issue/ENG-1?x=1", true},
        {"https://linear.test:8443/org/issue/ENG-1", false},
        {"http://linear.test/org/issue/ENG-1", false},
        {"https://app.linear.test/org", false},
        {"https://api.linear.test/org", false},
        {"https://uploads.linear.test/org", false},
        {"https://linear.test./org", false},
        {"https://user@linear.test/org", false},
        {"https://linear.test@evil.test/org", false},
        {"", false},
        {"/org/issue/ENG-1", false},
        {"https://linear.test/a>b", false},
    };
    for (const auto& [text, accepted] : cases) {
        std::optional<QString> link = LinearLink::destination(text, hosts);
        EXPECT_EQ(link.has_value(), accepted) << text.toStdString();
        if (accepted) {
            // The link is handed back as written, upper case included.
            EXPECT_EQ(*link, text);
        }
    }
    // Without a hosts argument the public linear.app is the web host.
    EXPECT_TRUE(LinearLink::destination("https://linear.app/team/issue/A-1"));
}
