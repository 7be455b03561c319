#include "windows/frsearch.h"

#include "platform/connectivitymonitor.h"
#include "platform/htmlview.h"
#include "platform/httpfetch.h"
#include "platform/inputhold.h"
#include "platform/messagepresenter.h"
#include "requests/createurl.h"
#include "requests/module1.h"
#include "requests/pseudolink.h"
#include "search/advancedreplies.h"
#include "search/replies.h"
#include "search/resultpage.h"
#include "search/searchtotal.h"
#include "search/sellerlookup.h"
#include "search/validation.h"
#include "search/vocabularies.h"
#include "settings/settings.h"
#include "settings/twips.h"
#include "windows/busycursor.h"
#include "windows/controls.h"
#include "windows/searchpanel.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QFrame>
#include <QIcon>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPushButton>
#include <QRegularExpressionValidator>

using namespace Qt::StringLiterals;
using namespace PanelColour;

namespace {

// Written with the blank, as designed. A search asks for it before it fetches, but the
// navigation is always cancelled (cancelNavigation is up from the load, and it is no web
// address): the previous page stays until the new one is written.
const QString BlankPage = u"about: blank"_s;

QCheckBox *MakeCheckBox(QWidget *parent, const char *name, const QString &text)
{
    auto *box = new QCheckBox(text, parent);
    box->setObjectName(QLatin1String(name));
    SetBackground(box, PanelCream);
    SetTextColor(box, DarkRed);
    return box;
}

bool OpensNewWindow(const NavigationRequest &request)
{
    return request.targetFrame.compare(u"_blank"_s, Qt::CaseInsensitive) == 0;
}

} // namespace

FrSearch::FrSearch(const WindowParts &parts, QWidget *parent)
    : QWidget(parent)
    , m_parts(parts)
{
    Q_ASSERT(parts.complete());
    setObjectName(u"FrSearch"_s);
    setWindowTitle(u"Murrelin高级搜索"_s);
    setWindowIcon(QIcon(u":/murrelin/murrelin.png"_s));
    CreateControls();
}

QRect FrSearch::twips(int left, int top, int width, int height) const
{
    return TwipsRect(left, top, width, height, logicalDpiY());
}

QLineEdit *FrSearch::MakePriceBox(const char *name, const QColor &color)
{
    QLineEdit *box = MakeTextBox(Picture1, name, color);
    box->installEventFilter(this);
    // The key filter decides what typing may add; these close the other ways in
    // (context menu, drag and drop, middle-click paste, input methods).
    box->setValidator(new QRegularExpressionValidator(QRegularExpression(u"[0-9.]*"_s), box));
    box->setContextMenuPolicy(Qt::NoContextMenu);
    box->setAcceptDrops(false);
    return box;
}

void FrSearch::CreateControls()
{
    setFixedSize(twips(0, 0, 11610, 9015).size());

    m_panel = new SearchPanel(this, twips(0, 30, 11595, 1575), m_parts,
        { &m_state.pageNo, &m_state.sortCode, [this] { SearchAndShow(); },
            [this] { Cmd_Search_Click(); }, SearchPanel::UnlistedPage::BothOff,
            SearchPanel::ReloadBeforeWrite::Yes });
    Picture1 = m_panel->frame();

    Label5 = MakeLabel(Picture1, "Label5", u"关键词："_s, DarkRed);
    Label5->setGeometry(twips(750, 195, 735, 315));
    TB_Search = m_panel->AddKeywordBox(twips(1410, 90, 4965, 345));
    TB_Search->setToolTip(u"指定类目时，可以不输入关键词！"_s);
    CB_Sub = MakeDropDownList(Picture1, "CB_Sub", DarkRed);
    SetFieldBackground(CB_Sub, Qt::white);
    CB_Sub->setGeometry(twips(6420, 90, 2775, 300));
    CB_Sub->setAccessibleName(u"类目"_s);
    QPushButton *searchButton = m_panel->AddSearchButton(twips(9480, 60, 825, 675));
    searchButton->setFont(SongtiFont(21.75, true));

    Label10 = MakeLabel(Picture1, "Label10", u"  价格："_s, DarkRed);
    Label10->setGeometry(twips(720, 630, 735, 255));
    TB_StartPrice = MakePriceBox("TB_StartPrice", Black);
    TB_StartPrice->setGeometry(twips(1380, 600, 615, 270));
    TB_StartPrice->setAccessibleName(u"最低价格"_s);
    Label11 = MakeLabel(Picture1, "Label11", u"~"_s, DarkRed);
    Label11->setFont(SongtiFont(14.25));
    Label11->setGeometry(twips(2025, 720, 420, 135));
    TB_EndPrice = MakePriceBox("TB_EndPrice", Black);
    TB_EndPrice->setGeometry(twips(2190, 600, 615, 270));
    TB_EndPrice->setAccessibleName(u"最高价格"_s);
    Label12 = MakeLabel(Picture1, "Label12", u"信用："_s, DarkRed);
    Label12->setGeometry(twips(2940, 630, 615, 255));
    CB_StartCredit = MakeDropDownList(Picture1, "CB_StartCredit", DarkRed);
    CB_StartCredit->setGeometry(twips(3420, 600, 855, 300));
    CB_StartCredit->setAccessibleName(u"最低信用"_s);
    Label13 = MakeLabel(Picture1, "Label13", u"~"_s, DarkRed);
    Label13->setFont(SongtiFont(14.25));
    Label13->setGeometry(twips(4290, 720, 255, 135));
    CB_EndCredit = MakeDropDownList(Picture1, "CB_EndCredit", DarkRed);
    CB_EndCredit->setGeometry(twips(4455, 600, 855, 300));
    CB_EndCredit->setAccessibleName(u"最高信用"_s);
    Label14 = MakeLabel(Picture1, "Label14", u"所在地："_s, DarkRed);
    Label14->setGeometry(twips(5370, 630, 735, 255));
    CB_area = MakeDropDownList(Picture1, "CB_area", DarkRed);
    CB_area->setGeometry(twips(6030, 600, 1035, 300));
    CB_area->setAccessibleName(u"所在地"_s);
    CK_AotoSend = MakeCheckBox(Picture1, "CK_AotoSend", u"自动发货"_s);
    CK_AotoSend->setGeometry(twips(7140, 600, 1035, 285));
    CK_is_guarantee = MakeCheckBox(Picture1, "CK_is_guarantee", u"销保"_s);
    CK_is_guarantee->setGeometry(twips(8310, 600, 675, 285));

    m_panel->AddPagingRow(u"高级搜索帮你找到皇冠卖家"_s,
        { twips(930, 1140, 2205, 285), twips(3270, 1110, 795, 315), twips(4170, 1110, 735, 315),
            twips(5010, 1230, 375, 255), twips(5220, 1140, 705, 300), twips(5940, 1230, 225, 255),
            twips(6780, 1170, 615, 225), twips(7290, 1110, 2175, 300) });

    WebBrowser2 = m_panel->AdoptBrowserWidget("WebBrowser2", twips(0, 1620, 11595, 7425));

    Timer1 = new ConnectivityMonitor(m_parts.connectivity, m_parts.inet, &m_state.isOnline, this);

    m_parts.browser->setBeforeNavigate2(
        [this](const NavigationRequest &request) { return WebBrowser2_BeforeNavigate2(request); });
}

void FrSearch::Load()
{
    if (m_loaded)
        return;
    m_loaded = true;
    // Still allowed: cancelNavigation goes up only after the start page was asked for.
    m_parts.browser->navigate(AppSettings().advancedStartPage);
    m_state.cancelNavigation = true;
    m_parts.inet->setRequestTimeout(HttpFetch::DefaultRequestTimeoutSeconds);
    FillFilterLists();
    Timer1->start();
}

void FrSearch::Open()
{
    Load();
    QWidget *box = container();
    box->show();
    box->raise();
    if (auto *subWindow = qobject_cast<QMdiSubWindow *>(box)) {
        if (QMdiArea *workspace = subWindow->mdiArea())
            workspace->setActiveSubWindow(subWindow);
    }
}

QWidget *FrSearch::container()
{
    if (auto *subWindow = qobject_cast<QMdiSubWindow *>(parentWidget()))
        return subWindow;
    return this;
}

void FrSearch::closeEvent(QCloseEvent *event)
{
    // The window and its query outlive a close; only the frame ends them.
    event->ignore();
    container()->hide();
    emit closed();
}

void FrSearch::FillFilterLists()
{
    const FilterLists lists = InitialFilterLists();
    const auto fill = [](QComboBox *list, const FilterList &entries) {
        list->clear();
        list->addItems(entries.entries);
        list->setCurrentIndex(entries.selected);
    };

    fill(CB_Sub, lists.category);
    TB_Search->clear();
    m_panel->FillPageList(lists.page.entries, lists.page.entries.value(lists.page.selected));
    fill(CB_area, lists.area);
    fill(CB_StartCredit, lists.startCredit);
    fill(CB_EndCredit, lists.endCredit);
    m_panel->FillSortList(lists.sort.entries, lists.sort.entries.value(lists.sort.selected));
}

// ---- input ----

bool FrSearch::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::KeyPress && (watched == TB_StartPrice || watched == TB_EndPrice)
        && !PriceBoxTakes(*static_cast<QKeyEvent *>(event)))
        return true;
    return QWidget::eventFilter(watched, event);
}

bool FrSearch::PriceBoxTakes(const QKeyEvent &key) const
{
    if (key.matches(QKeySequence::Paste))
        return false;
    const bool command
        = key.modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
    switch (key.key()) {
    case Qt::Key_Backspace:
        // Only a plain (or shifted) Backspace is character 8; Ctrl+Backspace is 127, and
        // the box would delete a word or undo with these.
        return !command;
    case Qt::Key_Delete:
    case Qt::Key_Left:
    case Qt::Key_Right:
    case Qt::Key_Up:
    case Qt::Key_Down:
    case Qt::Key_Home:
    case Qt::Key_End:
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
        return true; // editing and moving type no character
    default:
        break;
    }
    const QString text = key.text();
    // Ctrl with a letter is a control character (the clipboard shortcuts among them),
    // whatever text the platform reports for it.
    if (command && key.key() >= Qt::Key_A && key.key() <= Qt::Key_Z)
        return false;
    if (text.isEmpty())
        return true; // function and modifier keys
    return !command && text.size() == 1 && IsPriceCharacter(text.front());
}

// ---- commands ----

void FrSearch::Cmd_Search_Click()
{
    m_state.searchRequested = true;
    const QString refusal = ValidateAdvancedQuery(TrimBlanks(TB_Search->text()),
        CodeInBrackets(CB_Sub->currentText()), TB_StartPrice->text(), TB_EndPrice->text(),
        CB_StartCredit->currentIndex(), CB_EndCredit->currentIndex());
    if (!refusal.isEmpty()) {
        m_parts.messages->information(refusal);
        return;
    }
    m_panel->EnableNextPage(true);
    m_state.searchCatId = CodeInBrackets(CB_Sub->currentText());
    m_state.searchKeyword = TrimBlanks(TB_Search->text());
    m_state.startPrice = TB_StartPrice->text();
    m_state.endPrice = TB_EndPrice->text();
    m_state.startCredit = CodeInBrackets(CB_StartCredit->currentText());
    m_state.endCredit = CodeInBrackets(CB_EndCredit->currentText());
    m_state.sortCode = m_panel->SortCodeShown();
    m_state.pageNo = u"1"_s;
    m_state.isGuarantee = CK_is_guarantee->isChecked() ? u"true"_s : u"false"_s;
    m_state.autoSend = CK_AotoSend->isChecked() ? u"true"_s : u"false"_s;
    m_state.areaCode = CodeInBrackets(CB_area->currentText());
    SearchAndShow();
}

void FrSearch::Cmd_UpPage_Click()
{
    m_panel->Cmd_UpPage_Click();
}

void FrSearch::Cmd_DownPage_Click()
{
    m_panel->Cmd_DownPage_Click();
}

// ---- search ----

void FrSearch::SearchAndShow()
{
    if (!m_state.searchRequested)
        return;
    HtmlView *browser = m_parts.browser;
    HttpFetch *inet = m_parts.inet;
    if (!m_state.isOnline) {
        browser->openDocument();
        browser->write(OfflinePageText());
        return;
    }
    BusyCursor busy;
    browser->stop();
    browser->navigate(BlankPage);

    // The search reads the state once: handlers that run while it waits may change it.
    const FrSearchState query = m_state;
    const int pageSize = ItemsPerPage; // also the most items the reply may bring to the page
    const QString address = ItemsGetUrl(query.searchCatId, query.searchKeyword, query.pageNo,
        QString::number(pageSize), query.startPrice, query.endPrice, query.startCredit,
        query.endCredit, query.sortCode, query.isGuarantee, query.autoSend, query.areaCode,
        QString(), QString());
    ItemsReply reply; // one attempt; a failed one leaves no items and the total 0
    const FetchResult fetched = inet->fetchBytes(address, HttpFetch::SearchReplyBytes);
    if (fetched.ok)
        reply = ReadItemsReply(Utf8BytesToText(fetched.bytes), pageSize);
    // Once the program quits, its fetches end at once: nothing more goes out.
    if (InputHold::quitting())
        return;

    const SellerProfileTable sellers = LookUpSellers(*inet, ItemSellerNicks(reply.items));

    // Entries count pages of the request's size, so each one is a page the service has.
    m_panel->ShowResults(ResultPage(AdvancedResultItems(reply.items, sellers), PageForm::Advanced,
                             ResultPageTitle(reply.total, query.pageNo)),
        reply.total, AdvancedPageListCap);
}

// ---- links ----

bool FrSearch::WebBrowser2_BeforeNavigate2(const NavigationRequest &request)
{
    const bool cancel = m_state.cancelNavigation || !IsWebAddress(request.address);
    if (!m_state.isOnline || request.flags != NavigateFlagHyperlink)
        return cancel;
    const QString nick = LinkParam(request.address, u"nick"_s);
    if (!nick.isEmpty()) {
        OpenShop(nick);
    } else if (OpensNewWindow(request) && IsWebAddress(request.address)) {
        // A goods link is the click address itself, meant for a window of its own.
        m_panel->StartBrowser(request.address);
    }
    return cancel;
}

void FrSearch::OpenShop(const QString &nick)
{
    BusyCursor busy;
    HttpFetch *inet = m_parts.inet;
    QString sid;
    const QString shopAddress = ShopGetUrl(nick);
    const FetchResult shop = inet->fetchText(shopAddress, HttpFetch::SmallReplyBytes);
    if (shop.ok)
        sid = ReadShopSid(shop.text);
    // A fetch ends at once when the program quits: the conversion would fail too, and the
    // browser would start without an address.
    if (InputHold::quitting())
        return;
    // Without a shop id the conversion is still asked, and the browser then starts bare.
    QString clickUrl;
    const QString convertAddress = ShopsConvertUrl(sid);
    const FetchResult converted = inet->fetchText(convertAddress, HttpFetch::SmallReplyBytes);
    if (converted.ok)
        clickUrl = ReadShopClickUrl(converted.text);
    m_panel->StartBrowser(clickUrl);
}

// ---- frame ----

QMdiSubWindow *AddToWorkspace(QMdiArea *workspace, FrSearch *window)
{
    QMdiSubWindow *subWindow = workspace->addSubWindow(window,
        Qt::SubWindow | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
            | Qt::WindowCloseButtonHint);
    subWindow->setObjectName(u"FrSearchWindow"_s);
    // The workspace would otherwise pass the main window's maximised state on to this
    // fixed-size window whenever it is activated.
    workspace->setOption(QMdiArea::DontMaximizeSubWindowOnActivation);
    // A close is refused and only hides it; it must never delete the window either.
    subWindow->setAttribute(Qt::WA_DeleteOnClose, false);
    subWindow->adjustSize();
    subWindow->setFixedSize(subWindow->size());
    // Mend: at its designed place the window can reach past a smaller workspace, cutting
    // off its close box. It moves up and left just enough to fit, never past the top-left
    // corner; what still does not fit the workspace scrolls to.
    const qreal dpi = workspace->logicalDpiY();
    const QSize room = workspace->viewport()->size();
    const int x = qMax(0, qMin(TwipsToPixels(3045, dpi), room.width() - subWindow->width()));
    const int y = qMax(0, qMin(TwipsToPixels(1710, dpi), room.height() - subWindow->height()));
    subWindow->move(x, y);
    return subWindow;
}
