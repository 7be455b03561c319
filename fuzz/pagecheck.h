/*
 * Renders a result page twice, once from the given items and once from the same items with
 * one-letter values, and compares the markup. ReadMarkup reduces each page to a skeleton and a
 * list of problems, and CheckResultPage ends the run if either list has an entry or the skeletons
 * differ. A value that breaks the markup shows up as a problem, and one that adds well-formed
 * markup shows up as a difference between skeletons.
 */
#pragma once

// The result page's promise: a value from a reply can neither add markup nor leave the
// attribute it is in, and no address that is not http or https becomes a link.

#include "fuzzinput.h"

#include "requests/module1.h"
#include "search/resultpage.h"

#include <QStringList>

using namespace Qt::StringLiterals;

// Tag names, attribute names and the quotes themselves stay in the skeleton: title="abc" leaves
// title="". Positions in the problems count UTF-16 units from the start of the page.
struct PageMarkup
{
    QString skeleton; // the markup with every text and quoted value left out
    QStringList problems;
};

// Walks the page as a browser's tokenizer would, in the three states that matter here.
inline PageMarkup ReadMarkup(const QString &page)
{
    // Only these five spellings are accepted, so any other entity, &nbsp; included, is reported as
    // a bare ampersand.
    static const QString entities[] = { u"&amp;"_s, u"&lt;"_s, u"&gt;"_s, u"&quot;"_s, u"&#39;"_s };
    PageMarkup markup;
    enum { Text, Tag, Quoted } state = Text;
    QChar quote;
    QString value;
    for (qsizetype i = 0; i < page.size(); ++i) {
        const QChar c = page.at(i);
        if (c == u'&' && state != Tag) {
            bool known = false;
            for (const QString &entity : entities)
                known = known || QStringView(page).mid(i).startsWith(entity);
            if (!known)
                markup.problems.append(u"bare & at %1"_s.arg(i));
        }
        switch (state) {
        case Text:
            if (c == u'<') {
                markup.skeleton += c;
                state = Tag;
            } else if (c == u'>') {
                markup.problems.append(u"bare > in text at %1"_s.arg(i));
            }
            break;
        case Tag:
            if (c == u'\'' || c == u'"') {
                quote = c;
                value.clear();
                state = Quoted;
            } else if (c == u'<') {
                markup.problems.append(u"< inside a tag at %1"_s.arg(i));
            } else if (c == u'>') {
                state = Text;
            }
            markup.skeleton += c;
            break;
        case Quoted:
            if (c == quote) {
                // The ampersand is restored last: &amp;lt; must become &lt;, and restoring it
                // first would turn it into a less-than sign.
                const QString unescaped = QString(value)
                                              .replace(u"&lt;"_s, u"<"_s)
                                              .replace(u"&gt;"_s, u">"_s)
                                              .replace(u"&quot;"_s, u"\""_s)
                                              .replace(u"&#39;"_s, u"'"_s)
                                              .replace(u"&amp;"_s, u"&"_s);
                const bool address = markup.skeleton.endsWith(u"href="_s, Qt::CaseInsensitive)
                    || markup.skeleton.endsWith(u"src="_s, Qt::CaseInsensitive);
                if (address && !unescaped.isEmpty() && !IsWebAddress(unescaped))
                    markup.problems.append(u"live address that is not http(s): "_s + unescaped);
                markup.skeleton += c;
                state = Tag;
            } else if (c == u'<' || c == u'>' || c == u'"' || c == u'\'') {
                // Both quote characters count, even the one that would not end this value, so an
                // apostrophe in a double-quoted value must arrive escaped.
                markup.problems.append(u"markup character inside a value at %1"_s.arg(i));
                value += c;
            } else {
                value += c;
            }
            break;
        }
    }
    if (state != Text)
        markup.problems.append(u"page ends inside a tag"_s);
    return markup;
}

// The same items with every value a harmless word: the markup the page must have.
inline QList<ResultItem> HarmlessItems(const QList<ResultItem> &items)
{
    QList<ResultItem> harmless;
    for (const ResultItem &item : items) {
        const QString x = u"x"_s;
        ResultItem h { x, x, x, x, x, x, x, std::nullopt };
        // The profile stays present or absent as in the item, so that its presence alone cannot
        // make the skeletons differ.
        if (item.sellerProfile)
            h.sellerProfile = SellerProfile { x, x, x, x, x, x };
        harmless.append(h);
    }
    return harmless;
}

inline void CheckResultPage(const QList<ResultItem> &items, PageForm form)
{
    const QString page = ResultPage(items, form, u"x"_s);
    const PageMarkup markup = ReadMarkup(page);
    FUZZ_CHECK(markup.problems.isEmpty(), markup.problems.join(u'\n') + u"\n\n"_s + page);
    const PageMarkup expected = ReadMarkup(ResultPage(HarmlessItems(items), form, u"x"_s));
    // No item value here holds a special character, so a problem comes from the page's own markup.
    FUZZ_CHECK(expected.problems.isEmpty(), expected.problems.join(u'\n'));
    // An unescaped b tag in a text value reads as a proper tag and raises no problem; only the
    // longer skeleton gives it away.
    FUZZ_CHECK(markup.skeleton == expected.skeleton,
        u"markup differs from the page of harmless values:\n"_s + page);
}
