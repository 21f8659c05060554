/*
 * Lists the windows of an X screen front to back over XCB, with their place, title, class and
 * owning process. A listing first tries the roster, when there is one, and asks the server
 * directly if the roster cannot catch up in time. Either way it starts from the window manager's
 * stacking list or the root's children, pairs top levels with client windows, drops what is not
 * shown, and describes the clients last, since the descriptions are looked up by client id.
 * Answers are tied to windows by position in parallel vectors, so a window that vanishes midway
 * leaves an empty slot and does not shift the others. Window names in compound text go through a
 * separate decoder that tracks which character sets are in force.
 */
#include "platform/x11/x11_window_listing.h"

#include "platform/x11/x11_reply.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <iconv.h>
#include <memory>
#include <unordered_map>
#include <xcb/res.h>

#include "platform/x11/x11_window_roster.h"

namespace glimmerpad {

namespace {

// Property values may or may not end in NUL bytes, so trailing ones are cut first; otherwise they
// would become characters of the string. A value of nothing but NULs gives an empty string.
QString latin1OrUtf8(const char* data, int length, bool utf8) {
    while (length > 0 && data[length - 1] == '\0') --length;
    return utf8 ? QString::fromUtf8(data, length) : QString::fromLatin1(data, length);
}

// Asks for one property of every window, then reads the answers in order.
std::vector<Reply<xcb_get_property_reply_t>> properties(xcb_connection_t* c, const std::vector<xcb_window_t>& windows,
                                                        xcb_atom_t property, xcb_atom_t type, std::uint32_t length) {
    // The first loop only queues requests; the second waits for the answers. Reading inside the
    // first loop would cost a round trip per window. The length is in units of four bytes, as the
    // protocol counts it.
    std::vector<xcb_get_property_cookie_t> cookies;
    cookies.reserve(windows.size());
    for (xcb_window_t window : windows) cookies.push_back(xcb_get_property(c, 0, window, property, type, 0, length));
    std::vector<Reply<xcb_get_property_reply_t>> replies;
    replies.reserve(windows.size());
    // The error pointer is null, so a request that fails, for instance because its window is gone,
    // gives a null reply. It is still stored, which keeps replies[i] the answer for windows[i].
    for (xcb_get_property_cookie_t cookie : cookies) replies.emplace_back(xcb_get_property_reply(c, cookie, nullptr));
    return replies;
}

std::vector<Reply<xcb_query_tree_reply_t>> trees(xcb_connection_t* c, const std::vector<xcb_window_t>& windows) {
    std::vector<xcb_query_tree_cookie_t> cookies;
    cookies.reserve(windows.size());
    // Same scheme as properties(): queue everything, then read in order, with a null entry where a
    // window no longer exists.
    for (xcb_window_t window : windows) cookies.push_back(xcb_query_tree(c, window));
    std::vector<Reply<xcb_query_tree_reply_t>> replies;
    replies.reserve(windows.size());
    for (xcb_query_tree_cookie_t cookie : cookies) replies.emplace_back(xcb_query_tree_reply(c, cookie, nullptr));
    return replies;
}

// The server answers a request for a property the window lacks with a valid reply of type None, so
// a non-null reply alone does not show that the property is there.
bool present(const Reply<xcb_get_property_reply_t>& reply) { return reply && reply->type != XCB_ATOM_NONE; }

// How long a listing waits for the roster to catch up with the server
// before it asks the server everything itself.
constexpr int kCatchUpMs = 500;

}  // namespace

namespace {

// Bytes of one character set, as iconv names it, in its EUC or 8-bit form.
QString converted(const char* charset, const QByteArray& bytes) {
    if (bytes.isEmpty()) return {};
    iconv_t cd = iconv_open("UTF-8", charset);
    if (cd == iconv_t(-1)) return {};
    // Four bytes of UTF-8 per input byte, plus a few spare: 10 bytes of input get a buffer of 44.
    QByteArray out(bytes.size() * 4 + 4, '\0');
    char* in = const_cast<char*>(bytes.constData());
    std::size_t inLeft = std::size_t(bytes.size());
    char* to = out.data();
    std::size_t outLeft = std::size_t(out.size());
    // iconv moves in, to and both counts forward as it converts and stops at the first byte it
    // cannot read. The loop steps over that byte and calls it again with what is left, so good
    // text before and after a bad byte is kept. EINVAL, an incomplete character at the end, is
    // handled the same way: the lone byte is skipped and inLeft reaches 0. Other errors end the
    // loop with what has been converted so far.
    while (inLeft > 0) {
        if (iconv(cd, &in, &inLeft, &to, &outLeft) != std::size_t(-1)) break;
        if (errno != EILSEQ && errno != EINVAL) break;
        // A byte the set does not hold is left out, not shown as another.
        ++in;
        --inLeft;
    }
    iconv_close(cd);
    // outLeft is the unused tail of the buffer, so the difference is the number of bytes written;
    // without it the zero filling would end up in the text.
    return QString::fromUtf8(out.constData(), qsizetype(out.size() - qsizetype(outLeft)));
}

// The sets of two bytes a character that compound text designates with
// ESC $ ( F or ESC $ ) F, by F, read in their EUC form.
const char* doubleByteSet(char final) {
    // A null result makes the caller mark that side as not known, and its bytes are then dropped.
    switch (final) {
    case 'A': return "EUC-CN";  // GB 2312
    case 'B': return "EUC-JP";  // JIS X 0208
    case 'C': return "EUC-KR";  // KS C 5601
    default: return nullptr;
    }
}

// The right halves of ISO 8859 that ESC - F designates, by F.
const char* rightHalf(char final) {
    switch (final) {
    case 'A': return "ISO-8859-1";
    case 'B': return "ISO-8859-2";
    case 'C': return "ISO-8859-3";
    case 'D': return "ISO-8859-4";
    case 'F': return "ISO-8859-7";
    case 'G': return "ISO-8859-6";
    case 'H': return "ISO-8859-8";
    case 'L': return "ISO-8859-5";
    case 'M': return "ISO-8859-9";
    default: return nullptr;
    }
}

}  // namespace

// Walks the bytes once, keeping three pieces of state: the set on the left, the set on the right,
// and whether a UTF-8 stretch is open. Bytes collect in a run as long as their set stays the same,
// and the run is converted when the set changes or the input ends.
QString decodeCompoundText(const QByteArray& bytes) {
    // Compound text starts in ASCII on the left (G0) and the right half of
    // ISO 8859-1 on the right (G1); escape sequences designate other sets to
    // either side, and ESC % G ... ESC % @ holds UTF-8. A run of bytes of one
    // set is converted as a whole; a set we do not read is dropped, not shown
    // as stray characters.
    struct Side {
        const char* charset = nullptr;  // null: ASCII (left) or a set not read
        bool doubleByte = false;
        bool known = true;
    };
    Side left;
    Side right{"ISO-8859-1", false, true};
    bool inUtf8 = false;

    QString text;
    QByteArray run;
    const char* runCharset = "";
    // Converts the collected run by the set it was collected under. UTF-8 arrives here one byte at
    // a time, so it must be decoded as a run: a single byte of a longer character means nothing
    // alone.
    const auto flush = [&] {
        if (run.isEmpty()) return;
        if (qstrcmp(runCharset, "UTF-8") == 0) text += QString::fromUtf8(run);
        else if (qstrcmp(runCharset, "ASCII") == 0) text += QString::fromLatin1(run);
        else text += converted(runCharset, run);
        run.clear();
    };
    const auto add = [&](const char* charset, const QByteArray& piece) {
        if (qstrcmp(charset, runCharset) != 0) {
            // The old run has to be converted before runCharset changes, as flush() reads it to
            // choose the conversion.
            flush();
            runCharset = charset;
        }
        run += piece;
    };

    // The loop header does not advance i; each path through the body moves it on by what it
    // consumed, or leaves the loop.
    for (qsizetype i = 0; i < bytes.size();) {
        const uchar byte = uchar(bytes[i]);
        // Tested before the UTF-8 branch, because the sequence that closes a UTF-8 stretch must be
        // seen while inUtf8 is still set.
        if (byte == 0x1b) {
            // An escape sequence is ESC, some bytes from 0x20 to 0x2f, and one final byte. For ESC
            // $ ) C at i = 0, end passes '$' and ')' and stops at 3 on 'C'; the sequence is then
            // "$)C" and i becomes 4.
            qsizetype end = i + 1;
            while (end < bytes.size() && uchar(bytes[end]) >= 0x20 && uchar(bytes[end]) <= 0x2f) ++end;
            const QByteArray sequence = bytes.mid(i + 1, end + 1 - (i + 1));
            // If the input ends inside a sequence, end equals the size; the minimum keeps i from
            // running past it, and mid() has already clipped the piece.
            i = std::min(end + 1, bytes.size());
            if (sequence == "%G") {
                inUtf8 = true;
            } else if (sequence == "%@") {
                // The left and right sets are not reset, so those designated earlier apply again
                // after the UTF-8 stretch.
                inUtf8 = false;
            } else if (sequence.size() == 2 && sequence[0] == '(') {
                // 'B' is ASCII, 'J' the Latin of JIS X 0201, read as ASCII.
                left = Side{nullptr, false, sequence[1] == 'B' || sequence[1] == 'J'};
            } else if (sequence.size() == 2 && sequence[0] == '-') {
                // A letter rightHalf() does not list gives null, and known = false makes the bytes
                // of this side be skipped until another set is designated.
                const char* set = rightHalf(sequence[1]);
                right = Side{set, false, set != nullptr};
            } else if (sequence.size() == 3 && sequence[0] == '$' && (sequence[1] == '(' || sequence[1] == ')')) {
                const char* set = doubleByteSet(sequence[2]);
                (sequence[1] == '(' ? left : right) = Side{set, true, set != nullptr};
            } else if (sequence.size() == 2 && sequence[0] == ')') {
                // Single-byte sets designated to the right this way are not read, so the right
                // side is marked unknown instead of keeping its former set, which would show wrong
                // characters.
                right = Side{nullptr, false, false};
            }
            // A sequence that matches none of the branches is consumed without changing any state,
            // so its letters do not leak into the text.
            continue;
        }
        if (inUtf8) {
            add("UTF-8", QByteArray(1, char(byte)));
            ++i;
            continue;
        }
        // Controls (a tab, a new line) are kept as they are.
        const bool isRight = byte >= 0xa0;
        // The high bit picks the side: 0x41 is looked up in the left set, 0xc1 in the right one.
        const Side& side = isRight ? right : left;
        // Space and controls are handled before the side is consulted, so they survive even while
        // the left side holds a double-byte or unread set. Bytes from 0x80 to 0x9f are dropped.
        if (byte < 0x21 || byte == 0x7f || (byte >= 0x80 && byte < 0xa0)) {
            if (byte < 0x80) add("ASCII", QByteArray(1, char(byte)));
            ++i;
            continue;
        }
        if (!side.known) {
            // One byte at a time also suits an unread double-byte set, as both bytes of its
            // characters lie on the same side and are skipped in turn.
            ++i;
            continue;
        }
        if (side.doubleByte) {
            // A lone first byte at the end cannot form a character and is dropped; the break still
            // reaches the final flush().
            if (i + 1 >= bytes.size()) break;
            // Both bytes on the same side; the EUC form has both high bits set.
            const char pair[2] = {char(uchar(bytes[i]) | 0x80), char(uchar(bytes[i + 1]) | 0x80)};
            // A GB 2312 character sent on the left as 0x30 0x21 is added as 0xb0 0xa1, the form
            // EUC-CN expects; on the right the high bits are already set and nothing changes.
            add(side.charset, QByteArray(pair, 2));
            i += 2;
            continue;
        }
        // On the left, a known single-byte set is ASCII and its charset field is null, so the name
        // is given here instead of passing side.charset on.
        if (!isRight) add("ASCII", QByteArray(1, char(byte)));
        else add(side.charset, QByteArray(1, char(byte)));
        ++i;
    }
    // The last run has no change of set after it to trigger its conversion.
    flush();
    return text;
}

namespace {

std::optional<QString> utf8Text(const Reply<xcb_get_property_reply_t>& reply) {
    // No value means that the property is absent or not made of bytes, and the caller may then
    // look elsewhere. An empty value gives an empty string, which counts as an answer.
    if (!present(reply) || reply->format != 8) return std::nullopt;
    return latin1OrUtf8(static_cast<const char*>(xcb_get_property_value(reply.get())),
                        xcb_get_property_value_length(reply.get()), true);
}

}  // namespace

// The connection is held as a plain pointer and not closed here, so it must outlive this object. A
// null roster is allowed and makes the listings ask the server directly.
X11WindowListing::X11WindowListing(xcb_connection_t* connection, xcb_window_t root,
                                   std::function<xcb_atom_t(const char*)> atom,
                                   std::shared_ptr<X11WindowRoster> roster)
    : c_(connection), root_(root), atom_(std::move(atom)), roster_(std::move(roster)) {}

// Finds the windows to start from. An absent, malformed or empty stacking list counts as no window
// manager, and the root's children are taken instead; if that request fails too, the list is
// empty.
X11WindowListing::Listed X11WindowListing::listed() {
    Listed result;
    Reply<xcb_get_property_reply_t> stacking(xcb_get_property_reply(
        c_, xcb_get_property(c_, 0, root_, atom_("_NET_CLIENT_LIST_STACKING"), XCB_ATOM_WINDOW, 0, 65536), nullptr));
    if (stacking && stacking->type == XCB_ATOM_WINDOW && stacking->format == 32) {
        const auto* data = static_cast<const xcb_window_t*>(xcb_get_property_value(stacking.get()));
        // The value length is in bytes and a window id takes four, so 12 bytes make three windows.
        result.windows.assign(data, data + xcb_get_property_value_length(stacking.get()) / 4);
    }
    result.managed = !result.windows.empty();
    if (!result.managed) {
        Reply<xcb_query_tree_reply_t> tree(xcb_query_tree_reply(c_, xcb_query_tree(c_, root_), nullptr));
        if (tree) {
            const xcb_window_t* data = xcb_query_tree_children(tree.get());
            result.windows.assign(data, data + xcb_query_tree_children_length(tree.get()));
        }
    }
    // Both sources give their windows bottom to top, while the callers want the front one first.
    std::reverse(result.windows.begin(), result.windows.end());
    return result;
}

std::vector<xcb_window_t> X11WindowListing::topLevelsOf(const std::vector<xcb_window_t>& windows) {
    // A window that disappears during the climb, or is still climbing when the depth limit is
    // reached, keeps this value. The result stays as long as the input, so positions match.
    std::vector<xcb_window_t> result(windows.size(), XCB_WINDOW_NONE);
    // Climbed level by level, every window still climbing asked at once.
    std::vector<std::size_t> climbing(windows.size());
    for (std::size_t i = 0; i < windows.size(); ++i) climbing[i] = i;
    std::vector<xcb_window_t> at = windows;
    // For a client C inside a frame F on the root, the first round finds parent F and sets at to
    // F; the second finds the root as F's parent and records F. The limit of 64 bounds the climb,
    // since the tree can change between rounds.
    for (int depth = 0; depth < 64 && !climbing.empty(); ++depth) {
        std::vector<xcb_window_t> asked;
        asked.reserve(climbing.size());
        for (std::size_t i : climbing) asked.push_back(at[i]);
        const auto replies = trees(c_, asked);
        std::vector<std::size_t> still;
        for (std::size_t k = 0; k < climbing.size(); ++k) {
            // k counts the windows asked in this round, i is the position in the original list;
            // they drift apart as windows finish.
            const std::size_t i = climbing[k];
            const auto& tree = replies[k];
            if (!tree) continue;
            // The root itself has no parent, so if it is given as input it is returned as its own
            // top level.
            if (tree->parent == root_ || tree->parent == XCB_WINDOW_NONE) {
                result[i] = at[i];
            } else {
                at[i] = tree->parent;
                still.push_back(i);
            }
        }
        climbing = std::move(still);
    }
    return result;
}

std::vector<xcb_window_t> X11WindowListing::clientsOf(const std::vector<xcb_window_t>& topLevels) {
    const xcb_atom_t wmState = atom_("WM_STATE");
    std::vector<xcb_window_t> result = topLevels;
    // A length of 0 fetches no value: present() needs just the type to tell whether WM_STATE
    // exists, whatever its contents.
    const auto own = properties(c_, topLevels, wmState, XCB_ATOM_ANY, 0);
    std::vector<std::size_t> framed;
    std::vector<xcb_window_t> framedWindows;
    for (std::size_t i = 0; i < topLevels.size(); ++i)
        if (!present(own[i])) {
            framed.push_back(i);
            framedWindows.push_back(topLevels[i]);
        }
    // Nothing is framed, so the two further rounds of requests are spared.
    if (framed.empty()) return result;
    const auto replies = trees(c_, framedWindows);
    // Every child of every frame asked at once.
    std::vector<xcb_window_t> children;
    std::vector<std::pair<std::size_t, std::size_t>> spans;  // per frame: first child, count
    for (const auto& tree : replies) {
        const std::size_t first = children.size();
        if (tree) {
            const xcb_window_t* data = xcb_query_tree_children(tree.get());
            children.insert(children.end(), data, data + xcb_query_tree_children_length(tree.get()));
        }
        // A span is recorded even when the tree could not be read, with a count of 0, so that
        // spans[k] still belongs to framed[k]. Frames with 2 and 3 children give {0, 2} and {2,
        // 3}.
        spans.emplace_back(first, children.size() - first);
    }
    const auto childStates = properties(c_, children, wmState, XCB_ATOM_ANY, 0);
    for (std::size_t k = 0; k < framed.size(); ++k) {
        const auto [first, count] = spans[k];
        for (std::size_t j = first; j < first + count; ++j)
            if (present(childStates[j])) {
                // Only direct children were asked about. If none carries WM_STATE, the entry stays
                // the top level that result was filled with.
                result[framed[k]] = children[j];
                break;
            }
    }
    return result;
}

std::vector<bool> X11WindowListing::viewable(const std::vector<xcb_window_t>& windows,
                                             std::vector<bool>* overrideRedirect) {
    std::vector<xcb_get_window_attributes_cookie_t> cookies;
    cookies.reserve(windows.size());
    for (xcb_window_t window : windows) cookies.push_back(xcb_get_window_attributes(c_, window));
    // Windows whose attributes cannot be read stay false, so one that vanished counts as not
    // viewable. overrideRedirect may be null; when given, it is refilled to the same length.
    std::vector<bool> result(windows.size(), false);
    if (overrideRedirect) overrideRedirect->assign(windows.size(), false);
    for (std::size_t i = 0; i < cookies.size(); ++i) {
        Reply<xcb_get_window_attributes_reply_t> attributes(xcb_get_window_attributes_reply(c_, cookies[i], nullptr));
        if (!attributes) continue;
        result[i] = attributes->map_state == XCB_MAP_STATE_VIEWABLE;
        if (overrideRedirect) (*overrideRedirect)[i] = attributes->override_redirect;
    }
    return result;
}

std::vector<xcb_window_t> X11WindowListing::stack() {
    // An empty optional means that the roster could not catch up; the listing then goes on below
    // as if there were no roster.
    if (roster_)
        if (auto known = stackFromRoster()) return std::move(*known);
    const Listed list = listed();
    if (list.managed) return list.windows;
    // Hidden windows are removed before clientsOf(), which would otherwise ask about the children
    // of each of them.
    const std::vector<bool> shown = viewable(list.windows, nullptr);
    std::vector<xcb_window_t> topLevels;
    for (std::size_t i = 0; i < list.windows.size(); ++i)
        if (shown[i]) topLevels.push_back(list.windows[i]);
    return clientsOf(topLevels);
}

std::vector<X11ListedWindow> X11WindowListing::windows() {
    if (roster_)
        if (auto known = windowsFromRoster()) return std::move(*known);
    const Listed list = listed();
    // Under a window manager the list holds clients, whose frames must be found by climbing; the
    // root's children are top levels already.
    const std::vector<xcb_window_t> topLevels = list.managed ? topLevelsOf(list.windows) : list.windows;
    std::vector<xcb_window_t> asked;
    std::vector<std::size_t> from;
    for (std::size_t i = 0; i < topLevels.size(); ++i)
        if (topLevels[i] != XCB_WINDOW_NONE) {
            asked.push_back(topLevels[i]);
            // Vanished windows leave gaps, so from[k] remembers which entry of the list asked[k]
            // came from; the client is read back through it.
            from.push_back(i);
        }
    // Attributes, geometry and place on the root of every top level at once.
    std::vector<xcb_get_window_attributes_cookie_t> attributeCookies;
    std::vector<xcb_get_geometry_cookie_t> geometryCookies;
    std::vector<xcb_translate_coordinates_cookie_t> placeCookies;
    for (xcb_window_t window : asked) {
        attributeCookies.push_back(xcb_get_window_attributes(c_, window));
        geometryCookies.push_back(xcb_get_geometry(c_, window));
        placeCookies.push_back(xcb_translate_coordinates(c_, window, root_, 0, 0));
    }
    std::vector<X11ListedWindow> result;
    std::vector<xcb_window_t> shownTopLevels;
    for (std::size_t k = 0; k < asked.size(); ++k) {
        // The three replies are collected before any is tested, so that skipping a window leaves
        // none of its answers waiting in the connection's queue.
        Reply<xcb_get_window_attributes_reply_t> attributes(
            xcb_get_window_attributes_reply(c_, attributeCookies[k], nullptr));
        Reply<xcb_get_geometry_reply_t> geometry(xcb_get_geometry_reply(c_, geometryCookies[k], nullptr));
        Reply<xcb_translate_coordinates_reply_t> place(xcb_translate_coordinates_reply(c_, placeCookies[k], nullptr));
        if (!attributes || attributes->map_state != XCB_MAP_STATE_VIEWABLE || !geometry || !place) continue;
        X11ListedWindow window;
        window.topLevel = asked[k];
        window.client = list.managed ? list.windows[from[k]] : asked[k];
        // The translated point is the window's (0, 0), which lies inside its border, and the
        // geometry's width and height leave the border out too, so the two fit together.
        window.rect = QRect(place->dst_x, place->dst_y, geometry->width, geometry->height);
        window.depth = geometry->depth;
        window.overrideRedirect = attributes->override_redirect;
        result.push_back(std::move(window));
        shownTopLevels.push_back(asked[k]);
    }
    if (!list.managed) {
        // shownTopLevels grew in step with result, so clients[i] belongs to result[i]. This must
        // come before describe(), which asks about the client.
        const std::vector<xcb_window_t> clients = clientsOf(shownTopLevels);
        for (std::size_t i = 0; i < result.size(); ++i) result[i].client = clients[i];
    }
    describe(result);
    return result;
}

// Fills in type, title, class and owner for windows whose client is already set; the other fields
// are left alone. A question that gets no answer leaves the field at its default.
void X11WindowListing::describe(std::vector<X11ListedWindow>& windows) {
    std::vector<xcb_window_t> clients;
    clients.reserve(windows.size());
    for (const X11ListedWindow& window : windows) clients.push_back(window.client);
    const xcb_atom_t utf8 = atom_("UTF8_STRING");
    const xcb_atom_t compoundText = atom_("COMPOUND_TEXT");
    const xcb_atom_t normal = atom_("_NET_WM_WINDOW_TYPE_NORMAL");
    const xcb_atom_t dialog = atom_("_NET_WM_WINDOW_TYPE_DIALOG");

    // Every question about every client goes out before the first answer is read.
    std::vector<xcb_get_property_cookie_t> types, names, oldNames, classes, pids;
    std::vector<xcb_res_query_client_ids_cookie_t> owners;
    // This reply belongs to XCB's own extension cache and must not be freed, hence the plain
    // pointer.
    const xcb_query_extension_reply_t* res = xcb_get_extension_data(c_, &xcb_res_id);
    const bool resource = res && res->present;
    for (xcb_window_t client : clients) {
        types.push_back(xcb_get_property(c_, 0, client, atom_("_NET_WM_WINDOW_TYPE"), XCB_ATOM_ATOM, 0, 32));
        names.push_back(xcb_get_property(c_, 0, client, atom_("_NET_WM_NAME"), utf8, 0, 4096));
        // Any type is accepted because the type in the reply decides below how the bytes are
        // decoded.
        oldNames.push_back(xcb_get_property(c_, 0, client, XCB_ATOM_WM_NAME, XCB_ATOM_ANY, 0, 4096));
        classes.push_back(xcb_get_property(c_, 0, client, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 0, 1024));
        // Asked even when X-Resource is there, so that falling back on it costs no extra round
        // trip.
        pids.push_back(xcb_get_property(c_, 0, client, atom_("_NET_WM_PID"), XCB_ATOM_CARDINAL, 0, 1));
        if (resource) {
            xcb_res_client_id_spec_t spec{client, XCB_RES_CLIENT_ID_MASK_LOCAL_CLIENT_PID};
            owners.push_back(xcb_res_query_client_ids(c_, 1, &spec));
        }
    }
    for (std::size_t i = 0; i < windows.size(); ++i) {
        X11ListedWindow& window = windows[i];
        Reply<xcb_get_property_reply_t> type(xcb_get_property_reply(c_, types[i], nullptr));
        // The length test guards the read below: a property of another type than the one asked for
        // comes back with a type but no value. Without a usable value ordinaryType stays true.
        if (present(type) && xcb_get_property_value_length(type.get()) >= 4) {
            // The first type the window names is the one it asks for.
            const xcb_atom_t first = *static_cast<const xcb_atom_t*>(xcb_get_property_value(type.get()));
            window.ordinaryType = first == normal || first == dialog;
        }
        Reply<xcb_get_property_reply_t> name(xcb_get_property_reply(c_, names[i], nullptr));
        Reply<xcb_get_property_reply_t> oldName(xcb_get_property_reply(c_, oldNames[i], nullptr));
        window.title = utf8Text(name);
        if (!window.title && present(oldName) && oldName->format == 8) {
            // WM_NAME says its own encoding: UTF-8, compound text or Latin-1.
            const char* data = static_cast<const char*>(xcb_get_property_value(oldName.get()));
            int length = xcb_get_property_value_length(oldName.get());
            while (length > 0 && data[length - 1] == '\0') --length;
            if (oldName->type == utf8) window.title = QString::fromUtf8(data, length);
            else if (oldName->type == compoundText) window.title = decodeCompoundText(QByteArray(data, length));
            else window.title = QString::fromLatin1(data, length);
        }
        Reply<xcb_get_property_reply_t> windowClass(xcb_get_property_reply(c_, classes[i], nullptr));
        // For "xterm\0XTerm\0", 12 bytes long, split is 5 and the 6 bytes after it give "XTerm"
        // once the trailing NUL is cut. Without any NUL, split equals the length and the class
        // stays empty.
        if (windowClass && windowClass->format == 8) {
            const char* data = static_cast<const char*>(xcb_get_property_value(windowClass.get()));
            const int length = xcb_get_property_value_length(windowClass.get());
            // "instance\0class\0": the class is the second string.
            const int split = int(std::find(data, data + length, '\0') - data);
            if (split + 1 < length) window.windowClass = latin1OrUtf8(data + split + 1, length - split - 1, true);
        }
        Reply<xcb_get_property_reply_t> pid(xcb_get_property_reply(c_, pids[i], nullptr));
        // owners was filled under the same condition, so it may be indexed by i only here.
        if (resource) {
            Reply<xcb_res_query_client_ids_reply_t> ids(xcb_res_query_client_ids_reply(c_, owners[i], nullptr));
            if (ids) {
                // Stops at the first process id found. The mask and length tests pass over entries
                // of another kind or without a value.
                for (auto it = xcb_res_query_client_ids_ids_iterator(ids.get()); it.rem && !window.ownerPID;
                     xcb_res_client_id_value_next(&it)) {
                    if ((it.data->spec.mask & XCB_RES_CLIENT_ID_MASK_LOCAL_CLIENT_PID) &&
                        xcb_res_client_id_value_value_length(it.data) >= 1)
                        window.ownerPID = std::int32_t(*xcb_res_client_id_value_value(it.data));
                }
            }
        }
        if (!window.ownerPID && pid && pid->format == 32 && xcb_get_property_value_length(pid.get()) >= 4)
            window.ownerPID = *static_cast<const std::int32_t*>(xcb_get_property_value(pid.get()));
    }
}

namespace {

// What `kept` tells of each window, else what `ask` finds for all those it
// lacks at once (`store`d for the next listing).
template <typename Kept, typename Ask, typename Store>
std::vector<xcb_window_t> keptOrAsked(const std::vector<xcb_window_t>& windows, Kept kept, Ask ask, Store store) {
    // Positions follow the input. Windows that kept() knows are filled in at once, the rest are
    // collected, and from[] leads their answers back to the right slots.
    std::vector<xcb_window_t> result(windows.size(), XCB_WINDOW_NONE);
    std::vector<xcb_window_t> asked;
    std::vector<std::size_t> from;
    for (std::size_t i = 0; i < windows.size(); ++i) {
        if (const std::optional<xcb_window_t> known = kept(windows[i])) {
            result[i] = *known;
        } else {
            asked.push_back(windows[i]);
            from.push_back(i);
        }
    }
    // When everything is known, ask() is not called and the lookup costs no request.
    if (asked.empty()) return result;
    // ask() must return one entry per window in the same order, since the loop below pairs them by
    // index.
    const std::vector<xcb_window_t> found = ask(asked);
    for (std::size_t k = 0; k < asked.size(); ++k) {
        result[from[k]] = found[k];
        store(asked[k], found[k]);
    }
    return result;
}

}  // namespace

std::vector<xcb_window_t> X11WindowListing::knownTopLevelsOf(const std::vector<xcb_window_t>& clients,
                                                            std::uint64_t stamp) {
    return keptOrAsked(
        clients, [this](xcb_window_t client) { return roster_->topLevelOf(client); },
        [this](const std::vector<xcb_window_t>& asked) {
            // Followed first: a move into another frame after the asking is told.
            roster_->follow(asked);
            return topLevelsOf(asked);
        },
        [this, stamp](xcb_window_t client, xcb_window_t topLevel) {
            // A window that was gone is not stored, so no failed lookup is remembered and a later
            // listing may ask again.
            if (topLevel != XCB_WINDOW_NONE) roster_->storeTopLevel(client, topLevel, stamp);
        });
}

std::vector<xcb_window_t> X11WindowListing::knownClientsOf(const std::vector<xcb_window_t>& topLevels,
                                                          std::uint64_t stamp) {
    return keptOrAsked(
        topLevels, [this](xcb_window_t topLevel) { return roster_->clientOf(topLevel); },
        [this](const std::vector<xcb_window_t>& asked) {
            roster_->follow(asked);
            std::vector<xcb_window_t> found = clientsOf(asked);
            // Which windows the clients are is known only once clientsOf() has answered, so they
            // are followed after it, unlike the top levels.
            roster_->follow(found);
            return found;
        },
        [this, stamp](xcb_window_t topLevel, xcb_window_t client) { roster_->storeClient(topLevel, client, stamp); });
}

// The client of each window must be final by now, because it is the key for both looking up and
// storing. Only the four described fields are written; place, depth and top level are kept.
void X11WindowListing::describeKnown(std::vector<X11ListedWindow>& windows, std::uint64_t stamp) {
    std::vector<X11ListedWindow> asked;
    std::vector<std::size_t> from;
    for (std::size_t i = 0; i < windows.size(); ++i) {
        if (const auto known = roster_->description(windows[i].client)) {
            windows[i].ordinaryType = known->ordinaryType;
            windows[i].title = known->title;
            windows[i].ownerPID = known->ownerPID;
            windows[i].windowClass = known->windowClass;
        } else {
            // A copy is enough: describe() works from the client id, and the results are carried
            // back into windows below.
            asked.push_back(windows[i]);
            from.push_back(i);
        }
    }
    if (asked.empty()) return;
    std::vector<xcb_window_t> clients;
    for (const X11ListedWindow& window : asked) clients.push_back(window.client);
    // Followed before the asking: a property changed after it is told.
    roster_->follow(clients);
    describe(asked);
    for (std::size_t k = 0; k < asked.size(); ++k) {
        X11ListedWindow& window = windows[from[k]];
        window.ordinaryType = asked[k].ordinaryType;
        window.title = asked[k].title;
        window.ownerPID = asked[k].ownerPID;
        window.windowClass = asked[k].windowClass;
        roster_->storeDescription(window.client,
                                  {window.ordinaryType, window.title, window.ownerPID, window.windowClass}, stamp);
    }
}

std::optional<std::vector<X11ListedWindow>> X11WindowListing::windowsFromRoster() {
    // Giving up here, before anything is asked, lets windows() do the whole listing by direct
    // requests.
    if (!roster_->catchUp(kCatchUpMs)) return std::nullopt;
    // Taken once after catching up and before any question goes out; the same stamp goes with each
    // answer stored during this listing.
    const std::uint64_t stamp = roster_->stamp();
    const X11WindowRoster::Stack stack = roster_->stack();
    // The pointers lead into stack, a local that is not changed afterwards, so they hold until the
    // function returns.
    std::unordered_map<xcb_window_t, const X11RootChild*> children;
    for (const X11RootChild& child : stack.children) children.emplace(child.id, &child);

    // Front to back: the window manager's clients and the top levels that
    // hold them, else the root's children.
    std::vector<xcb_window_t> clients;
    std::vector<xcb_window_t> topLevels;
    // The stacking list itself still comes from the server. Without a window manager only the
    // managed flag is used, and the order comes from the roster's children.
    const Listed list = listed();
    if (list.managed) {
        clients = list.windows;
        topLevels = knownTopLevelsOf(clients, stamp);
    } else {
        // Walked backwards to go from the front to the back.
        for (auto child = stack.children.rbegin(); child != stack.children.rend(); ++child)
            if (child->mapped) topLevels.push_back(child->id);
    }
    std::vector<X11ListedWindow> result;
    std::vector<xcb_window_t> shownTopLevels;
    for (std::size_t i = 0; i < topLevels.size(); ++i) {
        const auto found = children.find(topLevels[i]);
        // This also drops clients whose top level was not found, as XCB_WINDOW_NONE is no child's
        // id, and top levels missing from this snapshot. Mapped is enough to be viewable here,
        // since the root is always mapped.
        if (found == children.end() || !found->second->mapped) continue;
        const X11RootChild& child = *found->second;
        // The roster's outer rectangle includes the border: one at (100, 100) of 304 by 204 with a
        // border of 2 becomes (102, 102) and 300 by 200, the same rectangle that windows() works
        // out by direct requests.
        X11ListedWindow window;
        window.topLevel = child.id;
        window.client = list.managed ? clients[i] : child.id;
        // Inside its border, as the window's own origin lies.
        window.rect = child.outer.adjusted(child.border, child.border, -child.border, -child.border);
        window.depth = child.depth;
        window.overrideRedirect = child.overrideRedirect;
        result.push_back(std::move(window));
        shownTopLevels.push_back(child.id);
    }
    if (!list.managed) {
        const std::vector<xcb_window_t> found = knownClientsOf(shownTopLevels, stamp);
        // Replaces the top level, put in as a stand-by above, with the client found inside it;
        // describeKnown() then looks up the right window.
        for (std::size_t i = 0; i < result.size(); ++i) result[i].client = found[i];
    }
    describeKnown(result, stamp);
    return result;
}

// The stacking list is asked for first, because under a window manager it is the whole answer and
// there is no need to wait for the roster.
std::optional<std::vector<xcb_window_t>> X11WindowListing::stackFromRoster() {
    const Listed list = listed();
    if (list.managed) return list.windows;
    if (!roster_->catchUp(kCatchUpMs)) return std::nullopt;
    const std::uint64_t stamp = roster_->stamp();
    const X11WindowRoster::Stack stack = roster_->stack();
    std::vector<xcb_window_t> topLevels;
    // Unmapped children are left out here, as stack() does with viewable() when it asks the
    // server.
    for (auto child = stack.children.rbegin(); child != stack.children.rend(); ++child)
        if (child->mapped) topLevels.push_back(child->id);
    return knownClientsOf(topLevels, stamp);
}

}  // namespace glimmerpad
