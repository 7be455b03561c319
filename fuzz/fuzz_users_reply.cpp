// users.get, read into the seller profile table both windows show in their cells.

#include "fuzzinput.h"
#include "pagecheck.h"
#include "replywriter.h"

#include "search/replies.h"

#include <QRegularExpression>

namespace {

// Rebuilds a reply from the seven fields that Same compares. XmlElement escapes each value, so an
// ampersand in a nick travels as an entity and has to come back as one character.
QString Written(const QList<UserRecord> &users)
{
    QString xml = u"<rsp>"_s;
    for (const UserRecord &u : users) {
        xml += u"<user>"_s + XmlElement("nick", u.nick) + u"<location>"_s
            + XmlElement("state", u.state) + XmlElement("city", u.city) + u"</location>"_s
            + u"<seller_credit>"_s + XmlElement("level", u.level) + XmlElement("score", u.score)
            + XmlElement("total_num", u.totalNum) + XmlElement("good_num", u.goodNum)
            + u"</seller_credit></user>"_s;
    }
    return xml + u"</rsp>"_s;
}

bool Same(const QList<UserRecord> &a, const QList<UserRecord> &b)
{
    if (a.size() != b.size())
        return false;
    // The sizes are equal by now, so b[i] stays in range. Order counts: the same users in another
    // order are not the same.
    for (qsizetype i = 0; i < a.size(); ++i) {
        if (a[i].nick != b[i].nick || a[i].state != b[i].state || a[i].city != b[i].city
            || a[i].level != b[i].level || a[i].score != b[i].score
            || a[i].totalNum != b[i].totalNum || a[i].goodNum != b[i].goodNum)
            return false;
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString text = InputText(InputBytes(data, size));
    const QList<UserRecord> users = ReadUsersReply(text, SellerProfileRows);
    FUZZ_CHECK(users.size() <= SellerProfileRows, QString::number(users.size()));
    // The first reading is the reference, not the raw text: whatever it dropped or changed is
    // settled, and its values have to survive a second trip unaltered.
    const QString written = Written(users);
    FUZZ_CHECK(Same(ReadUsersReply(written, SellerProfileRows), users),
        u"values change when read again:\n"_s + written);

    const SellerProfileTable table
        = ReadSellerProfiles(text, u"http://127.0.0.1:8930"_s, SellerProfileRows);
    // The table has its full length even when the reply holds fewer users, which keeps rows[i]
    // below in range.
    FUZZ_CHECK(table.rows.size() == SellerProfileRows, QString::number(table.rows.size()));

    // Passes "0%" and "98.50%"; "98.5%" fails for want of a second decimal.
    static const QRegularExpression rate(u"^(0|\\d+\\.\\d\\d)%$"_s);
    QList<ResultItem> items;
    for (qsizetype i = 0; i < users.size() && i < SellerProfileRows; ++i) {
        // Two users may share a nick, so the profile found is compared by nick, not with row i.
        const std::optional<SellerProfile> found = FindSellerProfile(table, users[i].nick);
        FUZZ_CHECK(found && found->nick == users[i].nick, users[i].nick);
        FUZZ_CHECK(rate.match(table.rows[i].goodRate).hasMatch(), table.rows[i].goodRate);
        items.append({ u"x"_s, QString(), QString(), QString(), QString(), users[i].nick, QString(),
            table.rows[i] });
    }
    CheckResultPage(items, PageForm::Main);
    CheckResultPage(items, PageForm::Advanced);
    return 0;
}
