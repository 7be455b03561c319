#include "windows/searchpanel.h"

#include "platform/browserstart.h"
#include "platform/commandqueue.h"
#include "platform/htmlview.h"
#include "platform/messagepresenter.h"
#include "requests/createurl.h"
#include "requests/module1.h"
#include "requests/text.h"
#include "search/searchtotal.h"
#include "windows/controls.h"
#include "windows/dropdownlist.h"

#include <QComboBox>
#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

using namespace Qt::StringLiterals;
using namespace PanelColour;

namespace {

constexpr int EnterKeyCode = 13;

QPushButton *MakeOrangeButton(
    QWidget *parent, const char *name, const QString &text, const QRect &place)
{
    QPushButton *button = MakeButton(parent, name, text);
    SetBackground(button, ButtonOrange);
    button->setGeometry(place);
    return button;
}

QLabel *MakePlacedLabel(
    QWidget *parent, const char *name, const QString &text, const QColor &color, const QRect &place)
{
    QLabel *label = MakeLabel(parent, name, text, color);
    label->setGeometry(place);
    return label;
}

} // namespace

// The window becomes the Qt parent of both the panel and its frame, so it deletes them. The
// binding's two text pointers are dereferenced without a null check and must stay valid while
// handlers can run.
SearchPanel::SearchPanel(
    QWidget *window, const QRect &place, const WindowParts &parts, Binding binding)
    : QObject(window)
    , m_window(window)
    , m_frame(new QFrame(window))
    , m_parts(parts)
    , m_binding(std::move(binding))
{
    m_frame->setObjectName(u"Picture1"_s);
    m_frame->setFrameShape(QFrame::NoFrame);
    SetOwnBackground(m_frame, PanelCream);
    m_frame->setGeometry(place);
}

QLineEdit *SearchPanel::AddKeywordBox(const QRect &place)
{
    TB_Search = MakeTextBox(m_frame, "TB_Search", DarkRed);
    TB_Search->setGeometry(place);
    TB_Search->setAccessibleName(u"关键词"_s);
    TB_Search->installEventFilter(this);
    return TB_Search;
}

QPushButton *SearchPanel::AddSearchButton(const QRect &place)
{
    QPushButton *button = MakeOrangeButton(m_frame, "Cmd_Search", u"搜"_s, place);
    button->setAccessibleName(u"搜索"_s);
    connect(button, &QPushButton::clicked, this,
        [this] { CommandQueue::submit(this, m_binding.submit()); });
    return button;
}

void SearchPanel::AddPagingRow(const QString &caption, const PagingRow &places)
{
    LB_Total2 = MakePlacedLabel(m_frame, "LB_Total2", caption, Red, places.total);
    Cmd_UpPage = MakeOrangeButton(m_frame, "Cmd_UpPage", u"上一页"_s, places.upPage);
    Cmd_DownPage = MakeOrangeButton(m_frame, "Cmd_DownPage", u"下一页"_s, places.downPage);
    MakePlacedLabel(m_frame, "Label3", u"第"_s, DarkRed, places.pageLabel);
    CB_page = MakeDropDownList(m_frame, "CB_page", Red, u"第…页"_s);
    CB_page->setGeometry(places.pageList);
    MakePlacedLabel(m_frame, "Label9", u"页"_s, DarkRed, places.pagesLabel);
    MakePlacedLabel(m_frame, "Label2", u"排序："_s, DarkRed, places.sortLabel);
    CB_Sort = MakeDropDownList(m_frame, "CB_Sort", DarkRed, u"排序"_s);
    CB_Sort->setGeometry(places.sortList);

    // User actions; choices made from code call the handlers themselves.
    const auto turnPage = [this](int step) {
        const QString page = PageAskedFor(step);
        if (!page.isEmpty())
            CommandQueue::submit(this, [this, page] { SelectEntry(CB_page, page); });
    };
    connect(Cmd_UpPage, &QPushButton::clicked, this, [turnPage] { turnPage(-1); });
    connect(Cmd_DownPage, &QPushButton::clicked, this, [turnPage] { turnPage(1); });
    connect(
        CB_Sort, &QComboBox::activated, this, [this](int index) { SubmitChoice(CB_Sort, index); });
    connect(
        CB_page, &QComboBox::activated, this, [this](int index) { SubmitChoice(CB_page, index); });
}

QWidget *SearchPanel::AdoptBrowserWidget(const char *name, const QRect &place)
{
    QWidget *widget = m_parts.browserWidget;
    // Reparenting comes before the geometry because the place is relative to the new parent, which
    // from here on also owns the widget.
    widget->setParent(m_window);
    widget->setObjectName(QLatin1String(name));
    widget->setGeometry(place);
    widget->setAccessibleName(u"搜索结果"_s);
    return widget;
}

// ---- lists ----

void SearchPanel::FillPageList(const QStringList &entries, const QString &selected)
{
    // Clearing and refilling run no handler; the selection below does, and it starts a search if
    // the selected text differs from the stored page.
    CB_page->clear();
    CB_page->addItems(entries);
    SelectEntry(CB_page, selected);
}

void SearchPanel::FillSortList(const QStringList &entries, const QString &selected)
{
    CB_Sort->clear();
    CB_Sort->addItems(entries);
    SelectEntry(CB_Sort, selected);
}

void SearchPanel::SelectSort(const QString &text)
{
    SelectEntry(CB_Sort, text);
}

QString SearchPanel::SortCodeShown() const
{
    return CodeInBrackets(CB_Sort->currentText());
}

void SearchPanel::SelectEntry(QComboBox *list, const QString &text)
{
    // The whole text must match, so looking for page "1" cannot land on "10".
    const int index = list->findText(text, Qt::MatchExactly | Qt::MatchCaseSensitive);
    if (index < 0)
        return; // a drop-down list cannot show a text it does not hold
    list->setCurrentIndex(index);
    if (list == CB_page)
        CB_page_Click();
    else if (list == CB_Sort)
        CB_Sort_Click();
}

void SearchPanel::SubmitChoice(QComboBox *list, int index)
{
    const QString text = list->itemText(index);
    CommandQueue::submit(this, [this, list, text] { SelectEntry(list, text); });
}

// The caller must have stored the page in force before this runs, since the page list is selected
// from the binding and not from an argument.
void SearchPanel::ShowResults(const QString &pageText, const QString &total, int cap)
{
    m_parts.browser->openDocument();
    if (m_binding.reloadBeforeWrite == ReloadBeforeWrite::Yes)
        m_parts.browser->refresh();
    m_parts.browser->write(pageText);
    ShowTotal(total, cap);
    FocusBrowser();
}

void SearchPanel::ShowTotal(const QString &total, int cap)
{
    LB_Total2->setText(TotalCaption(total));
    const int pages = PageListCount(total, cap);
    // The list is rebuilt only when its length changes. If page 7 is in force and the list shrinks
    // to 5 entries, the selection below finds nothing and the list stays without one.
    if (CB_page->count() != pages) {
        CB_page->clear();
        CB_page->addItems(PageListEntries(pages));
        // A list filled from empty selects its first entry by itself; the page shown may not
        // be in it, so the selection waits for pageNo. No selection handler runs here.
        CB_page->setCurrentIndex(-1);
    }
    SelectEntry(CB_page, *m_binding.pageNo);
}

void SearchPanel::EnablePageButtons(bool up, bool down)
{
    Cmd_UpPage->setEnabled(up);
    Cmd_DownPage->setEnabled(down);
}

// A new search in the advanced window sets the page to 1 before it runs, so CB_page_Click returns
// early and does not recompute the buttons; the window therefore turns this one on itself.
void SearchPanel::EnableNextPage(bool on)
{
    Cmd_DownPage->setEnabled(on);
}

// ---- handlers ----

bool SearchPanel::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == TB_Search && event->type() == QEvent::KeyPress) {
        const auto *key = static_cast<QKeyEvent *>(event);
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter)
            TB_Search_KeyDown(EnterKeyCode);
    }
    // The key is not consumed, so the box still handles Enter after the search has been submitted.
    return QObject::eventFilter(watched, event);
}

void SearchPanel::TB_Search_KeyDown(int keyCode)
{
    if (keyCode == EnterKeyCode && !TrimBlanks(TB_Search->text()).isEmpty())
        CommandQueue::submit(this, m_binding.submit());
}

void SearchPanel::CB_Sort_Click()
{
    // The new code and page 1 are both stored before the search, which reads them from the
    // window's state. Selecting the entry already in force starts nothing.
    const QString code = SortCodeShown();
    if (code == *m_binding.sortCode)
        return;
    *m_binding.sortCode = code;
    *m_binding.pageNo = u"1"_s;
    FocusBrowser();
    m_binding.search();
}

void SearchPanel::CB_page_Click()
{
    const QString text = CB_page->currentText();
    if (text.isEmpty() || text == *m_binding.pageNo)
        return;
    *m_binding.pageNo = text;
    FocusBrowser();
    m_binding.search();
    // This waits until the search has returned, because the result may have changed the number of
    // entries or left the page unselected.
    UpdatePagingButtons();
}

// Page entries are whole numbers from 1; a list without a selection reads as page 0.
void SearchPanel::UpdatePagingButtons()
{
    const bool selected = CB_page->currentIndex() >= 0;
    const int page = LeadingIntNoBlanks(CB_page->currentText());
    // With 5 entries, page 1 turns only the next button on and page 5 only the previous one.
    // Without a selection the page is 0, so NextPageOn keeps the next button on for 5 entries but
    // not for an empty list, where 0 equals the count.
    const bool nextWithoutPage = m_binding.unlistedPage == UnlistedPage::NextPageOn;
    Cmd_UpPage->setEnabled(selected && page != 1);
    Cmd_DownPage->setEnabled((selected || nextWithoutPage) && page != CB_page->count());
}

QString SearchPanel::PageAskedFor(int step) const
{
    // While a flow waits the list still shows the page before: the next page is that of
    // the search under way.
    const QString shown = CommandQueue::waiting() ? *m_binding.pageNo : CB_page->currentText();
    const int page = LeadingIntNoBlanks(shown) + step;
    if (page < 1 || page > CB_page->count())
        return QString();
    return QString::number(page);
}

void SearchPanel::Cmd_UpPage_Click()
{
    if (const QString page = PageAskedFor(-1); !page.isEmpty())
        SelectEntry(CB_page, page);
}

void SearchPanel::Cmd_DownPage_Click()
{
    if (const QString page = PageAskedFor(1); !page.isEmpty())
        SelectEntry(CB_page, page);
}

// ---- browser and messages ----

void SearchPanel::FocusBrowser()
{
    // A search may end after the window was hidden, and the focus must then stay where the user is
    // working.
    if (m_window->isVisible())
        m_parts.browser->giveFocus();
}

void SearchPanel::StartBrowser(const QString &address)
{
    const auto missing = [messages = m_parts.messages] {
        messages->critical(u"调用浏览器错误！系统没有安装IE浏览器！"_s, u"错误："_s);
    };
    // An opener that finds no browser ends with a failure soon after its start; that is
    // said once what the person did meanwhile has run.
    const auto endedSoon = [this, missing](bool failed) {
        if (failed)
            CommandQueue::submit(this, missing);
    };
    if (m_parts.browserStarter->start(address, nullptr, this, endedSoon)
        == BrowserStarter::Outcome::NotStarted)
        missing();
}
