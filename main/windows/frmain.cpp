#include "windows/frmain.h"

#include "platform/connectivitymonitor.h"
#include "platform/htmlview.h"
#include "platform/httpfetch.h"
#include "platform/inputhold.h"
#include "platform/messagepresenter.h"
#include "requests/createurl.h"
#include "requests/module1.h"
#include "requests/pseudolink.h"
#include "requests/text.h"
#include "search/replies.h"
#include "search/resultpage.h"
#include "search/searchtotal.h"
#include "search/sellerlookup.h"
#include "search/vocabularies.h"
#include "settings/categorydb.h"
#include "settings/settings.h"
#include "settings/twips.h"
#include "windows/busycursor.h"
#include "windows/controls.h"
#include "windows/searchpanel.h"

#include <QComboBox>
#include <QFocusEvent>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTreeWidget>

using namespace Qt::StringLiterals;
using namespace PanelColour;

namespace {

const QString SearchByGoods = u"按宝贝搜索"_s;
const QString SearchBySeller = u"按掌柜搜索"_s;
const QString ScopeCurrent = u"当前类目"_s;
const QString ScopeAll = u"所有类目"_s;
// The code of a sort entry sits past the list's visible width, as in the advanced window.
constexpr int SortColumns = 32;
const QString SalesHighToLow = ListEntry(u"成交量成高到低"_s, SortColumns, u"9"_s);

QStringList MainSortEntries()
{
    return {
        ListEntry(u"价格从高到低"_s, SortColumns, u"7"_s),
        ListEntry(u"价格从低到高"_s, SortColumns, u"8"_s),
        SalesHighToLow,
        ListEntry(u"成交量从低到高"_s, SortColumns, u"10"_s),
        ListEntry(u"按热度从高到低"_s, SortColumns, u"3"_s),
        ListEntry(u"按热度从低到高"_s, SortColumns, u"4"_s),
    };
}

const QColor TopLevelBlue(0, 60, 255);

constexpr int KeyRole = Qt::UserRole;

// Grouping nodes (a lowercase "x" in the key) are expanded but never searched or marked.
bool IsGroupingKey(const QString &key)
{
    return key.contains(u'x');
}

} // namespace

FrMain::FrMain(const WindowParts &parts, QWidget *parent)
    : QWidget(parent)
    , m_parts(parts)
{
    Q_ASSERT(parts.complete());
    setObjectName(u"FrMain"_s);
    SetOwnBackground(this, Qt::white);
    CreateControls();
}

qreal FrMain::dpi() const
{
    return logicalDpiY();
}

QRect FrMain::twips(int left, int top, int width, int height) const
{
    return TwipsRect(left, top, width, height, dpi());
}

void FrMain::CreateControls()
{
    const qreal d = dpi();
    resize(TwipsToPixels(19575, d), TwipsToPixels(9975, d));

    m_panel = new SearchPanel(this, twips(2910, 150, 11535, 1095), m_parts,
        { &m_state.pageNo, &m_state.sortCode, [this] { SearchAndShow(); },
            [this] { Cmd_Search_Click(); }, SearchPanel::UnlistedPage::NextPageOn,
            SearchPanel::ReloadBeforeWrite::No });
    Picture1 = m_panel->frame();

    CB_Select = MakeDropDownList(Picture1, "CB_Select", DarkRed);
    SetFieldBackground(CB_Select, Qt::white);
    CB_Select->setGeometry(twips(870, 180, 1455, 300));
    CB_Select->setAccessibleName(u"搜索类型"_s);
    TB_Search = m_panel->AddKeywordBox(twips(2400, 150, 4545, 345));
    CB_Sub = MakeDropDownList(Picture1, "CB_Sub", DarkRed);
    SetFieldBackground(CB_Sub, Qt::white);
    CB_Sub->setGeometry(twips(7020, 180, 1215, 300));
    CB_Sub->setAccessibleName(u"搜索范围"_s);
    m_panel->AddSearchButton(twips(8370, 150, 705, 345));
    Command1 = MakeButton(Picture1, "Command1", u"高级搜索"_s);
    Command1->setGeometry(twips(9540, 120, 1035, 375));
    m_panel->AddPagingRow(u"欢迎使用Murrelin"_s,
        { twips(870, 690, 2295, 315), twips(3120, 600, 795, 315), twips(3990, 600, 735, 315),
            twips(4920, 690, 375, 255), twips(5160, 630, 705, 300), twips(5880, 690, 225, 255),
            twips(6480, 660, 615, 225), twips(7020, 600, 2025, 300) });

    Label6 = MakeLabel(this, "Label6", u"所有分类"_s, QColor(192, 64, 0));
    Label6->setFont(SongtiFont(12));
    Label6->setGeometry(twips(780, 60, 975, 255));

    TreeView1 = new QTreeWidget(this);
    TreeView1->setObjectName(u"TreeView1"_s);
    TreeView1->setHeaderHidden(true);
    TreeView1->setFont(SongtiFont(10.5));
    TreeView1->setGeometry(twips(30, 360, 2805, 8805));
    TreeView1->setAccessibleName(Label6->text());
    TreeView1->installEventFilter(this);

    WebBrowser1 = m_panel->AdoptBrowserWidget("WebBrowser1", twips(2910, 1230, 11595, 7935));

    Timer1 = new ConnectivityMonitor(m_parts.connectivity, m_parts.inet, &m_state.isOnline, this);

    // User actions; choices made from code call the handlers themselves.
    connect(Command1, &QPushButton::clicked, this, &FrMain::Command1_Click);
    connect(TreeView1, &QTreeWidget::itemClicked, this,
        [this](QTreeWidgetItem *node) { TreeView1_NodeClick(node); });

    m_parts.browser->setBeforeNavigate2(
        [this](const NavigationRequest &request) { return WebBrowser1_BeforeNavigate2(request); });
}

void FrMain::Load()
{
    m_parts.inet->setRequestTimeout(HttpFetch::DefaultRequestTimeoutSeconds);
    m_parts.browser->navigate(AppSettings().mainStartPage);
    m_state.cancelNavigation = true;
    FillSelectors();
    FillTopLevel();
    Timer1->start();
}

void FrMain::FillSelectors()
{
    CB_Select->clear();
    CB_Select->addItems({ SearchByGoods, SearchBySeller });
    CB_Select->setCurrentText(SearchByGoods);
    TB_Search->clear();
    CB_Sub->clear();
    CB_Sub->addItems({ ScopeCurrent, ScopeAll });
    CB_Sub->setCurrentText(ScopeCurrent);
    m_panel->FillPageList({ u"1"_s }, u"1"_s);
    // Nothing was searched, so neither page can be turned yet.
    m_panel->EnablePageButtons(false, false);
    m_panel->FillSortList(MainSortEntries(), SalesHighToLow);
}

void FrMain::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    const qreal d = dpi();
    const int h = PixelsToTwips(height(), d);
    if (h - 360 - 100 > 0)
        TreeView1->resize(TreeView1->width(), TwipsToPixels(h - 460, d));
    if (h - 1230 - 100 > 0)
        WebBrowser1->resize(WebBrowser1->width(), TwipsToPixels(h - 1330, d));
}

bool FrMain::eventFilter(QObject *watched, QEvent *event)
{
    // The tree shows its selection only while it has the focus: the highlight would
    // otherwise cover the red of the category in force once a search moves the focus on.
    if (watched == TreeView1 && event->type() == QEvent::FocusOut) {
        const Qt::FocusReason reason = static_cast<QFocusEvent *>(event)->reason();
        if (reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason)
            TreeView1->clearSelection();
    }
    if (watched == TreeView1 && event->type() == QEvent::FocusIn) {
        if (QTreeWidgetItem *current = TreeView1->currentItem())
            current->setSelected(true);
    }
    return QWidget::eventFilter(watched, event);
}

void FrMain::Command1_Click()
{
    emit advancedSearchRequested();
    setEnabled(false);
}

void FrMain::Cmd_Search_Click()
{
    const QString keyword = TrimBlanks(TB_Search->text());
    if (keyword.isEmpty()) {
        m_parts.messages->information(u"请输入关键词！"_s);
        return;
    }
    m_state.searchKeyword = keyword;
    m_state.searchMode = CB_Select->currentText() == SearchByGoods ? u"0"_s : u"1"_s;
    if (!m_state.searchCatId.isEmpty())
        m_state.savedCatId = m_state.searchCatId;
    if (CB_Sub->currentText() == ScopeAll)
        m_state.searchCatId.clear();
    if (CB_Sub->currentText() == ScopeCurrent)
        m_state.searchCatId = m_state.savedCatId;
    m_state.pageNo = u"1"_s;
    SearchAndShow();
}

void FrMain::Cmd_UpPage_Click()
{
    m_panel->Cmd_UpPage_Click();
}

void FrMain::Cmd_DownPage_Click()
{
    m_panel->Cmd_DownPage_Click();
}

// ---- category tree ----

QTreeWidgetItem *FrMain::AddNode(QTreeWidgetItem *parent, const QString &key, const QString &text)
{
    if (m_nodes.contains(key))
        return nullptr; // keys are unique in the tree
    auto *node = parent ? new QTreeWidgetItem(parent) : new QTreeWidgetItem(TreeView1);
    node->setText(0, text);
    node->setData(0, KeyRole, key);
    m_nodes.insert(key, node);
    return node;
}

void FrMain::FillTopLevel()
{
    QTreeWidgetItem *root = AddNode(nullptr, u"root"_s, QString());
    if (!root)
        return;
    // The root shows no text; a screen reader says the tree's label for it instead.
    root->setData(0, Qt::AccessibleTextRole, TreeView1->accessibleName());
    root->setExpanded(true);
    const std::optional<QList<CategoryRow>> rows = ReadCategories(u"0"_s, *m_parts.messages);
    if (!rows)
        return;
    for (const CategoryRow &row : *rows) {
        if (QTreeWidgetItem *node = AddNode(root, u"id"_s + row.catId, row.catName))
            node->setForeground(0, TopLevelBlue);
    }
}

void FrMain::LoadChildren(QTreeWidgetItem *node)
{
    const QString key = node->data(0, KeyRole).toString();
    const std::optional<QList<CategoryRow>> rows = ReadCategories(key.mid(2), *m_parts.messages);
    if (!rows)
        return;
    for (const CategoryRow &row : *rows)
        AddNode(node, u"id"_s + row.catId, row.catName);
    node->setExpanded(true);
}

void FrMain::TreeView1_NodeClick(QTreeWidgetItem *node)
{
    if (!node)
        return;
    if (!m_state.isOnline) {
        m_parts.messages->information(u"请检查网络连接！"_s);
        return;
    }
    // The search below may run other handlers while it waits; the node stays ours.
    const QPointer<QTreeWidget> tree = TreeView1;
    const QString key = node->data(0, KeyRole).toString();
    node->setExpanded(true);
    if (key == u"root")
        return; // the root is no category: nothing to search or load

    const bool grouping = IsGroupingKey(key);
    if (!grouping && key != m_state.selectedNodeKey) {
        m_state.searchCatId = key.mid(2);
        m_state.searchKeyword.clear();
        m_state.pageNo = u"1"_s;
        m_state.sortCode = u"9"_s;
        m_state.searchMode = u"0"_s;
        m_state.rowCount = u"20"_s;
        CB_Select->setCurrentText(SearchByGoods);
        CB_Sub->setCurrentText(ScopeCurrent);
        m_panel->SelectSort(SalesHighToLow);
        SearchAndShow();
    }
    if (!tree || !m_nodes.contains(key))
        return;
    if (!grouping) {
        if (QTreeWidgetItem *previous = m_nodes.value(m_state.selectedNodeKey))
            previous->setForeground(0, Black);
        node->setForeground(0, Red);
        m_state.selectedNodeKey = key;
    } else if (QTreeWidgetItem *previous = m_nodes.value(m_state.selectedNodeKey)) {
        previous->setForeground(0, Black);
    }
    if (node->childCount() == 0)
        LoadChildren(node);
    else
        node->setExpanded(true);
}

// ---- search ----

void FrMain::SearchAndShow()
{
    if (!m_state.isOnline || !m_state.HasSearchCriteria())
        return;
    BusyCursor busy;
    HtmlView *browser = m_parts.browser;
    HttpFetch *inet = m_parts.inet;
    browser->stop();

    // The search reads the state once: handlers that run while it waits may change it.
    const FrMainState query = m_state;
    const int page = std::max(1, LeadingIntNoBlanks(query.pageNo));
    const QString rowOffset = QString::number((page - 1) * ItemsPerPage);
    // The rows asked for are all a page shows; pages hold 20 when the request names none.
    const int askedRows = LeadingIntNoBlanks(query.rowCount);
    const int rows = askedRows > 0 ? askedRows : ItemsPerPage;

    QString total = u"0"_s;
    QString replyText;
    GoodsReply goods;
    int attempts = 0;
    do {
        // Once the program quits, its fetches end at once: nothing more goes out.
        if (InputHold::quitting())
            return;
        const QString address = SearchAuctionUrl(rowOffset, query.rowCount, query.searchCatId,
            query.searchKeyword, query.sortCode, query.searchMode);
        const FetchResult fetched = inet->fetchText(address, HttpFetch::SearchReplyBytes);
        if (fetched.ok)
            replyText = fetched.text; // a failed fetch leaves the last reply in place
        goods = ReadGoodsReply(replyText, rows);
        if (goods.total)
            total = *goods.total;
        ++attempts;
    } while (ContinueGoodsSearch(total, attempts));

    if (InputHold::quitting())
        return;
    const SellerProfileTable sellers = LookUpSellers(*inet, GoodsSellerNicks(goods.items));

    m_panel->ShowResults(ResultPage(MainResultItems(goods.items, sellers), PageForm::Main,
                             ResultPageTitle(total, query.pageNo)),
        total, MainPageListCap);
    m_panel->EnablePageButtons(false, true);
}

// ---- links ----

bool FrMain::WebBrowser1_BeforeNavigate2(const NavigationRequest &request)
{
    const bool webAddress = IsWebAddress(request.address);
    if (!m_state.isOnline)
        return !webAddress;
    const bool cancel = m_state.cancelNavigation || !webAddress;
    // Only a person's click acts: a refresh, a redirect or a form of the page starts nothing.
    if (request.flags != NavigateFlagHyperlink)
        return cancel;
    const QString sellerId = LinkParam(request.address, u"nick_id"_s);
    const QString itemId = LinkParam(request.address, u"catid"_s);
    if (!itemId.isEmpty())
        OpenClickAddress(itemId, u"13"_s);
    if (!sellerId.isEmpty())
        OpenClickAddress(sellerId, u"43"_s);
    return cancel;
}

void FrMain::OpenClickAddress(const QString &aid, const QString &mode)
{
    BusyCursor busy;
    QString replyText;
    QString result;
    int attempts = 0;
    for (;;) {
        // A fetch ends at once when the program quits; the attempts left would fail, and
        // the browser would start without an address.
        if (InputHold::quitting())
            return;
        const QString address = GenCodeUrl(aid, mode);
        const FetchResult fetched = m_parts.inet->fetchText(address, HttpFetch::SmallReplyBytes);
        if (fetched.ok)
            replyText = fetched.text;
        if (const std::optional<QString> read = ReadClickCodeResult(replyText))
            result = *read;
        ++attempts;
        if (attempts > 5 || IsClickAddressReceived(result))
            break;
    }
    // The attempts stop on any long result, but only a web address may become the browser's
    // argument; anything else starts it bare, as after six failed attempts.
    m_panel->StartBrowser(IsWebAddress(result) ? result : QString());
}
